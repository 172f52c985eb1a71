// SPDX-License-Identifier: MIT
#include "platform/tables/journal_disk.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/core/io.h"

namespace plat::db::journal {

namespace {

int openDirectory() {
    return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

}  // namespace

bool flushEverything() {
    int dfd = openDirectory();
    if (dfd < 0) return false;
    bool ok = io::syncfs(dfd) == 0;
    io::close(dfd);
    return ok;
}

bool syncDirectory() {
    int dfd = openDirectory();
    if (dfd < 0) return false;
    bool ok = io::fsync(dfd) == 0;
    io::close(dfd);
    return ok;
}

void removeName(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) io::unlink(path.c_str());
}

}  // namespace plat::db::journal
