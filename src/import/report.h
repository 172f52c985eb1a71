// SPDX-License-Identifier: MIT
// What an import tells as it goes, and nothing else: the imports draw
// nothing. The screens show it in the import window and on row 24
// (import/screen/); a run without a terminal can write it out.
#pragma once

#include <cstdint>
#include <string_view>

namespace app {

class ImportReport {
  public:
    virtual ~ImportReport() = default;

    // There are captures to import: the work on them begins.
    virtual void begin() = 0;
    // The capture at hand: its name (upper case) and what it holds.
    virtual void file(std::string_view name, std::string_view designation) = 0;
    // The step under way on it.
    virtual void action(std::string_view text) = 0;
    // The scan is at `line` of the capture's `lines` (from 1; lines + 1 at
    // the end), called at each line it visits: a safe point where a signal
    // may make the run leave (plat::leaveIfSignalled, on a screen and in
    // the command alike).
    virtual void progress(std::uint32_t line, std::uint32_t lines) = 0;
    // Something the user must be told (a copy that is no copy, a twin, a
    // capture that could not be deleted), in the system's words.
    virtual void notice(std::string_view text) = 0;
    // A table the import needs is held by another copy of the program: the
    // import does not happen.
    virtual void inUse() = 0;

    // A capture imported: `records` records added, and for a news file the
    // editorial copy `copy` (its DOS name) written. The screens show what
    // the tables then hold, and need not be told.
    virtual void imported(std::string_view name, std::uint32_t records, std::string_view copy) {
        (void)name, (void)records, (void)copy;
    }
    // A capture found imported before, and erased now (`file` as spelled).
    virtual void erasedAgain(std::string_view file) { (void)file; }
};

}  // namespace app
