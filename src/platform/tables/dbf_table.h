// SPDX-License-Identifier: MIT
// One open table file in the dBASE III layout, read and written in place.
//
// Layout (integers little-endian): byte 0 version 0x03; bytes 1-3 the date
// of the last update (years since 1900, month, day); 4-7 the record count;
// 8-9 the header length, 32 + 32 x fields + 1; 10-11 the record length,
// 1 + the sum of the widths; 16-19 our change counter (in the reserved
// range, which other readers ignore); 29 = 0x01, code page 437. Then one
// 32-byte descriptor per field (name NUL-padded to 11 bytes, type at 11,
// width at 16, decimals at 17), 0x0D, the records, each led by ' ' or '*'
// (deleted), and one 0x1A after the last record.
//
// Invariants kept by every write: the header's count is written after the
// records it counts, and the file ends at header + count x length + 1.
// A file that is shorter or longer than its header says opens with every
// complete record it holds and is put right by the next write.
//
// The change counter ties index files to the table: it moves on the first
// change after the table is opened or after one of its indexes was closed,
// so an index closed before a change no longer matches and is rebuilt.
// The table keeps its identity (table_identity.h) as it left the file after
// its own last write: what the index files are tied to, and what tells a
// change another program made since from one of ours.
//
// Records are read through a small cache of record blocks; the file is
// never loaded whole. The file is locked (flock, exclusive) while open.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/core.h"
#include "platform/core/date.h"
#include "platform/tables/page_vector.h"
#include "platform/tables/table_identity.h"
#include "platform/tables/workareas.h"

namespace plat::db {

// Raises a fatal run-time error through the platform's handlers.
[[noreturn]] void raise(Core& p, ErrorClass cls, std::string info, std::string model,
                        std::string arg1 = {}, int osError = 0);

// What tells one record's bytes from another's: eight bytes a step on four
// lanes. Not for an adversary, only for telling records apart.
inline std::uint32_t recordDigest(const char* rec, std::size_t len) {
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15u;
    std::uint64_t lane[4] = {k ^ len, 0xC2B2AE3D27D4EB4Fu, 0x165667B19E3779F9u,
                             0x27D4EB2F165667C5u};
    auto word = [&](std::size_t at) {
        std::uint64_t w;
        std::memcpy(&w, rec + at, 8);
        return w;
    };
    std::size_t i = 0;
    for (; i + 32 <= len; i += 32)
        for (int l = 0; l < 4; ++l) lane[l] = (lane[l] ^ word(i + 8 * l)) * k;
    for (; i + 8 <= len; i += 8) lane[0] = (lane[0] ^ word(i)) * k;
    std::uint64_t tail = 0;
    std::memcpy(&tail, rec + i, len - i);
    std::uint64_t h = (lane[0] ^ tail) * k;
    h ^= (lane[1] << 17 | lane[1] >> 47) ^ (lane[2] << 31 | lane[2] >> 33) ^
         (lane[3] << 47 | lane[3] >> 17);
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93u;
    h ^= h >> 29;
    return static_cast<std::uint32_t>(h);
}

// Field bytes <-> values.
std::int64_t readNumber(std::string_view bytes);  // leading blanks skipped, blank = 0
// False when the value does not fit the width.
bool formatNumber(std::int64_t v, const FieldDef& f, char* out);
Date readDate(std::string_view bytes);
// One 32-byte field descriptor of a table's header; false when it is not
// one we can read.
bool readDescriptor(const char* d, FieldDef& f);
void formatDate(Date d, char* out);  // 8 bytes

class Table {
  public:
    // Opens an existing table. A file that cannot be opened or is locked
    // comes back as nullptr with `err` filled in; a malformed one raises the
    // database error.
    static std::unique_ptr<Table> open(Core& p, const std::string& path, RuntimeError& err);
    // The table file `fd` that the caller opened and locked, to be read
    // (the checks of table_check.h): the table owns `fd` from here, and
    // closes it. nullptr when it is not a table we can read.
    static std::unique_ptr<Table> adopt(Core& p, const std::string& path, int fd);
    // Writes a new empty table (through a new file renamed over the old).
    static void create(Core& p, const std::string& path, const std::vector<FieldDef>& fields);

    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const std::string& path() const { return path_; }
    const std::vector<FieldDef>& fields() const { return fields_; }
    int fieldIndex(std::string_view name) const;  // case ignored; -1 when absent
    int offset(int field) const { return offsets_[field]; }
    int recordLength() const { return recLen_; }
    int headerLength() const { return hdrLen_; }
    std::uint32_t count() const { return count_; }
    std::uint32_t changeCounter() const { return counter_; }
    // fstat of the open file; false when it fails.
    bool fileStat(struct stat& st) const;
    // The file as this table last read or wrote it.
    const TableIdentity& seen() const { return seen_; }
    // The file at our path as it is now; seen() when it cannot be read.
    TableIdentity identityNow() const;
    // The file is still as we last read or wrote it: nothing moved its
    // times or size, and no other file took its name.
    bool stillAsLeft() const;
    // When another program changed the file since we last read or wrote it,
    // takes it as it is now (header, count, records; the file renamed over
    // ours is opened and locked in its place) and says so. Records gathered
    // for an append follow the records found. A layout other than ours
    // throws LayoutChanged, and the table writes nothing more.
    bool catchUp();
    const std::string& blankRecord() const { return blank_; }

    // recno from 1 to count(); `out` gets recordLength() bytes.
    void read(std::uint32_t recno, char* out);
    // Every record in physical order, read in large sequential pieces
    // around the cache: for index builds, pack and copies.
    void scan(const std::function<void(std::uint32_t, const char*)>& each);
    // The same pieces as they are read: `each(first, n, records)` for the n
    // records from number `first` on.
    void scanPieces(const std::function<void(std::uint32_t, std::uint32_t, const char*)>& each);
    void write(std::uint32_t recno, const char* rec);
    // The new record number. Appended records are gathered in memory and
    // reach the file together, each whole with its values, in writes of up
    // to kGatherBytes cut at record boundaries; the header's count follows
    // every kCountEvery such writes and at flush(), so that the count another
    // program reads is near the end of our records (one that writes at a
    // count it read before our last records is told apart by the digests
    // below). Reads see them at once.
    std::uint32_t append(const char* rec);
    static constexpr std::size_t kGatherBytes = 1024 * 1024;
    static constexpr int kCountEvery = 4;
    // Removes the records marked deleted, and records 1 to `first`,
    // through a new file. The new number of each record that was there, by
    // its old one (0: removed; element 0 unused), for the indexes to follow.
    PageVector<std::uint32_t> pack(std::uint32_t first = 0);
    // The same into `newNumber`; `numbered`, when given, is told the count
    // kept as soon as the records are copied and the numbers are in, before
    // the copy is synced and takes the table's name: it may only start work
    // that reads and computes.
    void pack(std::uint32_t first, PageVector<std::uint32_t>& newNumber,
              const std::function<void(std::uint32_t kept)>& numbered);
    void zap();
    // Writes the gathered records, their 0x1A and the header's count: what a
    // commit point or a close needs in the file. No sync.
    void flush();
    // flush() and an fsync (none for a scratch table).
    void sync();
    // A work table whose contents matter only while it is open (the import's
    // copy of a capture): it is never synced.
    void setScratch() { scratch_ = true; }
    // flush() for a destructor, which must not throw: a file that could not
    // take the gathered records is the write error, owed to the Core
    // (Core::owe). A watched table found changed is not: the operation's
    // journal, left behind, undoes what it wrote.
    void flushOwing() noexcept;

    // An index of this table was closed: the next change moves the counter.
    void indexClosed() { bumpPending_ = true; }

    // While an operation writes the table: before each write of ours (the
    // gathered records, their count, a record rewritten, the header's
    // counter, the emptying, the rename of the packed copy) the file is
    // checked against the one we last read or wrote; another program's
    // write found there stops the write with ChangedOutside, nothing of it
    // written. The records rewritten in place meanwhile are kept, with the
    // bytes we wrote, for the undo to tell ours from the other program's.
    void watchOutside(bool on);
    const std::map<std::uint32_t, std::string>& ownRewrites() const { return rewrites_; }
    // The digests (recordDigest) of every record appended meanwhile, by
    // record number, as they reached the file: what tells the undo our
    // records from those another program wrote over them at a count it read
    // before ours. Such a program writes where one of our counts ended, at
    // the start of a batch, and as many records as it has: any of ours
    // past that count may be under one of its records.
    OwnDigests takeOwnDigests() { return std::move(digests_); }
    // The records in the file: those gathered in memory are not yet.
    std::uint32_t landed() const { return gatheredFrom_ ? gatheredFrom_ - 1 : count_; }
    // The gathered records dropped unwritten: an operation undone writes
    // nothing more.
    void dropGathered();
    // The open file, locked: for the undo of an operation around another
    // program's write (journal.h), which puts the file right under our lock
    // and leaves the table to follow (catchUp()).
    int descriptor() const { return fd_; }

  private:
    Table(Core& p) : p_(p) {}
    // The header, the fields and the count from the open file; false when
    // the file is not a table we can read.
    bool readLayout(const struct stat& st);
    bool countRecords(std::uint32_t headerCount);
    void touch();
    // After each write of ours: the file as we leave it.
    void noteOwnWrite();
    void writeHeaderCount();
    void pwriteAll(const void* buf, std::size_t n, off_t at, const char* model);
    void invalidateCache();
    // The gathered records and then the count (when `flushing`, or every
    // kCountEvery writes). False with errno set on a
    // failure, or with changed_ set when another program's write was
    // found first (watched only).
    bool writeGathered(bool flushing);
    // False, changed_ set, when the table is watched and the file is no
    // longer as we left it.
    bool unchangedOutside();
    // unchangedOutside(), or ChangedOutside (LayoutChanged) thrown.
    void beforeWrite();
    [[noreturn]] void throwChanged() const;
    // The steps of pack() (dbf_pack.cpp): the kept records copied in order
    // to the new file, numbered anew; then the copy made the table.
    class PackedCopy;
    struct BehindTheScan;
    std::uint32_t copyKept(PackedCopy& copy, BehindTheScan& behind, std::uint32_t dropped,
                           PageVector<std::uint32_t>& newNumber);
    void takePackedCopy(PackedCopy& copy, std::vector<char> header, std::uint32_t kept);
    struct Block {
        std::uint32_t first = 0;  // first record number in the block, 0 = unused
        std::uint32_t n = 0;
        std::uint64_t used = 0;
        std::vector<char> data;
    };

    Core& p_;
    std::string path_;
    int fd_ = -1;
    std::vector<FieldDef> fields_;
    std::vector<int> offsets_;
    int hdrLen_ = 0;
    int recLen_ = 0;
    std::uint32_t count_ = 0;
    std::uint32_t counter_ = 0;
    std::uint64_t fileSize_ = 0;
    TableIdentity seen_;
    bool bumpPending_ = true;
    std::string blank_;
    std::vector<char> header_;
    std::vector<Block> cache_;
    std::uint32_t blockRecs_ = 1;
    std::uint64_t tick_ = 0;
    std::uint32_t lastRead_ = 0;
    // Records from gatheredFrom_ to count_ are in gathered_, not yet in the
    // file; 0: none.
    std::uint32_t gatheredFrom_ = 0;
    std::vector<char> gathered_;
    bool countPending_ = false;
    int batchesUncounted_ = 0;  // gathered writes since the count's
    bool scratch_ = false;
    bool watched_ = false;
    bool changed_ = false;
    bool broken_ = false;  // its layout changed under us
    std::map<std::uint32_t, std::string> rewrites_;
    OwnDigests digests_;
};

}  // namespace plat::db
