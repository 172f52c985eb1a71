// SPDX-License-Identifier: MIT
#include "platform/tables/index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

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
    std::vector<files::CloseLater> old;
    for (Index* ix : indexes) {
        old.push_back(ix->release());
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

files::CloseLater Index::release() {
    cache_.discard();  // the file is replaced
    return files::CloseLater(std::exchange(fd_, -1));
}

void Index::reload() {
    load(path_);
    stale_ = false;
    ++version_;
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

}  // namespace plat::db
