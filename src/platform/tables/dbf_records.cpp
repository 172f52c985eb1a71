// SPDX-License-Identifier: MIT
// The records: read through a cache of blocks or scanned in large pieces,
// written in place, and appended records gathered in memory and written
// in batches, with the digests of those appended under watch.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/tables/dbf_table.h"
#include "platform/tables/le_bytes.h"

namespace plat::db {

namespace {

constexpr std::size_t kScanBytes = 1024 * 1024;

}  // namespace

void Table::dropGathered() {
    count_ = landed();
    gathered_.clear();
    gatheredFrom_ = 0;
    countPending_ = false;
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
            // Our batches follow each other; one that does not (the table
            // emptied after the mark) starts them again.
            if (digests_.first + digests_.of.size() != gatheredFrom_) {
                digests_.of.clear();
                digests_.first = gatheredFrom_;
            }
            for (std::uint32_t i = 0; i < n; ++i)
                digests_.of.push_back(recordDigest(gathered_.data() + i * len, len));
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

}  // namespace plat::db
