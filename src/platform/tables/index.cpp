#include "platform/tables/index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/tables/dbf_table.h"
#include "platform/tables/le_bytes.h"

namespace plat::db {

// --- key expressions ---------------------------------------------------------

struct KeyExpr::Node {
    enum Kind { Field, Concat, Add, Upper, Val, Dtos, Left, Right } kind = Field;
    char type = 'C';  // 'C' text, 'N' number, 'D' date
    int width = 0;    // of a text
    int offset = 0;   // of a field in the record
    int n = 0;        // LEFT / RIGHT count
    std::unique_ptr<Node> a, b;
};

namespace {

using Node = KeyExpr::Node;

struct Parser {
    std::string_view s;
    std::size_t i = 0;
    const Table& t;
    std::string error;

    void blanks() {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    }
    bool eat(char c) {
        blanks();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    std::string ident() {
        blanks();
        std::size_t b = i;
        while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
        return std::string(s.substr(b, i - b));
    }
    std::unique_ptr<Node> fail(const char* e) {
        if (error.empty()) error = e;
        return nullptr;
    }

    std::unique_ptr<Node> sum() {
        auto left = term();
        while (left && eat('+')) {
            auto right = term();
            if (!right) return nullptr;
            auto n = std::make_unique<Node>();
            if (left->type == 'C' && right->type == 'C') {
                n->kind = Node::Concat;
                n->type = 'C';
                n->width = left->width + right->width;
            } else if (left->type == 'N' && right->type == 'N') {
                n->kind = Node::Add;
                n->type = 'N';
            } else {
                return fail("type mismatch");
            }
            n->a = std::move(left);
            n->b = std::move(right);
            left = std::move(n);
        }
        return left;
    }

    std::unique_ptr<Node> term() {
        if (eat('(')) {
            auto n = sum();
            if (!n || !eat(')')) return fail("expression error");
            return n;
        }
        std::string name = upperAZ(ident());
        if (name.empty()) return fail("expression error");
        blanks();
        if (i < s.size() && s[i] == '(') {
            ++i;
            auto n = std::make_unique<Node>();
            n->a = sum();
            if (!n->a) return nullptr;
            if (name == "UPPER") {
                if (n->a->type != 'C') return fail("type mismatch");
                n->kind = Node::Upper;
                n->type = 'C';
                n->width = n->a->width;
            } else if (name == "VAL") {
                if (n->a->type != 'C') return fail("type mismatch");
                n->kind = Node::Val;
                n->type = 'N';
            } else if (name == "DTOS") {
                if (n->a->type != 'D') return fail("type mismatch");
                n->kind = Node::Dtos;
                n->type = 'C';
                n->width = 8;
            } else if (name == "LEFT" || name == "RIGHT") {
                if (n->a->type != 'C') return fail("type mismatch");
                if (!eat(',')) return fail("expression error");
                blanks();
                int v = 0;
                std::size_t b = i;
                while (i < s.size() && s[i] >= '0' && s[i] <= '9' && v < 10000)
                    v = v * 10 + (s[i++] - '0');
                if (i == b) return fail("expression error");
                n->kind = name == "LEFT" ? Node::Left : Node::Right;
                n->type = 'C';
                n->n = std::min(v, n->a->width);
                n->width = n->n;
            } else {
                return fail("undefined identifier");
            }
            if (!eat(')')) return fail("expression error");
            return n;
        }
        int f = t.fieldIndex(name);
        if (f < 0) return fail("undefined identifier");
        auto n = std::make_unique<Node>();
        const FieldDef& fd = t.fields()[static_cast<std::size_t>(f)];
        n->kind = Node::Field;
        n->offset = t.offset(f);
        n->width = fd.width;
        n->type = fd.type == 'N' || fd.type == 'F' ? 'N' : fd.type == 'D' ? 'D' : 'C';
        return n;
    }
};

void evalText(const Node& n, const char* rec, std::string& out);

std::int64_t evalNum(const Node& n, const char* rec) {
    switch (n.kind) {
        case Node::Field:
            return readNumber(std::string_view(rec + n.offset, static_cast<std::size_t>(n.width)));
        case Node::Add:
            return evalNum(*n.a, rec) + evalNum(*n.b, rec);
        case Node::Val: {
            std::string s;
            evalText(*n.a, rec, s);
            return readNumber(s);
        }
        default:
            return 0;
    }
}

void evalText(const Node& n, const char* rec, std::string& out) {
    switch (n.kind) {
        case Node::Field:
            out.append(rec + n.offset, static_cast<std::size_t>(n.width));
            return;
        case Node::Concat:
            evalText(*n.a, rec, out);
            evalText(*n.b, rec, out);
            return;
        case Node::Upper: {
            std::size_t from = out.size();
            evalText(*n.a, rec, out);
            for (std::size_t k = from; k < out.size(); ++k)
                if (out[k] >= 'a' && out[k] <= 'z') out[k] = static_cast<char>(out[k] - 32);
            return;
        }
        case Node::Dtos:
            // A date field holds its DTOS text already (blanks when empty);
            // anything else there is normalised to a real date or blanks.
            out += readDate(std::string_view(rec + n.a->offset, 8)).dtos();
            return;
        case Node::Left:
        case Node::Right: {
            std::string s;
            evalText(*n.a, rec, s);
            std::size_t k = static_cast<std::size_t>(n.n);
            out += n.kind == Node::Left ? s.substr(0, k) : s.substr(s.size() - k);
            return;
        }
        default:
            return;
    }
}

}  // namespace

KeyExpr::~KeyExpr() = default;

std::unique_ptr<KeyExpr> KeyExpr::compile(std::string_view text, const Table& table,
                                          std::string& error) {
    Parser ps{text, 0, table, {}};
    auto root = ps.sum();
    ps.blanks();
    if (root && ps.i != text.size()) root = ps.fail("expression error");
    if (!root) {
        error = ps.error;
        return nullptr;
    }
    if (root->kind == Node::Field && root->type == 'D') {
        // A bare date field is keyed by its DTOS text.
        auto d = std::make_unique<Node>();
        d->kind = Node::Dtos;
        d->type = 'C';
        d->width = 8;
        d->a = std::move(root);
        root = std::move(d);
    }
    std::unique_ptr<KeyExpr> k(new KeyExpr());
    k->text_ = std::string(text);
    k->numeric_ = root->type == 'N';
    k->length_ = k->numeric_ ? 8 : root->width;
    k->root_ = std::move(root);
    if (k->length_ <= 0) {
        error = "zero length index key";
        return nullptr;
    }
    if (k->length_ > 240) {
        error = "expression error";
        return nullptr;
    }
    return k;
}

void KeyExpr::encodeNumber(std::int64_t v, unsigned char* out) {
    std::uint64_t u = static_cast<std::uint64_t>(v) ^ (std::uint64_t(1) << 63);
    for (int k = 7; k >= 0; --k) {
        out[k] = static_cast<unsigned char>(u & 0xFF);
        u >>= 8;
    }
}

void KeyExpr::eval(const char* record, unsigned char* out) const {
    if (numeric_) {
        encodeNumber(evalNum(*root_, record), out);
        return;
    }
    std::string s;
    evalText(*root_, record, s);
    std::memcpy(out, s.data(), static_cast<std::size_t>(length_));
}

// --- the tree ------------------------------------------------------------------

namespace {

constexpr char kMagic[8] = {'P', 'L', 'V', 'D', 'A', 'X', 0x1A, 0};
constexpr std::uint32_t kVersion = 1;
// Pages kept per open index (16 MiB at most, filled only as pages are
// used): enough for the leaves of a million-record catalogue, so a seek at
// that size costs about what it costs on a small table.
constexpr std::size_t kCachePages = 4096;
constexpr unsigned char kLeaf = 1, kInner = 2;

int count(const unsigned char* pg) {
    return pg[2] | (pg[3] << 8);
}
void setCount(unsigned char* pg, int n) {
    pg[2] = static_cast<unsigned char>(n & 0xFF);
    pg[3] = static_cast<unsigned char>(n >> 8);
}
std::uint32_t nextOf(const unsigned char* pg) {
    return le32(pg + 4);
}
std::uint32_t prevOf(const unsigned char* pg) {
    return le32(pg + 8);
}

void putRecno(unsigned char* b, std::uint32_t r) {
    b[0] = static_cast<unsigned char>(r >> 24);
    b[1] = static_cast<unsigned char>(r >> 16);
    b[2] = static_cast<unsigned char>(r >> 8);
    b[3] = static_cast<unsigned char>(r);
}
std::uint32_t getRecno(const unsigned char* b) {
    return (std::uint32_t(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

int leafCapFor(int e) {
    return static_cast<int>((Index::kPage - 16) / static_cast<std::size_t>(e));
}
int innerCapFor(int e) {
    return static_cast<int>((Index::kPage - 16 - 4) / static_cast<std::size_t>(e + 4));
}

// Entries are sorted as big-endian 64-bit words: comparing a few integers
// inlines where a byte compare would call out, and zero padding compares
// equal, so the order is that of the bytes.
template <std::size_t N>
void sortWords(std::vector<unsigned char>& flat, std::size_t n, std::size_t e) {
    std::vector<std::array<std::uint64_t, N>> v(n);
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

void sortEntries(std::vector<unsigned char>& flat, std::size_t n, std::size_t e) {
    if (e <= 16) return sortWords<2>(flat, n, e);
    if (e <= 24) return sortWords<3>(flat, n, e);
    if (e <= 32) return sortWords<4>(flat, n, e);
    if (e <= 64) return sortWords<8>(flat, n, e);
    std::vector<std::uint32_t> ord(n);
    for (std::size_t i = 0; i < n; ++i) ord[i] = static_cast<std::uint32_t>(i);
    std::sort(ord.begin(), ord.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::memcmp(&flat[a * e], &flat[b * e], e) < 0;
    });
    std::vector<unsigned char> out(flat.size());
    for (std::size_t i = 0; i < n; ++i) std::memcpy(&out[i * e], &flat[ord[i] * e], e);
    flat.swap(out);
}

void fillHeader(unsigned char* h, const KeyExpr& key, std::uint32_t root, std::uint32_t pages,
                std::uint32_t recs, std::uint32_t counter, bool clean) {
    std::memset(h, 0, Index::kPage);
    std::memcpy(h, kMagic, 8);
    put32(h + 8, kVersion);
    put32(h + 12, static_cast<std::uint32_t>(key.length()));
    put32(h + 16, root);
    put32(h + 20, pages);
    put32(h + 24, recs);
    put32(h + 28, counter);
    h[32] = clean ? 1 : 0;
    h[33] = key.numeric() ? 1 : 0;
    std::size_t len = std::min<std::size_t>(key.text().size(), 1024);
    h[34] = static_cast<unsigned char>(len & 0xFF);
    h[35] = static_cast<unsigned char>(len >> 8);
    std::memcpy(h + 64, key.text().data(), len);
}

}  // namespace

int Index::leafCap() const {
    return leafCapFor(entryLen());
}
int Index::innerCap() const {
    return innerCapFor(entryLen());
}

namespace {

// An index file that cannot be opened or created is the open error, which
// lets the user try again; it is never the end of the program by itself.
int openRetrying(Core& p, const std::string& path, int flags, const char* model,
                 const std::string& shown) {
    for (;;) {
        int fd = io::open(path.c_str(), flags, 0666);
        if (fd >= 0) return fd;
        RuntimeError e = openError(model, shown, errno);
        // Given up: there is no index to go on with.
        if (!p.errors->open(e)) throw FatalError(e);
    }
}

}  // namespace

void Index::corrupted() {
    fail("index file corrupted", "USE", 0);
}

void Index::fail(const char* info, const char* model, int err) {
    // Whatever was half done stays marked: the file is rebuilt when opened.
    broken_ = true;
    raise(p_, ErrorClass::Db, info, model, path_, err);
}

void Index::writeFile(Core& p, const std::string& path, const KeyExpr& key, Table& table) {
    const std::size_t e = static_cast<std::size_t>(key.length()) + 4;
    const std::uint32_t n = table.count();
    std::vector<unsigned char> flat(static_cast<std::size_t>(n) * e);
    table.scan([&](std::uint32_t r, const char* rec) {
        unsigned char* dst = &flat[(r - 1) * e];
        key.eval(rec, dst);
        putRecno(dst + key.length(), r);
    });
    sortEntries(flat, n, e);

    std::string tmp = path + ".new";
    int fd = openRetrying(p, tmp, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, "INDEX ON", path);
    auto fail = [&](int err) {
        io::close(fd);
        io::unlink(tmp.c_str());
        raise(p, ErrorClass::Db, "write error", "INDEX ON", path, err);
    };

    // Pages go out in order through one buffer: leaves first, then each
    // level of inner pages above them, the root last.
    std::vector<unsigned char> out;
    std::uint32_t next = 1;
    off_t at = static_cast<off_t>(kPage);
    auto emit = [&](const unsigned char* pg) {
        out.insert(out.end(), pg, pg + kPage);
        if (out.size() >= 256 * kPage) {
            if (!files::writeAt(fd, out.data(), out.size(), at)) fail(errno);
            at += static_cast<off_t>(out.size());
            out.clear();
        }
        return next++;
    };
    struct Child {
        std::uint32_t page;
        std::size_t first;  // entry index of its smallest entry
    };
    std::vector<Child> level;
    const int lcap = leafCapFor(static_cast<int>(e));
    std::uint32_t leaves = n == 0 ? 1 : (n + static_cast<std::uint32_t>(lcap) - 1) / lcap;
    unsigned char pg[kPage];
    for (std::uint32_t l = 0; l < leaves; ++l) {
        std::memset(pg, 0, kPage);
        std::size_t from = static_cast<std::size_t>(l) * lcap;
        std::size_t cnt = std::min<std::size_t>(lcap, n - from);
        if (n == 0) cnt = 0;
        pg[0] = kLeaf;
        setCount(pg, static_cast<int>(cnt));
        put32(pg + 4, l + 1 < leaves ? next + 1 : 0);
        put32(pg + 8, l > 0 ? next - 1 : 0);
        if (cnt) std::memcpy(pg + 16, &flat[from * e], cnt * e);
        level.push_back({emit(pg), from});
    }
    const int icap = innerCapFor(static_cast<int>(e));
    while (level.size() > 1) {
        std::vector<Child> up;
        std::size_t per = static_cast<std::size_t>(icap) + 1;
        for (std::size_t k = 0, end; k < level.size(); k = end) {
            end = std::min(level.size(), k + per);
            // Never leave a lone child in the last page of a level.
            if (end < level.size() && level.size() - end == 1) --end;
            std::memset(pg, 0, kPage);
            pg[0] = kInner;
            setCount(pg, static_cast<int>(end - k - 1));
            for (std::size_t c = k; c < end; ++c) {
                put32(pg + 16 + 4 * (c - k), level[c].page);
                if (c > k)
                    std::memcpy(pg + 16 + 4 * (icap + 1) + (c - k - 1) * e,
                                &flat[level[c].first * e], e);
            }
            up.push_back({emit(pg), level[k].first});
        }
        level.swap(up);
    }
    if (!out.empty() && !files::writeAt(fd, out.data(), out.size(), at)) fail(errno);
    fillHeader(pg, key, level[0].page, next, n, table.changeCounter(), true);
    if (!files::writeAt(fd, pg, kPage, 0)) fail(errno);
    if (io::fsync(fd) != 0) fail(errno);
    io::close(fd);
    if (io::rename(tmp.c_str(), path.c_str()) != 0) {
        int err = errno;
        io::unlink(tmp.c_str());
        raise(p, ErrorClass::Db, "write error", "INDEX ON", path, err);
    }
    files::syncDirectoryOf(path);
}

void Index::load(const std::string& path) {
    path_ = path;
    cache_.clear();
    lru_.clear();
    int fd = openRetrying(p_, path, O_RDWR | O_CLOEXEC, "USE", path);
    fd_ = fd;
    unsigned char h[kPage];
    struct stat st;
    if (::fstat(fd, &st) != 0 || !files::readAt(fd, h, kPage, 0) ||
        std::memcmp(h, kMagic, 8) != 0 || le32(h + 8) != kVersion)
        corrupted();
    root_ = le32(h + 16);
    pages_ = le32(h + 20);
    clean_ = h[32] == 1;
    if (static_cast<std::uint64_t>(st.st_size) < static_cast<std::uint64_t>(pages_) * kPage ||
        root_ == 0 || root_ >= pages_ || static_cast<int>(le32(h + 12)) != key_->length())
        corrupted();
}

std::unique_ptr<Index> Index::open(Core& p, const std::string& path, Table& table,
                                   RuntimeError& err) {
    err = openError("USE", path);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err.osError = errno;
        return nullptr;
    }
    unsigned char h[kPage];
    bool ok = files::readAt(fd, h, kPage, 0);
    io::close(fd);
    if (!ok || std::memcmp(h, kMagic, 8) != 0 || le32(h + 8) != kVersion)
        raise(p, ErrorClass::Db, "index file corrupted", "USE", path);
    std::size_t len = std::min<std::size_t>(h[34] | (h[35] << 8), 1024);
    std::string expr(reinterpret_cast<const char*>(h + 64), len);
    std::string error;
    std::unique_ptr<Index> ix(new Index(p, table));
    ix->key_ = KeyExpr::compile(expr, table, error);
    ix->path_ = path;
    if (!ix->key_ || static_cast<int>(le32(h + 12)) != ix->key_->length()) ix->corrupted();
    bool tied =
        h[32] == 1 && le32(h + 24) == table.count() && le32(h + 28) == table.changeCounter();
    if (!tied) writeFile(p, path, *ix->key_, table);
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
    writeFile(p, path, *ix->key_, table);
    ix->load(path);
    return ix;
}

Index::~Index() {
    if (fd_ < 0) return;
    // Best effort: a failure here leaves the file unclean, and an unclean
    // file is rebuilt when next opened.
    bool ok = true;
    for (auto& [no, pg] : cache_)
        if (pg->dirty)
            ok = files::writeAt(fd_, pg->data, kPage, static_cast<off_t>(no) * kPage) && ok;
    if (ok) {
        unsigned char h[kPage];
        fillHeader(h, *key_, root_, pages_, table_.count(), table_.changeCounter(), !broken_);
        files::writeAt(fd_, h, kPage, 0);
    }
    io::close(fd_);
}

void Index::rebuild() {
    for (auto& [no, pg] : cache_) pg->dirty = false;  // the file is replaced
    io::close(fd_);
    fd_ = -1;
    writeFile(p_, path_, *key_, table_);
    load(path_);
    ++version_;
}

Index::Page* Index::page(std::uint32_t no) {
    if (no == 0 || no >= pages_) corrupted();
    auto it = cache_.find(no);
    if (it != cache_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second->lru);
        return it->second.get();
    }
    auto pg = std::make_unique<Page>();
    pg->no = no;
    if (!files::readAt(fd_, pg->data, kPage, static_cast<off_t>(no) * kPage)) corrupted();
    unsigned char type = pg->data[0];
    int n = count(pg->data);
    if ((type == kLeaf && n > leafCap()) || (type == kInner && n > innerCap()) ||
        (type != kLeaf && type != kInner))
        corrupted();
    // A leaf's entries in strict order, so that a walk never meets the same
    // entry twice.
    if (type == kLeaf)
        for (int i = 1; i < n; ++i)
            if (std::memcmp(pg->data + 16 + (i - 1) * entryLen(), pg->data + 16 + i * entryLen(),
                            static_cast<std::size_t>(entryLen())) >= 0)
                corrupted();
    lru_.push_front(no);
    pg->lru = lru_.begin();
    Page* raw = pg.get();
    cache_.emplace(no, std::move(pg));
    return raw;
}

Index::Page* Index::newPage(unsigned char type) {
    auto pg = std::make_unique<Page>();
    std::memset(pg->data, 0, kPage);
    pg->data[0] = type;
    pg->no = pages_++;
    pg->dirty = true;
    lru_.push_front(pg->no);
    pg->lru = lru_.begin();
    Page* raw = pg.get();
    cache_.emplace(raw->no, std::move(pg));
    return raw;
}

// Pages are evicted only between operations, so the pointers an operation
// holds stay valid until it returns.
void Index::trim() {
    while (cache_.size() > kCachePages) {
        std::uint32_t no = lru_.back();
        auto it = cache_.find(no);
        if (it->second->dirty &&
            !files::writeAt(fd_, it->second->data, kPage, static_cast<off_t>(no) * kPage))
            fail("write error", "REPLACE", errno);
        lru_.pop_back();
        cache_.erase(it);
    }
}

void Index::writeHeader(bool clean) {
    unsigned char h[kPage];
    fillHeader(h, *key_, root_, pages_, table_.count(), table_.changeCounter(), clean);
    if (!files::writeAt(fd_, h, kPage, 0)) fail("write error", "REPLACE", errno);
    clean_ = clean;
}

void Index::markChanged() {
    ++version_;
    if (clean_) writeHeader(false);
}

void Index::flush() {
    for (auto& [no, pg] : cache_)
        if (pg->dirty) {
            if (!files::writeAt(fd_, pg->data, kPage, static_cast<off_t>(no) * kPage))
                fail("write error", "COMMIT", errno);
            pg->dirty = false;
        }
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
        if (pg->data[0] == kLeaf) {
            int lo = 0, hi = n;
            while (lo < hi) {
                int mid = (lo + hi) / 2;
                if (std::memcmp(pg->data + 16 + mid * e, probe, len) < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            c = {no, lo};
            return;
        }
        const unsigned char* seps = pg->data + 16 + 4 * (icap + 1);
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
        no = le32(pg->data + 16 + 4 * lo);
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
            if (crossed && std::memcmp(pg->data + 16 + c.slot * entryLen(), left,
                                       static_cast<std::size_t>(entryLen())) <= 0)
                corrupted();
            return true;
        }
        if (n > 0) {
            std::memcpy(left, pg->data + 16 + (n - 1) * entryLen(),
                        static_cast<std::size_t>(entryLen()));
            crossed = true;
        }
        std::uint32_t nx = nextOf(pg->data);
        if (nx == 0 || static_cast<std::uint32_t>(guard) > pages_) return false;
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
    return std::memcmp(page(c.page)->data + 16 + c.slot * entryLen(), probe.data(), probe.size()) ==
           0;
}

std::uint32_t Index::edgeLeaf(bool rightmost) {
    std::uint32_t no = root_;
    for (int depth = 0;; ++depth) {
        if (depth > 64) corrupted();
        Page* pg = page(no);
        if (pg->data[0] == kLeaf) return no;
        no = le32(pg->data + 16 + (rightmost ? 4 * count(pg->data) : 0));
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
    for (std::uint32_t guard = 0; no != 0 && guard <= pages_; ++guard) {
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
    if (crossed) std::memcpy(right, from->data + 16, static_cast<std::size_t>(entryLen()));
    std::uint32_t no = prevOf(from->data);
    for (std::uint32_t guard = 0; no != 0 && guard <= pages_; ++guard) {
        Page* pg = page(no);
        int n = count(pg->data);
        if (n > 0) {
            // Backwards, entries only shrink (see settleForward).
            if (crossed && std::memcmp(pg->data + 16 + (n - 1) * entryLen(), right,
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
    if (pg->data[0] != kLeaf || c.slot >= count(pg->data)) corrupted();
    return getRecno(pg->data + 16 + c.slot * entryLen() + keyLength());
}

const unsigned char* Index::keyAt(const Cursor& c) {
    Page* pg = page(c.page);
    if (pg->data[0] != kLeaf || c.slot >= count(pg->data)) corrupted();
    return pg->data + 16 + c.slot * entryLen();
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
    unsigned char* base = leaf->data + 16;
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
    std::memcpy(right->data + 16, &all[leftN * e], (n + 1 - leftN) * e);
    setCount(right->data, n + 1 - leftN);
    std::uint32_t oldNext = nextOf(leaf->data);
    put32(right->data + 4, oldNext);
    put32(right->data + 8, leaf->no);
    put32(leaf->data + 4, right->no);
    if (oldNext) {
        Page* nx = page(oldNext);
        put32(nx->data + 8, right->no);
        nx->dirty = true;
    }
    insertInner(path, slots, right->data + 16, right->no);
}

void Index::insertInner(std::vector<std::uint32_t>& path, std::vector<int>& slots,
                        const unsigned char* sepIn, std::uint32_t rightNo) {
    const std::size_t e = static_cast<std::size_t>(entryLen());
    const int icap = innerCap();
    std::vector<unsigned char> sep(sepIn, sepIn + e);
    if (path.empty()) {
        Page* root = newPage(kInner);
        put32(root->data + 16, root_);
        put32(root->data + 20, rightNo);
        std::memcpy(root->data + 16 + 4 * (icap + 1), sep.data(), e);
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
    unsigned char* kids = pg->data + 16;
    unsigned char* seps = pg->data + 16 + 4 * (icap + 1);
    // Separator j and child j + 1 go in after child j.
    std::vector<unsigned char> allSeps((n + 1) * e);
    std::vector<std::uint32_t> allKids(n + 2);
    for (int k = 0; k <= n; ++k) allKids[k + (k > j ? 1 : 0)] = le32(kids + 4 * k);
    allKids[j + 1] = rightNo;
    std::memcpy(allSeps.data(), seps, j * e);
    std::memcpy(&allSeps[j * e], sep.data(), e);
    std::memcpy(&allSeps[(j + 1) * e], seps + j * e, (n - j) * e);
    if (n < icap) {
        for (int k = 0; k <= n + 1; ++k) put32(kids + 4 * k, allKids[k]);
        std::memcpy(seps, allSeps.data(), (n + 1) * e);
        setCount(pg->data, n + 1);
        return;
    }
    int mid = (n + 1) / 2;  // separator moving up
    Page* right = newPage(kInner);
    unsigned char* rkids = right->data + 16;
    unsigned char* rseps = right->data + 16 + 4 * (icap + 1);
    std::memset(kids, 0, 4 * (icap + 1));
    std::memset(seps, 0, icap * e);
    for (int k = 0; k <= mid; ++k) put32(kids + 4 * k, allKids[k]);
    std::memcpy(seps, allSeps.data(), mid * e);
    setCount(pg->data, mid);
    int rn = n - mid;  // separators right of the middle one
    for (int k = 0; k <= rn; ++k) put32(rkids + 4 * k, allKids[mid + 1 + k]);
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
    unsigned char* base = leaf->data + 16;
    std::memmove(base + c.slot * e, base + (c.slot + 1) * e, (n - c.slot - 1) * e);
    std::memset(base + (n - 1) * e, 0, e);
    setCount(leaf->data, n - 1);
}

}  // namespace plat::db
