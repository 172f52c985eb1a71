// SPDX-License-Identifier: MIT
// The pick list (ACHOICE).
//
// Items end at the first empty text. The user function gets (mode, key,
// item, row) and answers what the list does next (achoice::Mode,
// achoice::Answer). Without one, Enter chooses and Esc, Left, Right give 0.
// Item numbers and rows count from 1 and 0. Hot keys are dispatched.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/screen/platform.h"
#include "platform/screen/udf_answer.h"

namespace plat {

namespace achoice {
// Why the user function is called.
enum class Mode {
    Idle = 0,       // the keys typed so far are used up
    HitTop = 1,     // a move above the first item tried
    HitBottom = 2,  // a move below the last item tried
    Exception = 3,  // a key the list leaves to it (Enter, Esc, Home, End too)
    NoItem = 4,     // no selectable item: the list gives 0 whatever the answer
};
enum class Answer {
    Abort = udf::kAbort,        // the list gives 0
    Select = udf::kSelect,      // the list gives the current item
    Continue = udf::kContinue,  // the list goes on
    Goto = udf::kGoto,          // to the next item starting with the key of the call
};

// The list keeps the number of its items (those before the first empty
// text) from its start; a user function that changed which of them are
// empty says so with its answer, `changed(Answer::Continue)` and so on, and
// the list counts them again. A vector grown or shrunk is counted again
// whatever the answer.
constexpr int kItemsChanged = 0x10;
constexpr Answer changed(Answer a) {
    return static_cast<Answer>(static_cast<int>(a) | kItemsChanged);
}
}  // namespace achoice

// `count`, when the caller knows it, is the number of items before the
// first empty text (at most items.size()); -1 has the list count them.
// `key` is the key that led to the call; for an idle call, the last key read
// by any facility. Items count from 1, rows of the window from 0.
using AchoiceUdf = std::function<achoice::Answer(achoice::Mode mode, int key, int item, int row)>;

int achoiceRun(Platform& p, int top, int left, int bottom, int right,
               const std::vector<std::string>& items, const AchoiceUdf& udf = nullptr,
               int first = 1, int row = 0, int count = -1);

}  // namespace plat
