// SPDX-License-Identifier: MIT
// The bytes a terminal needs for each CP437 glyph.
//
// For UTF-8 the glyphs of kCp437ToUnicode; for another character set the
// locale's own byte where it has the glyph, then the terminal's line-drawing
// set for box lines where it has one (double lines become single ones
// there) and for the shades ░ ▒ ▓ (its checkerboard), and an ASCII
// look-alike otherwise (+ - | for box lines, # for blocks, the letter
// without its accent). No entry is ever a control code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen/tty/terminal_caps.h"

namespace plat {

struct GlyphSet {
    std::array<std::string, 256> out;
    bool utf8 = true;
    // The glyphs drawn through the line-drawing set: their `out` is the byte
    // in that set, written between `enterLines` and `leaveLines` (which are
    // empty when no glyph is); `enableLines` readies the set once.
    std::array<bool, 256> inLines{};
    std::string enableLines;
    std::string enterLines;
    std::string leaveLines;
    // In UTF-8, where the terminal's line-drawing set is switched with
    // ESC ( 0 and ESC ( B: for each single box line, the byte of that set
    // that draws that very glyph (0 for every other glyph), for runs of
    // them (RunCaps::lines).
    std::array<char, 256> lineRun{};
};

// `codeset` is what nl_langinfo(CODESET) names; `caps` the terminal's
// line-drawing set, if it has one.
inline constexpr std::string_view kEnterDecLines = "\x1b(0";
inline constexpr std::string_view kLeaveDecLines = "\x1b(B";
GlyphSet makeGlyphSet(std::string_view codeset, const TerminalCaps& caps = {});

}  // namespace plat
