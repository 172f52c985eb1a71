// SPDX-License-Identifier: MIT
#include "platform/tables/index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/core/open_retry.h"
#include "platform/tables/dbf_table.h"
#include "platform/tables/index_build.h"

namespace plat::db {

using namespace dax;

namespace {

// Pages kept per open index (16 MiB at most, filled only as pages are
// used): enough for the leaves of a million-record catalogue, so a seek at
// that size costs about what it costs on a small table.
constexpr std::size_t kCachePages = 4096;
std::size_t cachePages = kCachePages;

}  // namespace

void Index::setCachePages(std::size_t pages) {
    cachePages = pages == 0 ? kCachePages : pages;
}

Index::Index(Core& p, Table& t)
    : p_(p),
      table_(t),
      cache_(cachePages, [this](const unsigned char* pg) { return pageSound(pg); }) {}

int Index::leafCap() const {
    return leafCapFor(entryLen());
}
int Index::innerCap() const {
    return innerCapFor(entryLen());
}

void Index::corrupted() {
    // Whatever was half done stays marked until the rebuild.
    broken_ = true;
    damaged_ = true;
    throw IndexCorrupted{this};
}

void Index::damagedFile() {
    fail("index file corrupted", "USE", 0);
}

void Index::fail(const char* info, const char* model, int err) {
    // Whatever was half done stays marked: the file is rebuilt when opened.
    broken_ = true;
    raise(p_, ErrorClass::Db, info, model, path_, err);
}

dax::Header Index::header(bool clean) const {
    Header h = headerOf(*key_);
    h.root = root_;
    h.pages = cache_.pages();
    h.tie = table_.seen();
    h.clean = clean;
    return h;
}

void Index::load(const std::string& path) {
    path_ = path;
    cache_.discard();
    RuntimeError openErr = openError("USE", path);
    int fd = openFileRetrying(*p_.errors, openErr, path, O_RDWR);
    // Given up: there is no index to go on with.
    if (fd < 0) throw FatalError(openErr);
    fd_ = fd;
    unsigned char pg[kPage];
    Header h;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !files::readAt(fd, pg, kPage, 0) ||
        readHeader(pg, h) != Format::Current)
        damagedFile();
    root_ = h.root;
    clean_ = h.clean;
    cache_.attach(fd, h.pages);
    if (static_cast<std::uint64_t>(st.st_size) < static_cast<std::uint64_t>(h.pages) * kPage ||
        root_ == 0 || root_ >= h.pages || static_cast<int>(h.keyLength) != key_->length())
        damagedFile();
    broken_ = false;
}

std::unique_ptr<Index> Index::open(Core& p, const std::string& path, Table& table,
                                   RuntimeError& err) {
    err = openError("USE", path);
    int fd = files::openRegular(path, O_RDONLY);
    if (fd < 0) {
        err.osError = errno;
        return nullptr;
    }
    // A file cut inside its header page still has its expression when the
    // cut falls after it.
    unsigned char pg[kPage] = {};
    Header h;
    struct stat st;
    const std::size_t got = ::fstat(fd, &st) == 0 && st.st_size > 0
                                ? std::min<std::size_t>(kPage, static_cast<std::size_t>(st.st_size))
                                : 0;
    Format format = Format::NotIndex;
    if (got > 0 && files::readAt(fd, pg, got, 0)) format = readHeader(pg, h);
    io::close(fd);
    if (format != Format::NotIndex && kExprAt + h.expr.size() > got) format = Format::NotIndex;
    // Without a key expression there is nothing to rebuild it from.
    if (format == Format::NotIndex) raise(p, ErrorClass::Db, "index file corrupted", "USE", path);
    std::string error;
    std::unique_ptr<Index> ix(new Index(p, table));
    ix->key_ = KeyExpr::compile(h.expr, table, error);
    ix->path_ = path;
    if (!ix->key_) ix->damagedFile();
    // Anything but a clean file of this format that saw the table as it is
    // now is rebuilt: a stop, an older program, another program's edits.
    bool tied = format == Format::Current && h.clean &&
                static_cast<int>(h.keyLength) == ix->key_->length() && h.tie == table.seen();
    if (!tied) {
        ix->stale_ = true;
        return ix;
    }
    // A clean, tied header over a file that cannot hold its tree (cut
    // short, a root outside it): damaged, rebuilt, and the user told.
    if (got < kPage || static_cast<std::uint64_t>(st.st_size) < std::uint64_t{h.pages} * kPage ||
        h.root == 0 || h.root >= h.pages) {
        ix->stale_ = true;
        ix->damaged_ = true;
        return ix;
    }
    ix->load(path);
    return ix;
}

std::unique_ptr<Index> Index::build(Core& p, const std::string& path, std::string_view expr,
                                    Table& table) {
    std::string error;
    std::unique_ptr<Index> ix(new Index(p, table));
    ix->key_ = KeyExpr::compile(expr, table, error);
    if (!ix->key_) {
        ErrorClass cls = error == "undefined identifier"    ? ErrorClass::Undef
                         : error == "zero length index key" ? ErrorClass::Db
                                                            : ErrorClass::Expr;
        raise(p, cls, error, "INDEX ON", std::string(expr));
    }
    buildIndexFile(p, path, *ix->key_, table);
    ix->load(path);
    return ix;
}

Index::~Index() {
    if (fd_ < 0) return;
    // Best effort: a failure here leaves the file unclean, and an unclean
    // file is rebuilt when next opened. The clean mark goes out only once
    // the pages it vouches for are on disk: a power cut that kept the mark
    // and lost a page would leave a tree that passes for current.
    if (cache_.flush() && (clean_ || io::fsync(fd_) == 0)) {
        unsigned char pg[kPage];
        dax::writeHeader(pg, header(!broken_));
        files::writeAt(fd_, pg, kPage, 0);
    }
    io::close(fd_);
}

void Index::rebuild() {
    rebuildAll(p_, table_, {this});
}

void Index::rebuildAll(Core& p, Table& table, const std::vector<Index*>& indexes) {
    if (indexes.empty()) return;
    std::vector<IndexTarget> targets;
    for (Index* ix : indexes) {
        ix->release();
        targets.push_back({ix->path_, ix->key_.get()});
    }
    buildIndexFiles(p, targets, table);
    for (Index* ix : indexes) ix->reload();
    // Found damaged (at open, or while in use): built anew, and said so.
    for (Index* ix : indexes) {
        if (!ix->damaged_) continue;
        ix->damaged_ = false;
        RuntimeError told;
        told.cls = ErrorClass::Db;
        told.info = "index file rebuilt";
        told.model = "USE";
        told.arg1 = ix->path_;
        p.errors->notice(told);
    }
}

void Index::release() {
    cache_.discard();  // the file is replaced
    if (fd_ >= 0) io::close(fd_);
    fd_ = -1;
}

void Index::reload() {
    load(path_);
    stale_ = false;
    ++version_;
}

bool Index::renumber(const PageVector<std::uint32_t>& newNumber) {
    if (newNumber.empty()) return false;
    Renumbering r({this}, static_cast<std::uint32_t>(newNumber.size() - 1));
    return r.finish(newNumber).empty();
}

Index::Renumbering::Renumbering(const std::vector<Index*>& indexes, std::uint32_t records)
    : indexes_(indexes),
      records_(records),
      current_(indexes.size()),
      entries_(indexes.size()),
      failed_(indexes.size()) {
    // Here, through the file layer: the pages a change left in memory.
    for (std::size_t i = 0; i < indexes_.size(); ++i) {
        Index* ix = indexes_[i];
        current_[i] = !ix->broken_ && !ix->stale_ && ix->fd_ >= 0 && ix->cache_.flush();
    }
    // The leaves are only read: each index's on a thread of its own, while
    // the caller packs the table.
    for (std::size_t i = 0; i < indexes_.size(); ++i) {
        if (!current_[i]) continue;
        try {
            threads_.emplace_back([this, i] { read(i); });
        } catch (const std::system_error&) {
            read(i);  // no thread to be had
        }
    }
}

Index::Renumbering::~Renumbering() {
    for (auto& th : threads_)
        if (th.joinable()) th.join();
}

void Index::Renumbering::read(std::size_t i) {
    try {
        current_[i] = indexes_[i]->leafEntries(records_, entries_[i]);
    } catch (...) {
        failed_[i] = std::current_exception();
    }
}

std::vector<Index*> Index::Renumbering::finish(const PageVector<std::uint32_t>& newNumber) {
    for (auto& th : threads_) th.join();
    threads_.clear();
    for (const auto& f : failed_)
        if (f) std::rethrow_exception(f);
    std::vector<Index*> rest;
    for (std::size_t i = 0; i < indexes_.size(); ++i) {
        Index* ix = indexes_[i];
        if (!current_[i] || newNumber.size() != static_cast<std::size_t>(records_) + 1 ||
            !renumbered(newNumber, ix->table_.count(), entries_[i])) {
            rest.push_back(ix);
            continue;
        }
        ix->release();
        writeIndexFile(ix->p_, ix->path_, *ix->key_, ix->table_, entries_[i]);
        entries_[i] = IndexEntries{};
        ix->reload();
    }
    return rest;
}

// In place: each entry of a record that stays, in order, with its new
// number; false unless exactly `kept` stay.
bool Index::Renumbering::renumbered(const PageVector<std::uint32_t>& newNumber, std::uint32_t kept,
                                    IndexEntries& s) {
    const std::size_t e = s.length, k = e - 4;
    std::uint32_t written = 0;
    for (std::uint32_t i = 0; i < s.count; ++i) {
        const unsigned char* en = &s.flat[static_cast<std::size_t>(i) * e];
        const std::uint32_t to = newNumber[getRecno(en + k)];
        if (to == 0) continue;
        unsigned char* dst = &s.flat[static_cast<std::size_t>(written++) * e];
        if (dst != en) std::memmove(dst, en, k);
        putRecno(dst + k, to);
    }
    s.count = written;
    return written == kept;
}

// The leaves are read from the file, a run of pages at a time, around the
// cache: the walk visits every leaf once and keeps none. Anything but one
// entry for each of the `records` records, in strict order along a chain
// of sound leaves, gives up: the index is then built from the table.
bool Index::leafEntries(std::uint32_t records, IndexEntries& out) {
    const std::size_t e = static_cast<std::size_t>(entryLen());
    const std::size_t k = static_cast<std::size_t>(keyLength());
    const std::uint32_t pages = cache_.pages();
    out.length = e;
    out.count = records;
    out.flat.resize(static_cast<std::size_t>(records) * e);

    constexpr std::uint32_t kRun = 64;
    // Mapped, as everything this walk holds: it may run on a thread of its
    // own, and a heap there would stay with the process.
    PageVector<unsigned char> run(kRun * kPage);
    std::uint32_t base = 0, have = 0;
    auto pageAt = [&](std::uint32_t no) -> const unsigned char* {
        if (no == 0 || no >= pages) return nullptr;
        if (no < base || no >= base + have) {
            const std::uint32_t want = std::min(kRun, pages - no);
            if (!files::readAt(fd_, run.data(), static_cast<std::size_t>(want) * kPage,
                               static_cast<off_t>(no) * static_cast<off_t>(kPage)))
                return nullptr;
            base = no;
            have = want;
        }
        return &run[static_cast<std::size_t>(no - base) * kPage];
    };

    std::uint32_t no = root_;
    for (int depth = 0;; ++depth) {
        const unsigned char* pg = pageAt(no);
        if (!pg || depth > 64) return false;
        if (pg[kTypeAt] == kLeaf) break;
        if (pg[kTypeAt] != kInner) return false;
        no = child(pg, 0);
    }
    PageVector<std::uint64_t> met((static_cast<std::size_t>(records) + 64) / 64, 0);
    std::uint32_t seen = 0, visited = 0;
    while (no != 0) {
        const unsigned char* pg = pageAt(no);
        if (!pg || ++visited > pages || pg[kTypeAt] != kLeaf || !pageSound(pg)) return false;
        const std::uint32_t n = static_cast<std::uint32_t>(count(pg));
        if (n > records - seen) return false;
        // data(), not [], since an empty table has no entries to point at.
        unsigned char* dst = out.flat.data() + static_cast<std::size_t>(seen) * e;
        if (n > 0) std::memcpy(dst, entries(pg), n * e);
        // In order across the leaves too, as inside each (pageSound).
        if (n > 0 && seen > 0 && std::memcmp(dst - e, dst, e) >= 0) return false;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t r = getRecno(dst + i * e + k);
            if (r < 1 || r > records || (met[r / 64] >> (r % 64) & 1)) return false;
            met[r / 64] |= std::uint64_t{1} << (r % 64);
        }
        seen += n;
        no = nextOf(pg);
    }
    return seen == records;
}

// A leaf's entries in strict order, so that a walk never meets the same
// entry twice; no page holds more than it has room for.
bool Index::pageSound(const unsigned char* pg) const {
    unsigned char type = pg[kTypeAt];
    int n = count(pg);
    if ((type == kLeaf && n > leafCap()) || (type == kInner && n > innerCap()) ||
        (type != kLeaf && type != kInner))
        return false;
    const std::size_t e = static_cast<std::size_t>(entryLen());
    if (type == kLeaf)
        for (int i = 1; i < n; ++i)
            if (std::memcmp(entries(pg) + (i - 1) * e, entries(pg) + i * e, e) >= 0) return false;
    return true;
}

Index::Page* Index::page(std::uint32_t no) {
    Page* pg = cache_.get(no);
    if (!pg) corrupted();
    return pg;
}

Index::Page* Index::newPage(unsigned char type) {
    return cache_.add(type);
}

void Index::trim() {
    if (!cache_.trim()) fail("write error", "REPLACE", errno);
}

void Index::writeHeader(bool clean) {
    unsigned char pg[kPage];
    dax::writeHeader(pg, header(clean));
    if (!files::writeAt(fd_, pg, kPage, 0)) fail("write error", "REPLACE", errno);
    clean_ = clean;
}

void Index::markChanged() {
    ++version_;
    if (clean_) writeHeader(false);
}

void Index::flush() {
    if (!cache_.flush()) fail("write error", "COMMIT", errno);
}

void Index::sync() {
    flush();
    if (io::fsync(fd_) != 0) fail("write error", "COMMIT", errno);
    // Every page is on disk: the file is whole again until the next change.
    writeHeader(true);
    if (io::fsync(fd_) != 0) fail("write error", "COMMIT", errno);
}

void Index::descend(const unsigned char* probe, std::size_t len, std::vector<std::uint32_t>* path,
                    std::vector<int>* slots, Cursor& c) {
    const std::size_t e = static_cast<std::size_t>(entryLen());
    const int icap = innerCap();
    std::uint32_t no = root_;
    for (int depth = 0;; ++depth) {
        if (depth > 64) corrupted();
        Page* pg = page(no);
        int n = count(pg->data);
        if (pg->data[kTypeAt] == kLeaf) {
            int lo = 0, hi = n;
            while (lo < hi) {
                int mid = (lo + hi) / 2;
                if (std::memcmp(entries(pg->data) + mid * e, probe, len) < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            c = {no, lo};
            return;
        }
        const unsigned char* seps = separators(pg->data, icap);
        int lo = 0, hi = n;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (std::memcmp(seps + mid * e, probe, len) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (path) {
            path->push_back(no);
            slots->push_back(lo);
        }
        no = child(pg->data, lo);
    }
}

// Entries only ever grow along the leaf chain (each leaf is checked in
// order when read): a leaf reached by a link that does not start above the
// entry left behind means the links turn back, and a walk would go round
// for ever.
bool Index::settleForward(Cursor& c) {
    unsigned char left[kPage];
    bool crossed = false;
    for (int guard = 0;; ++guard) {
        Page* pg = page(c.page);
        int n = count(pg->data);
        if (c.slot < n) {
            if (crossed && std::memcmp(entries(pg->data) + c.slot * entryLen(), left,
                                       static_cast<std::size_t>(entryLen())) <= 0)
                corrupted();
            return true;
        }
        if (n > 0) {
            std::memcpy(left, entries(pg->data) + (n - 1) * entryLen(),
                        static_cast<std::size_t>(entryLen()));
            crossed = true;
        }
        std::uint32_t nx = nextOf(pg->data);
        if (nx == 0 || static_cast<std::uint32_t>(guard) > cache_.pages()) return false;
        c = {nx, 0};
    }
}

bool Index::lowerBound(const unsigned char* probe, std::size_t len, Cursor& c) {
    trim();
    descend(probe, len, nullptr, nullptr, c);
    return settleForward(c);
}

bool Index::find(const unsigned char* key, std::uint32_t recno, Cursor& c) {
    std::vector<unsigned char> probe(static_cast<std::size_t>(entryLen()));
    std::memcpy(probe.data(), key, static_cast<std::size_t>(keyLength()));
    putRecno(probe.data() + keyLength(), recno);
    if (!lowerBound(probe.data(), probe.size(), c)) return false;
    return std::memcmp(entries(page(c.page)->data) + c.slot * entryLen(), probe.data(),
                       probe.size()) == 0;
}

std::uint32_t Index::edgeLeaf(bool rightmost) {
    std::uint32_t no = root_;
    for (int depth = 0;; ++depth) {
        if (depth > 64) corrupted();
        Page* pg = page(no);
        if (pg->data[kTypeAt] == kLeaf) return no;
        no = child(pg->data, rightmost ? count(pg->data) : 0);
    }
}

bool Index::first(Cursor& c) {
    trim();
    c = {edgeLeaf(false), 0};
    return settleForward(c);
}

bool Index::last(Cursor& c) {
    trim();
    std::uint32_t no = edgeLeaf(true);
    for (std::uint32_t guard = 0; no != 0 && guard <= cache_.pages(); ++guard) {
        Page* pg = page(no);
        int n = count(pg->data);
        if (n > 0) {
            c = {no, n - 1};
            return true;
        }
        no = prevOf(pg->data);
    }
    return false;
}

bool Index::next(Cursor& c) {
    trim();
    ++c.slot;
    return settleForward(c);
}

bool Index::prev(Cursor& c) {
    trim();
    if (c.slot > 0) {
        --c.slot;
        return true;
    }
    Page* from = page(c.page);
    unsigned char right[kPage];
    const bool crossed = count(from->data) > 0;
    if (crossed) std::memcpy(right, entries(from->data), static_cast<std::size_t>(entryLen()));
    std::uint32_t no = prevOf(from->data);
    for (std::uint32_t guard = 0; no != 0 && guard <= cache_.pages(); ++guard) {
        Page* pg = page(no);
        int n = count(pg->data);
        if (n > 0) {
            // Backwards, entries only shrink (see settleForward).
            if (crossed && std::memcmp(entries(pg->data) + (n - 1) * entryLen(), right,
                                       static_cast<std::size_t>(entryLen())) >= 0)
                corrupted();
            c = {no, n - 1};
            return true;
        }
        no = prevOf(pg->data);
    }
    return false;
}

std::uint32_t Index::recno(const Cursor& c) {
    Page* pg = page(c.page);
    if (pg->data[kTypeAt] != kLeaf || c.slot >= count(pg->data)) corrupted();
    return getRecno(entries(pg->data) + c.slot * entryLen() + keyLength());
}

const unsigned char* Index::keyAt(const Cursor& c) {
    Page* pg = page(c.page);
    if (pg->data[kTypeAt] != kLeaf || c.slot >= count(pg->data)) corrupted();
    return entries(pg->data) + c.slot * entryLen();
}

void Index::insert(const unsigned char* key, std::uint32_t recno) {
    trim();
    markChanged();
    const std::size_t e = static_cast<std::size_t>(entryLen());
    std::vector<unsigned char> entry(e);
    std::memcpy(entry.data(), key, static_cast<std::size_t>(keyLength()));
    putRecno(entry.data() + keyLength(), recno);
    std::vector<std::uint32_t> path;
    std::vector<int> slots;
    Cursor c;
    descend(entry.data(), e, &path, &slots, c);
    Page* leaf = page(c.page);
    leaf->dirty = true;
    int n = count(leaf->data);
    const int cap = leafCap();
    unsigned char* base = entries(leaf->data);
    if (n < cap) {
        std::memmove(base + (c.slot + 1) * e, base + c.slot * e, (n - c.slot) * e);
        std::memcpy(base + c.slot * e, entry.data(), e);
        setCount(leaf->data, n + 1);
        return;
    }
    // Split. Appending at the very end (keys arriving in order) keeps the
    // left page full; anything else splits in the middle.
    std::vector<unsigned char> all((n + 1) * e);
    std::memcpy(all.data(), base, c.slot * e);
    std::memcpy(&all[c.slot * e], entry.data(), e);
    std::memcpy(&all[(c.slot + 1) * e], base + c.slot * e, (n - c.slot) * e);
    int leftN = (nextOf(leaf->data) == 0 && c.slot == n) ? n : (n + 1) / 2;
    Page* right = newPage(kLeaf);
    std::memcpy(base, all.data(), leftN * e);
    std::memset(base + leftN * e, 0, (cap - leftN) * e);
    setCount(leaf->data, leftN);
    std::memcpy(entries(right->data), &all[leftN * e], (n + 1 - leftN) * e);
    setCount(right->data, n + 1 - leftN);
    std::uint32_t oldNext = nextOf(leaf->data);
    setNext(right->data, oldNext);
    setPrev(right->data, leaf->no);
    setNext(leaf->data, right->no);
    if (oldNext) {
        Page* nx = page(oldNext);
        setPrev(nx->data, right->no);
        nx->dirty = true;
    }
    insertInner(path, slots, entries(right->data), right->no);
}

void Index::insertInner(std::vector<std::uint32_t>& path, std::vector<int>& slots,
                        const unsigned char* sepIn, std::uint32_t rightNo) {
    const std::size_t e = static_cast<std::size_t>(entryLen());
    const int icap = innerCap();
    std::vector<unsigned char> sep(sepIn, sepIn + e);
    if (path.empty()) {
        Page* root = newPage(kInner);
        setChild(root->data, 0, root_);
        setChild(root->data, 1, rightNo);
        std::memcpy(separators(root->data, icap), sep.data(), e);
        setCount(root->data, 1);
        root_ = root->no;
        writeHeader(false);
        return;
    }
    Page* pg = page(path.back());
    int j = slots.back();
    path.pop_back();
    slots.pop_back();
    pg->dirty = true;
    int n = count(pg->data);
    unsigned char* seps = separators(pg->data, icap);
    // Separator j and child j + 1 go in after child j.
    std::vector<unsigned char> allSeps((n + 1) * e);
    std::vector<std::uint32_t> allKids(n + 2);
    for (int k = 0; k <= n; ++k) allKids[k + (k > j ? 1 : 0)] = child(pg->data, k);
    allKids[j + 1] = rightNo;
    std::memcpy(allSeps.data(), seps, j * e);
    std::memcpy(&allSeps[j * e], sep.data(), e);
    std::memcpy(&allSeps[(j + 1) * e], seps + j * e, (n - j) * e);
    if (n < icap) {
        for (int k = 0; k <= n + 1; ++k) setChild(pg->data, k, allKids[k]);
        std::memcpy(seps, allSeps.data(), (n + 1) * e);
        setCount(pg->data, n + 1);
        return;
    }
    int mid = (n + 1) / 2;  // separator moving up
    Page* right = newPage(kInner);
    unsigned char* rseps = separators(right->data, icap);
    std::memset(children(pg->data), 0, 4 * static_cast<std::size_t>(icap + 1));
    std::memset(seps, 0, icap * e);
    for (int k = 0; k <= mid; ++k) setChild(pg->data, k, allKids[k]);
    std::memcpy(seps, allSeps.data(), mid * e);
    setCount(pg->data, mid);
    int rn = n - mid;  // separators right of the middle one
    for (int k = 0; k <= rn; ++k) setChild(right->data, k, allKids[mid + 1 + k]);
    std::memcpy(rseps, &allSeps[(mid + 1) * e], rn * e);
    setCount(right->data, rn);
    std::vector<unsigned char> up(&allSeps[mid * e], &allSeps[mid * e] + e);
    insertInner(path, slots, up.data(), right->no);
}

void Index::erase(const unsigned char* key, std::uint32_t recno) {
    Cursor c;
    if (!find(key, recno, c)) corrupted();
    markChanged();
    Page* leaf = page(c.page);
    leaf->dirty = true;
    const std::size_t e = static_cast<std::size_t>(entryLen());
    int n = count(leaf->data);
    unsigned char* base = entries(leaf->data);
    std::memmove(base + c.slot * e, base + (c.slot + 1) * e, (n - c.slot - 1) * e);
    std::memset(base + (n - 1) * e, 0, e);
    setCount(leaf->data, n - 1);
}

}  // namespace plat::db
