// SPDX-License-Identifier: MIT
// Tables another program changed while a screen held them open.
//
// Other tools open our tables while the program runs and ignore our locks.
// Before an operation that writes or relies on record numbers, a screen
// asks its area to follow (Area::followOutsideChanges: the table as it is
// now, its count, records and rebuilt indexes) and, when it did, tells the
// user once (tk::sayChangedOutside). A record the user was on that the
// other program deleted or took away is then not acted on.
#pragma once

#include "platform/tables/workareas.h"

namespace app {

// The current record is not there to act on: past the end, or marked
// deleted (by another program, or by this visit of the software list,
// which leaves its deletions marked until its pack).
bool currentGone(const plat::db::Area& area);

}  // namespace app
