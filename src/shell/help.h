// SPDX-License-Identifier: MIT
// The help windows: AIDE on F1 everywhere (page chosen by QUELLEAIDE), AIDE2
// on F2 while the main menu waits.
#pragma once

#include <string>

#include "app/context.h"

namespace app {

void AIDE(App& a);
void AIDE2(App& a);

}  // namespace app
