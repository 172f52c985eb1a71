// SPDX-License-Identifier: MIT
// Another user's move, timed by the file layer: at the program's open of a
// name that holds the user's own link, the link is moved aside, a decoy
// link put in its place for that one open, and the user's put back, as
// anyone who may write the directory can do between a check and an open.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/core/io.h"

namespace testing_support {

struct LinkSwapForOpen : plat::io::Calls {
    // At the first open of a path ending in `name`, the link there is put
    // back at once after the open, which went through a link to `decoy`.
    LinkSwapForOpen(std::string name, std::string decoy)
        : name(std::move(name)), decoy(std::move(decoy)) {
        plat::io::install(this);
    }
    ~LinkSwapForOpen() override { plat::io::install(nullptr); }
    LinkSwapForOpen(const LinkSwapForOpen&) = delete;
    LinkSwapForOpen& operator=(const LinkSwapForOpen&) = delete;

    int open(const char* path, int flags, mode_t mode) override {
        if (swapped || !std::string_view(path).ends_with(name))
            return Calls::open(path, flags, mode);
        swapped = true;
        const std::string aside = std::string(path) + ".aside";
        const bool moved =
            std::rename(path, aside.c_str()) == 0 && ::symlink(decoy.c_str(), path) == 0;
        const int fd = Calls::open(path, flags, mode);
        const int err = errno;
        if (moved) {
            ::unlink(path);
            std::rename(aside.c_str(), path);
        }
        errno = err;
        return fd;
    }
    std::string name, decoy;
    bool swapped = false;
};

}  // namespace testing_support
