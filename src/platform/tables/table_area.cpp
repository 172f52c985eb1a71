// SPDX-License-Identifier: MIT
#include "platform/tables/table_area.h"

#include <algorithm>
#include <cstring>

#include "platform/core/files.h"

namespace plat::db {

// Keeps one current record of a table in step with the table file and its open indexes. Moves
// follow the active index, or record numbers when there is none, load each candidate into buf_ and
// stop at the first visible one. Field changes reach store() and appends reach appendRecord(), and
// both write the table before the indexes. buf_, recno_ and eof_ must agree on the position; a
// cur_.page of 0 means that no index position is remembered, and locate() then finds it by key.
std::string resolveWithDefault(const std::string& dosName, const char* ext) {
    std::size_t s = dosName.find_last_of("\\/");
    std::size_t dot = dosName.rfind('.');
    // A dot counts only after the last separator: in "V1.2\ITEMS" the dot is at 2 and the
    // separator at 4, so the extension is added.
    bool hasExtension = dot != std::string::npos && (s == std::string::npos || dot > s);
    return files::resolve(hasExtension ? dosName : dosName + ext);
}

TableArea::TableArea(AreasShared& w, std::unique_ptr<Table> t, std::string alias)
    : w_(w), p_(w.p), t_(std::move(t)), alias_(std::move(alias)) {
    buf_.assign(t_->blankRecord().begin(), t_->blankRecord().end());
    // On an empty table 1 is also count + 1, the number toEof() gives. buf_ stays blank until a
    // move loads a record.
    recno_ = 1;
    eof_ = t_->count() == 0;
}

TableArea::~TableArea() {
    // The table's own writes first, then the indexes: each records the
    // table as it then stands. A write that fails is owed to the program.
    t_->flushOwing();
    for (auto& ix : indexes_) {
        ix.reset();
        t_->indexClosed();
    }
}

void TableArea::addIndex(std::unique_ptr<Index> ix) {
    indexes_.push_back(std::move(ix));
    // The first index added takes control. If order_ was set to 0 while others are open, the first
    // of them does, not the one just added.
    if (order_ == 0) order_ = 1;
}

void TableArea::goTop() {
    mending([&] { topOf(); });
}

void TableArea::topOf() {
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

void TableArea::goBottom() {
    mending([&] { bottomOf(); });
}

void TableArea::bottomOf() {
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

// Goes to the record by its number without asking visible(), so a hidden one can be reached. A
// number out of range, 0 included, ends at eof.
void TableArea::goTo(std::uint32_t recno) {
    bof_ = false;
    found_ = false;
    if (recno < 1 || recno > t_->count()) {
        toEof();
        return;
    }
    load(recno);
    cur_.page = 0;
}

void TableArea::skip(long n) {
    bof_ = false;
    if (n == 0) {
        if (!eof_) load(recno_);
        return;
    }
    while (n > 0) {
        if (eof_) return;
        if (!mending([&] { return stepForward(); })) {
            toEof();
            return;
        }
        --n;
    }
    while (n < 0) {
        if (eof_) {
            // From eof, the move to the last visible record is itself one step: skip(-2) ends on
            // the visible record before that one.
            goBottom();
            if (eof_) return;
            ++n;
            continue;
        }
        // A step back with no visible record before it keeps the current one and sets bof_,
        // whereas a step past the last one moves on to the blank record.
        if (!mending([&] { return stepBack(); })) {
            bof_ = true;
            return;
        }
        ++n;
    }
}

std::string TableArea::getC(std::string_view field) const {
    int i = fieldOf(field, "C");
    const FieldDef& f = t_->fields()[i];
    return std::string(&buf_[t_->offset(i)], static_cast<std::size_t>(f.width));
}

std::int64_t TableArea::getN(std::string_view field) const {
    int i = fieldOf(field, "NF");
    return readNumber(
        std::string_view(&buf_[t_->offset(i)], static_cast<std::size_t>(t_->fields()[i].width)));
}

Date TableArea::getD(std::string_view field) const {
    int i = fieldOf(field, "D");
    return readDate(std::string_view(&buf_[t_->offset(i)], 8));
}

// Inside replaceAll the values go straight into the pending record, which
// is written once at the end; elsewhere into a copy that store() compares
// with the record as it was, for the index entries.
template <class W>
void TableArea::assign(int field, W&& write) {
    if (holding_ && !eof_) {
        write(&buf_[t_->offset(field)]);
        return;
    }
    std::vector<char> rec = buf_;
    write(&rec[t_->offset(field)]);
    store(rec);
}

void TableArea::setC(std::string_view field, std::string_view value) {
    putC(fieldOf(field, "C", "REPLACE"), value);
}
void TableArea::setN(std::string_view field, std::int64_t value) {
    putN(fieldOf(field, "NF", "REPLACE"), value);
}
void TableArea::setD(std::string_view field, Date value) {
    putD(fieldOf(field, "D", "REPLACE"), value);
}
void TableArea::setC(const Field& field, std::string_view value) {
    putC(checked(field.number, field.name, "C", "REPLACE"), value);
}
void TableArea::setN(const Field& field, std::int64_t value) {
    putN(checked(field.number, field.name, "NF", "REPLACE"), value);
}
void TableArea::setD(const Field& field, Date value) {
    putD(checked(field.number, field.name, "D", "REPLACE"), value);
}

void TableArea::putC(int i, std::string_view value) {
    const std::size_t w = static_cast<std::size_t>(t_->fields()[i].width);
    assign(i, [&](char* dst) {
        std::memset(dst, ' ', w);
        if (!value.empty()) std::memcpy(dst, value.data(), std::min(w, value.size()));
    });
}

void TableArea::putN(int i, std::int64_t value) {
    assign(i, [&](char* dst) {
        if (!formatNumber(value, t_->fields()[i], dst))
            raise(p_, ErrorClass::Db, "field numeric overflow", "REPLACE", t_->fields()[i].name);
    });
}

void TableArea::putD(int i, Date value) {
    assign(i, [&](char* dst) { formatDate(value, dst); });
}

void TableArea::replaceAll(const std::function<void()>& change) {
    // A nested call only runs its change, and the outermost one does the writing. At eof there is
    // no record to hold, and store() drops the values.
    if (eof_ || holding_) {
        change();
        return;
    }
    // The record as it was, in a buffer kept from one call to the next: an
    // import makes this call for every record it appends.
    before_ = buf_;
    holding_ = true;
    try {
        change();
    } catch (...) {
        // holding_ must be off before the exception leaves, or later assignments would stay in
        // buf_ and not be written.
        holding_ = false;
        buf_.swap(before_);
        throw;
    }
    holding_ = false;
    if (buf_ == before_) return;
    buf_.swap(before_);  // the old record current again, the new one to store
    store(before_);
}

void TableArea::appendBlank() {
    appendRecord(t_->blankRecord().data());
    bof_ = false;
    found_ = false;
}

void TableArea::deleteRecord() {
    if (eof_) return;
    std::vector<char> rec = buf_;
    rec[0] = '*';
    store(rec);
}

bool TableArea::followOutsideChanges() {
    if (!t_->catchUp()) return false;
    // catchUp() has found the table changed without these indexes being told, so all are rebuilt
    // and the old cursor is dropped. The same record number is then read again, or eof set where
    // the table no longer reaches it.
    Index::rebuildAll(p_, *t_, all());
    cur_.page = 0;
    found_ = false;
    if (!eof_) {
        if (recno_ <= t_->count())
            load(recno_);
        else
            toEof();
    }
    return true;
}

void TableArea::packFirst(std::uint32_t n) {
    // What the pack keeps is the file's records, those another program
    // added while we held the table included. Indexes that no longer
    // follow the file are built once, from the packed table, not before
    // the pack as well.
    if (t_->catchUp())
        for (auto& ix : indexes_) ix->leftUnfinished();
    // The numbers outlive the renumbering, whose threads read them.
    PageVector<std::uint32_t> newNumber;
    Index::Renumbering renumbering(all(), t_->count());
    t_->pack(n, newNumber, [&](std::uint32_t kept) { renumbering.numbers(newNumber, kept); });
    Index::rebuildAll(p_, *t_, renumbering.finish(newNumber));
    syncAll();
    goTop();
}

void TableArea::zap() {
    t_->zap();
    Index::rebuildAll(p_, *t_, all());
    syncAll();
    goTop();
}

void TableArea::indexOn(std::string_view keyExpr, const std::string& file) {
    std::string path = resolveWithDefault(file, ".DAX");
    // Built before the open indexes are closed, so a build that raises leaves them and the order
    // in place.
    std::unique_ptr<Index> ix = Index::build(p_, path, keyExpr, *t_);
    closeIndexes();
    addIndex(std::move(ix));
    goTop();
}

void TableArea::setOrder(int n) {
    // 0 selects record order, 1 the first index; a number past the open indexes is ignored.
    if (n < 0 || n > static_cast<int>(indexes_.size())) return;
    order_ = n;
    cur_.page = 0;
}

bool TableArea::seek(std::string_view prefix) {
    return mending([&] { return seekIn(prefix); });
}

bool TableArea::seekIn(std::string_view prefix) {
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
    // A numeric key is compared on all its 8 bytes, so "12" finds 12 but not 120, while on a text
    // key "12" also matches "120".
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
    // Matching entries lie side by side, so the walk ends at the first that differs, passing over
    // hidden records on the way. An empty prefix on a text key has a plen of 0 and matches every
    // entry, so it finds the first visible record.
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

void TableArea::closeIndexes() {
    for (auto& ix : indexes_) {
        ix.reset();
        t_->indexClosed();
    }
    indexes_.clear();
    order_ = 0;
    cur_.page = 0;
}

std::vector<Index*> TableArea::all() const {
    std::vector<Index*> v;
    for (const auto& ix : indexes_) v.push_back(ix.get());
    return v;
}

Index* TableArea::active() const {
    return order_ > 0 && order_ <= static_cast<int>(indexes_.size())
               ? indexes_[static_cast<std::size_t>(order_ - 1)].get()
               : nullptr;
}

void TableArea::load(std::uint32_t r) {
    t_->read(r, buf_.data());
    recno_ = r;
    eof_ = false;
}

void TableArea::toEof() {
    // The place past the end is a blank record numbered count + 1: with 10 records, recno_ becomes
    // 11.
    std::memcpy(buf_.data(), t_->blankRecord().data(), buf_.size());
    recno_ = t_->count() + 1;
    eof_ = true;
    cur_.page = 0;
}

// Loads the record under the cursor and says whether it shows.
bool TableArea::visibleAt(Index* ix, const Index::Cursor& c) {
    std::uint32_t r = ix->recno(c);
    if (r < 1 || r > t_->count()) corruptIndex(ix);  // an entry for no record
    // The record is loaded and the cursor moved even when the answer is no, so a caller that finds
    // nothing visible must set the position itself, by toEof() or from saved values.
    load(r);
    cur_ = c;
    curVersion_ = ix->version();
    return visible();
}

// The cursor of the current record in the active index.
bool TableArea::locate(Index* ix, Index::Cursor& c) {
    // The remembered cursor serves only while the index has the version noted with it and the
    // entry there still names recno_. The version is compared first, before the cursor is used to
    // read an entry. Otherwise the key is worked out from buf_, which must hold the record as the
    // index knows it; finding no such entry means the index is corrupt.
    if (cur_.page != 0 && curVersion_ == ix->version() && ix->recno(cur_) == recno_) {
        c = cur_;
        return true;
    }
    std::vector<unsigned char> key(static_cast<std::size_t>(ix->keyLength()));
    ix->key().eval(buf_.data(), key.data());
    if (!ix->find(key.data(), recno_, c)) corruptIndex(ix);
    return true;
}

bool TableArea::stepForward() {
    if (Index* ix = active()) {
        Index::Cursor c;
        locate(ix, c);
        while (ix->next(c))
            if (visibleAt(ix, c)) return true;
        // The old record need not be put back here, because skip() calls toEof() on this answer.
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

bool TableArea::stepBack() {
    // Hidden records passed on the way overwrite buf_ and recno_, and skip() keeps the old record
    // current when no visible one comes before it, so both are saved to be put back.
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
    // The test comes before the decrement: from record 3 the loop loads 2, then 1, and stops
    // without reaching 0.
    for (std::uint32_t r = recno_; r-- > 1;)
        if (load(r), visible()) return true;
    buf_ = save;
    recno_ = from;
    return false;
}

// A field that is only read is the expression itself: its name is what
// the error window shows as the model.
int TableArea::fieldOf(std::string_view name, const char* types, const char* model) const {
    return checked(t_->fieldIndex(name), name, types, model);
}

int TableArea::checked(int i, std::string_view name, const char* types, const char* model) const {
    auto shown = [&] { return model ? std::string(model) : std::string(name); };
    if (i < 0 || i >= static_cast<int>(t_->fields().size()))
        raise(p_, ErrorClass::Undef, "undefined identifier", shown(), std::string(name));
    // Checked on every assignment: one or two letters, looked at here.
    const char type = t_->fields()[static_cast<std::size_t>(i)].type;
    for (const char* t = types; *t != '\0'; ++t)
        if (*t == type) return i;
    raise(p_, ErrorClass::Expr, "type mismatch", shown(), std::string(name));
}

// Writes the changed current record and moves its index entries.
// The table first: an index that fails half way is marked and rebuilt,
// a table write that fails leaves the indexes as they were.
void TableArea::store(std::vector<char>& rec) {
    if (eof_) return;  // the phantom record takes no values
    if (holding_) {    // replaceAll writes it once, at the end
        buf_.swap(rec);
        return;
    }
    t_->write(recno_, rec.data());
    std::vector<unsigned char> oldKey, newKey;
    for (auto& ix : indexes_) {
        std::size_t k = static_cast<std::size_t>(ix->keyLength());
        oldKey.resize(k);
        newKey.resize(k);
        // buf_ still holds the old record and so yields the entry to erase; it takes the new one
        // only after the last index is done.
        ix->key().eval(buf_.data(), oldKey.data());
        ix->key().eval(rec.data(), newKey.data());
        if (oldKey != newKey) {
            updating([&] {
                ix->erase(oldKey.data(), recno_);
                ix->insert(newKey.data(), recno_);
            });
        }
    }
    buf_.swap(rec);
}

// The table goes first because each index entry needs the record number that append() returns. The
// new record then becomes current, whether or not visible() would show it.
void TableArea::appendRecord(const char* rec) {
    std::uint32_t r = t_->append(rec);
    std::vector<unsigned char> key;
    for (auto& ix : indexes_) {
        key.resize(static_cast<std::size_t>(ix->keyLength()));
        ix->key().eval(rec, key.data());
        updating([&] { ix->insert(key.data(), r); });
    }
    std::memcpy(buf_.data(), rec, buf_.size());
    recno_ = r;
    eof_ = false;
    cur_.page = 0;
}

void TableArea::appendUnindexed(const char* rec) {
    recno_ = t_->append(rec);
    std::memcpy(buf_.data(), rec, buf_.size());
    eof_ = false;
    cur_.page = 0;
}

void TableArea::syncAll() {
    t_->sync();
    for (auto& ix : indexes_) ix->sync();
}

void TableArea::flush() {
    t_->flush();
    for (auto& ix : indexes_) ix->writeOut();
}

// The rebuild reads the table, which holds every record the area wrote.
void TableArea::mend(Index* ix) {
    ix->rebuild();
    // A position in the old pages says nothing about the rebuilt ones.
    cur_.page = 0;
}

}  // namespace plat::db
