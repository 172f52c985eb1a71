// SPDX-License-Identifier: MIT
#include "platform/tables/journal_disk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/files.h"
#include "platform/core/io.h"

namespace plat::db::journal {

namespace files = plat::files;

namespace {

// "." itself, which may be reached through a link: the directory the user
// started the program in, whatever it is.
int openWorkingDirectory() {
    return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// `sync` on the working directory, opened for it: false when either fails.
template <class Sync>
bool onWorkingDirectory(Sync sync) {
    int dfd = openWorkingDirectory();
    if (dfd < 0) return false;
    bool ok = sync(dfd) == 0;
    io::close(dfd);
    return ok;
}

}  // namespace

int openDirectory(const std::string& dir) {
    if (dir.empty()) return AT_FDCWD;
    // The directory the run opened once (BAL), or one opened here on the
    // same rule: the user's own, through no link but the user's own to a
    // directory of theirs.
    if (const int anchored = files::anchoredDirectory(dir); anchored != -2) {
        if (anchored < 0) {
            errno = ELOOP;
            return -1;
        }
        // A descriptor of its own (a listing through it starts afresh).
        return ::openat(anchored, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    const files::OwnDirectory own = files::openOwnDirectory(dir);
    if (own.trust == files::DirTrust::Own) return own.fd;
    errno = own.trust == files::DirTrust::Missing ? ENOENT : ELOOP;
    return -1;
}

bool flushEverything() {
    return onWorkingDirectory([](int dfd) { return io::syncfs(dfd); });
}

bool syncDirectory() {
    return onWorkingDirectory([](int dfd) { return io::fsync(dfd); });
}

bool removeName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only -1 means failure: AT_FDCWD, returned for an empty dir, is negative too, so a "< 0" test
    // would refuse names without a slash.
    const int dfd = openDirectory(dir);
    // No such directory: nothing in it to remove.
    if (dfd == -1) return errno == ENOENT || errno == ENOTDIR || errno == ELOOP;
    const bool gone = removeNameAt(dfd, name);
    // close may overwrite errno, which the caller reports.
    const int err = errno;
    if (dfd != AT_FDCWD) ::close(dfd);
    errno = err;
    return gone;
}

bool removeNameAt(int dirFd, const std::string& name) {
    struct stat st;
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    // A directory stays in place and still counts as success.
    if (S_ISDIR(st.st_mode)) return true;
    return io::unlinkat(dirFd, name.c_str()) == 0 || errno == ENOENT;
}

}  // namespace plat::db::journal
