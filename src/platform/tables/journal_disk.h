// SPDX-License-Identifier: MIT
//
// The points where a journal's protocol waits for the disk, and the one way
// it removes a name. Both the operation and the recovery stand on them: a
// whole flush of the working directory's file system (one pass over
// everything written, in place of a sync per file), the sync of the
// working directory (what makes a creation, a rename or a removal stay),
// and the removal of a name that is not a directory.
#pragma once

#include <string>

namespace plat::db::journal {

// syncfs on the working directory's file system. False when it failed.
bool flushEverything();
// fsync of the working directory. False when it failed.
bool syncDirectory();
// Removes a name that is not a directory; a name already gone is no error.
void removeName(const std::string& path);

}  // namespace plat::db::journal
