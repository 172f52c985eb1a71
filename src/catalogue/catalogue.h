// SPDX-License-Identifier: MIT
// The software catalogue screens reached from the main menu.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/context.h"
#include "platform/screen/achoice.h"
#include "platform/screen/dbedit.h"
#include "store/mark_set.h"

namespace app {

void VOIRNEWS(App& a);  // the news list
void VOIRSOFT(App& a);  // the software list

// The news list while it runs: the table it shows, its items and what its
// visit did.
struct NewsListVisit {
    explicit NewsListVisit(plat::db::Area& news) : news(news) {}

    plat::db::Area& news;              // FREEBASE
    std::vector<std::string> NEWSOFT;  // item i: record i, a check mark in front when marked
    int POSITION = 0;                  // highlighted row in the list window
    bool FLAGSOFT = false;             // Space pressed in this visit
};

// The software list while it runs: the table it shows and what its visit
// did.
struct SoftListVisit {
    explicit SoftListVisit(plat::db::Area& soft) : soft(soft) {}

    plat::db::Area& soft;      // SOFTBASE with its three indexes
    MarkSet SOFTMARKS;         // the records marked in this visit
    bool ISDELETE = false;     // a record was deleted: the way out packs the table
    int ISMARQUE = 0;          // marks made less marks taken off in this visit
    std::uint32_t NEWREC = 0;  // the record a reorder or a deletion left the list on
};

// Their user functions, with the pick list's and the browser's protocols.
plat::achoice::Answer UDFNEWS(App& a, NewsListVisit& visit, plat::achoice::Mode mode, int key,
                              int item, int row);
plat::dbedit::Answer UDFVOIRS(App& a, SoftListVisit& visit, plat::dbedit::Mode mode, int key,
                              int column);

// The transfer-time text of the news list: T bytes at D bytes a minute,
// "15m9s" for 100000 at 6600; truncated, never rounded.
std::string transferTime(std::int64_t bytes, int bytesPerMinute);

// The software list's row of the current record (74 characters).
std::string softRow(const plat::db::Area& soft);

}  // namespace app
