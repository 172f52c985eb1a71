// SPDX-License-Identifier: MIT
#include "platform/tables/journal_recovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/tables/dbf_table.h"
#include "platform/tables/index.h"
#include "platform/tables/journal_disk.h"
#include "platform/tables/journal_format.h"
#include "platform/tables/journal_names.h"
#include "platform/tables/journal_trust.h"
#include "platform/tables/le_bytes.h"
#include "platform/tables/table_identity.h"

namespace plat::db::journal {

namespace {

struct LockedTable {
    const TableEntry* entry;
    int fd;
};

void closeAll(std::vector<LockedTable>& locked) {
    for (auto& l : locked) io::close(l.fd);
    locked.clear();
}

// False when the table found as `now` is not the one the journal saw: its
// change counter went back (an older copy, another file).
bool stillTheTable(const TableIdentity& now, const TableEntry& t) {
    // A version 1 journal has no identity: only the layout tells.
    return !t.identity || judge(*t.identity, now) != Sameness::OlderOrOther;
}

enum class RolledBack { Done, LeftAsItIs, Failed };

// Puts one table back as it was at begin(): header (with a change counter
// no index file has seen, so that none passes for current), the records it
// rewrote, and the length, 0x1A last. LeftAsItIs when the table is not the
// table the journal saw; Failed (errno set) when a write, the cut or the
// sync failed, and the journal is then the only record that can finish it.
RolledBack rollBackTable(const LockedTable& l, const Contents& c) {
    const auto& t = *l.entry;
    unsigned char h[32];
    struct stat st;
    if (::fstat(l.fd, &st) != 0 || !S_ISREG(st.st_mode) || !files::readAt(l.fd, h, 32, 0))
        return RolledBack::LeftAsItIs;
    // Another table now stands under this name: it is not ours to cut.
    if (le16(&h[8]) != t.headerLength || le16(&h[10]) != t.recordLength)
        return RolledBack::LeftAsItIs;
    TableIdentity now;
    if (!readIdentity(l.fd, now) || !stillTheTable(now, t)) return RolledBack::LeftAsItIs;
    std::string header = t.header;
    auto* hb = reinterpret_cast<unsigned char*>(header.data());
    if (static_cast<std::uint64_t>(st.st_size) < t.headerLength) return RolledBack::LeftAsItIs;
    const std::uint64_t body = static_cast<std::uint64_t>(st.st_size) - t.headerLength;
    // Our operations only add records before their commit point: fewer
    // than at begin() is a table put back from elsewhere.
    if (body / t.recordLength < t.count) return RolledBack::LeftAsItIs;
    const std::uint32_t count = t.count;
    put32(&hb[4], count);
    put32(&hb[16], std::max(le32(&h[16]), le32(&hb[16])) + 1);
    const off_t end = t.headerLength + static_cast<off_t>(count) * t.recordLength;
    for (const auto& im : c.images)
        if (im.table == t.path && im.recno <= count && im.bytes.size() == t.recordLength &&
            !files::writeAt(l.fd, im.bytes.data(), im.bytes.size(),
                            t.headerLength + static_cast<off_t>(im.recno - 1) * t.recordLength))
            return RolledBack::Failed;
    const char eof = 0x1A;
    if (!files::writeAt(l.fd, &eof, 1, end) || io::ftruncate(l.fd, end + 1) != 0 ||
        !files::writeAt(l.fd, header.data(), header.size(), 0) || io::fsync(l.fd) != 0)
        return RolledBack::Failed;
    return RolledBack::Done;
}

bool finish(Core& p, const Contents& c, std::vector<std::string>* notUndone) {
    for (const auto& f : c.finals) {
        if (f.kind == Final::Erase) {
            // A capture left behind would be imported again.
            if (!removeName(f.path))
                raise(p, ErrorClass::Db, "write error", "ERASE " + f.path, f.path, errno);
            continue;
        }
        if (::access(f.path.c_str(), F_OK) != 0) continue;
        RuntimeError err;
        std::unique_ptr<Table> table = Table::open(p, f.path, err);
        if (!table) return false;
        // An older copy put back since is not emptied or packed on the word
        // of a journal that never saw it.
        const auto t = std::find_if(c.tables.begin(), c.tables.end(),
                                    [&](const TableEntry& e) { return e.path == f.path; });
        if (t != c.tables.end() && !stillTheTable(table->seen(), *t)) {
            if (notUndone) notUndone->push_back(f.path);
            continue;
        }
        if (f.kind == Final::Zap)
            table->zap();
        else
            table->pack();
    }
    return true;
}

}  // namespace

bool removeNewMessageFiles(const Contents& c) {
    std::set<std::string> before;
    for (const auto& n : c.names) before.insert(upperAZ(n));
    // Listed through the directory opened without following a link, and
    // removed relative to it: a link put in its place leads nowhere.
    const int dfd = openDirectory(c.namesDir);
    if (dfd < 0) return true;
    DIR* d = ::fdopendir(dfd);
    if (!d) {
        ::close(dfd);
        return true;
    }
    std::vector<std::string> doomed;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (isMessageFileName(n) && !before.count(upperAZ(n))) doomed.push_back(n);
    }
    bool gone = true;
    int err = 0;
    for (const auto& n : doomed)
        if (!removeNameAt(dfd, n)) {
            gone = false;
            err = errno;
        }
    ::closedir(d);
    errno = err;
    return gone;
}

void rebuildIndexes(Core& p, const TableEntry& t) {
    if (t.indexes.empty() || ::access(t.path.c_str(), F_OK) != 0) return;
    RuntimeError err;
    std::unique_ptr<Table> table = Table::open(p, t.path, err);
    if (!table) return;
    std::vector<std::unique_ptr<Index>> open;
    std::vector<Index*> all;
    for (const auto& ix : t.indexes) {
        if (::access(ix.c_str(), F_OK) != 0) continue;
        std::unique_ptr<Index> index = Index::open(p, ix, *table, err);
        if (!index) continue;
        all.push_back(index.get());
        open.push_back(std::move(index));
    }
    Index::rebuildAll(p, *table, all);
}

namespace {

// The lock of every table the journal names that is still there (one gone
// has nothing of it to put back). False, with none held, when another
// program holds one.
bool lockTables(const Contents& c, std::vector<LockedTable>& locked) {
    for (const auto& t : c.tables) {
        int fd = io::open(t.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            io::close(fd);
            closeAll(locked);
            return false;
        }
        locked.push_back({&t, fd});
    }
    return true;
}

// Puts back what the interrupted operation changed: its tables, the files
// it created, the message files it made. What cannot be put back raises
// the write error, the locks let go first and the journal kept for the
// next start.
void undo(Core& p, const Contents& c, std::vector<LockedTable>& locked,
          std::vector<std::string>* notUndone) {
    for (const auto& l : locked) {
        const RolledBack r = rollBackTable(l, c);
        if (r == RolledBack::Failed) {
            // Half put back: the journal stays for the next start.
            const int err = errno;
            const std::string table = l.entry->path;
            closeAll(locked);
            // The window shows the model: it names the table.
            raise(p, ErrorClass::Db, "write error", "ROLLBACK " + table, table, err);
        }
        if (r == RolledBack::LeftAsItIs && notUndone) notUndone->push_back(l.entry->path);
    }
    // A created file left behind (an editorial copy) would make the user's
    // repeat look done already.
    for (const auto& f : c.created)
        if (!removeName(f)) {
            closeAll(locked);
            raise(p, ErrorClass::Db, "write error", "ROLLBACK " + f, f, errno);
        }
    if (!c.namesDir.empty() && !removeNewMessageFiles(c)) {
        const int err = errno;
        closeAll(locked);
        raise(p, ErrorClass::Db, "write error", "ROLLBACK " + c.namesDir, c.namesDir, err);
    }
}

// The journal goes only once what it undid or finished is on disk.
void removeJournal(Core& p, const std::string& jpath) {
    if (!flushEverything()) raise(p, ErrorClass::Db, "write error", "JOURNAL", jpath, errno);
    if (io::unlink(jpath.c_str()) != 0 || !syncDirectory())
        raise(p, ErrorClass::Db, "write error", "JOURNAL", jpath, errno);
}

}  // namespace

Outcome resolve(Core& p, int jfd, const std::string& jpath, const std::vector<std::string>& tables,
                std::vector<std::string>* notUndone) {
    auto discard = [&]() {
        io::unlink(jpath.c_str());
        syncDirectory();
        return Outcome::Discarded;
    };
    struct stat st;
    if (::fstat(jfd, &st) != 0) return Outcome::InUse;
    if (st.st_nlink == 0) return Outcome::Discarded;  // resolved by another copy meanwhile
    if (static_cast<std::uint64_t>(st.st_size) > kMaxJournal ||
        static_cast<std::size_t>(st.st_size) < kMinJournal)
        return discard();
    std::string all(static_cast<std::size_t>(st.st_size), '\0');
    if (!files::readAt(jfd, all.data(), all.size(), 0)) return discard();
    Contents c;
    const Framed framed = unframe(all, c);
    if (framed == Framed::Torn || !namesAreOurs(c, tables)) return discard();
    const bool committed = framed == Framed::Committed;

    std::vector<LockedTable> locked;
    if (!lockTables(c, locked)) return Outcome::InUse;
    if (!committed) undo(p, c, locked, notUndone);
    closeAll(locked);
    // A pack, an emptying or an index build that fails raises its own
    // error on the way, before the journal is touched.
    if (committed && !finish(p, c, notUndone)) return Outcome::InUse;
    for (const auto& t : c.tables) rebuildIndexes(p, t);
    removeJournal(p, jpath);
    return committed ? Outcome::RolledForward : Outcome::RolledBack;
}

}  // namespace plat::db::journal

namespace plat::db {

RecoveryReport recoverJournals(Core& p, const std::vector<std::string>& tables) {
    RecoveryReport report;
    DIR* d = ::opendir(".");
    if (!d) return report;
    std::vector<std::string> found;
    while (dirent* e = ::readdir(d))
        if (isJournalName(e->d_name)) found.push_back(e->d_name);
    ::closedir(d);
    std::sort(found.begin(), found.end());
    for (const auto& name : found) {
        // Never a wait on a pipe, never through a link, never another
        // user's word (journal_trust.h).
        int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0 || journal::distrust(st) != journal::Distrust::None) {
            if (fd >= 0) io::close(fd);
            ++report.refused;
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            io::close(fd);
            ++report.leftInUse;
            continue;
        }
        journal::Outcome o;
        try {
            o = journal::resolve(p, fd, name, tables, &report.notUndone);
        } catch (...) {
            io::close(fd);  // the journal stays, unlocked, for the next start
            throw;
        }
        io::close(fd);
        switch (o) {
            case journal::Outcome::RolledBack:
                ++report.rolledBack;
                break;
            case journal::Outcome::RolledForward:
                ++report.rolledForward;
                break;
            case journal::Outcome::Discarded:
                ++report.discarded;
                break;
            case journal::Outcome::InUse:
                ++report.leftInUse;
                break;
        }
    }
    return report;
}

}  // namespace plat::db
