// SPDX-License-Identifier: MIT
// The colours a terminal can show, and the SGR bytes that set them.
//
// Colour modes, chosen from the environment (chooseColourMode):
// - Ansi16 (default on colour terminals): PC colours 0-15 go to ANSI 0-15
//   with red and blue swapped, so the terminal's theme decides the shades.
// - Ansi8: as Ansi16, but a bright foreground is the dark colour in bold, for
//   terminals that only know eight colours.
// - Exact: the CGA palette as 24-bit colour (brown is #AA5500), asked for
//   with PLOVBASE_COLOURS=exact.
// - Mono: no colour (NO_COLOR set, or a terminal without colour): bright is
//   bold, a blue foreground is underlined, a light-grey background is
//   reverse video; blink stays blink.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace plat {

enum class ColourMode { Ansi16, Ansi8, Exact, Mono };

// `getenv` is injectable so that the rule can be tested.
using EnvLookup = std::function<const char*(const char*)>;
// NO_COLOR (non-empty) gives Mono whatever else is set. PLOVBASE_COLOURS may
// force a mode: "exact", "16", "8" or "mono". Otherwise COLORTERM=truecolor
// or 24bit (24-bit colour, which PLOVBASE_COLOURS=exact uses) gives Ansi16,
// as a terminal with 24-bit colour has the sixteen. Otherwise the number of
// colours of the terminal's terminfo entry decides: 16 or more Ansi16, 8 to
// 15 Ansi8 (bright as bold), fewer Mono. Without an entry, TERM's name: one
// naming 256color, direct, 16color, truecolor gives Ansi16; one known to
// lack colour (vt52, vt100, vt102, vt220, vt320, *-mono, *-m) Mono; any
// other Ansi8, which every colour terminal shows.
ColourMode chooseColourMode(const EnvLookup& env, std::optional<int> terminfoColours = {});

// The rendition of one cell as the terminal knows it. Colours are -1 for the
// terminal's default, 0-15 for an ANSI colour, or kRgb | 0xRRGGBB.
struct Rendition {
    static constexpr int kRgb = 0x1000000;
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool underline = false;
    bool reverse = false;
    bool blink = false;
    bool operator==(const Rendition&) const = default;
};

// PC colour number (0 black, 1 blue, ... 4 red, 6 brown) to ANSI number.
int pcToAnsi(int pc);
// The CGA shade of a PC colour, 0xRRGGBB.
std::uint32_t cgaRgb(int pc);
Rendition renditionOf(std::uint8_t attr, ColourMode mode);

// The SGR parameters that take the terminal from `from` to `to`, with the
// "ESC[" and "m" around them; empty when nothing changes. Whichever of an
// incremental change or a reset-and-set is shorter.
std::string sgrChange(const Rendition& from, const Rendition& to);

}  // namespace plat
