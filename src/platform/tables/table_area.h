// SPDX-License-Identifier: MIT
// One work area over an open table: its current record, its indexes and
// which of them orders it, and the found / end / beginning flags.
//
// An area keeps a copy of its current record and, when an order is active,
// a cursor into that index; a cursor taken before the index changed is
// found again from the record's own key, so assignments that move a record
// in the order keep the area on it.
//
// Movement, fields, records and indexes are in table_area.cpp; appending
// from another table or from a text file in table_append.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tables/dbf_table.h"
#include "platform/tables/index.h"
#include "platform/tables/workareas.h"

namespace plat::db {

// The path of a DOS name, `ext` added when the name has no extension.
std::string resolveWithDefault(const std::string& dosName, const char* ext);

// What every area of one WorkAreas sees.
struct AreasShared {
    Core& p;
    bool hidden = false;
};

class TableArea : public Area {
  public:
    TableArea(AreasShared& w, std::unique_ptr<Table> t, std::string alias);
    ~TableArea() override;
    Table& table() override { return *t_; }
    void addIndex(std::unique_ptr<Index> ix);
    const std::string& alias() const override { return alias_; }
    const std::vector<FieldDef>& fields() const override { return t_->fields(); }
    bool hasField(std::string_view name) const override { return t_->fieldIndex(name) >= 0; }

    // --- movement ---------------------------------------------------------
    void goTop() override;
    void goBottom() override;
    void goTo(std::uint32_t recno) override;
    void skip(long n = 1) override;
    bool eof() const override { return eof_; }
    bool bof() const override { return bof_; }
    std::uint32_t recno() const override { return eof_ ? t_->count() + 1 : recno_; }
    std::uint32_t recCount() const override { return t_->count(); }
    bool deleted() const override { return !eof_ && buf_[0] == '*'; }

    // --- fields -------------------------------------------------------------
    std::string getC(std::string_view field) const override;
    std::int64_t getN(std::string_view field) const override;
    Date getD(std::string_view field) const override;
    void setC(std::string_view field, std::string_view value) override;
    void setN(std::string_view field, std::int64_t value) override;
    void setD(std::string_view field, Date value) override;
    Field field(std::string_view name) const override {
        return {t_->fieldIndex(name), std::string(name)};
    }
    void setC(const Field& field, std::string_view value) override;
    void setN(const Field& field, std::int64_t value) override;
    void setD(const Field& field, Date value) override;
    void replaceAll(const std::function<void()>& change) override;

    // --- records ------------------------------------------------------------
    void appendBlank() override;
    void deleteRecord() override;
    void pack() override { packFirst(0); }
    void packFirst(std::uint32_t n) override;
    void zap() override;

    // --- indexes ------------------------------------------------------------
    void indexOn(std::string_view keyExpr, const std::string& file) override;
    void setOrder(int n) override;
    int order() const override { return order_; }
    bool seek(std::string_view prefix) override;
    bool found() const override { return found_; }
    void closeIndexes() override;

    // --- copying (table_append.cpp) ------------------------------------------
    void appendFrom(Area& source) override;
    void appendFromText(const std::string& path) override;
    bool followOutsideChanges() override;
    void sync() override { syncAll(); }
    void flush() override;
    void setScratch() override { t_->setScratch(); }

  private:
    Index* active() const;
    std::vector<Index*> all() const;
    void load(std::uint32_t r);
    void toEof();
    bool visible() const { return !(w_.hidden && buf_[0] == '*'); }
    bool visibleAt(Index* ix, const Index::Cursor& c);
    bool locate(Index* ix, Index::Cursor& c);
    [[noreturn]] void corruptIndex(Index* ix) { ix->corrupted(); }
    bool stepForward();
    bool stepBack();
    int fieldOf(std::string_view name, const char* types, const char* model = nullptr) const;
    int checked(int i, std::string_view name, const char* types, const char* model) const;
    void putC(int i, std::string_view value);
    void putN(int i, std::int64_t value);
    void putD(int i, Date value);
    // `rec` is left with what was the current record.
    void store(std::vector<char>& rec);
    template <class W>
    void assign(int field, W&& write);
    void appendRecord(const char* rec);
    // The record in the table alone: its indexes are rebuilt after.
    void appendUnindexed(const char* rec);
    // appendFrom() builds the indexes again from the table, instead of
    // inserting, from a batch of this many records (and half the table's).
    static constexpr std::uint32_t kWholeIndexBatch = 1024;
    void appendLine(const std::string& line);
    void copyField(Table& st, int from, const char* in, int to, char* out);
    void syncAll();

    // An index found broken while in use is rebuilt from the table and the
    // operation goes on, never a fatal window. A movement starts again from
    // where the area stood; a second break is the database error.
    template <class F>
    auto mending(F&& f) -> decltype(f());
    // The table already holds the change that `f` takes to the index: the
    // rebuild brings the index up to it.
    template <class F>
    void updating(F&& f);
    void mend(Index* ix);
    void topOf();
    void bottomOf();
    bool seekIn(std::string_view prefix);

    AreasShared& w_;
    Core& p_;
    std::unique_ptr<Table> t_;
    std::vector<std::unique_ptr<Index>> indexes_;
    std::string alias_;
    std::vector<char> buf_;
    std::vector<char> before_;  // replaceAll's copy of the record
    std::uint32_t recno_ = 1;
    bool eof_ = true;
    bool bof_ = false;
    bool found_ = false;
    int order_ = 0;
    bool holding_ = false;  // inside replaceAll
    Index::Cursor cur_;
    std::uint64_t curVersion_ = 0;
};

template <class F>
auto TableArea::mending(F&& f) -> decltype(f()) {
    const std::vector<char> buf = buf_;
    const std::uint32_t recno = recno_;
    const bool eof = eof_, bof = bof_, found = found_;
    try {
        return f();
    } catch (const IndexCorrupted& broken) {
        mend(broken.index);
    }
    buf_ = buf;
    recno_ = recno;
    eof_ = eof;
    bof_ = bof;
    found_ = found;
    try {
        return f();
    } catch (const IndexCorrupted& broken) {
        broken.index->damagedFile();
    }
}

template <class F>
void TableArea::updating(F&& f) {
    try {
        f();
    } catch (const IndexCorrupted& broken) {
        mend(broken.index);
    }
}

}  // namespace plat::db
