// SPDX-License-Identifier: MIT
#include "platform/tables/dbf_table.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/core/number.h"
#include "platform/core/open_retry.h"
#include "platform/tables/le_bytes.h"

namespace plat::db {

namespace {

constexpr std::size_t kBlockBytes = 16 * 1024;
constexpr std::size_t kBlocks = 16;
constexpr std::size_t kScanBytes = 1024 * 1024;

void stampDate(unsigned char* h) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    h[1] = static_cast<unsigned char>(tm.tm_year);  // years since 1900
    h[2] = static_cast<unsigned char>(tm.tm_mon + 1);
    h[3] = static_cast<unsigned char>(tm.tm_mday);
}

std::vector<unsigned char> buildHeader(const std::vector<FieldDef>& fields) {
    std::size_t hdr = 32 + 32 * fields.size() + 1;
    std::vector<unsigned char> h(hdr, 0);
    h[0] = 0x03;
    stampDate(h.data());
    int recLen = 1;
    for (const FieldDef& f : fields) recLen += f.width;
    put16(&h[8], static_cast<std::uint16_t>(hdr));
    put16(&h[10], static_cast<std::uint16_t>(recLen));
    h[29] = 0x01;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        unsigned char* d = &h[32 + 32 * i];
        std::string n = upperAZ(fields[i].name).substr(0, 10);
        std::memcpy(d, n.data(), n.size());
        d[11] = static_cast<unsigned char>(fields[i].type);
        d[16] = static_cast<unsigned char>(fields[i].width);
        d[17] = static_cast<unsigned char>(fields[i].decimals);
    }
    h[hdr - 1] = 0x0D;
    return h;
}

}  // namespace

void raise(Core& p, ErrorClass cls, std::string info, std::string model, std::string arg1,
           int osError) {
    RuntimeError e;
    e.cls = cls;
    e.info = std::move(info);
    e.model = std::move(model);
    e.arg1 = std::move(arg1);
    e.osError = osError;
    raiseFatal(*p.errors, e);
}

std::int64_t readNumber(std::string_view b) {
    return readLeadingNumber(b);
}

bool formatNumber(std::int64_t v, const FieldDef& f, char* out) {
    std::string s = std::to_string(v);
    // Appended in place: g++ 12 sees a false overlap in `"." + std::string(...)`.
    if (f.decimals > 0) {
        s += '.';
        s.append(static_cast<std::size_t>(f.decimals), '0');
    }
    if (static_cast<int>(s.size()) > f.width) return false;
    std::memset(out, ' ', static_cast<std::size_t>(f.width));
    std::memcpy(out + f.width - static_cast<int>(s.size()), s.data(), s.size());
    return true;
}

Date readDate(std::string_view b) {
    if (b.size() < 8) return Date{};
    int v[3] = {0, 0, 0};
    const int len[3] = {4, 2, 2};
    std::size_t pos = 0;
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < len[k]; ++j, ++pos) {
            if (b[pos] < '0' || b[pos] > '9') return Date{};
            v[k] = v[k] * 10 + (b[pos] - '0');
        }
    return Date::of(v[0], v[1], v[2]);
}

void formatDate(Date d, char* out) {
    if (d.empty() || d.ymd < 0 || d.year() > 9999) {
        std::string s = d.dtos();
        std::memcpy(out, s.data(), 8);
        return;
    }
    // The digits of dtos(), written in place: one per appended record.
    auto put = [](char* at, int v, int digits) {
        for (int k = digits - 1; k >= 0; --k, v /= 10) at[k] = static_cast<char>('0' + v % 10);
    };
    put(out, d.year(), 4);
    put(out + 4, d.month(), 2);
    put(out + 6, d.day(), 2);
}

namespace {

// The table file opened for reading and writing and locked; -1 with
// `err` filled in when it cannot be.
int openLocked(const std::string& path, RuntimeError& err) {
    int fd = files::openRegular(path, O_RDWR);
    if (fd < 0) {
        err.osError = errno;
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        err.osError = errno;
        err.networkConflict = errno == EWOULDBLOCK;
        io::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

bool readDescriptor(const char* d, FieldDef& f) {
    f.name.assign(d, strnlen(d, 11));
    f.name = upperAZ(f.name);
    f.type = d[11];
    f.width = static_cast<unsigned char>(d[16]);
    f.decimals = static_cast<unsigned char>(d[17]);
    if (f.name.empty() || f.width == 0) return false;
    if (f.type == 'C') {
        // Character fields wider than 255 keep the high byte in the
        // decimals byte.
        f.width += f.decimals * 256;
        f.decimals = 0;
    } else if (f.type != 'N' && f.type != 'D' && f.type != 'L' && f.type != 'F') {
        return false;
    }
    return f.type != 'D' || f.width == 8;
}

std::unique_ptr<Table> Table::adopt(Core& p, const std::string& path, int fd) {
    std::unique_ptr<Table> t(new Table(p));
    t->fd_ = fd;
    t->path_ = path;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !t->readLayout(st)) return nullptr;
    t->blank_.assign(static_cast<std::size_t>(t->recLen_), ' ');
    t->blockRecs_ = static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlockBytes / t->recLen_));
    t->cache_.resize(kBlocks);
    return t;
}

std::unique_ptr<Table> Table::open(Core& p, const std::string& path, RuntimeError& err) {
    err = openError("USE", path);
    int fd = openLocked(path, err);
    if (fd < 0) return nullptr;
    std::unique_ptr<Table> t(new Table(p));
    t->fd_ = fd;
    t->path_ = path;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        err.osError = errno;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        err.osError = EISDIR;
        return nullptr;
    }
    if (!t->readLayout(st)) raise(p, ErrorClass::Db, "table file corrupted", "USE", path);
    t->blank_.assign(static_cast<std::size_t>(t->recLen_), ' ');
    t->blockRecs_ = static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlockBytes / t->recLen_));
    t->cache_.resize(kBlocks);
    return t;
}

bool Table::readLayout(const struct stat& st) {
    fileSize_ = static_cast<std::uint64_t>(st.st_size);
    unsigned char h[32];
    if (fileSize_ < 33 || !files::readAt(fd_, h, 32, 0)) return false;
    hdrLen_ = le16(&h[8]);
    recLen_ = le16(&h[10]);
    counter_ = le32(&h[16]);
    if (hdrLen_ < 65 || static_cast<std::uint64_t>(hdrLen_) > fileSize_) return false;
    header_.resize(static_cast<std::size_t>(hdrLen_));
    if (!files::readAt(fd_, header_.data(), header_.size(), 0)) return false;
    fields_.clear();
    offsets_.clear();
    int sum = 1;
    for (std::size_t pos = 32;; pos += 32) {
        if (pos >= header_.size()) return false;
        if (header_[pos] == 0x0D) break;
        FieldDef f;
        if (pos + 32 > header_.size() || !readDescriptor(&header_[pos], f)) return false;
        offsets_.push_back(sum);
        sum += f.width;
        fields_.push_back(f);
    }
    if (fields_.empty() || sum != recLen_) return false;
    if (!countRecords(le32(&h[4]))) return false;
    seen_ = TableIdentity::of(st, le32(&h[4]), counter_);
    return true;
}

bool Table::countRecords(std::uint32_t count) {
    // Keep every complete record: trust the count only as far as the file
    // goes, and take complete records past it that look like records (an
    // append whose count had not reached the header yet).
    std::uint64_t complete =
        (fileSize_ - static_cast<std::uint64_t>(hdrLen_)) / static_cast<std::uint64_t>(recLen_);
    if (complete > UINT32_MAX - 1) return false;
    if (count > complete) count = static_cast<std::uint32_t>(complete);
    while (count < complete) {
        char lead;
        if (!files::readAt(fd_, &lead, 1,
                           hdrLen_ + static_cast<off_t>(count) * static_cast<off_t>(recLen_)))
            break;
        if (lead != ' ' && lead != '*') break;
        ++count;
    }
    count_ = count;
    return true;
}

void Table::create(Core& p, const std::string& path, const std::vector<FieldDef>& fields) {
    auto h = buildHeader(fields);
    h.push_back(0x1A);
    // Unique per process: two copies creating the same table at once each
    // write their own file, and neither renames away the other's.
    std::string tmp = path + ".new" + std::to_string(::getpid());
    RuntimeError openErr = openError("CREATE", path);
    int fd = createFileRetrying(*p.errors, openErr, tmp, O_WRONLY);
    if (fd < 0) return;
    bool ok = files::writeAt(fd, h.data(), h.size(), 0) && io::fsync(fd) == 0;
    int saved = errno;
    io::close(fd);
    if (!ok || io::rename(tmp.c_str(), path.c_str()) != 0) {
        saved = ok ? errno : saved;
        io::unlink(tmp.c_str());
        raise(p, ErrorClass::Db, "write error", "CREATE", path, saved);
    }
    // A table whose name a power cut could take back is not created yet.
    if (!files::syncDirectoryOf(path))
        raise(p, ErrorClass::Db, "write error", "CREATE", path, errno);
}

Table::~Table() {
    // A close that fails leaves the file as its header says, without the
    // gathered records: the write error is owed to the program.
    if (fd_ >= 0) {
        flushOwing();
        io::close(fd_);
    }
}

bool Table::fileStat(struct stat& st) const {
    return ::fstat(fd_, &st) == 0;
}

TableIdentity Table::identityNow() const {
    // By the path: a file renamed over ours is not behind our descriptor.
    TableIdentity now;
    return identityAt(path_, now) ? now : seen_;
}

bool Table::catchUp() {
    const TableIdentity now = identityNow();
    if (judge(seen_, now) == Sameness::Unchanged) return false;
    if (now.inode != seen_.inode) {
        RuntimeError err = openError("USE", path_);
        int fd = openLocked(path_, err);
        if (fd < 0) raiseFatal(*p_.errors, err);
        io::close(fd_);
        fd_ = fd;
    }
    const std::vector<FieldDef> fields = fields_;
    const int hdrLen = hdrLen_, recLen = recLen_;
    struct stat st;
    bool same = ::fstat(fd_, &st) == 0 && readLayout(st) && hdrLen_ == hdrLen &&
                recLen_ == recLen && fields_.size() == fields.size();
    for (std::size_t i = 0; same && i < fields.size(); ++i)
        same = fields_[i].name == fields[i].name && fields_[i].type == fields[i].type &&
               fields_[i].width == fields[i].width;
    if (!same) {
        // Nothing gathered with the old layout goes into the new one.
        broken_ = true;
        gathered_.clear();
        gatheredFrom_ = 0;
        countPending_ = false;
        invalidateCache();
        throw LayoutChanged(path_);
    }
    if (!gathered_.empty()) {
        gatheredFrom_ = count_ + 1;
        count_ += static_cast<std::uint32_t>(gathered_.size() / static_cast<std::size_t>(recLen_));
        countPending_ = true;
    }
    invalidateCache();
    lastRead_ = 0;
    return true;
}

void Table::watchOutside(bool on) {
    watched_ = on;
    changed_ = false;
    rewrites_.clear();
    digests_.clear();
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

void Table::dropGathered() {
    count_ = landed();
    gathered_.clear();
    gatheredFrom_ = 0;
    countPending_ = false;
}

void Table::noteOwnWrite() {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return;
    const auto* h = reinterpret_cast<const unsigned char*>(header_.data());
    seen_ = TableIdentity::of(st, le32(h + 4), le32(h + 16));
}

// Called for every field a record's values pass through: no copy of the
// name, and the names the code spells in capitals match at the first test.
int Table::fieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name == name) return static_cast<int>(i);
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const std::string& f = fields_[i].name;
        if (f.size() == name.size() && std::equal(f.begin(), f.end(), name.begin(),
                                                  [&](char a, char b) { return a == upper(b); }))
            return static_cast<int>(i);
    }
    return -1;
}

void Table::invalidateCache() {
    for (Block& b : cache_) b.first = 0;
}

void Table::read(std::uint32_t recno, char* out) {
    // Under a layout that is no longer the file's, a blank record of the
    // length the caller knows.
    if (broken_ || recno < 1 || recno > count_) {
        std::memcpy(out, blank_.data(), blank_.size());
        return;
    }
    if (gatheredFrom_ && recno >= gatheredFrom_) {
        std::memcpy(out,
                    gathered_.data() + static_cast<std::size_t>(recno - gatheredFrom_) * recLen_,
                    static_cast<std::size_t>(recLen_));
        return;
    }
    std::uint32_t first = (recno - 1) / blockRecs_ * blockRecs_ + 1;
    Block* hit = nullptr;
    Block* victim = &cache_[0];
    for (Block& b : cache_) {
        if (b.first == first && recno < b.first + b.n) {
            hit = &b;
            break;
        }
        if (b.first == 0 || b.used < victim->used) victim = &b;
    }
    bool sequential = recno == lastRead_ + 1 || recno + 1 == lastRead_;
    lastRead_ = recno;
    if (!hit && !sequential) {
        // Random access (an index order): the record alone, no read-ahead.
        if (!files::readAt(fd_, out, static_cast<std::size_t>(recLen_),
                           hdrLen_ + static_cast<off_t>(recno - 1) * recLen_))
            raise(p_, ErrorClass::Db, "read error", "READ", path_, errno);
        return;
    }
    if (!hit) {
        hit = victim;
        std::uint32_t n = std::min(blockRecs_, count_ - first + 1);
        hit->data.resize(static_cast<std::size_t>(n) * recLen_);
        if (!files::readAt(fd_, hit->data.data(), hit->data.size(),
                           hdrLen_ + static_cast<off_t>(first - 1) * recLen_)) {
            hit->first = 0;
            raise(p_, ErrorClass::Db, "read error", "READ", path_, errno);
        }
        hit->first = first;
        hit->n = n;
    }
    hit->used = ++tick_;
    std::memcpy(out, hit->data.data() + static_cast<std::size_t>(recno - first) * recLen_,
                static_cast<std::size_t>(recLen_));
}

void Table::scan(const std::function<void(std::uint32_t, const char*)>& each) {
    scanPieces([&](std::uint32_t first, std::uint32_t k, const char* recs) {
        for (std::uint32_t i = 0; i < k; ++i)
            each(first + i, recs + static_cast<std::size_t>(i) * recLen_);
    });
}

void Table::scanPieces(const std::function<void(std::uint32_t, std::uint32_t, const char*)>& each) {
    if (broken_) throwChanged();
    flush();  // read in large pieces from the file, gathered records included
    const std::uint32_t n = count_;  // records appended meanwhile are not visited
    const std::uint32_t per = static_cast<std::uint32_t>(
        std::max<std::size_t>(1, kScanBytes / static_cast<std::size_t>(recLen_)));
    std::vector<char> buf(static_cast<std::size_t>(per) * recLen_);
    for (std::uint32_t first = 1; first <= n; first += per) {
        std::uint32_t k = std::min(per, n - first + 1);
        if (!files::readAt(fd_, buf.data(), static_cast<std::size_t>(k) * recLen_,
                           hdrLen_ + static_cast<off_t>(first - 1) * recLen_))
            raise(p_, ErrorClass::Db, "read error", "READ", path_, errno);
        each(first, k, buf.data());
    }
}

void Table::pwriteAll(const void* buf, std::size_t n, off_t at, const char* model) {
    if (!files::writeAt(fd_, buf, n, at))
        raise(p_, ErrorClass::Db, "write error", model, path_, errno);
}

void Table::touch() {
    if (!bumpPending_) return;
    beforeWrite();
    bumpPending_ = false;
    ++counter_;
    unsigned char h[20];
    std::memcpy(h, header_.data(), 20);
    stampDate(h);
    put32(&h[16], counter_);
    std::memcpy(header_.data(), h, 20);
    // Date and counter only; the count is written after the records.
    pwriteAll(h + 1, 3, 1, "REPLACE");
    pwriteAll(h + 16, 4, 16, "REPLACE");
    noteOwnWrite();
}

void Table::writeHeaderCount() {
    beforeWrite();
    unsigned char c[4];
    put32(c, count_);
    std::memcpy(header_.data() + 4, c, 4);
    pwriteAll(c, 4, 4, "APPEND");
    noteOwnWrite();
}

void Table::write(std::uint32_t recno, const char* rec) {
    if (recno < 1 || recno > count_) return;
    touch();
    if (gatheredFrom_ && recno >= gatheredFrom_) {
        std::memcpy(gathered_.data() + static_cast<std::size_t>(recno - gatheredFrom_) * recLen_,
                    rec, static_cast<std::size_t>(recLen_));
        return;
    }
    beforeWrite();
    pwriteAll(rec, static_cast<std::size_t>(recLen_),
              hdrLen_ + static_cast<off_t>(recno - 1) * recLen_, "REPLACE");
    noteOwnWrite();
    if (watched_) rewrites_[recno].assign(rec, static_cast<std::size_t>(recLen_));
    for (Block& b : cache_)
        if (b.first && recno >= b.first && recno < b.first + b.n)
            std::memcpy(b.data.data() + static_cast<std::size_t>(recno - b.first) * recLen_, rec,
                        static_cast<std::size_t>(recLen_));
}

std::uint32_t Table::append(const char* rec) {
    touch();
    // The records before this one go out first, so that the new one stays
    // in memory until its values are in (appendBlank, then the fields).
    if (gathered_.size() + static_cast<std::size_t>(recLen_) > kGatherBytes &&
        !writeGathered(false)) {
        if (changed_) throwChanged();
        raise(p_, ErrorClass::Db, "write error", "APPEND", path_, errno);
    }
    if (gathered_.empty()) gatheredFrom_ = count_ + 1;
    gathered_.insert(gathered_.end(), rec, rec + recLen_);
    ++count_;
    countPending_ = true;
    return count_;
}

// The gathered records and the 0x1A after them in one write, the file cut
// to its end, then the count: a stop in between leaves whole records past
// the header's count, which the next open keeps and a transaction's
// rollback cuts off. Another program that appends meanwhile reads a count
// at most a few batches before the end of what we wrote. The count goes
// with every fourth batch only: each count write moves the file's times
// once more, which a large import pays for.
bool Table::writeGathered(bool flushing) {
    if (gathered_.empty() && !countPending_) return true;
    if (!unchangedOutside()) return false;
    if (!gathered_.empty()) {
        if (watched_) {
            const std::size_t len = static_cast<std::size_t>(recLen_);
            const std::uint32_t n = static_cast<std::uint32_t>(gathered_.size() / len);
            for (std::uint32_t i = 0; i < n; ++i)
                digests_.emplace_back(gatheredFrom_ + i,
                                      recordDigest(gathered_.data() + i * len, len));
        }
        gathered_.push_back(0x1A);
        off_t at = hdrLen_ + static_cast<off_t>(gatheredFrom_ - 1) * recLen_;
        if (!files::writeAt(fd_, gathered_.data(), gathered_.size(), at)) {
            gathered_.pop_back();
            return false;
        }
        std::uint64_t end = static_cast<std::uint64_t>(at) + gathered_.size();
        if (fileSize_ > end && io::ftruncate(fd_, static_cast<off_t>(end)) != 0) {
            gathered_.pop_back();
            return false;
        }
        fileSize_ = std::max(fileSize_, end);
        // The block holding the old end was short of these records.
        for (Block& b : cache_)
            if (b.first && gatheredFrom_ - 1 >= b.first && gatheredFrom_ - 1 < b.first + blockRecs_)
                b.first = 0;
        gathered_.clear();
        gatheredFrom_ = 0;
    }
    // The count right after the records it counts, not checked again: a
    // write between the two would be one in the same microsecond.
    if (countPending_ && (flushing || ++batchesUncounted_ >= kCountEvery)) {
        batchesUncounted_ = 0;
        unsigned char c[4];
        put32(c, count_);
        if (!files::writeAt(fd_, c, 4, 4)) {
            const int err = errno;
            noteOwnWrite();
            errno = err;
            return false;
        }
        std::memcpy(header_.data() + 4, c, 4);
        countPending_ = false;
    }
    noteOwnWrite();
    return true;
}

void Table::flush() {
    if (writeGathered(true)) return;
    if (changed_) throwChanged();
    raise(p_, ErrorClass::Db, "write error", "APPEND", path_, errno);
}

void Table::flushOwing() noexcept {
    try {
        if (writeGathered(true) || changed_) return;
        raise(p_, ErrorClass::Db, "write error", "APPEND", path_, errno);
    } catch (...) {
        p_.owe(std::current_exception());
    }
}

void Table::zap() {
    beforeWrite();
    touch();
    gathered_.clear();
    gatheredFrom_ = 0;
    countPending_ = false;
    count_ = 0;
    writeHeaderCount();
    char eof = 0x1A;
    pwriteAll(&eof, 1, hdrLen_, "ZAP");
    if (io::ftruncate(fd_, hdrLen_ + 1) != 0)
        raise(p_, ErrorClass::Db, "write error", "ZAP", path_, errno);
    fileSize_ = static_cast<std::uint64_t>(hdrLen_) + 1;
    invalidateCache();
    noteOwnWrite();
}

PageVector<std::uint32_t> Table::pack(std::uint32_t dropped) {
    flush();
    touch();
    std::string tmp = path_ + ".new";
    // Under the table's lock the name is ours alone; what an earlier run or
    // anyone else left there goes, and a link there is never written through.
    int nfd = files::createFresh(tmp, O_RDWR, 0666);
    if (nfd < 0) raise(p_, ErrorClass::Db, "write error", "PACK", tmp, errno);
    ::flock(nfd, LOCK_EX | LOCK_NB);
    auto fail = [&](int err) {
        io::close(nfd);
        io::unlink(tmp.c_str());
        raise(p_, ErrorClass::Db, "write error", "PACK", path_, err);
    };
    // The kept records go out in order, the count last: a piece read that
    // lost no record is written as it was read, the others through one
    // buffer.
    std::vector<char> out;
    out.reserve(1024 * 1024 + static_cast<std::size_t>(recLen_));
    off_t at = hdrLen_;
    auto write = [&](const char* bytes, std::size_t n) {
        if (!files::writeAt(nfd, bytes, n, at)) fail(errno);
        at += static_cast<off_t>(n);
    };
    auto writeOut = [&] {
        if (!out.empty()) write(out.data(), out.size());
        out.clear();
    };
    std::uint32_t kept = 0;
    PageVector<std::uint32_t> newNumber(static_cast<std::size_t>(count_) + 1, 0);
    const std::size_t len = static_cast<std::size_t>(recLen_);
    // The old file's cached pages, once read, are let go behind the scan on
    // a thread of its own, which only advises the kernel: the close after
    // the rename would otherwise free them all at once while the user
    // waits.
    struct Dropper {
        int fd;
        std::atomic<off_t> readTo{0};
        std::atomic<bool> done{false};
        std::thread th;
        explicit Dropper(int f) : fd(f) {
            try {
                th = std::thread([this] {
                    off_t dropped = 0;
                    for (;;) {
                        const bool last = done.load();
                        const off_t to = readTo.load();
                        if (to > dropped) {
                            ::posix_fadvise(fd, dropped, to - dropped, POSIX_FADV_DONTNEED);
                            dropped = to;
                        } else if (last) {
                            return;
                        } else {
                            std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        }
                    }
                });
            } catch (const std::system_error&) {
            }
        }
        ~Dropper() {
            done = true;
            if (th.joinable()) th.join();
        }
    } dropper(fd_);
    scanPieces([&](std::uint32_t first, std::uint32_t k, const char* recs) {
        dropper.readTo = hdrLen_ + static_cast<off_t>(first - 1) * recLen_;
        bool whole = true;
        auto gone = [&](std::uint32_t i) { return recs[i * len] == '*' || first + i <= dropped; };
        for (std::uint32_t i = 0; i < k; ++i) {
            if (gone(i))
                whole = false;
            else
                newNumber[first + i] = ++kept;
        }
        if (whole) {
            writeOut();
            write(recs, k * len);
            return;
        }
        for (std::uint32_t i = 0; i < k; ++i)
            if (!gone(i)) out.insert(out.end(), recs + i * len, recs + (i + 1) * len);
        if (out.size() >= 1024 * 1024) writeOut();
    });
    out.push_back(0x1A);
    if (!files::writeAt(nfd, out.data(), out.size(), at)) fail(errno);
    at += static_cast<off_t>(out.size());
    std::vector<char> h = header_;
    put32(reinterpret_cast<unsigned char*>(&h[4]), kept);
    if (!files::writeAt(nfd, h.data(), h.size(), 0)) fail(errno);
    if (io::fsync(nfd) != 0) fail(errno);
    // Another program's write since our look at the table would be lost
    // with the old file: the packed copy goes, and the table stays.
    if (!unchangedOutside()) {
        io::close(nfd);
        io::unlink(tmp.c_str());
        throwChanged();
    }
    if (io::rename(tmp.c_str(), path_.c_str()) != 0) fail(errno);
    // The packed file is the table's only once its name survives a power cut.
    if (!files::syncDirectoryOf(path_)) {
        const int err = errno;
        io::close(nfd);
        raise(p_, ErrorClass::Db, "write error", "PACK", path_, err);
    }
    io::close(fd_);
    fd_ = nfd;
    header_ = h;
    count_ = kept;
    fileSize_ = static_cast<std::uint64_t>(at);
    invalidateCache();
    noteOwnWrite();
    return newNumber;
}

void Table::sync() {
    flush();
    if (scratch_) return;
    if (io::fsync(fd_) != 0) raise(p_, ErrorClass::Db, "write error", "COMMIT", path_, errno);
}

}  // namespace plat::db
