// SPDX-License-Identifier: MIT
// The rollback journal: what makes an operation on several records and files
// all or nothing.
//
// An operation declares, before its first change, everything a stop could
// leave half done: the input capture it consumes, the tables it changes
// (their header and record count now, and the index files to rebuild), the
// records it rewrites in place (their bytes now), the names a directory
// held (so that the message files it creates can be told from the older
// ones: new names fill holes, they are not a range), the files it creates,
// and the final change that makes it done (erase a file, empty a table,
// pack a table), in the order it makes them.
//
// begin() writes all of that to a journal file in the working directory
// and syncs it and the directory; only then may the operation change
// anything. It then works with buffered writes, no sync per record or file.
// commit() is given the final change. Before it, the caller has written out
// and closed (or flushed) every file it wrote, 0x1A and all. commit() then
// flushes everything once (syncfs on the working directory's file system),
// appends a commit mark to the journal and syncs it, makes the final change,
// flushes again (what the final change wrote, a pass over little), removes
// the journal and syncs the directory.
//
// The one check before the commit mark: every file the operation read or
// wrote is still as it read or left it (watch()). A file found otherwise
// stops commit() before its mark with ChangedOutside, and the caller then
// undoes the work around the other program's write (undoAround()) in place
// of the rollback, which would cut that write off with ours. What another
// program writes between this check and the mark (one write and one sync
// of the journal) is not seen; nor are the final changes after the mark
// guarded by it (the tables check themselves before the emptying and the
// rename of a packed copy).
//
// Recovery, at the next start, rolls back an operation stopped before its
// commit mark and finishes one stopped after it (journal_recovery.h); what
// a journal file holds and how it is framed is journal_format.h.
//
// Locks: the operation holds an exclusive flock on its journal from before
// the file has any content to its removal.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "platform/tables/journal_format.h"
#include "platform/tables/table_identity.h"

namespace plat::db {

class Transaction {
  public:
    // `operation` names the work in the journal, for whoever reads it.
    Transaction(Core& p, std::string operation);
    // Begun and neither committed nor rolled back: rolls back, unless an
    // exception is on its way out, which leaves the journal for the next
    // start. A failure of that rollback is owed to the Core (Core::owe).
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Declarations, before begin(). Paths are the real paths, relative to
    // the working directory. Each table is to be written out to its file
    // before it is declared: its header is read from the file.
    void capture(const std::string& path);  // the input, erased by the final change
    void table(const std::string& path, const std::vector<std::string>& indexes = {});
    void beforeImage(const std::string& tablePath, std::uint32_t recno);
    void namesBefore(const std::string& dir, const std::vector<std::string>& names);
    void creates(const std::string& path);
    void eraseAfter(const std::string& path);
    void zapAfter(const std::string& tablePath);
    void packAfter(const std::string& tablePath);
    // A file checked just before the commit mark (and in the order
    // given): `still` says whether the file at `path` is still as the
    // operation read or left it. May be given after begin().
    void watch(const std::string& path, ChangedOutside::What what, std::function<bool()> still);

    // Writes and syncs the journal. A failure raises the database error.
    void begin();
    // Flush once, the watched files checked, mark, `finalChange`,
    // directory sync, journal gone. A watched file found changed throws
    // ChangedOutside before the mark, the journal still there.
    void commit(const std::function<void()>& finalChange);
    // Gives the begun work up now: undone as the next start would undo it
    // (every table closed first: the undo takes their locks), and the
    // journal gone. A failure raises the database error and leaves the
    // journal for the next start.
    void rollback();

    // What the work wrote in one table, as the open table knew it: the
    // records up to `landed` (past the count at begin()) are its own, and
    // `rewrites` the bytes it wrote over records in place.
    // `fd`: the table still open, its descriptor locked by the caller, who
    // then has the table follow the file and its indexes rebuilt; -1: the
    // table closed, opened and its indexes rebuilt here.
    // `digests`: recordDigest of records the work appended, as it wrote
    // them (Table::takeOwnDigests).
    struct Own {
        std::string path;
        std::uint32_t landed = 0;
        std::map<std::uint32_t, std::string> rewrites;
        int fd = -1;
        OwnDigests digests;
    };
    // Undoes the begun work around another program's write, in place of
    // the rollback: each table is left as the
    // other program left it less what is ours (the records the work
    // appended removed, those the other program appended after them moved
    // down to follow the ones there before, and so are the records another
    // program wrote over ours at a count it read before ours: they are not
    // the bytes the work wrote there; a record the work rewrote put
    // back where it still holds the work's bytes), its indexes rebuilt; the
    // files the work created and its new message files removed; the
    // capture kept. The tables it could not be undone on (their layout
    // changed, held by another copy) are left as they are and named.
    std::vector<std::string> undoAround(const std::vector<Own>& own);

    bool begun() const { return fd_ >= 0; }
    const std::string& journalPath() const { return path_; }

    using TableEntry = journal::TableEntry;
    using Image = journal::Image;
    using Final = journal::Final;
    using FinalChange = journal::FinalChange;
    using Contents = journal::Contents;

  private:
    Core& p_;
    Contents c_;
    struct Watch {
        std::string path;
        ChangedOutside::What what;
        std::function<bool()> still;
    };
    std::vector<Watch> watches_;
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace plat::db
