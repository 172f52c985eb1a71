// SPDX-License-Identifier: MIT
// Work areas: numbered slots that each hold one open table with its index
// files, known by an alias (the file's base name, upper case).
//
// This is the engine every screen reaches the tables through. Failures are
// routed to the Platform's ErrorHandlers: a table or index that cannot be
// opened calls errors->open() (retry while it answers true; when it answers
// false the area stays empty and use() returns nullptr); a malformed file or
// a failed write calls errors->fatal() with the database class.
//
// Field values are CP437 bytes. Character fields come back as stored
// (blank-filled to their width); numbers are integers (no field in use has
// decimals); dates are Date.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/core.h"
#include "platform/core/date.h"
#include "platform/core/record_cursor.h"

namespace plat::db {

struct FieldDef {
    std::string name;  // stored upper case, at most 10 characters
    char type = 'C';   // 'C', 'N' or 'D'
    int width = 0;
    int decimals = 0;
};

class Table;  // one open .DBF file with its indexes (dbf_table.h)

// One work area's view of its table: the current record, the order, the
// found / end / beginning flags.
// A field of an area's table, by its number (-1: the table has none of
// that name), with the name it was asked by; for that area only.
struct Field {
    int number = -1;
    std::string name;
};

class Area : public RecordCursor {
  public:
    // The open table under the area: what another area copies from.
    virtual Table& table() = 0;
    virtual const std::string& alias() const = 0;
    virtual const std::vector<FieldDef>& fields() const = 0;
    virtual bool hasField(std::string_view name) const = 0;

    // Movement. With an order active it follows the index; without, record
    // numbers. While deleted records are hidden (WorkAreas::setDeletedHidden)
    // they are passed over by all of these except goTo.
    void goTop() override = 0;
    void goBottom() override = 0;
    void goTo(std::uint32_t recno) override = 0;
    // skip(1) past the last record reaches the end (eof(), blank values,
    // recno() == recCount() + 1); skip(-1) from there reaches the last one.
    // skip(-1) from the first record stays on it and sets bof().
    void skip(long n = 1) override = 0;
    bool eof() const override = 0;
    bool bof() const override = 0;
    std::uint32_t recno() const override = 0;
    std::uint32_t recCount() const override = 0;  // deleted records included
    bool deleted() const override = 0;            // of the current record

    // Fields of the current record (blank values at the end of the table).
    virtual std::string getC(std::string_view field) const = 0;
    virtual std::int64_t getN(std::string_view field) const = 0;
    virtual Date getD(std::string_view field) const = 0;
    // Assignments reach the table and every open index of the area at once.
    // A character value is cut or blank-filled to the width; a number too
    // wide for its field raises "field numeric overflow".
    virtual void setC(std::string_view field, std::string_view value) = 0;
    virtual void setN(std::string_view field, std::int64_t value) = 0;
    virtual void setD(std::string_view field, Date value) = 0;
    // The same by a field looked up once, for a loop that assigns it many
    // times; an absent field or one of another type raises the same error
    // as the assignment by name, when it is assigned.
    virtual Field field(std::string_view name) const = 0;
    virtual void setC(const Field& field, std::string_view value) = 0;
    virtual void setN(const Field& field, std::int64_t value) = 0;
    virtual void setD(const Field& field, Date value) = 0;
    // The assignments that `change` makes to the current record reach the
    // file as one write of the record, and each index entry moves once, so
    // a stop half way leaves the old record or the new one, never a mix.
    // `change` only assigns; it does not move. On the phantom record past
    // the end it runs as plain assignments (which take no values).
    virtual void replaceAll(const std::function<void()>& change) = 0;

    // Records.
    virtual void appendBlank() = 0;   // becomes current
    virtual void deleteRecord() = 0;  // marks the current record
    virtual void pack() = 0;          // removes deleted records, renumbers, reindexes
    // Removes records 1 to n as a pack does, with the records marked
    // deleted: an emptying that keeps what another program appended after
    // the records it was meant for.
    virtual void packFirst(std::uint32_t n) = 0;
    virtual void zap() = 0;  // removes every record

    // Indexes. Orders count from 1 in the order the files were opened; 0 is
    // record order.
    virtual void indexOn(std::string_view keyExpr, const std::string& file) = 0;
    virtual void setOrder(int n) = 0;  // above the count of open indexes: no change
    virtual int order() const = 0;
    // Prefix seek in the current order: found when a key begins with `prefix`.
    // The first such record becomes current. When nothing is found the area
    // is at the end of the table.
    virtual bool seek(std::string_view prefix) = 0;
    virtual bool found() const = 0;
    virtual void closeIndexes() = 0;

    // Copying. Fields are matched by name; source records in physical order,
    // deleted ones skipped while hidden.
    virtual void appendFrom(Area& source) = 0;
    // One record per line of the text file, under the rule of LineReader:
    // CR LF, LF CR, a lone CR and a lone LF each end a line; NUL is ignored;
    // 0x1A or the end of the file ends the file (a last line cut short still
    // counts); characters beyond the record's width are dropped.
    virtual void appendFromText(const std::string& path) = 0;

    // Another program may change the table while we hold it open: our lock
    // binds only us. When it did since the area last read or wrote it, the
    // area takes the table as it is now (count, records), rebuilds its
    // indexes and reads its current record again (the end of the table when
    // the record is gone), and says so. To be asked before an operation
    // that writes or relies on record numbers.
    virtual bool followOutsideChanges() = 0;

    // Writes everything to the file and syncs it (and its indexes) to disk.
    virtual void sync() = 0;
    // Writes the records gathered in memory, the header's count and the
    // changed index pages to their files, without a sync: what a commit
    // point needs before its one flush of the file system.
    virtual void flush() = 0;
    // The table is scratch (the import's work table): never synced.
    virtual void setScratch() = 0;
};

class WorkAreas {
  public:
    explicit WorkAreas(Core& p);
    Core& core() const;
    ~WorkAreas();

    // USE file INDEX ... in a new free area, which becomes current. The
    // alias is the base name, upper case. Names are DOS names: "BAL\X" is
    // BAL/X and the lookup ignores case. Returns nullptr when the open was
    // given up (OPEN_ERROR answered false).
    Area* use(const std::string& file, const std::vector<std::string>& indexes = {});
    // SELECT alias; nullptr when no area has that alias.
    Area* select(std::string_view alias);
    Area* area(std::string_view alias) const;  // without changing the current one
    Area* current() const;
    // Closing writes out what the areas gathered in memory: a write that
    // fails is the database error, raised here (and owed to the Core, for
    // the next key wait, when the areas go with their WorkAreas).
    void closeCurrent();
    // Closes the area of `alias` (the first, as SELECT finds it; none:
    // nothing); which area is current does not change (none, when it was
    // this one).
    void close(std::string_view alias);
    void closeAll();
    // flush() of every open area, for the commit point of a transaction.
    void flushAll();

    // SET DELETED ON/OFF.
    void setDeletedHidden(bool hidden);

    // CREATE FROM: a new empty table with exactly these fields (an existing
    // file is replaced). It is not opened.
    void create(const std::string& file, const std::vector<FieldDef>& fields);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat::db
