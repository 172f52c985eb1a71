// Opening the tables an operation needs, when a second copy of the program
// may hold them. The open of a table locked by another program gives up
// without a window; where that means the operation does not happen, the
// user is told so on row 24, once, instead of the screen going on as if it
// had been done.
#pragma once

#include <string>
#include <vector>

#include "store/context.h"

namespace app {

// The notice of an operation that did not happen because a table is in use.
void sayInUse(App& a);

// USE in a new area; nullptr, after the notice, when the table is in use.
plat::db::Area* useOrSayInUse(App& a, const std::string& file,
                              const std::vector<std::string>& indexes = {});

}  // namespace app
