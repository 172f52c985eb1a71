// SPDX-License-Identifier: MIT
// What tells a plain file read whole (a capture) from the same name after a
// writer went on with it: its inode, size and modification time as the
// reader found them. A file still being written grows or has its time
// moved; one renamed over it has another inode.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace plat::files {

struct Stamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t mtimeSec = 0;
    std::int64_t mtimeNsec = 0;
    bool operator==(const Stamp&) const = default;

    static Stamp of(const struct stat& st);
};

// The stamp of the file at `path` now, through a link as its open went;
// false when nothing can be stat'ed there.
bool stampAt(const std::string& path, Stamp& out);

}  // namespace plat::files
