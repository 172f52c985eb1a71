// SPDX-License-Identifier: MIT
// The table emptied (ZAP) or packed: the kept records copied to a new
// file that takes the table's name.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include "platform/core/closing.h"
#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/tables/dbf_table.h"
#include "platform/tables/le_bytes.h"

namespace plat::db {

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

// Behind the scan, on a thread of its own that only advises the kernel:
// the old file's cached pages, once read, are let go (its last close would
// otherwise free them all at once), and the copy's pages, once written,
// are sent on to the disk every few megabytes, so that its sync finds
// little left to wait for. Sending them costs the thread that asks as much
// as a copy of them: here it is not the scan's.
struct Table::BehindTheScan {
    static constexpr off_t kSendBytes = 8 * 1024 * 1024;
    int oldFd, copyFd;
    std::atomic<off_t> readTo{0}, writtenTo{0};
    std::atomic<bool> done{false};
    std::thread th;
    BehindTheScan(int oldFile, int copy) : oldFd(oldFile), copyFd(copy) {
        try {
            th = std::thread([this] {
                off_t dropped = 0, sent = 0;
                for (;;) {
                    const bool last = done.load();
                    const off_t to = readTo.load(), written = writtenTo.load();
                    bool idle = true;
                    if (to > dropped) {
                        ::posix_fadvise(oldFd, dropped, to - dropped, POSIX_FADV_DONTNEED);
                        dropped = to;
                        idle = false;
                    }
                    // Only a head start: the copy's sync is what makes it
                    // durable, and reports what the disk refused.
                    if (written - sent >= kSendBytes) {
                        io::startWriteback(copyFd, sent, written - sent);
                        sent = written;
                        idle = false;
                    }
                    if (!idle) continue;
                    if (last) return;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        } catch (const std::system_error&) {
        }
    }
    ~BehindTheScan() { stop(); }
    // Before the copy is synced, or taken away.
    void stop() {
        done = true;
        if (th.joinable()) th.join();
    }
};

// The packed copy at the table's name with ".new": the kept records go out
// in order, the count last. A piece read that lost no record is written
// as it was read, the others through one buffer. A write the disk refuses
// takes the copy away and raises the write error.
class Table::PackedCopy {
  public:
    // Under the table's lock the name is ours alone; what an earlier run or
    // anyone else left there goes, and a link there is never written through.
    PackedCopy(Core& p, const std::string& table, off_t start, std::size_t recLen)
        : p_(p), table_(table), tmp_(table + ".new"), at_(start) {
        fd_ = files::createFresh(tmp_, O_RDWR, 0666);
        if (fd_ < 0) raise(p_, ErrorClass::Db, "write error", "PACK", tmp_, errno);
        ::flock(fd_, LOCK_EX | LOCK_NB);
        out_.reserve(kOutBytes + recLen);
    }
    int descriptor() const { return fd_; }
    const std::string& name() const { return tmp_; }
    off_t end() const { return at_; }
    void write(const char* bytes, std::size_t n) {
        if (!files::writeAt(fd_, bytes, n, at_)) fail(errno);
        at_ += static_cast<off_t>(n);
    }
    void writeOut() {
        if (!out_.empty()) write(out_.data(), out_.size());
        out_.clear();
    }
    void gather(const char* rec, std::size_t len) { out_.insert(out_.end(), rec, rec + len); }
    void writeOutWhenFull() {
        if (out_.size() >= kOutBytes) writeOut();
    }
    // The last records and the 0x1A after them, the header with its count,
    // and the copy on the disk.
    void finish(const std::vector<char>& header) {
        out_.push_back(0x1A);
        if (!files::writeAt(fd_, out_.data(), out_.size(), at_)) fail(errno);
        at_ += static_cast<off_t>(out_.size());
        if (!files::writeAt(fd_, header.data(), header.size(), 0)) fail(errno);
        if (io::fsync(fd_) != 0) fail(errno);
    }
    // What goes on behind the scan, stopped before the copy is taken away.
    void watchedBy(BehindTheScan* behind) { behind_ = behind; }
    void discard() {
        if (behind_) behind_->stop();
        io::close(fd_);
        io::unlink(tmp_.c_str());
    }
    [[noreturn]] void fail(int err) {
        discard();
        raise(p_, ErrorClass::Db, "write error", "PACK", table_, err);
    }

  private:
    static constexpr std::size_t kOutBytes = 1024 * 1024;
    Core& p_;
    const std::string& table_;
    std::string tmp_;
    int fd_ = -1;
    off_t at_;
    std::vector<char> out_;
    BehindTheScan* behind_ = nullptr;
};

PageVector<std::uint32_t> Table::pack(std::uint32_t dropped) {
    PageVector<std::uint32_t> newNumber;
    pack(dropped, newNumber, {});
    return newNumber;
}

void Table::pack(std::uint32_t dropped, PageVector<std::uint32_t>& newNumber,
                 const std::function<void(std::uint32_t)>& numbered) {
    flush();
    touch();
    // An earlier pack's old file may still hold its blocks (closing.h).
    files::makeRoom(path_, fileSize_);
    PackedCopy copy(p_, path_, hdrLen_, static_cast<std::size_t>(recLen_));
    newNumber.assign(static_cast<std::size_t>(count_) + 1, 0);
    BehindTheScan behind(fd_, copy.descriptor());
    copy.watchedBy(&behind);
    const std::uint32_t kept = copyKept(copy, behind, dropped, newNumber);
    if (numbered) numbered(kept);
    behind.stop();
    copy.watchedBy(nullptr);
    std::vector<char> h = header_;
    put32(reinterpret_cast<unsigned char*>(&h[4]), kept);
    copy.finish(h);
    takePackedCopy(copy, std::move(h), kept);
}

std::uint32_t Table::copyKept(PackedCopy& copy, BehindTheScan& behind, std::uint32_t dropped,
                              PageVector<std::uint32_t>& newNumber) {
    std::uint32_t kept = 0;
    const std::size_t len = static_cast<std::size_t>(recLen_);
    scanPieces([&](std::uint32_t first, std::uint32_t k, const char* recs) {
        behind.readTo = hdrLen_ + static_cast<off_t>(first - 1) * recLen_;
        behind.writtenTo = copy.end();
        bool whole = true;
        auto gone = [&](std::uint32_t i) { return recs[i * len] == '*' || first + i <= dropped; };
        for (std::uint32_t i = 0; i < k; ++i) {
            if (gone(i))
                whole = false;
            else
                newNumber[first + i] = ++kept;
        }
        if (whole) {
            copy.writeOut();
            copy.write(recs, k * len);
            return;
        }
        for (std::uint32_t i = 0; i < k; ++i)
            if (!gone(i)) copy.gather(recs + i * len, len);
        copy.writeOutWhenFull();
    });
    return kept;
}

void Table::takePackedCopy(PackedCopy& copy, std::vector<char> header, std::uint32_t kept) {
    // Another program's write since our look at the table would be lost
    // with the old file: the packed copy goes, and the table stays.
    if (!unchangedOutside()) {
        copy.discard();
        throwChanged();
    }
    if (io::rename(copy.name().c_str(), path_.c_str()) != 0) copy.fail(errno);
    // The packed file is the table's only once its name survives a power cut.
    if (!files::syncDirectoryOf(path_)) {
        const int err = errno;
        io::close(copy.descriptor());
        raise(p_, ErrorClass::Db, "write error", "PACK", path_, err);
    }
    // The old file is let go: its blocks are freed on a thread of their
    // own once the menu waits again (closing.h).
    files::closeLettingGo(fd_);
    fd_ = copy.descriptor();
    header_ = std::move(header);
    count_ = kept;
    fileSize_ = static_cast<std::uint64_t>(copy.end());
    invalidateCache();
    noteOwnWrite();
}

}  // namespace plat::db
