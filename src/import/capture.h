// The files captured from the service in the working directory, and their
// removal once imported.
//
// A captured file is deleted only after what it gave is on disk (the table
// and the files written in BAL\ are synced first). One that cannot be
// deleted leaves its import in place and the user is told; it is not
// imported a second time: a news file because its editorial copy exists, a
// mailbox file because of its mark, a byte copy BAL\<name>.IMP written
// before the deletion and removed after it. A mailbox file that still holds
// the bytes of its mark was imported already.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/files.h"
#include "store/context.h"

namespace app {

// The captured files matching `pattern` ("NEWS*.TXT", "BAL*.TXT"), any
// case, in ascending order of their upper-case names. A name that a DOS
// name could not be (one holding a backslash) is left alone.
std::vector<plat::files::Match> capturedFiles(std::string_view pattern);

// Syncs `area` and everything the import wrote before it (closed first).
void syncImported(plat::db::Area& area);

// Deletes the captured file; when that fails, shows a notice on row 24 and
// returns false.
bool removeCapture(App& a, const plat::files::Match& f);

// The mark of a mailbox file (see above).
bool mailboxMarked(const plat::files::Match& f);
void markMailbox(const plat::files::Match& f);
void unmarkMailbox(const plat::files::Match& f);

}  // namespace app
