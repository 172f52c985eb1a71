// SPDX-License-Identifier: MIT
// DOWNLOAD.LST: the archive names marked for download, one per line with
// CR LF, appended to by every writing and never read back by the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "store/mark_set.h"

namespace app {

// The news list's writing: asks the question itself, then appends the
// marked items of its NEWSOFT in item order.
void DOWNLISTE(App& a, const std::vector<std::string>& NEWSOFT);
// The software list's writing, after its own question: appends the records
// of its visit's marked list (SOFTMARKS) in its order and, once they are on
// disk, clears their download mark in `soft`.
void DOWNMARQUE(App& a, plat::db::Area& soft, const MarkSet& marks);
// How many names DOWNMARQUE would write now: the marked records still in
// the table (a record marked, then deleted in the same visit, is not).
std::size_t downloadCount(const MarkSet& marks, const plat::db::Area& soft);

// Appends `text` to DOWNLOAD.LST in the working directory (created when
// missing) in one write, synced. On any failure nothing of `text` stays in
// the file and false is returned.
bool appendDownloadList(std::string_view text);

}  // namespace app
