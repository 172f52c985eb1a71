// Start-up, before anything opens a table: the journals that a stopped
// operation left are resolved (undone, or finished), so that every table,
// index and message file is as before the operation or as after it.
#pragma once

#include "store/context.h"

namespace app {

void resolveJournals(App& a);

}  // namespace app
