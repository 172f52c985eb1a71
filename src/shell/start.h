// SPDX-License-Identifier: MIT
// What every start does before the desktop, under the start-up lock: the
// journals left behind resolved (a table one could not be undone on named on
// row 24), then MAKEDBF, the line of each creation on the console as it
// begins.
#pragma once

#include <string_view>

#include "app/context.h"
#include "store/makedbf.h"

namespace app {

void startUp(App& a);

// The console line of a creation MAKEDBF begins; empty for those the start
// does not tell (the message directory, the work table).
std::string_view creationLine(Made what);

}  // namespace app
