// SPDX-License-Identifier: MIT
#include "platform/tables/table_identity.h"

#include <fcntl.h>
#include <unistd.h>

#include "platform/core/files.h"
#include "platform/tables/le_bytes.h"

namespace plat::db {

// Builds, stores and compares the fingerprint of a table file: its record count and counter from
// the header, with size, times and inode from the file system. identityAt opens a path and passes
// it to readIdentity, which fills the fields through of(); judge then compares two such
// fingerprints.
TableIdentity TableIdentity::of(const struct stat& st, std::uint32_t records,
                                std::uint32_t counter) {
    TableIdentity t;
    t.records = records;
    t.counter = counter;
    t.size = static_cast<std::uint64_t>(st.st_size);
    t.mtimeSec = st.st_mtim.tv_sec;
    t.mtimeNsec = static_cast<std::uint32_t>(st.st_mtim.tv_nsec);
    t.ctimeSec = st.st_ctim.tv_sec;
    t.ctimeNsec = static_cast<std::uint32_t>(st.st_ctim.tv_nsec);
    t.inode = static_cast<std::uint64_t>(st.st_ino);
    return t;
}

// Writes 48 bytes, which `out` must have room for. load() reads the same offsets, so the two must
// change together.
void TableIdentity::store(unsigned char* out) const {
    put32(out, records);
    put32(out + 4, counter);
    put64(out + 8, size);
    put64(out + 16, static_cast<std::uint64_t>(mtimeSec));
    put32(out + 24, mtimeNsec);
    put64(out + 28, static_cast<std::uint64_t>(ctimeSec));
    put32(out + 36, ctimeNsec);
    put64(out + 40, inode);
}

TableIdentity TableIdentity::load(const unsigned char* in) {
    TableIdentity t;
    t.records = le32(in);
    t.counter = le32(in + 4);
    t.size = le64(in + 8);
    t.mtimeSec = static_cast<std::int64_t>(le64(in + 16));
    t.mtimeNsec = le32(in + 24);
    t.ctimeSec = static_cast<std::int64_t>(le64(in + 28));
    t.ctimeNsec = le32(in + 36);
    t.inode = le64(in + 40);
    return t;
}

// Equality is tested first, then the counter: from 7 down to 5 is OlderOrOther, while 7 again with
// another time is ChangedSince.
Sameness judge(const TableIdentity& seen, const TableIdentity& now) {
    if (seen == now) return Sameness::Unchanged;
    if (now.counter < seen.counter) return Sameness::OlderOrOther;
    return Sameness::ChangedSince;
}

bool readIdentity(int fd, TableIdentity& out) {
    struct stat st;
    unsigned char h[20];
    if (::fstat(fd, &st) != 0 || st.st_size < 20 || !files::readAt(fd, h, sizeof h, 0))
        return false;
    out = TableIdentity::of(st, le32(h + 4), le32(h + 16));
    return true;
}

bool identityAt(const std::string& path, TableIdentity& out) {
    // O_NONBLOCK keeps a FIFO from blocking the open; O_NOFOLLOW refuses a symbolic link as last
    // component.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = readIdentity(fd, out);
    ::close(fd);
    return read;
}

}  // namespace plat::db
