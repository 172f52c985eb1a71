// SPDX-License-Identifier: MIT
// The fixed decoration: the background, the strip the news list repaints,
// the about box and the exit screen.
#pragma once

#include <string>
#include <string_view>

#include "platform/screen/platform.h"

namespace tk {

void FOND(plat::Platform& p, std::string_view version);  // leaves "W/B" current
void CLEANFOND(plat::Platform& p);                       // leaves "W/B" current
void VUDINFO(plat::Platform& p);                         // colours unchanged
int LOGOFIN(plat::Platform& p);                          // the key pressed

}  // namespace tk
