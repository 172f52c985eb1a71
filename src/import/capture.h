// SPDX-License-Identifier: MIT
// The files captured from the service in the working directory, and their
// removal once imported.
//
// The import of one captured file is a transaction (the rollback journal):
// begun before its first change, it is committed by the capture's deletion,
// once the records and the files written in BAL\ are closed; the journal's
// commit flushes them all at once before that. A stop before the commit
// point leaves, after the next start, the state before the import with the
// capture still there; after it, the import done and the capture gone.
//
// A capture that cannot be deleted leaves its import in place and the user
// is told; it is not imported a second time: a news file because its
// editorial copy exists, a mailbox file because of its mark, a byte copy
// BAL\<name>.IMP written when the deletion failed. A mailbox file that still
// holds the bytes of its mark was imported already.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/report.h"
#include "platform/core/files.h"
#include "store/area_guard.h"
#include "store/context.h"
#include "store/operation.h"

namespace app {

// The captured files matching `pattern` ("NEWS*.TXT", "BAL*.TXT"), any
// case, in ascending order of their upper-case names. A name that a DOS
// name could not be (one holding a backslash) is left alone.
std::vector<plat::files::Match> capturedFiles(std::string_view pattern);

// The tables an import works on, closed when it ends: the shared table it
// fills (with its index files) and the IMPORT work table, opened and left
// empty as the imports always left it (the lines are read from the capture
// itself). The work table is scratch: nothing in it outlives the import,
// so it is never synced. When a second copy holds either, the report is
// told and table() is null.
class ImportTables {
  public:
    ImportTables(Store& a, ImportReport& report, const std::string& file,
                 const std::vector<std::string>& indexes = {});

    plat::db::Area* table() const { return work_ != nullptr ? table_ : nullptr; }

  private:
    plat::db::Area* table_;
    AreaGuard closeTable_;
    plat::db::Area* work_;
    AreaGuard closeWork_;
};

// What came of one capture's import.
enum class Imported {
    Yes,
    Skipped,  // left for the next import (it could not be opened)
    GivenUp,  // the rest of the captures wait too
};

// Commits the import of `capture` (the operation consumes it): everything
// it wrote flushed at once, then the capture deleted. The result, after the
// report was told when the capture could not be deleted or when the import
// was undone (another program wrote its table, or the capture was still
// being written). Giving the import up is the operation's abandon(), which
// brings back the state before it, capture and all.
Result commitImport(ImportReport& report, Operation::Begun& work,
                    const plat::files::Match& capture);
// What the report is told of an import undone: the capture is kept.
void tellUndone(ImportReport& report, const Result& r, const plat::files::Match& capture);

// Tells the report, after a capture read as UTF-8 was imported, how many of
// its characters had no glyph in code page 437 and became "?" (nothing when
// none did).
void tellReplaced(ImportReport& report, const plat::files::Match& capture, std::uint64_t count);

// Whether the capture may be read at all. A link another user made at its
// name is never followed, and a capture the user could not erase once
// imported (another user's file in a sticky directory that is not the
// user's) is not read, so that it is never imported twice. False after
// telling the report which file and why; the file is left as it is. The
// user's own links are followed as any capture.
bool mayImport(ImportReport& report, const plat::files::Match& capture);

// The mode a copy of a capture whose mode is `captureMode` (its editorial
// copy, its message files, its mark) is created with, the umask then
// applying: never more readable than the capture it came from.
mode_t copyMode(mode_t captureMode);

// The capture's file name as it is spelled in the directory.
std::string realName(const plat::files::Match& f);

// Deletes the captured file; when that fails, tells the report and returns
// false.
bool removeCapture(ImportReport& report, const plat::files::Match& f);

// The mark of a mailbox file (see above).
bool mailboxMarked(const plat::files::Match& f);
void markMailbox(const plat::files::Match& f, mode_t captureMode);
void unmarkMailbox(const plat::files::Match& f);

}  // namespace app
