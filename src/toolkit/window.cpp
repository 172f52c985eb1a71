// SPDX-License-Identifier: MIT
// Windows are drawn straight into the screen model; nothing under them is
// kept. The animation presents every intermediate box so that the growth
// is seen on the terminal, with a short real pause between steps.
#include "toolkit/window.h"

#include <algorithm>

#include "platform/core/cp437.h"

namespace tk {

using namespace plat::literals;

std::string_view frameFor(int lbox) {
    switch (lbox) {
        case 1:
            return "╔═╗║╝═╚║ "_cp;
        case 2:
            return "┌─┐│┘─└│ "_cp;
        case 3:
            return "╓─╖║╜─╙║ "_cp;
        case 4:
            return "█▀███▄██ "_cp;
        default:
            return "         ";
    }
}

void OPENWINDOW(plat::Platform& p, int ltop, int lleft, int lbottom, int lright, int lbox,
                int lshadow, int lexplode, std::string_view colour) {
    p.screen.setCursorOn(false);
    std::string_view frame = frameFor(lbox);
    int delay = lexplode * 10;
    p.screen.setColour(colour);
    if (delay > 1) {
        _EXPLBOX(p, ltop, lleft, lbottom, lright, frame, delay);
    } else {
        p.screen.box(ltop, lleft, lbottom, lright, frame);
    }
    if (lshadow == 1) {
        // Right band first, then the bottom band; both are cut at the edges.
        bool bottomBand = lbottom + 1 <= 24;
        if (lright + 2 <= 79) {
            CHGATTR(p, ltop + 1, lright + 1, lbottom, lright + 2, 7, 0);
            if (bottomBand) CHGATTR(p, lbottom + 1, lleft + 2, lbottom + 1, lright + 2, 7, 0);
        } else if (lright + 1 <= 79) {
            CHGATTR(p, ltop + 1, lright + 1, lbottom, lright + 1, 7, 0);
            if (bottomBand) CHGATTR(p, lbottom + 1, lleft + 2, lbottom + 1, lright + 1, 7, 0);
        } else if (bottomBand) {
            CHGATTR(p, lbottom + 1, lleft + 2, lbottom + 1, lright, 7, 0);
        }
    }
}

bool _EXPLBOX(plat::Platform& p, int ltop, int lleft, int lbottom, int lright,
              std::string_view lframe, int ldelay) {
    constexpr int kStep = 1;
    int lxt = ltop, lxb = lbottom;
    for (;;) {
        lxt += kStep;
        lxb -= kStep;
        if (lxt >= lxb) {
            lxt -= kStep;
            lxb += kStep;
            break;
        }
    }
    int lxl = lleft, lxr = lright;
    for (;;) {
        lxl += 2 * kStep;
        lxr -= 2 * kStep;
        if (lxl >= lxr) {
            lxl -= 2 * kStep;
            lxr += 2 * kStep;
            break;
        }
    }
    // A pause counted in empty rounds would follow the machine's speed, so
    // a round is a millisecond, capped so that even the widest window opens
    // in well under half a second.
    int pauseMs = std::clamp(ldelay, 0, 15);
    bool treached = false, lreached = false;
    while (!(treached && lreached)) {
        p.screen.box(lxt, lxl, lxb, lxr, lframe);
        p.term.present(p.screen);
        if (lxt > ltop) {
            lxt -= kStep;
            lxb += kStep;
        } else {
            treached = true;
        }
        if (lxl > lleft) {
            lxl -= 2 * kStep;
            lxr += 2 * kStep;
        } else {
            lreached = true;
        }
        if (pauseMs > 0) p.term.sleepMs(pauseMs);
    }
    return true;
}

void CHGATTR(plat::Platform& p, int argc, long top, long left, long bottom, long right, long fg,
             long bg) {
    if (argc != 6) return;
    // Each value is taken as its low byte, unsigned, and checked in order;
    // the first one out of range cancels the whole call.
    auto low = [](long v) { return static_cast<unsigned>(static_cast<unsigned long>(v) & 0xFFu); };
    const unsigned v[6] = {low(top), low(left), low(bottom), low(right), low(fg), low(bg)};
    const unsigned max[6] = {24, 79, 24, 79, 15, 7};
    for (int i = 0; i < 6; ++i)
        if (v[i] > max[i]) return;
    // A reversed rectangle is nobody's call; it changes nothing.
    if (v[0] > v[2] || v[1] > v[3]) return;
    auto attr = static_cast<std::uint8_t>(v[5] * 16 + v[4]);
    for (unsigned r = v[0]; r <= v[2]; ++r)
        for (unsigned c = v[1]; c <= v[3]; ++c)
            p.screen.setAttr(static_cast<int>(r), static_cast<int>(c), attr);
}

void BIGCURSOR(plat::Platform& p) {
    p.screen.setBigCursor();
}

}  // namespace tk
