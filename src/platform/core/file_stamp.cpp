// SPDX-License-Identifier: MIT
#include "platform/core/file_stamp.h"

namespace plat::files {

// Reduces a stat result to the fields that stamps are compared by, for a status already taken or
// for a path.
Stamp Stamp::of(const struct stat& st) {
    Stamp s;
    s.device = static_cast<std::uint64_t>(st.st_dev);
    s.inode = static_cast<std::uint64_t>(st.st_ino);
    s.size = static_cast<std::int64_t>(st.st_size);
    s.mtimeSec = st.st_mtim.tv_sec;
    s.mtimeNsec = st.st_mtim.tv_nsec;
    return s;
}

bool stampAt(const std::string& path, Stamp& out) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    // Reached only after stat succeeds, so a failure leaves the caller's stamp unchanged.
    out = Stamp::of(st);
    return true;
}

}  // namespace plat::files
