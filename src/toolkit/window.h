// SPDX-License-Identifier: MIT
// Framed windows: OPENWINDOW and its opening animation, and the two
// routines that work on the display directly (CHGATTR, BIGCURSOR).
// The toolkit keeps no state and does not save what lies under a window.
#pragma once

#include <string>
#include <string_view>

#include "platform/screen/platform.h"

namespace tk {

// Frame string of a frame style (1 double, 2 single, 3 single/double,
// 4 block, anything else blanks).
std::string_view frameFor(int lbox);

// Switches the cursor off, makes `colour` current, draws the window (with
// the animation when lexplode * 10 > 1) and its shadow when lshadow == 1.
void OPENWINDOW(plat::Platform& p, int ltop, int lleft, int lbottom, int lright, int lbox,
                int lshadow, int lexplode, std::string_view colour);

// The opening animation: boxes growing from the centre to the full window,
// presented one by one with a short real pause (`ldelay` rounds).
bool _EXPLBOX(plat::Platform& p, int ltop, int lleft, int lbottom, int lright,
              std::string_view lframe, int ldelay);

// CHGATTR(top, left, bottom, right, fg, bg): attributes only, characters
// stay. `argc` is the number of arguments given; values are taken as their
// low 8 bits; any out of range (or argc != 6) changes nothing.
void CHGATTR(plat::Platform& p, int argc, long top, long left, long bottom, long right, long fg,
             long bg);
inline void CHGATTR(plat::Platform& p, long top, long left, long bottom, long right, long fg,
                    long bg) {
    CHGATTR(p, 6, top, left, bottom, right, fg, bg);
}

// BIGCURSOR(): the tall cursor, visible until the cursor setting changes.
void BIGCURSOR(plat::Platform& p);

}  // namespace tk
