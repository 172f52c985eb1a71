// The pick list (ACHOICE).
//
// Items end at the first empty text. The user function gets (mode, item,
// row): mode 0 once the keys typed so far are used up, 1 a move above the
// first item tried, 2 below the last, 3 a key the list leaves to it (Enter,
// Esc, Home, End included), 4 no selectable item; it answers 0 quit with 0,
// 1 quit with the current item, 2 go on, 3 go to the next item starting with
// the key. Without one, Enter chooses and Esc, Left, Right give 0.
// Item numbers and rows count from 1 and 0. Hot keys are dispatched.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/screen/platform.h"

namespace plat {

namespace achoice {
inline constexpr int kIdle = 0, kHitTop = 1, kHitBottom = 2, kException = 3, kNoItem = 4;
inline constexpr int kAbort = 0, kSelect = 1, kContinue = 2, kGoto = 3;
}  // namespace achoice

using AchoiceUdf = std::function<int(int mode, int item, int row)>;

int achoiceRun(Platform& p, int top, int left, int bottom, int right,
               const std::vector<std::string>& items, const AchoiceUdf& udf = nullptr,
               int first = 1, int row = 0);

}  // namespace plat
