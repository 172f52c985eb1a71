// SPDX-License-Identifier: MIT
// Opening the tables an operation needs, when a second copy of the program
// may hold them. The open of a table locked by another program gives up
// without a window, and the result says so; where that means the operation
// does not happen, the screen tells the user (tk::sayInUse), once, instead
// of going on as if it had been done. Nothing here draws.
#pragma once

#include <string>
#include <vector>

#include "store/context.h"

namespace app {

// What the open of a shared table came to.
struct SharedTable {
    enum class Status {
        Open,   // `area` is the table, in a new area and current
        InUse,  // another program holds it: `area` is nullptr
    };
    plat::db::Area* area = nullptr;
    Status status = Status::InUse;

    bool inUse() const { return status == Status::InUse; }
};

// USE in a new area.
SharedTable useShared(Store& a, const std::string& file,
                      const std::vector<std::string>& indexes = {});

}  // namespace app
