// SPDX-License-Identifier: MIT
// Disks that refuse, through the file layer's seam: one full while armed,
// one whose directories cannot be synced. Installed with plat::io::install.
#pragma once

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "platform/core/io.h"

namespace testing_support {

// Refuses every write and positioned write while armed, as a full disk does.
struct FullDisk : plat::io::Calls {
    explicit FullDisk(bool armedNow = false) : armed(armedNow) {}
    bool armed;
    ssize_t write(int fd, const void* buf, std::size_t n) override {
        if (!armed) return Calls::write(fd, buf, n);
        errno = ENOSPC;
        return -1;
    }
    ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t at) override {
        if (!armed) return Calls::pwrite(fd, buf, n, at);
        errno = ENOSPC;
        return -1;
    }
};

// Fails the sync of any directory with EIO: a name a power cut could still
// take back. Files sync as ever.
struct UnsyncedDirectory : plat::io::Calls {
    int fsync(int fd) override {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            errno = EIO;
            return -1;
        }
        return Calls::fsync(fd);
    }
};

}  // namespace testing_support
