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
// Which side of the commit point a stop fell on is the commit mark: it is
// written only after every other write of the operation is on disk, and the
// final change starts only after the mark is. So recovery, at the next
// start, either
//  - rolls back (no mark, or a torn one): each table's header is put back
//    with its count, the file cut to header + count x record length and
//    its 0x1A, the before-images written back; the files the operation
//    declared it would create, and the message files of the directory that
//    were not there before, are removed (never a file that was);
//  - or rolls forward (the mark is whole): the final changes are made again
//    (each can be: erasing a file that is gone, emptying an empty table and
//    packing a packed one change nothing);
// then rebuilds every index file of the tables named, and removes the
// journal. A journal that is shorter than it says or fails its checksum was
// cut off while being written, before the operation changed anything: it
// is removed.
//
// Locks: the operation holds an exclusive flock on its journal from before
// the file has any content to its removal; recovery takes the same lock
// without waiting, and the tables' own locks, and leaves the journal alone
// when any is held by a running copy, whose tables then are "in use".
//
// Names read from a journal are checked before anything is cut or erased:
// tables are the caller's own names, index files ".DAX" beside them, a
// capture a ".TXT" file of the working directory, created files plain names
// inside BAL/, a file erased forward and a message file removed on rollback
// eight digits and ".BAL" inside BAL/.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/core.h"

namespace plat::db {

class Transaction {
  public:
    // `operation` names the work in the journal, for whoever reads it.
    Transaction(Core& p, std::string operation);
    // Without commit() the journal stays, so that the next start rolls back.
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

    // Writes and syncs the journal. A failure raises the database error.
    void begin();
    // Flush once, mark, `finalChange`, directory sync, journal gone.
    void commit(const std::function<void()>& finalChange);

    bool begun() const { return fd_ >= 0; }
    const std::string& journalPath() const { return path_; }

    struct TableEntry {
        std::string path;
        std::string header;  // the header bytes, as in the file at begin()
        std::uint32_t count = 0;
        std::uint16_t headerLength = 0;
        std::uint16_t recordLength = 0;
        std::vector<std::string> indexes;
    };
    struct Image {
        std::string table;
        std::uint32_t recno = 0;
        std::string bytes;
    };
    enum class Final : std::uint8_t { Erase = 1, Zap = 2, Pack = 3 };
    struct FinalChange {
        Final kind;
        std::string path;
    };
    // Everything a journal holds; what recovery reads back.
    struct Contents {
        std::string operation;
        std::string capture;
        std::vector<TableEntry> tables;
        std::vector<Image> images;
        std::string namesDir;
        std::vector<std::string> names;
        std::vector<std::string> created;
        std::vector<FinalChange> finals;
    };

  private:
    Core& p_;
    Contents c_;
    std::string path_;
    int fd_ = -1;
    bool committed_ = false;
};

// What recovery found and did, for the start-up and for tests.
struct RecoveryReport {
    int rolledBack = 0;
    int rolledForward = 0;
    int discarded = 0;  // torn or with names that are not ours
    int leftInUse = 0;  // a running copy holds the journal or a table
};

// Resolves every journal left in the working directory. `tables` are the
// only table files (upper-case DOS names) a journal may name. Runs before
// anything else opens a table.
RecoveryReport recoverJournals(Core& p, const std::vector<std::string>& tables);

// The journal files' names: "PLOVJ" + three digits + ".JNL".
bool isJournalName(const std::string& name);

}  // namespace plat::db
