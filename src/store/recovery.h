// Start-up, before anything opens a table: the journals that a stopped
// operation left are resolved (undone, or finished), so that every table,
// index and message file is as before the operation or as after it.
#pragma once

#include "store/context.h"

namespace app {

void resolveJournals(App& a);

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
