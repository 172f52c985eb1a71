// SPDX-License-Identifier: MIT
// The desktop's decoration. The exit screen goes through the console line
// output on purpose: it is what the user's shell prompt will follow.
#include "toolkit/background.h"

#include <array>
#include <initializer_list>

#include "platform/core/cp437.h"
#include "platform/screen/keyboard.h"
#include "toolkit/messages.h"
#include "toolkit/window.h"

namespace tk {

using namespace plat::literals;

namespace {

// Paints the fixed decoration: the shaded desktop with its title row, the strip beside the news
// list, a small about box and the exit screen. The pieces are CP437 strings, one byte to a column,
// so the logo is assembled by plain joining and byte counts serve as widths. FOND and CLEANFOND
// leave their colour current, while VUDINFO puts the caller's back.
constexpr std::string_view kShade = "░"_cp;

// The two Minitel access numbers shown in the logo's side panels.
constexpr std::string_view kMinitelLeft = "3615";
constexpr std::string_view kMinitelRight = "3623";

// PLOVEN in full blocks with its drop shadow, columns 13 to 66 of rows 7
// to 12.
constexpr std::array<std::string_view, 6> kLetters = {
    "██████   ██        ████    ██  ██   ███████   ██   ██ "_cp,
    "██──██│  ██│      ██┌─██   ██│ ██│  ██──────  ███  ██│"_cp,
    "██████│  ██│      ██│ ██│  ██│ ██│  █████     ██│█ ██│"_cp,
    "██┌───┘  ██│      ██│ ██│   ████┌┘  ██────    ██│ ███│"_cp,
    "██│      ██████    ████┌┘    ██┌┘   ███████   ██│  ██│"_cp,
    " ─┘       ──────    ───┘      ─┘     ───────   ─┘   ─┘"_cp,
};

constexpr std::array<std::string_view, 3> kAdverts = {
    " Plus de 15000 logiciels : shareware, freeware et domaine public",
    " Des programmes pour 8 ordinateurs : PC, Mac, Amiga, Atari ST...",
    " Ouvert jour et nuit, 24 heures sur 24, par Minitel ou par modem",
};

// A letter row of 54 with two blanks on either side fills the inner frame's 58 columns; an advert
// of 64 with one blank on either side fills the outer 66.
constexpr bool lettersFit() {
    for (auto l : kLetters)
        if (l.size() != 54) return false;
    for (auto a : kAdverts)
        if (a.size() != 64) return false;
    return kMinitelLeft.size() == 4 && kMinitelRight.size() == 4;
}
static_assert(lettersFit(), "the logo's geometry is fixed");

std::string join(std::initializer_list<std::string_view> parts) {
    std::string out;
    for (auto s : parts) out += s;
    return out;
}

std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

std::array<std::string, 12> logoLines() {
    std::array<std::string, 12> lines;
    const std::string indent6(6, ' ');
    lines[0] = join({std::string(10, ' '), "╔"_cp, repeat("═"_cp, 58), "╗"_cp});
    for (std::size_t r = 0; r < 6; ++r) {
        std::string left, right;
        if (r == 0) {
            left = "╔═══╣"_cp;
            right = "╠═══╗"_cp;
        } else if (r == 5) {
            left = "╠═══╣"_cp;
            right = "╠═══╣"_cp;
        } else {
            // The four digits run downwards: r = 1 takes index 0 and r = 4 takes index 3, between
            // the panel's top and bottom.
            left = join({"║ "_cp, kMinitelLeft.substr(r - 1, 1), " ║"_cp});
            right = join({"║ "_cp, kMinitelRight.substr(r - 1, 1), " ║"_cp});
        }
        lines[r + 1] = join({indent6, left, "  ", kLetters[r], "  ", right});
    }
    lines[7] = join({indent6, "║   ╚"_cp, repeat("═"_cp, 58), "╝   ║"_cp});
    for (std::size_t i = 0; i < 3; ++i)
        lines[8 + i] = join({indent6, "║ "_cp, kAdverts[i], " ║"_cp});
    lines[11] = join({indent6, "╚"_cp, repeat("═"_cp, 66), "╝"_cp});
    return lines;
}

}  // namespace

void FOND(plat::Platform& p, std::string_view version) {
    p.screen.setColour("W/B");
    const std::string row = repeat(kShade, 80);
    for (int r = 0; r <= 24; ++r) p.screen.say(r, 0, row);
    // Comes after the shading, which covers row 0 too and would wipe the title.
    LIGNE0(p, version);
}

void CLEANFOND(plat::Platform& p) {
    p.screen.setColour("W/B");
    const std::string strip = repeat(kShade, 3);
    for (int r = 3; r <= 12; ++r) p.screen.say(r, 37, strip);
}

void VUDINFO(plat::Platform& p) {
    std::string old = p.screen.colourString();
    // Style 0 frames with blanks, so text can stand on the border rows 19 and 21. OPENWINDOW
    // changes the current colour, so the old one is read before it.
    OPENWINDOW(p, 19, 3, 21, 27, 0, 1, 0, "N/BG");
    p.screen.say(19, 4, "Auteur : Marc Delorme");
    p.screen.say(20, 4, "Pseudo : VUD");
    p.screen.say(21, 4, "BAL sur 3615 PLOVEN");
    p.screen.setColour(old);
}

int LOGOFIN(plat::Platform& p) {
    p.screen.setColour("");
    p.screen.setCursorOn(false);
    for (int i = 0; i < 5; ++i) p.console.lineOut("");
    for (const auto& line : logoLines()) p.console.lineOut(line);
    p.screen.say(24, 0, "Appuyez sur une touche...");
    // A click as well: a notice that waits for a key.
    return p.kbd.inkey(0, plat::Keyboard::kClicks);
}

}  // namespace tk
