#include "store/recovery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/tables/journal_recovery.h"
#include "store/tables.h"

namespace app {

void resolveJournals(App& a) {
    plat::db::recoverJournals(a.p, {kFreebase, kSoftbase, kBalbase, kImport});
}

StartupLock::StartupLock() {
    fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    int r;
    do r = ::flock(fd_, LOCK_EX);
    while (r != 0 && errno == EINTR);
}

StartupLock::~StartupLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace app
