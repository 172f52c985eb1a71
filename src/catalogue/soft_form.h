// SPDX-License-Identifier: MIT
// The software record form: the current SOFTBASE record edited through
// working copies; F10 writes them all, Esc writes nothing.
#pragma once

#include "app/context.h"
#include "platform/screen/dbedit.h"

namespace app {

// Runs on the current record of `soft` (SOFTBASE with its three indexes
// open); the browser re-reads and redraws its rows after it.
plat::dbedit::Answer MODIFSOFT(App& a, plat::db::Area& soft);

// The form's version text, "01.20" for 120, and back: characters 1, 2, 4
// and 5 read as one number (" 1.2 " gives 12, blanks give 0).
std::string versionText(std::int64_t version);
std::int64_t versionValue(std::string_view text);

}  // namespace app
