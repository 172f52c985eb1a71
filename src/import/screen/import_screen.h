// SPDX-License-Identifier: MIT
// The imports as the main menu runs them: in the import window, their
// notices on row 24.
#pragma once

#include <string>

#include "app/context.h"

namespace app {

void CHOIXIMP(App& a);  // the main menu's import item
void IMPNEWS(App& a);
void IMPBALS(App& a);

}  // namespace app
