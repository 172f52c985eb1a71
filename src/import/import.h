// SPDX-License-Identifier: MIT
// Import of the captured files: NEWS*.TXT into FREEBASE and the editorial
// copies, BAL*.TXT into BALBASE and the message files.
#pragma once

#include <string>

#include "app/context.h"

namespace app {

std::string CHOIXIMP(App& a);  // the main menu's import item
std::string IMPNEWS(App& a);
std::string IMPBALS(App& a);

}  // namespace app
