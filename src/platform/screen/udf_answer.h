// SPDX-License-Identifier: MIT
// The answers of the user functions of the facilities that wait for keys
// (the pick list, the browser), numbered once for all of them: each
// facility's own Answer takes those it knows under these numbers, so that
// the same answer is the same number whichever facility it goes to.
#pragma once

namespace plat::udf {

inline constexpr int kAbort = 0;     // the facility ends
inline constexpr int kContinue = 1;  // it goes on
inline constexpr int kSelect = 2;    // the pick list ends on the current item
inline constexpr int kGoto = 3;      // the pick list goes to the item of the key
inline constexpr int kRefresh = 4;   // the browser reads every row again

}  // namespace plat::udf
