// SPDX-License-Identifier: MIT
// Another program's change to the table told: the file's identity as we
// left it, looked at again before each write of ours.
#include <sys/stat.h>

#include "platform/tables/dbf_table.h"
#include "platform/tables/le_bytes.h"

namespace plat::db {

TableIdentity Table::identityNow() const {
    // By the path: a file renamed over ours is not behind our descriptor.
    TableIdentity now;
    return identityAt(path_, now) ? now : seen_;
}

void Table::watchOutside(bool on) {
    watched_ = on;
    changed_ = false;
    rewrites_.clear();
    digests_ = {};
}

bool Table::unchangedOutside() {
    if (broken_) {
        changed_ = true;
        return false;
    }
    if (!watched_ || stillAsLeft()) return true;
    changed_ = true;
    return false;
}

bool Table::stillAsLeft() const {
    // No descriptor opened: this runs before each gathered write. A write
    // of another program to the file moves its change time, an append its
    // count too (which tells it even from a write of ours just after); one
    // renamed over ours is another inode at our name.
    TableIdentity now;
    if (!readIdentity(fd_, now)) return true;
    if (!(now == seen_)) return false;
    struct stat named;
    return ::stat(path_.c_str(), &named) != 0 || named.st_ino == now.inode;
}

void Table::beforeWrite() {
    if (!unchangedOutside()) throwChanged();
}

void Table::throwChanged() const {
    if (broken_) throw LayoutChanged(path_);
    throw ChangedOutside(path_, ChangedOutside::What::Table);
}

void Table::noteOwnWrite() {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return;
    const auto* h = reinterpret_cast<const unsigned char*>(header_.data());
    seen_ = TableIdentity::of(st, le32(h + 4), le32(h + 16));
}

}  // namespace plat::db
