// SPDX-License-Identifier: MIT
//
// Recovery: what becomes of a journal that its operation left behind.
//
// Which side of the commit point a stop fell on is the commit mark: it is
// written only after every other write of the operation is on disk, and the
// final change starts only after the mark is. So recovery either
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
// is removed, and so is one whose names are not ours (journal_names.h).
//
// A table that is no longer the one the journal saw at begin() (its change
// counter went back: an older copy put back, another file), or that holds
// fewer records than the journal counts, is left as it is: recovery names
// it, for the user to be told that the operation could not be undone
// there. A directory moved or restored whole with its journal keeps the
// counters and is rolled back as usual.
//
// Only a journal the user can trust is acted on (journal_trust.h); any
// other is left where it is.
//
// Locks: recovery takes the journal's exclusive flock without waiting, and
// the tables' own locks, and leaves the journal alone when any is held by a
// running copy, whose tables then are "in use".
#pragma once

#include <string>
#include <vector>

#include "platform/core/core.h"

namespace plat::db {

// What recovery found and did, for the start-up and for tests.
struct RecoveryReport {
    int rolledBack = 0;
    int rolledForward = 0;
    int discarded = 0;  // torn or with names that are not ours
    int leftInUse = 0;  // a running copy holds the journal or a table
    int refused = 0;    // not a regular file of this user's, writable by them alone
    // The tables an operation could not be undone on, as the journals name
    // them, in the order met.
    std::vector<std::string> notUndone;
};

// Resolves every journal left in the working directory. `tables` are the
// only table files (upper-case DOS names) a journal may name. Runs before
// anything else opens a table.
RecoveryReport recoverJournals(Core& p, const std::vector<std::string>& tables);

namespace journal {

enum class Outcome { RolledBack, RolledForward, Discarded, InUse };

struct Contents;
struct TableEntry;

// The message files of the journal's directory that were not there at
// begin(), removed. False (errno set) when one of them could not be.
bool removeNewMessageFiles(const Contents& c);
// Through the index build: every index file of the table, from its records
// as they now are. A missing index file stays the open error it is. A table
// taken by another copy meanwhile keeps its files, which no longer match
// the table and are rebuilt when next opened.
void rebuildIndexes(Core& p, const TableEntry& t);

// One journal, open as `jfd` and locked by the caller, at `jpath`. The
// tables it could not be undone on are added to `notUndone` when given.
Outcome resolve(Core& p, int jfd, const std::string& jpath, const std::vector<std::string>& tables,
                std::vector<std::string>* notUndone = nullptr);

}  // namespace journal

}  // namespace plat::db
