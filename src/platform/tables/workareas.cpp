// Work areas over open tables. An area keeps a copy of its current record
// and, when an order is active, a cursor into that index; a cursor taken
// before the index changed is found again from the record's own key, so
// assignments that move a record in the order keep the area on it.
#include "platform/tables/workareas.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/tables/dbf_table.h"
#include "platform/tables/index.h"

namespace plat::db {

namespace {

// The file's base name without directory and extension.
std::string baseName(const std::string& dosName) {
    std::size_t s = dosName.find_last_of("\\/");
    std::string b = s == std::string::npos ? dosName : dosName.substr(s + 1);
    std::size_t dot = b.rfind('.');
    if (dot != std::string::npos && dot > 0) b.resize(dot);
    return upperAZ(b);
}

bool hasExtension(const std::string& dosName) {
    std::size_t s = dosName.find_last_of("\\/");
    std::size_t dot = dosName.rfind('.');
    return dot != std::string::npos && (s == std::string::npos || dot > s);
}

std::string resolveWithDefault(const std::string& dosName, const char* ext) {
    return files::resolve(hasExtension(dosName) ? dosName : dosName + ext);
}

}  // namespace

// What every area of one WorkAreas sees.
struct AreasShared {
    Core& p;
    bool hidden = false;
};

class AreaImpl : public Area {
  public:
    AreaImpl(AreasShared& w, std::unique_ptr<Table> t, std::string alias)
        : w_(w), p_(w.p), t_(std::move(t)), alias_(std::move(alias)) {
        buf_.assign(t_->blankRecord().begin(), t_->blankRecord().end());
        recno_ = 1;
        eof_ = t_->count() == 0;
    }
    ~AreaImpl() override {
        // Indexes first: each records the table's counter as it stands.
        for (auto& ix : indexes_) {
            ix.reset();
            t_->indexClosed();
        }
    }

    Table& table() { return *t_; }

    void addIndex(std::unique_ptr<Index> ix) {
        indexes_.push_back(std::move(ix));
        if (order_ == 0) order_ = 1;
    }

    const std::string& alias() const override { return alias_; }
    const std::vector<FieldDef>& fields() const override { return t_->fields(); }
    bool hasField(std::string_view name) const override { return t_->fieldIndex(name) >= 0; }

    // --- movement ---------------------------------------------------------

    void goTop() override {
        bof_ = false;
        found_ = false;
        if (Index* ix = active()) {
            Index::Cursor c;
            bool ok = ix->first(c);
            while (ok && !visibleAt(ix, c)) ok = ix->next(c);
            if (ok) return;
        } else {
            for (std::uint32_t r = 1; r <= t_->count(); ++r)
                if (load(r), visible()) return;
        }
        toEof();
        bof_ = true;  // nothing visible: both ends at once
    }

    void goBottom() override {
        bof_ = false;
        found_ = false;
        if (Index* ix = active()) {
            Index::Cursor c;
            bool ok = ix->last(c);
            while (ok && !visibleAt(ix, c)) ok = ix->prev(c);
            if (ok) return;
        } else {
            for (std::uint32_t r = t_->count(); r >= 1; --r)
                if (load(r), visible()) return;
        }
        toEof();
        bof_ = true;
    }

    void goTo(std::uint32_t recno) override {
        bof_ = false;
        found_ = false;
        if (recno < 1 || recno > t_->count()) {
            toEof();
            return;
        }
        load(recno);
        cur_.page = 0;
    }

    void skip(long n = 1) override {
        bof_ = false;
        if (n == 0) {
            if (!eof_) load(recno_);
            return;
        }
        while (n > 0) {
            if (eof_) return;
            if (!stepForward()) {
                toEof();
                return;
            }
            --n;
        }
        while (n < 0) {
            if (eof_) {
                goBottom();
                if (eof_) return;
                ++n;
                continue;
            }
            if (!stepBack()) {
                bof_ = true;
                return;
            }
            ++n;
        }
    }

    bool eof() const override { return eof_; }
    bool bof() const override { return bof_; }
    std::uint32_t recno() const override { return eof_ ? t_->count() + 1 : recno_; }
    std::uint32_t recCount() const override { return t_->count(); }
    bool deleted() const override { return !eof_ && buf_[0] == '*'; }

    // --- fields -------------------------------------------------------------

    std::string getC(std::string_view field) const override {
        int i = fieldOf(field, "C");
        const FieldDef& f = t_->fields()[i];
        return std::string(&buf_[t_->offset(i)], static_cast<std::size_t>(f.width));
    }
    std::int64_t getN(std::string_view field) const override {
        int i = fieldOf(field, "NF");
        return readNumber(std::string_view(&buf_[t_->offset(i)],
                                           static_cast<std::size_t>(t_->fields()[i].width)));
    }
    Date getD(std::string_view field) const override {
        int i = fieldOf(field, "D");
        return readDate(std::string_view(&buf_[t_->offset(i)], 8));
    }

    void setC(std::string_view field, std::string_view value) override {
        int i = fieldOf(field, "C", "REPLACE");
        std::vector<char> rec = buf_;
        const FieldDef& f = t_->fields()[i];
        std::size_t w = static_cast<std::size_t>(f.width);
        char* dst = &rec[t_->offset(i)];
        std::memset(dst, ' ', w);
        if (!value.empty()) std::memcpy(dst, value.data(), std::min(w, value.size()));
        store(rec);
    }
    void setN(std::string_view field, std::int64_t value) override {
        int i = fieldOf(field, "NF", "REPLACE");
        std::vector<char> rec = buf_;
        if (!formatNumber(value, t_->fields()[i], &rec[t_->offset(i)]))
            raise(p_, ErrorClass::Db, "field numeric overflow", "REPLACE", t_->fields()[i].name);
        store(rec);
    }
    void setD(std::string_view field, Date value) override {
        int i = fieldOf(field, "D", "REPLACE");
        std::vector<char> rec = buf_;
        formatDate(value, &rec[t_->offset(i)]);
        store(rec);
    }

    void replaceAll(const std::function<void()>& change) override {
        if (eof_ || holding_) {
            change();
            return;
        }
        const std::vector<char> before = buf_;
        holding_ = true;
        try {
            change();
        } catch (...) {
            holding_ = false;
            buf_ = before;
            throw;
        }
        holding_ = false;
        if (buf_ == before) return;
        std::vector<char> after = buf_;
        buf_ = before;
        store(after);
    }

    // --- records ------------------------------------------------------------

    void appendBlank() override {
        appendRecord(t_->blankRecord().data());
        bof_ = false;
        found_ = false;
    }

    void deleteRecord() override {
        if (eof_) return;
        std::vector<char> rec = buf_;
        rec[0] = '*';
        store(rec);
    }

    void pack() override {
        t_->pack();
        for (auto& ix : indexes_) ix->rebuild();
        syncAll();
        goTop();
    }

    void zap() override {
        t_->zap();
        for (auto& ix : indexes_) ix->rebuild();
        syncAll();
        goTop();
    }

    // --- indexes ------------------------------------------------------------

    void indexOn(std::string_view keyExpr, const std::string& file) override {
        std::string path = resolveWithDefault(file, ".DAX");
        std::unique_ptr<Index> ix = Index::build(p_, path, keyExpr, *t_);
        closeIndexes();
        addIndex(std::move(ix));
        goTop();
    }

    void setOrder(int n) override {
        if (n < 0 || n > static_cast<int>(indexes_.size())) return;
        order_ = n;
        cur_.page = 0;
    }
    int order() const override { return order_; }

    bool seek(std::string_view prefix) override {
        bof_ = false;
        found_ = false;
        Index* ix = active();
        if (!ix) {
            toEof();
            return false;
        }
        std::size_t klen = static_cast<std::size_t>(ix->keyLength());
        std::vector<unsigned char> probe(klen);
        std::size_t plen;
        if (ix->key().numeric()) {
            KeyExpr::encodeNumber(readNumber(prefix), probe.data());
            plen = klen;
        } else {
            if (prefix.size() > klen) {
                toEof();
                return false;
            }
            if (!prefix.empty()) std::memcpy(probe.data(), prefix.data(), prefix.size());
            plen = prefix.size();
        }
        Index::Cursor c;
        bool ok = ix->lowerBound(probe.data(), plen, c);
        while (ok && std::memcmp(ix->keyAt(c), probe.data(), plen) == 0) {
            if (visibleAt(ix, c)) {
                found_ = true;
                return true;
            }
            ok = ix->next(c);
        }
        toEof();
        return false;
    }
    bool found() const override { return found_; }

    void closeIndexes() override {
        for (auto& ix : indexes_) {
            ix.reset();
            t_->indexClosed();
        }
        indexes_.clear();
        order_ = 0;
        cur_.page = 0;
    }

    // --- copying ------------------------------------------------------------

    void appendFrom(Area& source) override {
        auto* src = dynamic_cast<AreaImpl*>(&source);
        if (!src) return;
        Table& st = src->table();
        // Field pairs by name, settled once.
        struct Pair {
            int from, to;
        };
        std::vector<Pair> pairs;
        for (std::size_t i = 0; i < t_->fields().size(); ++i) {
            int j = st.fieldIndex(t_->fields()[i].name);
            if (j >= 0) pairs.push_back({j, static_cast<int>(i)});
        }
        std::vector<char> out(static_cast<std::size_t>(t_->recordLength()));
        bool any = false;
        st.scan([&](std::uint32_t, const char* in) {
            if (w_.hidden && in[0] == '*') return;
            std::memcpy(out.data(), t_->blankRecord().data(), out.size());
            for (const Pair& pr : pairs) copyField(st, pr.from, in, pr.to, out.data());
            appendRecord(out.data());
            any = true;
        });
        if (!any && !eof_) load(recno_);
        bof_ = false;
    }

    void appendFromText(const std::string& path) override {
        std::string real = files::resolve(path);
        int fd;
        for (;;) {
            fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) break;
            if (!p_.errors->open(openError("APPEND", path, errno))) return;
        }
        std::size_t width = static_cast<std::size_t>(t_->recordLength() - 1);
        std::string line;
        line.reserve(width);
        bool pending = false;  // a line has begun since the last CR
        std::vector<char> buf(64 * 1024);
        bool done = false;
        while (!done) {
            ssize_t r = ::read(fd, buf.data(), buf.size());
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                int err = errno;
                ::close(fd);
                raise(p_, ErrorClass::Db, "read error", "APPEND", path, err);
            }
            if (r == 0) break;
            for (ssize_t i = 0; i < r; ++i) {
                char c = buf[static_cast<std::size_t>(i)];
                if (c == '\r') {
                    appendLine(line);
                    line.clear();
                    pending = false;
                } else if (c == 0x1A) {
                    done = true;
                    break;
                } else if (c == '\n' || c == '\0') {
                    continue;
                } else {
                    pending = true;
                    if (line.size() < width) line += c;
                }
            }
        }
        ::close(fd);
        if (pending) appendLine(line);
    }

    void sync() override { syncAll(); }

  private:
    Index* active() const {
        return order_ > 0 && order_ <= static_cast<int>(indexes_.size())
                   ? indexes_[static_cast<std::size_t>(order_ - 1)].get()
                   : nullptr;
    }

    void load(std::uint32_t r) {
        t_->read(r, buf_.data());
        recno_ = r;
        eof_ = false;
    }
    void toEof() {
        std::memcpy(buf_.data(), t_->blankRecord().data(), buf_.size());
        recno_ = t_->count() + 1;
        eof_ = true;
        cur_.page = 0;
    }
    bool visible() const { return !(w_.hidden && buf_[0] == '*'); }
    // Loads the record under the cursor and says whether it shows.
    bool visibleAt(Index* ix, const Index::Cursor& c) {
        std::uint32_t r = ix->recno(c);
        if (r < 1 || r > t_->count()) corruptIndex(ix);  // an entry for no record
        load(r);
        cur_ = c;
        curVersion_ = ix->version();
        return visible();
    }

    // The cursor of the current record in the active index.
    bool locate(Index* ix, Index::Cursor& c) {
        if (cur_.page != 0 && curVersion_ == ix->version() && ix->recno(cur_) == recno_) {
            c = cur_;
            return true;
        }
        std::vector<unsigned char> key(static_cast<std::size_t>(ix->keyLength()));
        ix->key().eval(buf_.data(), key.data());
        if (!ix->find(key.data(), recno_, c)) corruptIndex(ix);
        return true;
    }

    [[noreturn]] void corruptIndex(Index* ix) { ix->corrupted(); }

    bool stepForward() {
        if (Index* ix = active()) {
            Index::Cursor c;
            locate(ix, c);
            while (ix->next(c))
                if (visibleAt(ix, c)) return true;
            return false;
        }
        std::vector<char> save = buf_;
        std::uint32_t from = recno_;
        for (std::uint32_t r = recno_ + 1; r <= t_->count(); ++r)
            if (load(r), visible()) return true;
        buf_ = save;
        recno_ = from;
        return false;
    }

    bool stepBack() {
        std::vector<char> save = buf_;
        std::uint32_t from = recno_;
        if (Index* ix = active()) {
            Index::Cursor c;
            locate(ix, c);
            Index::Cursor start = c;
            while (ix->prev(c))
                if (visibleAt(ix, c)) return true;
            // Stay where we were.
            buf_ = save;
            recno_ = from;
            cur_ = start;
            curVersion_ = ix->version();
            return false;
        }
        for (std::uint32_t r = recno_; r-- > 1;)
            if (load(r), visible()) return true;
        buf_ = save;
        recno_ = from;
        return false;
    }

    // A field that is only read is the expression itself: its name is what
    // the error window shows as the model.
    int fieldOf(std::string_view name, const char* types, const char* model = nullptr) const {
        const std::string shown = model ? model : std::string(name);
        int i = t_->fieldIndex(name);
        if (i < 0) raise(p_, ErrorClass::Undef, "undefined identifier", shown, std::string(name));
        if (!std::strchr(types, t_->fields()[static_cast<std::size_t>(i)].type))
            raise(p_, ErrorClass::Expr, "type mismatch", shown, std::string(name));
        return i;
    }

    // Writes the changed current record and moves its index entries.
    // The table first: an index that fails half way is marked and rebuilt,
    // a table write that fails leaves the indexes as they were.
    void store(std::vector<char>& rec) {
        if (eof_) return;  // the phantom record takes no values
        if (holding_) {    // replaceAll writes it once, at the end
            buf_ = rec;
            return;
        }
        t_->write(recno_, rec.data());
        std::vector<unsigned char> oldKey, newKey;
        for (auto& ix : indexes_) {
            std::size_t k = static_cast<std::size_t>(ix->keyLength());
            oldKey.resize(k);
            newKey.resize(k);
            ix->key().eval(buf_.data(), oldKey.data());
            ix->key().eval(rec.data(), newKey.data());
            if (oldKey != newKey) {
                ix->erase(oldKey.data(), recno_);
                ix->insert(newKey.data(), recno_);
            }
        }
        buf_ = rec;
    }

    void appendRecord(const char* rec) {
        std::uint32_t r = t_->append(rec);
        std::vector<unsigned char> key;
        for (auto& ix : indexes_) {
            key.resize(static_cast<std::size_t>(ix->keyLength()));
            ix->key().eval(rec, key.data());
            ix->insert(key.data(), r);
        }
        std::memcpy(buf_.data(), rec, buf_.size());
        recno_ = r;
        eof_ = false;
        cur_.page = 0;
    }

    // One line of text as one record, fields taken side by side.
    void appendLine(const std::string& line) {
        std::vector<char> rec(t_->blankRecord().begin(), t_->blankRecord().end());
        std::size_t pos = 0;
        for (std::size_t i = 0; i < t_->fields().size(); ++i) {
            const FieldDef& f = t_->fields()[i];
            std::size_t w = static_cast<std::size_t>(f.width);
            std::string_view part;
            if (pos < line.size()) part = std::string_view(line).substr(pos, w);
            pos += w;
            char* dst = &rec[t_->offset(static_cast<int>(i))];
            if (f.type == 'N' || f.type == 'F') {
                if (part.find_first_not_of(' ') != std::string_view::npos &&
                    !formatNumber(readNumber(part), f, dst))
                    raise(p_, ErrorClass::Db, "field numeric overflow", "APPEND", f.name);
            } else if (f.type == 'D') {
                formatDate(readDate(part), dst);
            } else {
                if (!part.empty()) std::memcpy(dst, part.data(), part.size());
            }
        }
        appendRecord(rec.data());
    }

    void copyField(Table& st, int from, const char* in, int to, char* out) {
        const FieldDef& sf = st.fields()[static_cast<std::size_t>(from)];
        const FieldDef& df = t_->fields()[static_cast<std::size_t>(to)];
        std::string_view v(in + st.offset(from), static_cast<std::size_t>(sf.width));
        char* dst = out + t_->offset(to);
        bool srcNum = sf.type == 'N' || sf.type == 'F';
        bool dstNum = df.type == 'N' || df.type == 'F';
        if (dstNum) {
            if (v.find_first_not_of(' ') == std::string_view::npos) return;  // stays blank
            if (!formatNumber(readNumber(v), df, dst))
                raise(p_, ErrorClass::Db, "field numeric overflow", "APPEND", df.name);
        } else if (df.type == 'D') {
            if (sf.type == 'D' || sf.type == 'C') formatDate(readDate(v), dst);
        } else if (!srcNum || df.type == 'C') {
            std::size_t w = static_cast<std::size_t>(df.width);
            std::memset(dst, ' ', w);
            std::memcpy(dst, v.data(), std::min(w, v.size()));
        }
    }

    void syncAll() {
        t_->sync();
        for (auto& ix : indexes_) ix->sync();
    }

    AreasShared& w_;
    Core& p_;
    std::unique_ptr<Table> t_;
    std::vector<std::unique_ptr<Index>> indexes_;
    std::string alias_;
    std::vector<char> buf_;
    std::uint32_t recno_ = 1;
    bool eof_ = true;
    bool bof_ = false;
    bool found_ = false;
    int order_ = 0;
    bool holding_ = false;  // inside replaceAll
    Index::Cursor cur_;
    std::uint64_t curVersion_ = 0;
};

struct WorkAreas::Impl {
    explicit Impl(Core& p) : p(p), shared{p} {}
    Core& p;
    AreasShared shared;
    std::vector<std::unique_ptr<AreaImpl>> slots;
    std::size_t current = 0;
};

WorkAreas::WorkAreas(Core& p) : impl_(std::make_unique<Impl>(p)) {}
WorkAreas::~WorkAreas() {
    closeAll();
}

Core& WorkAreas::platform() {
    return impl_->p;
}

Area* WorkAreas::use(const std::string& file, const std::vector<std::string>& indexes) {
    Core& p = impl_->p;
    std::unique_ptr<Table> t;
    for (;;) {
        RuntimeError err;
        std::string path = resolveWithDefault(file, ".DBF");
        t = Table::open(p, path, err);
        if (t) break;
        err.arg1 = file;
        if (!p.errors->open(err)) return nullptr;
    }
    auto area = std::make_unique<AreaImpl>(impl_->shared, std::move(t), baseName(file));
    for (const std::string& name : indexes) {
        for (;;) {
            RuntimeError err;
            std::unique_ptr<Index> ix =
                Index::open(p, resolveWithDefault(name, ".DAX"), area->table(), err);
            if (ix) {
                area->addIndex(std::move(ix));
                break;
            }
            err.arg1 = name;
            if (!p.errors->open(err)) return nullptr;
        }
    }
    // Positioned before it takes an area, so that a damaged index found
    // here leaves no half-open area (and no lock) behind.
    area->goTop();
    std::size_t slot = 0;
    while (slot < impl_->slots.size() && impl_->slots[slot]) ++slot;
    if (slot == impl_->slots.size()) impl_->slots.emplace_back();
    impl_->slots[slot] = std::move(area);
    impl_->current = slot;
    return impl_->slots[slot].get();
}

Area* WorkAreas::area(std::string_view alias) const {
    std::string a = upperAZ(alias);
    for (const auto& s : impl_->slots)
        if (s && s->alias() == a) return s.get();
    return nullptr;
}

Area* WorkAreas::select(std::string_view alias) {
    std::string a = upperAZ(alias);
    for (std::size_t i = 0; i < impl_->slots.size(); ++i)
        if (impl_->slots[i] && impl_->slots[i]->alias() == a) {
            impl_->current = i;
            return impl_->slots[i].get();
        }
    return nullptr;
}

Area* WorkAreas::current() const {
    return impl_->current < impl_->slots.size() ? impl_->slots[impl_->current].get() : nullptr;
}

void WorkAreas::closeCurrent() {
    if (impl_->current < impl_->slots.size()) impl_->slots[impl_->current].reset();
}

void WorkAreas::closeAll() {
    for (auto& s : impl_->slots) s.reset();
}

void WorkAreas::setDeletedHidden(bool hidden) {
    impl_->shared.hidden = hidden;
}
bool WorkAreas::deletedHidden() const {
    return impl_->shared.hidden;
}

void WorkAreas::create(const std::string& file, const std::vector<FieldDef>& fields) {
    Core& p = impl_->p;
    for (const FieldDef& f : fields) {
        bool ok = !f.name.empty() && f.name.size() <= 10 && f.width > 0 &&
                  (f.type == 'C' || f.type == 'N' || f.type == 'D') &&
                  (f.type != 'D' || f.width == 8) && f.width <= (f.type == 'C' ? 254 : 19);
        if (!ok) raise(p, ErrorClass::Db, "invalid field definition", "CREATE", f.name);
    }
    if (fields.empty()) raise(p, ErrorClass::Db, "invalid field definition", "CREATE", file);
    Table::create(p, resolveWithDefault(file, ".DBF"), fields);
}

}  // namespace plat::db
