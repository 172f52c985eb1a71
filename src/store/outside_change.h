// SPDX-License-Identifier: MIT
// Tables another program changed while a screen held them open.
//
// Other tools open our tables while the program runs and ignore our locks.
// Before an operation that writes or relies on record numbers, a screen
// asks here: the area takes the table as it is now (its count, records and
// rebuilt indexes) and row 24 says so once. A record the user was on that
// the other program deleted or took away is then not acted on.
#pragma once

#include "store/context.h"

namespace app {

// The notice: the table was changed by another program.
void sayChangedOutside(App& a);
// The notice when marks were dropped because their records are gone.
void sayMarksDropped(App& a);

// True when another program changed `area`'s table since the area last
// read or wrote it. The area has followed; the notice is left to the
// caller (`quiet`) or shown here.
bool followedOutsideChange(App& a, plat::db::Area& area, bool quiet = false);

// The current record is not there to act on: past the end, or marked
// deleted (by another program, as we never leave one marked).
bool currentGone(const plat::db::Area& area);

}  // namespace app
