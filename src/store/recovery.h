// SPDX-License-Identifier: MIT
// Start-up, before anything opens a table: the journals that a stopped
// operation left are resolved (undone, or finished), so that every table,
// index and message file is as before the operation or as after it.
#pragma once

#include <string>
#include <vector>

#include "platform/tables/journal_recovery.h"
#include "store/context.h"

namespace app {

// Returns the tables an interrupted operation could not be undone on (put
// back from elsewhere since), for the start to tell the user
// (tk::sayNotUndone).
std::vector<std::string> resolveJournals(Store& a);
// The same, with all that recovery found and did: what the repair tells.
plat::db::RecoveryReport recoverJournals(Store& a);

// What stops the start before it opens anything or takes the screen: the
// journals left in the working directory that are not this user's to act
// on (another user's, writable by others, not a regular file). Empty when
// there are none; otherwise the message for standard error, in French
// (UTF-8), naming each file, its owner and what to do.
std::string journalRefusal();

// BAL, the directory of the message files, opened once for the run when it
// is the user's (a directory they own; a link at its name only when the
// link and the directory are both theirs): from then on every name in it
// is reached through that descriptor (platform/core/files.h). Empty when it
// is, or when there is none yet; otherwise the message for standard error,
// in French (UTF-8), saying whose it is and what to do, and nothing in it
// is reached at all.
std::string openMessageDirectory();

// Held from the recovery to the end of MAKEDBF: two copies started together
// in one directory take turns, so that the second finds the first's files
// whole instead of creating them at the same time. A directory that cannot
// be locked is used without the lock, as before.
class StartupLock {
  public:
    StartupLock();
    ~StartupLock();
    StartupLock(const StartupLock&) = delete;
    StartupLock& operator=(const StartupLock&) = delete;

  private:
    int fd_ = -1;
};

}  // namespace app
