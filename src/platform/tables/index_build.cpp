// SPDX-License-Identifier: MIT
#include "platform/tables/index_build.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/core/closing.h"
#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/core/open_retry.h"
#include "platform/tables/dbf_table.h"

namespace plat::db {

using namespace dax;

namespace {

// Entries are sorted as big-endian 64-bit words: comparing a few integers
// inlines where a byte compare would call out, and zero padding compares
// equal, so the order is that of the bytes.
template <std::size_t N>
void sortWords(PageVector<unsigned char>& flat, std::size_t n, std::size_t e) {
    PageVector<std::array<std::uint64_t, N>> v(n);
    unsigned char tmp[N * 8];
    for (std::size_t i = 0; i < n; ++i) {
        std::memset(tmp, 0, sizeof tmp);
        std::memcpy(tmp, &flat[i * e], e);
        for (std::size_t j = 0; j < N; ++j) {
            std::uint64_t w;
            std::memcpy(&w, tmp + 8 * j, 8);
            v[i][j] = __builtin_bswap64(w);
        }
    }
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
        for (std::size_t j = 0; j < N; ++j)
            if (a[j] != b[j]) return a[j] < b[j];
        return false;
    });
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < N; ++j) {
            std::uint64_t w = __builtin_bswap64(v[i][j]);
            std::memcpy(tmp + 8 * j, &w, 8);
        }
        std::memcpy(&flat[i * e], tmp, e);
    }
}

void sortEntries(PageVector<unsigned char>& flat, std::size_t n, std::size_t e) {
    if (e <= 16) return sortWords<2>(flat, n, e);
    if (e <= 24) return sortWords<3>(flat, n, e);
    if (e <= 32) return sortWords<4>(flat, n, e);
    if (e <= 64) return sortWords<8>(flat, n, e);
    PageVector<std::uint32_t> ord(n);
    for (std::size_t i = 0; i < n; ++i) ord[i] = static_cast<std::uint32_t>(i);
    std::sort(ord.begin(), ord.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::memcmp(&flat[a * e], &flat[b * e], e) < 0;
    });
    PageVector<unsigned char> out(flat.size());
    for (std::size_t i = 0; i < n; ++i) std::memcpy(&out[i * e], &flat[ord[i] * e], e);
    flat.swap(out);
}

// Every target's entries from one pass over the table's records.
std::vector<IndexEntries> gatherEntries(const std::vector<IndexTarget>& targets, Table& table) {
    std::vector<IndexEntries> all(targets.size());
    const std::uint32_t n = table.count();
    for (std::size_t t = 0; t < targets.size(); ++t) {
        all[t].length = static_cast<std::size_t>(targets[t].key->length()) + 4;
        all[t].count = n;
        all[t].flat.resize(static_cast<std::size_t>(n) * all[t].length);
    }
    table.scan([&](std::uint32_t r, const char* rec) {
        for (std::size_t t = 0; t < targets.size(); ++t) {
            unsigned char* dst = &all[t].flat[(r - 1) * all[t].length];
            targets[t].key->eval(rec, dst);
            putRecno(dst + targets[t].key->length(), r);
        }
    });
    return all;
}

// Each index's entries sorted on a thread of its own: the sorts are most
// of a build's time, and they share nothing.
void sortAll(std::vector<IndexEntries>& all) {
    inParallel(all.size(),
               [&](std::size_t t) { sortEntries(all[t].flat, all[t].count, all[t].length); });
}

// The new file the pages go to before it is renamed over the old one.
class IndexFileWriter {
  public:
    IndexFileWriter(Core& p, const std::string& path) : p_(p), path_(path), tmp_(path + ".new") {
        // A file that cannot be created is the open error, which lets the
        // user try again; given up, there is no index to go on with.
        RuntimeError openErr = openError("INDEX ON", path);
        fd_ = createFileRetrying(*p.errors, openErr, tmp_, O_RDWR);
        if (fd_ < 0) throw FatalError(openErr);
    }
    ~IndexFileWriter() {
        if (fd_ >= 0) abandon();
    }
    IndexFileWriter(const IndexFileWriter&) = delete;
    IndexFileWriter& operator=(const IndexFileWriter&) = delete;

    // Pages go out in order through one buffer; the number of the page.
    std::uint32_t emit(const unsigned char* pg) {
        out_.insert(out_.end(), pg, pg + kPage);
        if (out_.size() >= 256 * kPage) writeOut();
        return next_++;
    }
    std::uint32_t nextPage() const { return next_; }

    // The header last.
    void complete(const Header& h) {
        writeOut();
        std::vector<unsigned char>().swap(out_);
        unsigned char pg[kPage];
        writeHeader(pg, h);
        if (!files::writeAt(fd_, pg, kPage, 0)) fail(errno);
    }
    int descriptor() const { return fd_; }
    off_t size() const { return at_; }
    // The sync, then the rename over the old file.
    void install() {
        if (io::fsync(fd_) != 0) fail(errno);
        io::close(fd_);
        fd_ = -1;
        if (io::rename(tmp_.c_str(), path_.c_str()) != 0) {
            int err = errno;
            io::unlink(tmp_.c_str());
            raise(p_, ErrorClass::Db, "write error", "INDEX ON", path_, err);
        }
        if (!files::syncDirectoryOf(path_))
            raise(p_, ErrorClass::Db, "write error", "INDEX ON", path_, errno);
    }

  private:
    void writeOut() {
        if (out_.empty()) return;
        if (!files::writeAt(fd_, out_.data(), out_.size(), at_)) fail(errno);
        at_ += static_cast<off_t>(out_.size());
        out_.clear();
    }
    void abandon() {
        io::close(fd_);
        fd_ = -1;
        io::unlink(tmp_.c_str());
    }
    [[noreturn]] void fail(int err) {
        abandon();
        raise(p_, ErrorClass::Db, "write error", "INDEX ON", path_, err);
    }

    Core& p_;
    std::string path_;
    std::string tmp_;
    int fd_ = -1;
    std::vector<unsigned char> out_;
    std::uint32_t next_ = 1;
    off_t at_ = static_cast<off_t>(kPage);
};

// A page of the level being written and the entry it starts with.
struct Child {
    std::uint32_t page;
    std::size_t first;  // entry index of its smallest entry
};

// The leaves, full and chained, left to right; one empty leaf for no entry.
std::vector<Child> writeLeaves(IndexFileWriter& w, const IndexEntries& s) {
    const std::size_t e = s.length;
    const std::uint32_t n = s.count;
    const int lcap = leafCapFor(static_cast<int>(e));
    const std::uint32_t leaves = n == 0 ? 1 : (n + static_cast<std::uint32_t>(lcap) - 1) / lcap;
    std::vector<Child> level;
    level.reserve(leaves);
    unsigned char pg[kPage];
    for (std::uint32_t l = 0; l < leaves; ++l) {
        std::memset(pg, 0, kPage);
        const std::size_t from = static_cast<std::size_t>(l) * lcap;
        const std::size_t cnt = n == 0 ? 0 : std::min<std::size_t>(lcap, n - from);
        const std::uint32_t no = w.nextPage();
        pg[kTypeAt] = kLeaf;
        setCount(pg, static_cast<int>(cnt));
        setNext(pg, l + 1 < leaves ? no + 1 : 0);
        setPrev(pg, l > 0 ? no - 1 : 0);
        if (cnt) std::memcpy(entries(pg), &s.flat[from * e], cnt * e);
        level.push_back({w.emit(pg), from});
    }
    return level;
}

// The inner pages of the level above `level`, each separator the smallest
// entry of the child to its right.
std::vector<Child> writeInnerLevel(IndexFileWriter& w, const IndexEntries& s,
                                   const std::vector<Child>& level) {
    const std::size_t e = s.length;
    const int icap = innerCapFor(static_cast<int>(e));
    const std::size_t per = static_cast<std::size_t>(icap) + 1;
    std::vector<Child> up;
    unsigned char pg[kPage];
    for (std::size_t k = 0, end; k < level.size(); k = end) {
        end = std::min(level.size(), k + per);
        // Never leave a lone child in the last page of a level.
        if (end < level.size() && level.size() - end == 1) --end;
        std::memset(pg, 0, kPage);
        pg[kTypeAt] = kInner;
        setCount(pg, static_cast<int>(end - k - 1));
        for (std::size_t c = k; c < end; ++c) {
            setChild(pg, static_cast<int>(c - k), level[c].page);
            if (c > k)
                std::memcpy(separators(pg, icap) + (c - k - 1) * e, &s.flat[level[c].first * e], e);
        }
        up.push_back({w.emit(pg), level[k].first});
    }
    return up;
}

}  // namespace

void inParallel(std::size_t n, const std::function<void(std::size_t)>& each) {
    std::vector<std::exception_ptr> failed(n);
    auto one = [&](std::size_t t) {
        try {
            each(t);
        } catch (...) {
            failed[t] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::vector<std::size_t> here;  // done on this thread
    for (std::size_t t = 0; t < n; ++t) {
        if (t == 0) {
            here.push_back(t);
            continue;
        }
        try {
            threads.emplace_back(one, t);
        } catch (const std::system_error&) {
            here.push_back(t);  // no thread to be had
        }
    }
    for (std::size_t t : here) one(t);
    for (auto& th : threads) th.join();
    for (const auto& f : failed)
        if (f) std::rethrow_exception(f);
}

std::uint64_t indexFileBytes(const IndexEntries& sorted) {
    const std::uint64_t lcap =
        static_cast<std::uint64_t>(leafCapFor(static_cast<int>(sorted.length)));
    const std::uint64_t per =
        static_cast<std::uint64_t>(innerCapFor(static_cast<int>(sorted.length))) + 1;
    std::uint64_t level = sorted.count == 0 ? 1 : (sorted.count + lcap - 1) / lcap;
    std::uint64_t pages = 1 + level;  // the header, the leaves
    while (level > 1) {
        level = (level + per - 1) / per;  // as writeInnerLevel() groups them
        pages += level;
    }
    return pages * kPage;
}

void writeIndexFiles(Core& p, const std::vector<IndexTarget>& targets, const Table& table,
                     std::vector<IndexEntries>& sorted) {
    // Here, one after the other: a write error reaches the user through
    // the error handlers, which belong to this thread. Every file is
    // written before the first is synced, so that the disk writes each
    // while the next is written.
    // Files let go (a packed table's old file) may still hold their
    // blocks: room for these first.
    if (!targets.empty()) {
        std::uint64_t bytes = 0;
        for (const IndexEntries& s : sorted) bytes += indexFileBytes(s);
        files::makeRoom(targets[0].path, bytes);
    }
    std::vector<std::unique_ptr<IndexFileWriter>> written;
    // Each file's writeback is started as soon as it is written, on a
    // thread of its own (io::startWriteback, the one call a helper thread
    // may make): asking costs the thread that asks about as much as a copy
    // of the pages. Done before any file is synced or taken away.
    struct Joined {
        std::vector<std::thread> threads;
        ~Joined() {
            for (auto& th : threads) th.join();
        }
    } sending;
    for (std::size_t t = 0; t < targets.size(); ++t) {
        written.push_back(std::make_unique<IndexFileWriter>(p, targets[t].path));
        IndexFileWriter& w = *written.back();
        std::vector<Child> level = writeLeaves(w, sorted[t]);
        while (level.size() > 1) level = writeInnerLevel(w, sorted[t], level);
        Header h = headerOf(*targets[t].key);
        h.root = level[0].page;
        h.pages = w.nextPage();
        h.tie = table.seen();
        h.clean = true;
        w.complete(h);
        const int fd = w.descriptor();
        const off_t n = w.size();
        try {
            sending.threads.emplace_back([fd, n] { io::startWriteback(fd, 0, n); });
        } catch (const std::system_error&) {
            io::startWriteback(fd, 0, n);
        }
        sorted[t] = IndexEntries{};  // its pages go back before the next is written
    }
    for (auto& th : sending.threads) th.join();
    sending.threads.clear();
    for (auto& w : written) w->install();
}

void buildIndexFiles(Core& p, const std::vector<IndexTarget>& targets, Table& table) {
    if (targets.empty()) return;
    std::vector<IndexEntries> all = gatherEntries(targets, table);
    sortAll(all);
    writeIndexFiles(p, targets, table, all);
}

void buildIndexFile(Core& p, const std::string& path, const KeyExpr& key, Table& table) {
    buildIndexFiles(p, {{path, &key}}, table);
}

}  // namespace plat::db
