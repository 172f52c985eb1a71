// SPDX-License-Identifier: MIT
#include "platform/core/closing.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/core/io.h"

namespace plat::files {

namespace {

// Past this many held, they are closed without waiting for the menu: a
// run that never reaches it (a command, a test) holds no more.
constexpr std::size_t kMostHeld = 8;

struct LetGo {
    std::mutex m;
    std::condition_variable closed;
    std::vector<int> held;  // open until freeLetGo()
    int closing = 0;        // handed to a thread, not yet closed
};

// Never destroyed: a closing thread may still run while the process ends.
LetGo& letGo() {
    static LetGo* s = new LetGo;
    return *s;
}

void closeAll(std::vector<int> fds) {
    for (int fd : fds) ::close(fd);
    LetGo& s = letGo();
    {
        std::lock_guard<std::mutex> l(s.m);
        s.closing -= static_cast<int>(fds.size());
    }
    s.closed.notify_all();
}

}  // namespace

void closeLettingGo(int fd) {
    // Kept from the programs we run, as every descriptor of ours is.
    const int keep = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    io::close(fd);
    if (keep < 0) return;
    LetGo& s = letGo();
    bool many;
    {
        std::lock_guard<std::mutex> l(s.m);
        s.held.push_back(keep);
        many = s.held.size() >= kMostHeld;
    }
    if (many) freeLetGo();
}

void freeLetGo() {
    LetGo& s = letGo();
    std::vector<int> fds;
    {
        std::lock_guard<std::mutex> l(s.m);
        fds.swap(s.held);
        s.closing += static_cast<int>(fds.size());
    }
    if (fds.empty()) return;
    try {
        std::thread(closeAll, fds).detach();
    } catch (const std::system_error&) {
        closeAll(std::move(fds));
    }
}

void makeRoom(const std::string& path, std::uint64_t bytes) {
    // A file not made yet (the first build of an index) is on the disk of
    // the directory that is to hold it.
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "."
                            : slash == 0               ? "/"
                                                       : path.substr(0, slash);
    struct statvfs st;
    if ((io::statvfs(path.c_str(), &st) == 0 || io::statvfs(dir.c_str(), &st) == 0) &&
        static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize >= bytes)
        return;
    freeLetGo();
    LetGo& s = letGo();
    std::unique_lock<std::mutex> l(s.m);
    s.closed.wait(l, [&] { return s.closing == 0; });
}

}  // namespace plat::files
