#include "platform/tables/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <set>

#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/tables/dbf_table.h"
#include "platform/tables/index.h"
#include "platform/tables/le_bytes.h"

namespace plat::db {

namespace {

// File layout: magic, body length (u32), body, FNV-1a 64 of the body; then,
// once the operation's writes are on disk, the commit mark.
constexpr char kMagic[8] = {'P', 'L', 'V', 'J', 'N', 'L', '1', '\n'};
constexpr char kMark[8] = {'P', 'L', 'V', 'J', 'C', 'M', 'T', '\n'};
constexpr std::size_t kMaxJournal = 64u << 20;  // far above any real one
constexpr int kMaxJournals = 999;

enum Tag : unsigned char {
    kOperation = 'O',
    kCapture = 'C',
    kTable = 'T',
    kImage = 'B',
    kNames = 'E',
    kCreated = 'N',
    kFinal = 'F',
};

std::uint64_t fnv1a(std::string_view s) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

struct Writer {
    std::string out;
    void u8(unsigned char v) { out.push_back(static_cast<char>(v)); }
    void u32(std::uint32_t v) {
        unsigned char b[4];
        put32(b, v);
        out.append(reinterpret_cast<char*>(b), 4);
    }
    void str(std::string_view s) {
        u32(static_cast<std::uint32_t>(s.size()));
        out.append(s);
    }
};

// Every read is bounds-checked: a journal is outside input once the program
// that wrote it is gone.
struct Reader {
    std::string_view in;
    std::size_t pos = 0;
    bool ok = true;
    bool more() const { return ok && pos < in.size(); }
    unsigned char u8() {
        if (!ok || pos + 1 > in.size()) return ok = false, 0;
        return static_cast<unsigned char>(in[pos++]);
    }
    std::uint32_t u32() {
        if (!ok || pos + 4 > in.size()) return ok = false, 0;
        std::uint32_t v = le32(reinterpret_cast<const unsigned char*>(in.data() + pos));
        pos += 4;
        return v;
    }
    std::string str() {
        std::uint32_t n = u32();
        if (!ok || n > in.size() - pos) return ok = false, std::string();
        std::string s(in.substr(pos, n));
        pos += n;
        return s;
    }
};

std::string encode(const Transaction::Contents& c) {
    Writer w;
    w.u8(kOperation);
    w.str(c.operation);
    if (!c.capture.empty()) {
        w.u8(kCapture);
        w.str(c.capture);
    }
    for (const auto& t : c.tables) {
        w.u8(kTable);
        w.str(t.path);
        w.str(t.header);
        w.u32(t.count);
        w.u32(t.headerLength);
        w.u32(t.recordLength);
        w.u32(static_cast<std::uint32_t>(t.indexes.size()));
        for (const auto& ix : t.indexes) w.str(ix);
    }
    for (const auto& im : c.images) {
        w.u8(kImage);
        w.str(im.table);
        w.u32(im.recno);
        w.str(im.bytes);
    }
    if (!c.namesDir.empty()) {
        w.u8(kNames);
        w.str(c.namesDir);
        w.u32(static_cast<std::uint32_t>(c.names.size()));
        for (const auto& n : c.names) w.str(n);
    }
    for (const auto& f : c.created) {
        w.u8(kCreated);
        w.str(f);
    }
    for (const auto& f : c.finals) {
        w.u8(kFinal);
        w.u8(static_cast<unsigned char>(f.kind));
        w.str(f.path);
    }
    return w.out;
}

bool decode(std::string_view body, Transaction::Contents& c) {
    Reader r{body};
    while (r.more()) {
        switch (r.u8()) {
            case kOperation:
                c.operation = r.str();
                break;
            case kCapture:
                c.capture = r.str();
                break;
            case kTable: {
                Transaction::TableEntry t;
                t.path = r.str();
                t.header = r.str();
                t.count = r.u32();
                std::uint32_t hl = r.u32(), rl = r.u32(), n = r.u32();
                if (hl > 0xFFFF || rl > 0xFFFF || hl != t.header.size() || rl == 0 || n > 16)
                    return false;
                t.headerLength = static_cast<std::uint16_t>(hl);
                t.recordLength = static_cast<std::uint16_t>(rl);
                for (std::uint32_t i = 0; i < n && r.ok; ++i) t.indexes.push_back(r.str());
                c.tables.push_back(std::move(t));
                break;
            }
            case kImage: {
                Transaction::Image im;
                im.table = r.str();
                im.recno = r.u32();
                im.bytes = r.str();
                c.images.push_back(std::move(im));
                break;
            }
            case kNames: {
                c.namesDir = r.str();
                std::uint32_t n = r.u32();
                if (n > body.size()) return false;
                for (std::uint32_t i = 0; i < n && r.ok; ++i) c.names.push_back(r.str());
                break;
            }
            case kCreated:
                c.created.push_back(r.str());
                break;
            case kFinal: {
                unsigned char k = r.u8();
                if (k < 1 || k > 3) return false;
                c.finals.push_back({static_cast<Transaction::Final>(k), r.str()});
                break;
            }
            default:
                return false;
        }
    }
    return r.ok && !c.operation.empty();
}

// --- the names a journal may hold ------------------------------------------

bool plainName(std::string_view s) {
    if (s.empty() || s.size() > 64 || s == "." || s == "..") return false;
    for (char ch : s)
        if (ch == '/' || ch == '\\' || ch == '\0') return false;
    return true;
}

bool endsWithBlind(std::string_view s, std::string_view tail) {
    return s.size() > tail.size() && upperAZ(s.substr(s.size() - tail.size())) == tail;
}

// "BAL/<name>", the directory spelled in any case.
bool inBal(std::string_view path, std::string_view& name) {
    std::size_t slash = path.find('/');
    if (slash == std::string_view::npos || upperAZ(path.substr(0, slash)) != "BAL") return false;
    name = path.substr(slash + 1);
    return plainName(name);
}

bool messageFileName(std::string_view name) {
    if (name.size() != 12 || upperAZ(name.substr(8)) != ".BAL") return false;
    return std::all_of(name.begin(), name.begin() + 8,
                       [](char ch) { return ch >= '0' && ch <= '9'; });
}

bool messageFilePath(std::string_view path) {
    std::string_view name;
    return inBal(path, name) && messageFileName(name);
}

bool namesAreOurs(const Transaction::Contents& c, const std::vector<std::string>& tables) {
    auto isTable = [&](const std::string& path) {
        return plainName(path) &&
               std::find(tables.begin(), tables.end(), upperAZ(path)) != tables.end();
    };
    auto declared = [&](const std::string& path) {
        return std::any_of(c.tables.begin(), c.tables.end(),
                           [&](const auto& t) { return t.path == path; });
    };
    if (!c.capture.empty() && !(plainName(c.capture) && endsWithBlind(c.capture, ".TXT")))
        return false;
    for (const auto& t : c.tables) {
        if (!isTable(t.path) || t.headerLength < 65) return false;
        for (const auto& ix : t.indexes)
            if (!plainName(ix) || !endsWithBlind(ix, ".DAX")) return false;
    }
    for (const auto& im : c.images)
        if (!declared(im.table) || im.recno == 0) return false;
    if (!c.namesDir.empty() && upperAZ(c.namesDir) != "BAL") return false;
    for (const auto& f : c.created) {
        std::string_view name;
        if (!inBal(f, name)) return false;
    }
    for (const auto& f : c.finals) {
        bool ok = f.kind == Transaction::Final::Erase
                      ? (f.path == c.capture && !c.capture.empty()) || messageFilePath(f.path)
                      : declared(f.path);
        if (!ok) return false;
    }
    return true;
}

// --- small file helpers -----------------------------------------------------

int openDirectory() {
    return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// One pass over everything written on the working directory's file system.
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

// Removes a name that is not a directory; a name already gone is no error.
void removeName(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) io::unlink(path.c_str());
}

[[noreturn]] void journalError(Core& p, const std::string& path, int err) {
    raise(p, ErrorClass::Db, "write error", "JOURNAL", path, err);
}

// --- recovery ---------------------------------------------------------------

enum class Outcome { RolledBack, RolledForward, Discarded, InUse };

struct LockedTable {
    const Transaction::TableEntry* entry;
    int fd;
};

void closeAll(std::vector<LockedTable>& locked) {
    for (auto& l : locked) io::close(l.fd);
    locked.clear();
}

// Puts one table back as it was at begin(): header (with a change counter
// no index file has seen, so that none passes for current), the records it
// rewrote, and the length, 0x1A last.
void rollBackTable(const LockedTable& l, const Transaction::Contents& c) {
    const auto& t = *l.entry;
    unsigned char h[32];
    struct stat st;
    if (::fstat(l.fd, &st) != 0 || !S_ISREG(st.st_mode) || !files::readAt(l.fd, h, 32, 0)) return;
    // Another table now stands under this name: it is not ours to cut.
    if (le16(&h[8]) != t.headerLength || le16(&h[10]) != t.recordLength) return;
    std::string header = t.header;
    auto* hb = reinterpret_cast<unsigned char*>(header.data());
    if (static_cast<std::uint64_t>(st.st_size) < t.headerLength) return;
    const std::uint64_t body = static_cast<std::uint64_t>(st.st_size) - t.headerLength;
    const std::uint32_t count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(t.count, body / t.recordLength));
    put32(&hb[4], count);
    put32(&hb[16], std::max(le32(&h[16]), le32(&hb[16])) + 1);
    const off_t end = t.headerLength + static_cast<off_t>(count) * t.recordLength;
    for (const auto& im : c.images)
        if (im.table == t.path && im.recno <= count && im.bytes.size() == t.recordLength)
            files::writeAt(l.fd, im.bytes.data(), im.bytes.size(),
                           t.headerLength + static_cast<off_t>(im.recno - 1) * t.recordLength);
    const char eof = 0x1A;
    files::writeAt(l.fd, &eof, 1, end);
    if (io::ftruncate(l.fd, end + 1) != 0) return;
    files::writeAt(l.fd, header.data(), header.size(), 0);
    io::fsync(l.fd);
}

// The message files of `dir` that were not there at begin().
void removeNewMessageFiles(const Transaction::Contents& c) {
    std::set<std::string> before;
    for (const auto& n : c.names) before.insert(upperAZ(n));
    DIR* d = ::opendir(c.namesDir.c_str());
    if (!d) return;
    std::vector<std::string> doomed;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (messageFileName(n) && !before.count(upperAZ(n))) doomed.push_back(n);
    }
    ::closedir(d);
    for (const auto& n : doomed) removeName(c.namesDir + "/" + n);
}

// Through the index build: every index file of the table, from its records
// as they now are. A missing index file stays the open error it is. A table
// taken by another copy meanwhile keeps its files, which no longer match
// the table and are rebuilt when next opened.
void rebuildIndexes(Core& p, const Transaction::TableEntry& t) {
    if (t.indexes.empty() || ::access(t.path.c_str(), F_OK) != 0) return;
    RuntimeError err;
    std::unique_ptr<Table> table = Table::open(p, t.path, err);
    if (!table) return;
    for (const auto& ix : t.indexes) {
        if (::access(ix.c_str(), F_OK) != 0) continue;
        std::unique_ptr<Index> index = Index::open(p, ix, *table, err);
        if (index) index->rebuild();
    }
}

bool finish(Core& p, const Transaction::Contents& c) {
    for (const auto& f : c.finals) {
        if (f.kind == Transaction::Final::Erase) {
            removeName(f.path);
            continue;
        }
        if (::access(f.path.c_str(), F_OK) != 0) continue;
        RuntimeError err;
        std::unique_ptr<Table> table = Table::open(p, f.path, err);
        if (!table) return false;
        if (f.kind == Transaction::Final::Zap)
            table->zap();
        else
            table->pack();
    }
    return true;
}

Outcome resolve(Core& p, int jfd, const std::string& jpath,
                const std::vector<std::string>& tables) {
    auto discard = [&]() {
        io::unlink(jpath.c_str());
        syncDirectory();
        return Outcome::Discarded;
    };
    struct stat st;
    if (::fstat(jfd, &st) != 0) return Outcome::InUse;
    if (st.st_nlink == 0) return Outcome::Discarded;  // resolved by another copy meanwhile
    if (static_cast<std::uint64_t>(st.st_size) > kMaxJournal ||
        static_cast<std::size_t>(st.st_size) < sizeof kMagic + 4 + 8)
        return discard();
    std::string all(static_cast<std::size_t>(st.st_size), '\0');
    if (!files::readAt(jfd, all.data(), all.size(), 0)) return discard();
    if (std::memcmp(all.data(), kMagic, sizeof kMagic) != 0) return discard();
    const std::uint32_t len = le32(reinterpret_cast<const unsigned char*>(all.data() + 8));
    const std::size_t bodyEnd = 12 + static_cast<std::size_t>(len);
    if (bodyEnd + 8 > all.size()) return discard();
    const std::string_view body(all.data() + 12, len);
    unsigned char sum[8];
    std::uint64_t h = fnv1a(body);
    put32(sum, static_cast<std::uint32_t>(h));
    put32(sum + 4, static_cast<std::uint32_t>(h >> 32));
    if (std::memcmp(sum, all.data() + bodyEnd, 8) != 0) return discard();
    Transaction::Contents c;
    if (!decode(body, c) || !namesAreOurs(c, tables)) return discard();
    // A mark cut short was never synced: the final change had not begun.
    const bool committed = all.size() == bodyEnd + 16 &&
                           std::memcmp(all.data() + bodyEnd + 8, kMark, sizeof kMark) == 0;

    std::vector<LockedTable> locked;
    for (const auto& t : c.tables) {
        int fd = io::open(t.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;  // gone: nothing of it to put back
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            io::close(fd);
            closeAll(locked);
            return Outcome::InUse;
        }
        locked.push_back({&t, fd});
    }
    if (!committed) {
        for (const auto& l : locked) rollBackTable(l, c);
        for (const auto& f : c.created) removeName(f);
        if (!c.namesDir.empty()) removeNewMessageFiles(c);
    }
    closeAll(locked);
    if (committed && !finish(p, c)) return Outcome::InUse;
    for (const auto& t : c.tables) rebuildIndexes(p, t);
    flushEverything();
    io::unlink(jpath.c_str());
    syncDirectory();
    return committed ? Outcome::RolledForward : Outcome::RolledBack;
}

std::string journalName(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "PLOVJ%03d.JNL", n);
    return name;
}

}  // namespace

bool isJournalName(const std::string& name) {
    return name.size() == 12 && name.compare(0, 5, "PLOVJ") == 0 &&
           std::all_of(name.begin() + 5, name.begin() + 8,
                       [](char ch) { return ch >= '0' && ch <= '9'; }) &&
           name.compare(8, 4, ".JNL") == 0;
}

// --- Transaction ------------------------------------------------------------

Transaction::Transaction(Core& p, std::string operation) : p_(p) {
    c_.operation = std::move(operation);
}

Transaction::~Transaction() {
    if (fd_ < 0 || committed_) return;
    // An error on its way to the end of the program leaves the journal for
    // the next start. Leaving the scope otherwise undoes the work now, as
    // the next start would, so that no journal outlives its operation while
    // this copy goes on using the tables.
    if (std::uncaught_exceptions() == 0) {
        try {
            resolve(p_, fd_, path_, [&] {
                std::vector<std::string> names;
                for (const auto& t : c_.tables) names.push_back(upperAZ(t.path));
                return names;
            }());
        } catch (...) {
        }
    }
    io::close(fd_);
}

void Transaction::capture(const std::string& path) {
    c_.capture = path;
    c_.finals.push_back({Final::Erase, path});
}

void Transaction::table(const std::string& path, const std::vector<std::string>& indexes) {
    TableEntry t;
    t.path = path;
    t.indexes = indexes;
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    unsigned char h[32];
    bool ok = fd >= 0 && files::readAt(fd, h, 32, 0);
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
    int fd = ::open(tablePath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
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
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) c_.created.push_back(path);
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

void Transaction::begin() {
    const std::string body = encode(c_);
    std::string bytes(kMagic, sizeof kMagic);
    unsigned char b[8];
    put32(b, static_cast<std::uint32_t>(body.size()));
    bytes.append(reinterpret_cast<char*>(b), 4);
    bytes += body;
    const std::uint64_t h = fnv1a(body);
    put32(b, static_cast<std::uint32_t>(h));
    put32(b + 4, static_cast<std::uint32_t>(h >> 32));
    bytes.append(reinterpret_cast<char*>(b), 8);

    for (int n = 1; n <= kMaxJournals; ++n) {
        std::string name = journalName(n);
        int fd = io::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            journalError(p_, name, errno);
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
        finalChange();
        return;
    }
    struct stat st;
    if (!flushEverything() || ::fstat(fd_, &st) != 0 ||
        !files::writeAt(fd_, kMark, sizeof kMark, st.st_size) || io::fdatasync(fd_) != 0)
        journalError(p_, path_, errno);
    finalChange();
    // What the final change wrote (a table's new length, a rename, an
    // erased name) is on disk before the journal that could redo it goes.
    flushEverything();
    io::unlink(path_.c_str());
    syncDirectory();
    committed_ = true;
    io::close(fd_);
    fd_ = -1;
}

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
        int fd = ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            io::close(fd);
            ++report.leftInUse;
            continue;
        }
        Outcome o = resolve(p, fd, name, tables);
        io::close(fd);
        switch (o) {
            case Outcome::RolledBack:
                ++report.rolledBack;
                break;
            case Outcome::RolledForward:
                ++report.rolledForward;
                break;
            case Outcome::Discarded:
                ++report.discarded;
                break;
            case Outcome::InUse:
                ++report.leftInUse;
                break;
        }
    }
    return report;
}

}  // namespace plat::db
