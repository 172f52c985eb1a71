// SPDX-License-Identifier: MIT
#include "platform/tables/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <utility>

#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/tables/dbf_table.h"
#include "platform/tables/journal_disk.h"
#include "platform/tables/journal_recovery.h"
#include "platform/tables/le_bytes.h"
#include "platform/tables/table_identity.h"

namespace plat::db {

using journal::flushEverything;
using journal::journalName;
using journal::kMark;
using journal::kMaxJournals;
using journal::syncDirectory;

namespace {

[[noreturn]] void journalError(Core& p, const std::string& path, int err) {
    raise(p, ErrorClass::Db, "write error", "JOURNAL", path, err);
}

}  // namespace

Transaction::Transaction(Core& p, std::string operation) : p_(p) {
    c_.operation = std::move(operation);
}

Transaction::~Transaction() {
    if (fd_ < 0 || committed_) return;
    // An error on its way to the end of the program leaves the journal for
    // the next start. Leaving the scope otherwise undoes the work now, as
    // the next start would, so that no journal outlives its operation while
    // this copy goes on using the tables; an undo that fails here cannot be
    // thrown, and is owed to the program instead.
    if (std::uncaught_exceptions() > 0) {
        io::close(fd_);
        return;
    }
    try {
        rollback();
    } catch (...) {
        p_.owe(std::current_exception());
    }
}

void Transaction::rollback() {
    if (fd_ < 0 || committed_) return;
    const int fd = std::exchange(fd_, -1);
    std::vector<std::string> names;
    for (const auto& t : c_.tables) names.push_back(upperAZ(t.path));
    journal::Outcome o;
    try {
        o = journal::resolve(p_, fd, path_, names);
    } catch (...) {
        io::close(fd);  // the journal stays, unlocked, for the next start
        throw;
    }
    io::close(fd);
    // A table another copy took meanwhile keeps what the work wrote until
    // the next start; this copy cannot go on as if it were undone.
    if (o == journal::Outcome::InUse) journalError(p_, path_, EWOULDBLOCK);
}

void Transaction::capture(const std::string& path) {
    c_.capture = path;
    c_.finals.push_back({Final::Erase, path});
}

void Transaction::table(const std::string& path, const std::vector<std::string>& indexes) {
    TableEntry t;
    t.path = path;
    t.indexes = indexes;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    unsigned char h[32];
    TableIdentity id;
    bool ok = fd >= 0 && files::readAt(fd, h, 32, 0) && readIdentity(fd, id);
    if (ok) t.identity = id;
    if (ok) {
        t.count = le32(&h[4]);
        t.headerLength = le16(&h[8]);
        t.recordLength = le16(&h[10]);
        t.header.resize(t.headerLength);
        ok = t.headerLength >= 32 && t.recordLength > 0 &&
             files::readAt(fd, t.header.data(), t.header.size(), 0);
        // Records appended past the count (a stop before the header caught
        // up) are part of the table as it opens: count them.
        struct stat st;
        if (ok && ::fstat(fd, &st) == 0 && st.st_size > t.headerLength) {
            std::uint64_t complete =
                (static_cast<std::uint64_t>(st.st_size) - t.headerLength) / t.recordLength;
            t.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(t.count, complete));
        }
    }
    int err = errno;
    if (fd >= 0) io::close(fd);
    if (!ok) raise(p_, ErrorClass::Db, "read error", "JOURNAL", path, err);
    c_.tables.push_back(std::move(t));
}

void Transaction::beforeImage(const std::string& tablePath, std::uint32_t recno) {
    auto t = std::find_if(c_.tables.begin(), c_.tables.end(),
                          [&](const TableEntry& e) { return e.path == tablePath; });
    if (t == c_.tables.end() || recno < 1 || recno > t->count) return;
    Image im{tablePath, recno, std::string(t->recordLength, ' ')};
    int fd = ::open(tablePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    bool ok =
        fd >= 0 && files::readAt(fd, im.bytes.data(), im.bytes.size(),
                                 t->headerLength + static_cast<off_t>(recno - 1) * t->recordLength);
    int err = errno;
    if (fd >= 0) io::close(fd);
    if (!ok) raise(p_, ErrorClass::Db, "read error", "JOURNAL", tablePath, err);
    c_.images.push_back(std::move(im));
}

void Transaction::namesBefore(const std::string& dir, const std::vector<std::string>& names) {
    c_.namesDir = dir;
    c_.names = names;
}

void Transaction::creates(const std::string& path) {
    // Only a name that is free now can be the operation's own to remove.
    struct stat st;
    if (files::statPath(path, st) != 0 && errno == ENOENT) c_.created.push_back(path);
}

void Transaction::eraseAfter(const std::string& path) {
    c_.finals.push_back({Final::Erase, path});
}
void Transaction::zapAfter(const std::string& tablePath) {
    c_.finals.push_back({Final::Zap, tablePath});
}
void Transaction::packAfter(const std::string& tablePath) {
    c_.finals.push_back({Final::Pack, tablePath});
}

void Transaction::watch(const std::string& path, ChangedOutside::What what,
                        std::function<bool()> still) {
    watches_.push_back({path, what, std::move(still)});
}

void Transaction::begin() {
    const std::string bytes = journal::frame(c_);

    for (int n = 1; n <= kMaxJournals; ++n) {
        std::string name = journalName(n);
        // Readable and writable by this user alone, whatever the umask: a
        // journal anyone else may write is one the next start refuses.
        int fd = io::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            journalError(p_, name, errno);
        }
        if (::fchmod(fd, 0600) != 0) {
            int err = errno;
            io::unlink(name.c_str());
            io::close(fd);
            journalError(p_, name, err);
        }
        // A recovery that saw the name while it was still empty may have
        // removed it before this lock: then take another.
        struct stat st;
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            io::close(fd);
            continue;
        }
        if (!files::writeAt(fd, bytes.data(), bytes.size(), 0) || io::fsync(fd) != 0 ||
            !syncDirectory()) {
            int err = errno;
            io::unlink(name.c_str());
            io::close(fd);
            journalError(p_, name, err);
        }
        fd_ = fd;
        path_ = name;
        return;
    }
    journalError(p_, journalName(kMaxJournals), EEXIST);
}

void Transaction::commit(const std::function<void()>& finalChange) {
    if (fd_ < 0) {
        for (const Watch& w : watches_)
            if (!w.still()) throw ChangedOutside(w.path, w.what);
        finalChange();
        return;
    }
    if (!flushEverything()) journalError(p_, path_, errno);
    // The last look before the mark: past it, the work stands.
    for (const Watch& w : watches_)
        if (!w.still()) throw ChangedOutside(w.path, w.what);
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !files::writeAt(fd_, kMark, sizeof kMark, st.st_size) ||
        io::fdatasync(fd_) != 0)
        journalError(p_, path_, errno);
    finalChange();
    // What the final change wrote (a table's new length, a rename, an
    // erased name) is on disk before the journal that could redo it goes;
    // when it cannot be, the journal stays and the next start redoes it.
    if (!flushEverything()) journalError(p_, path_, errno);
    const bool gone = io::unlink(path_.c_str()) == 0;
    const int unlinkError = errno;
    committed_ = true;
    io::close(fd_);
    fd_ = -1;
    if (!gone) journalError(p_, path_, unlinkError);
    if (!syncDirectory()) journalError(p_, path_, errno);
}

}  // namespace plat::db
