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
// False (errno set) when the name stays because the removal failed.
// "DIR/NAME" goes relative to DIR as openDirectory opens it, so that a
// link another user put in DIR's place leads nowhere; a link at NAME
// itself is removed, never what it points at.
bool removeName(const std::string& path);
// The directory `dir` of the working directory ("" for the working
// directory itself, as AT_FDCWD), opened as a directory: the one the run
// anchored (platform/core/files.h), or one that is the user's, through no
// link but the user's own to a directory of theirs; -1 when it is not one
// (ENOENT when missing, ELOOP when not to be trusted).
int openDirectory(const std::string& dir);
// `name` of the directory open as `dirFd`, when it is not a directory;
// false as removeName.
bool removeNameAt(int dirFd, const std::string& name);

}  // namespace plat::db::journal
