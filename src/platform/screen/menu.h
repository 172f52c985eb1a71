// SPDX-License-Identifier: MIT
// The light-bar menu (@ PROMPT ... MENU TO).
//
// Items are placed one by one at (row, column); the wait starts on the item
// numbered `start` (item 1 when 0), arrows move (wrapping when
// Settings::menuWrap), Enter chooses, the first character of an item
// chooses it at once, Esc gives 0. Items show in the standard colour and the
// highlighted one in the enhanced colour. Hot keys are dispatched.
#pragma once

#include <string>
#include <vector>

#include "platform/screen/platform.h"

namespace plat {

struct MenuItem {
    int row = 0;
    int col = 0;
    std::string text;     // CP437
    std::string message;  // shown on Settings::messageRow when not empty
};

int menuTo(Platform& p, const std::vector<MenuItem>& items, int start);

}  // namespace plat
