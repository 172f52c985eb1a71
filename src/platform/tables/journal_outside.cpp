// SPDX-License-Identifier: MIT
// The undo of a begun operation around another program's write
// (Transaction::undoAround, journal.h).
//
// The rollback of journal_recovery.cpp puts a table back as it was at
// begin(): right after a stop, when nothing but our work can have moved it.
// Here another program wrote the table while the work ran, so the table is
// taken as that program left it and only what is ours comes out: the
// records past the count at begin() up to the last one the work wrote
// that still hold the bytes it wrote (the count was kept at the end of our
// records as they landed, so the other program's appended records follow
// them; one that read the count before our last records landed wrote over
// them, and its record is told from ours by its digest), and, in place,
// the bytes the work wrote over a record, where they are still there.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/tables/dbf_table.h"
#include "platform/tables/journal.h"
#include "platform/tables/journal_disk.h"
#include "platform/tables/journal_recovery.h"
#include "platform/tables/le_bytes.h"

namespace plat::db {

namespace {

constexpr std::size_t kMoveBytes = 1024 * 1024;

enum class Undone { Done, LeftAsItIs, Failed };

// One table, open as `fd` and locked. LeftAsItIs when its layout is no
// longer the journal's; Failed (errno set) when a read or write failed.
Undone undoTable(int fd, const journal::TableEntry& t, const journal::Contents& c,
                 const Transaction::Own& own) {
    struct stat st;
    unsigned char h[32];
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !files::readAt(fd, h, 32, 0))
        return Undone::LeftAsItIs;
    if (le16(&h[8]) != t.headerLength || le16(&h[10]) != t.recordLength) return Undone::LeftAsItIs;
    const std::uint64_t hdr = t.headerLength, len = t.recordLength;
    if (static_cast<std::uint64_t>(st.st_size) < hdr) return Undone::LeftAsItIs;
    const std::uint64_t complete = (static_cast<std::uint64_t>(st.st_size) - hdr) / len;
    const std::uint32_t count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(le32(&h[4]), complete));
    const std::uint32_t before = t.count;
    // Records before+1 .. ours are the work's; the other program's follow.
    const std::uint32_t ours = std::max(own.landed, before);
    auto at = [&](std::uint32_t recno) { return static_cast<off_t>(hdr + (recno - 1) * len); };

    // Ours put back where the other program left our bytes.
    const std::uint32_t kept = std::min(before, count);
    std::string now(len, '\0');
    for (const auto& im : c.images) {
        if (im.table != t.path || im.recno < 1 || im.recno > kept || im.bytes.size() != len)
            continue;
        const auto wrote = own.rewrites.find(im.recno);
        if (wrote == own.rewrites.end()) continue;
        if (!files::readAt(fd, now.data(), len, at(im.recno))) return Undone::Failed;
        if (now == wrote->second && !files::writeAt(fd, im.bytes.data(), len, at(im.recno)))
            return Undone::Failed;
    }
    if (ours == before) return io::fsync(fd) == 0 ? Undone::Done : Undone::Failed;

    // Ours out, the rest moved down in order: a record past ours, and one
    // within ours that is not what we wrote there (another program wrote
    // it over ours at a count it read before ours reached the header).
    // What is no record (a 0x1A another program ended the file with) goes.
    auto theirs = [&](std::uint32_t recno, const char* rec) {
        if (rec[0] != ' ' && rec[0] != '*') return false;
        if (recno > ours) return true;
        std::uint32_t d = 0;
        return own.digests.find(recno, d) && recordDigest(rec, len) != d;
    };
    std::uint32_t newCount = kept;
    std::vector<char> buf;
    const std::uint32_t per =
        static_cast<std::uint32_t>(std::max<std::uint64_t>(1, kMoveBytes / len));
    for (std::uint32_t from = before + 1; from <= count;) {
        const std::uint32_t n = std::min(per, count - from + 1);
        buf.resize(static_cast<std::size_t>(n * len));
        // Read whole before any of it is written: what is written lands at
        // or before where it was read.
        if (!files::readAt(fd, buf.data(), buf.size(), at(from))) return Undone::Failed;
        std::size_t out = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const char* rec = buf.data() + i * len;
            if (!theirs(from + i, rec)) continue;
            if (out != i * len) std::memmove(buf.data() + out, rec, len);
            out += len;
        }
        if (out > 0 && !files::writeAt(fd, buf.data(), out, at(newCount + 1)))
            return Undone::Failed;
        newCount += static_cast<std::uint32_t>(out / len);
        from += n;
    }
    std::string header(hdr, '\0');
    if (!files::readAt(fd, header.data(), header.size(), 0)) return Undone::Failed;
    auto* hb = reinterpret_cast<unsigned char*>(header.data());
    put32(&hb[4], newCount);
    // A counter no index file has seen: none passes for current.
    put32(&hb[16], std::max(le32(&hb[16]),
                            le32(reinterpret_cast<const unsigned char*>(t.header.data() + 16))) +
                       1);
    const char eof = 0x1A;
    const off_t end = at(newCount + 1);
    if (!files::writeAt(fd, &eof, 1, end) || io::ftruncate(fd, end + 1) != 0 ||
        !files::writeAt(fd, header.data(), header.size(), 0) || io::fsync(fd) != 0)
        return Undone::Failed;
    return Undone::Done;
}

}  // namespace

std::vector<std::string> Transaction::undoAround(const std::vector<Own>& own) {
    std::vector<std::string> notUndone;
    if (fd_ < 0) return notUndone;
    auto fail = [&](const std::string& what, int err) {
        raise(p_, ErrorClass::Db, "write error", "ROLLBACK " + what, what, err);
    };
    for (const TableEntry& t : c_.tables) {
        const auto o =
            std::find_if(own.begin(), own.end(), [&](const Own& e) { return e.path == t.path; });
        if (o == own.end() || (o->landed <= t.count && o->rewrites.empty())) continue;
        // A file renamed over ours is undone at its name, not behind our
        // descriptor.
        struct stat held, named;
        const bool open = o->fd >= 0 && ::fstat(o->fd, &held) == 0 &&
                          ::stat(t.path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
                          held.st_dev == named.st_dev;
        const int fd = open ? o->fd : io::open(t.path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;  // gone: nothing of ours left in it
        if (!open && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            io::close(fd);
            notUndone.push_back(t.path);
            continue;
        }
        const Undone r = undoTable(fd, t, c_, *o);
        const int err = errno;
        if (!open) io::close(fd);
        if (r == Undone::Failed) fail(t.path, err);
        if (r == Undone::LeftAsItIs) {
            notUndone.push_back(t.path);
            continue;
        }
        if (!open) journal::rebuildIndexes(p_, t);
    }
    for (const auto& f : c_.created)
        if (!journal::removeName(f)) fail(f, errno);
    if (!c_.namesDir.empty() && !journal::removeNewMessageFiles(c_)) fail(c_.namesDir, errno);
    // The journal goes once what it undid is on disk.
    if (!journal::flushEverything()) fail(path_, errno);
    const bool gone = io::unlink(path_.c_str()) == 0;
    const int unlinkError = errno;
    committed_ = true;
    io::close(fd_);
    fd_ = -1;
    if (!gone) fail(path_, unlinkError);
    if (!journal::syncDirectory()) fail(path_, errno);
    return notUndone;
}

}  // namespace plat::db
