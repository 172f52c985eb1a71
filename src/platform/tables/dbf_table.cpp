// SPDX-License-Identifier: MIT
// The table's file and its header: opened and locked, its layout read,
// created, opened again when another program replaced it, and the
// header's date, counter and count written.
#include "platform/tables/dbf_table.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/core/open_retry.h"
#include "platform/tables/le_bytes.h"

namespace plat::db {

namespace {

constexpr std::size_t kBlockBytes = 16 * 1024;
constexpr std::size_t kBlocks = 16;

void stampDate(unsigned char* h) {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    h[1] = static_cast<unsigned char>(tm.tm_year);  // years since 1900
    // tm_mon counts from 0, so January is stored as 1.
    h[2] = static_cast<unsigned char>(tm.tm_mon + 1);
    h[3] = static_cast<unsigned char>(tm.tm_mday);
}

// Two fields of widths 10 and 5 give a header of 32 + 64 + 1 = 97 bytes and a record of 1 + 15 =
// 16, the extra byte being the deletion mark.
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
        // Cut to 10 characters so that the zeroed 11-byte name slot keeps at least one NUL.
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

namespace {

// The table file opened for reading and writing and locked; -1 with
// `err` filled in when it cannot be.
int openLocked(const std::string& path, RuntimeError& err) {
    int fd = files::openRegular(path, O_RDWR);
    if (fd < 0) {
        err.osError = errno;
        return -1;
    }
    // LOCK_NB makes a table that is in use fail at once instead of waiting. flock belongs to the
    // open file, so a second open within this same process conflicts too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Taken before the close, which may change errno.
        err.osError = errno;
        err.networkConflict = errno == EWOULDBLOCK;
        io::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

// One field descriptor; false when it is not one we can read.
bool readDescriptor(const char* d, FieldDef& f) {
    // Bounded at 11 because a name that fills its slot has no NUL to stop at.
    f.name.assign(d, strnlen(d, 11));
    f.name = upperAZ(f.name);
    f.type = d[11];
    // Through unsigned char, since a plain char may be signed and a width of 200 would come out
    // negative.
    f.width = static_cast<unsigned char>(d[16]);
    f.decimals = static_cast<unsigned char>(d[17]);
    if (f.name.empty() || f.width == 0) return false;
    if (f.type == 'C') {
        // Character fields wider than 255 keep the high byte in the
        // decimals byte.
        f.width += f.decimals * 256;
        // Width byte 44 with decimals byte 1 gives 44 + 256 = 300; that byte is then used up, so
        // no decimals remain.
        f.decimals = 0;
    } else if (f.type != 'N' && f.type != 'D' && f.type != 'L' && f.type != 'F') {
        return false;
    }
    // formatDate() writes 8 bytes whatever the field says, so no other date width is accepted.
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
    // From here on the table owns the descriptor: an early return destroys it, which closes the
    // file and drops the lock.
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
    // Records of 100 bytes give 163 to a block. At least one, because read() divides by this
    // number.
    t->blockRecs_ = static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlockBytes / t->recLen_));
    t->cache_.resize(kBlocks);
    return t;
}

// Also runs on a live table from catchUp(), hence the clearing of the field lists. A false result
// can leave the members half replaced, so both callers raise an error then and do not go on with
// the table.
bool Table::readLayout(const struct stat& st) {
    fileSize_ = static_cast<std::uint64_t>(st.st_size);
    unsigned char h[32];
    if (fileSize_ < 33 || !files::readAt(fd_, h, 32, 0)) return false;
    hdrLen_ = le16(&h[8]);
    recLen_ = le16(&h[10]);
    counter_ = le32(&h[16]);
    // 65 is the smallest header with one field: 32 + 32 + the closing 0x0D.
    if (hdrLen_ < 65 || static_cast<std::uint64_t>(hdrLen_) > fileSize_) return false;
    header_.resize(static_cast<std::size_t>(hdrLen_));
    if (!files::readAt(fd_, header_.data(), header_.size(), 0)) return false;
    fields_.clear();
    offsets_.clear();
    // Starts at 1 for the deletion mark, so the offsets count from the start of the record and not
    // from its first field.
    int sum = 1;
    for (std::size_t pos = 32;; pos += 32) {
        // Only 0x0D ends the list properly; running out of header first means a malformed table.
        if (pos >= header_.size()) return false;
        if (header_[pos] == 0x0D) break;
        FieldDef f;
        if (pos + 32 > header_.size() || !readDescriptor(&header_[pos], f)) return false;
        offsets_.push_back(sum);
        sum += f.width;
        fields_.push_back(f);
    }
    // Each accepted field is at least one byte wide, so a match here also proves recLen_ is 2 or
    // more before countRecords() divides by it.
    if (fields_.empty() || sum != recLen_) return false;
    if (!countRecords(le32(&h[4]))) return false;
    // The identity takes the count as the header states it, not the corrected count_, because it
    // is compared with what is read from the file.
    seen_ = TableIdentity::of(st, le32(&h[4]), counter_);
    return true;
}

bool Table::countRecords(std::uint32_t count) {
    // Keep every complete record: trust the count only as far as the file
    // goes, and take complete records past it that look like records (an
    // append whose count had not reached the header yet).
    std::uint64_t complete =
        (fileSize_ - static_cast<std::uint64_t>(hdrLen_)) / static_cast<std::uint64_t>(recLen_);
    // Leaves room for count_ + 1, which append() uses as the next record number, within 32 bits.
    if (complete > UINT32_MAX - 1) return false;
    // With a 97-byte header and 16-byte records, a 258-byte file holds (258 - 97) / 16 = 10
    // records; the division drops the end mark. A header count of 12 becomes 10, while one of 8
    // has records 9 and 10 checked below.
    if (count > complete) count = static_cast<std::uint32_t>(complete);
    while (count < complete) {
        char lead;
        if (!files::readAt(fd_, &lead, 1,
                           hdrLen_ + static_cast<off_t>(count) * static_cast<off_t>(recLen_)))
            break;
        // The end mark 0x1A fails this test too, so leftover bytes behind it are not taken for
        // records.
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

// Called for every field a record's values pass through: no copy of the
// name, and the names the code spells in capitals match at the first test.
int Table::fieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (fields_[i].name == name) return static_cast<int>(i);
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    // Only the argument is folded to capitals; readDescriptor() already stored the field names
    // that way.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        const std::string& f = fields_[i].name;
        if (f.size() == name.size() && std::equal(f.begin(), f.end(), name.begin(),
                                                  [&](char a, char b) { return a == upper(b); }))
            return static_cast<int>(i);
    }
    return -1;
}

// Writes to the file only; callers keep header_, the cache and seen_ in step themselves.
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

void Table::sync() {
    flush();
    // A scratch table still gets its flush; only the wait for the disk is left out.
    if (scratch_) return;
    if (io::fsync(fd_) != 0) raise(p_, ErrorClass::Db, "write error", "COMMIT", path_, errno);
}

}  // namespace plat::db
