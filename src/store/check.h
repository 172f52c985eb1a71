// SPDX-License-Identifier: MIT
// The check and the repair of the working directory's files: the four
// tables, their index files, the message files of BAL\ and any journal
// left behind. Under the tables' locks, taken as a screen takes them: a
// table another copy holds stops both before they read or change anything.
// Nothing here draws; the findings are in French (CP437), for the command
// line to print.
#pragma once

#include <string>
#include <vector>

#include "platform/core/runtime_error.h"
#include "platform/tables/table_check.h"
#include "store/context.h"

namespace app {

// What a check or a repair came to.
struct CheckReport {
    enum class Status {
        Done,     // read through (and mended, for the repair)
        InUse,    // another program holds `inUse`: nothing read, nothing changed
        Refused,  // a journal that is not the user's (the repair): nothing changed
        Stopped,  // an error stopped the repair (`stoppedBy`) after `mended`
    };
    Status status = Status::Done;
    std::string inUse;
    plat::RuntimeError stoppedBy;
    // What is wrong (after the repair: what it left).
    plat::db::check::Findings findings;
    // What the repair mended, one line each.
    std::vector<std::string> mended;
};

// Reads every file and changes nothing: a journal is reported, not
// resolved.
CheckReport checkFiles(Store& a);

// Resolves a journal of the user's as a start does, then builds again,
// from its table, every index file the check finds wrong or missing (each
// through a new file renamed over the old one: all or nothing; an error
// stops the repair, what was mended before it stays); every
// other finding is only reported, and message files that no record names
// are left where they are.
CheckReport repairFiles(Store& a);

}  // namespace app
