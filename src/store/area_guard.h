// SPDX-License-Identifier: MIT
// The table a screen or an import opened, closed again when it ends.
//
// A procedure that opens a table closes it on every way out: its early
// returns, its end, and the way out of an error window alike, so that no
// table stays open behind the menu. close() closes it sooner, where what
// follows needs the table written out first. Closing finds the area by its
// alias, so it closes the right one whichever area is current, and leaves
// the current area as it was.
#pragma once

#include <exception>
#include <string>

#include "platform/tables/workareas.h"

namespace app {

class AreaGuard {
  public:
    // `area` may be nullptr: an open that was given up leaves nothing to close.
    AreaGuard(plat::db::WorkAreas& db, const plat::db::Area* area)
        : db_(db), alias_(area != nullptr ? area->alias() : std::string{}) {}
    // A close that fails here cannot be thrown: it is owed to the program.
    ~AreaGuard() {
        try {
            close();
        } catch (...) {
            db_.core().owe(std::current_exception());
        }
    }
    AreaGuard(const AreaGuard&) = delete;
    AreaGuard& operator=(const AreaGuard&) = delete;

    void close() {
        if (alias_.empty()) return;
        db_.close(alias_);
        alias_.clear();
    }

  private:
    plat::db::WorkAreas& db_;
    std::string alias_;
};

}  // namespace app
