// SPDX-License-Identifier: MIT
// What tells one state of a table file from another: the one definition
// that the index files' tie, the journal and the checks made before each
// write all use.
//
// Another program that changes a table updates none of our files and
// ignores our locks, but it cannot help moving one of these: an in-place
// rewrite moves the change time (which no tool can set back), an append
// the size and the count, a file renamed over ours the inode. The change
// counter (header bytes 16-19) is ours alone: it moves with our own first
// change after an open or an index close and never goes back, so a table
// whose counter is lower than one we saw is an older copy or another file,
// however its inode looks.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/tables/page_vector.h"

namespace plat::db {

struct TableIdentity {
    std::uint32_t records = 0;  // the header's record count
    std::uint32_t counter = 0;  // our change counter
    std::uint64_t size = 0;
    std::int64_t mtimeSec = 0;
    std::uint32_t mtimeNsec = 0;
    std::int64_t ctimeSec = 0;
    std::uint32_t ctimeNsec = 0;
    std::uint64_t inode = 0;
    bool operator==(const TableIdentity&) const = default;

    // The file's side of it; records and counter come from the header.
    static TableIdentity of(const struct stat& st, std::uint32_t records, std::uint32_t counter);

    // A fixed little-endian form of kBytes bytes, for files that keep one.
    static constexpr std::size_t kBytes = 48;
    void store(unsigned char* out) const;
    static TableIdentity load(const unsigned char* in);
};

// How the table found now relates to the one seen before.
enum class Sameness {
    Unchanged,     // every part equal: nothing touched it since
    ChangedSince,  // the same table, written since (by us or another program)
    OlderOrOther,  // its counter went back: an older copy or another file
};

Sameness judge(const TableIdentity& seen, const TableIdentity& now);

// Thrown in place of a write of an operation's that would land on a file
// another program changed since the operation last read or wrote it (a
// table), or on behalf of a file it read that is no longer the one it read
// (its input, still being written): the operation is then undone around
// that change (store/operation.h).
class ChangedOutside : public std::runtime_error {
  public:
    enum class What { Table, Input };
    ChangedOutside(std::string path, What what)
        : std::runtime_error("changed by another program: " + path),
          path_(std::move(path)),
          what_(what) {}
    const std::string& path() const { return path_; }
    What kind() const { return what_; }

  private:
    std::string path_;
    What what_;
};

// Thrown where the table would be taken as another program left it, when
// that program changed its layout (a field added in place): nothing more is
// read or written with the layout it was opened with. Whoever holds the
// table closes it; opening it again takes the new layout.
class LayoutChanged : public std::runtime_error {
  public:
    explicit LayoutChanged(std::string path)
        : std::runtime_error("layout changed by another program: " + path),
          path_(std::move(path)) {}
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The identity of the open table file `fd` as the file itself says (fstat
// and the header's count and counter). False when either cannot be read.
bool readIdentity(int fd, TableIdentity& out);
// The same for the table file at `path` (never through a link).
bool identityAt(const std::string& path, TableIdentity& out);

// The digests of the records an operation appended, one after the other
// from record `first` (four bytes a record, in mapped pages handed back
// when freed): what tells the undo our records from those another program
// wrote over them.
struct OwnDigests {
    std::uint32_t first = 0;
    PageVector<std::uint32_t> of;

    // The digest of `recno`; false when none was kept for it.
    bool find(std::uint32_t recno, std::uint32_t& digest) const {
        if (recno < first || recno - first >= of.size()) return false;
        digest = of[recno - first];
        return true;
    }
};

}  // namespace plat::db
