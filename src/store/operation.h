// SPDX-License-Identifier: MIT
//
// One operation on the program's tables and files, all or nothing: every
// screen that changes several records or files at once goes through this,
// never through the journal (platform/tables/journal.h) by hand.
//
// The caller names what the operation will change; the journal's rules
// follow from that here, not in each caller:
//  - a table it changes is written out before it is declared, since the
//    journal reads its header and count from its file;
//  - a file it creates is declared only while its name is free (the
//    journal's own check), so that a file that was there is never the
//    operation's to remove;
//  - the message files it creates are told from the older ones by the
//    names BAL\ held at the declaration, before the work;
//  - its final changes (erasing the capture it consumes or a file,
//    emptying or packing a table) are declared once, in the order they are
//    made, and commit() makes them itself: what recovery would redo after
//    a stop is exactly what the commit does;
//  - commit() writes out every open table first, then the journal's commit
//    sequence runs (one flush, the mark, the final changes, the journal
//    gone); giving up closes every table first, since the undo needs their
//    locks.
//
// The order is in the types: declarations are on Operation, and begin()
// hands back the Begun operation, the only one that can close, commit or
// give up. The Operation is spent by begin(): a declaration after it, a
// table not declared where one must be, or a table closed before its own
// final change throws std::logic_error before anything is written.
//
// Another program writing a file of the operation while it runs (the
// tables ignore our locks; a capture may still be being written): every
// file the operation declared is checked before each of its writes to a
// table and, all at once, just before the commit mark (the tables by their
// identity, the capture it consumes by inode, size and modification time;
// watches() adds any other file). A change found there stops the work
// before its next write and undoes it without undoing the other program
// (plat::db::Transaction::undoAround): each table keeps the other
// program's records and loses ours, the capture stays, nothing of the
// final changes is made. The areas the screen holds stay open and follow
// the tables as they now are. run() and commit() say so in their Result,
// for the screen to tell the user.
//
// A Begun operation left without commit() or abandon() gives up when it
// goes out of scope normally; one left by an exception keeps its journal,
// which the next start rolls back. An undo that fails is the caller's
// result: abandon() raises the database error, and a Begun dropped, which
// must not throw, owes it to the program (plat::Core::owe), raised at the
// next key wait or begin(); the journal is left for the next start.
//
// Paths: tables are the areas the caller opened (their files as opened),
// index files and created or erased files DOS names of store/tables.h,
// found through the same case-blind lookup as the opens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/file_stamp.h"
#include "platform/core/files.h"
#include "platform/tables/table_identity.h"
#include "platform/tables/workareas.h"
#include "store/context.h"

namespace app {

class Operation {
    struct State;

  public:
    class Begun;

    // `name` names the work in the journal, for whoever reads it.
    Operation(Store& a, std::string name);
    ~Operation();
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    // The table of `area`, with its index files, will change (once each).
    Operation& changes(plat::db::Area& area, const std::vector<std::string>& indexes = {});
    // Record `recno` of a declared table is rewritten in place.
    Operation& rewrites(plat::db::Area& area, std::uint32_t recno);
    // The capture is the input; erasing it is a final change. It must
    // still be the file read (`asRead`: its stamp when it was opened for
    // reading; without it, its stamp now) at the commit mark.
    Operation& consumes(const plat::files::Match& capture, const plat::files::Stamp& asRead);
    Operation& consumes(const plat::files::Match& capture);
    // A file the work creates through the alternate output's staging
    // (redirectStaged): its name and its working name.
    Operation& createsStaged(const std::string& dosName);
    // The work creates message files in BAL\.
    Operation& createsMessageFiles();
    // Final changes, made by commit() in the order declared.
    Operation& emptiesAfter(plat::db::Area& area);
    Operation& packsAfter(plat::db::Area& area);
    Operation& erasesAfter(const std::string& dosName);
    // Another file checked just before the commit mark: `still` says
    // whether the file at `path` is still as the operation read or wrote
    // it. A declared table and the capture are checked without this.
    Operation& watches(const std::string& path, plat::db::ChangedOutside::What what,
                       std::function<bool()> still);

    // Writes and syncs the journal; from here on the work may change files.
    // The Begun operation dropped at once would give the work up.
    [[nodiscard]] Begun begin();

  private:
    State& state();
    std::unique_ptr<State> s_;
};

// How a begun operation ended.
struct Result {
    enum class How {
        Done,          // everything made
        NotErased,     // made, but the capture it consumed is still there
        TableChanged,  // another program wrote a table meanwhile: undone
        InputChanged,  // the capture changed while it was read: undone
    };
    How how = How::Done;
    std::string file;  // the file found changed
    // Tables the undo had to leave as they were (their layout changed).
    std::vector<std::string> notUndone;

    bool undone() const { return how == How::TableChanged || how == How::InputChanged; }
};

class Operation::Begun {
  public:
    Begun(Begun&&) noexcept;
    Begun& operator=(Begun&&) = delete;
    ~Begun();

    // An area the work is done with before the commit point: its writes
    // out (a full disk is the write error here, not after the commit) and
    // then closed. Not one of a final change. The current area stays the
    // one it was.
    void close(plat::db::Area& area);
    // The work of the operation, run now: Done, or undone when it found
    // a table changed by another program before one of its writes (and
    // the Begun then spent). The screen's work goes through here, so that
    // such a change never leaves the operation half made.
    Result run(const std::function<void()>& work);
    // Every open table written out, the check of every file declared, the
    // journal's commit sequence and the final changes. NotErased when the
    // capture it consumed could not be erased (everything else stands);
    // undone when a file was found changed before the mark.
    Result commit();
    // Gives the work up now: every table closed, then everything it did
    // undone, as the next start would. An undo that fails raises the
    // database error and leaves the journal.
    void abandon();

  private:
    friend class Operation;
    explicit Begun(std::unique_ptr<State> s);
    State& state();
    // The undo around another program's write; the Begun is spent.
    Result undoAround(const plat::db::ChangedOutside& changed);
    std::unique_ptr<State> s_;
};

}  // namespace app
