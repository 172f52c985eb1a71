// SPDX-License-Identifier: MIT
// The program as a command, without a terminal: the check and the repair
// of the working directory's files, and the import of its captures. Each
// runs through the code the screens run, under the same locks and the same
// journal rules, and answers with one status for scripts:
//   0  done; nothing found or nothing to do
//   1  done, with something mended (repair) or some captures skipped (import)
//   2  usage (the program's arguments; not returned from here)
//   4  findings left (check, repair)
//   8  nothing could be done: a table in use by another copy, a journal that
//      is not the user's, a write error; nothing changed
#pragma once

#include <functional>
#include <string_view>

namespace app {

enum CommandStatus : int {
    kDone = 0,
    kMended = 1,
    kUsage = 2,
    kFindings = 4,
    kNothingDone = 8,
};

// Where a command's lines go, each without its end of line, in CP437.
struct CommandOutput {
    std::function<void(std::string_view)> out;  // what was found or done
    std::function<void(std::string_view)> err;  // why something was refused
    // The import's percent, to be shown in place; unset: not shown.
    std::function<void(std::string_view)> progress;
};

// "ok", or one line per finding (the first 100, then how many more).
int runCheck(const CommandOutput& io);
// What it mended, then what it left, as the check says it.
int runRepair(const CommandOutput& io);
// Resolves a journal left behind and creates what is missing, as a start
// does, then imports every capture as the menu's import does (the news,
// then the mail): one line each on `out`, what was refused or skipped on
// `err`.
int runImport(const CommandOutput& io);

}  // namespace app
