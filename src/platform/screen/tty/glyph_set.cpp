// SPDX-License-Identifier: MIT
#include "platform/screen/tty/glyph_set.h"

#include "platform/core/cp437.h"
#include "platform/screen/tty/codeset.h"

namespace plat {

namespace {

// One character per CP437 byte, for terminals whose character set lacks the
// glyph and, for box lines and shades, whose line-drawing set lacks it too:
// box lines as + - |, blocks as #, letters without their accents.
constexpr char kLookAlike[257] =
    " oo*****#o#mf***><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--24!<>"
    "###|++++++|+++++"
    "++++-++++++++-++"
    "+++++++++++#####"
    "asGpSsutFOOd8fen"
    "=+><||/~o..vn2# ";
static_assert(sizeof(kLookAlike) == 257);

// The VT100 line-drawing character that draws each CP437 box byte, single
// and double lines alike, and the three shades (the checkerboard), or 0.
constexpr auto kVtLine = [] {
    std::array<char, 256> t{};
    struct Group {
        char vt;
        unsigned char cp437[4];
    };
    constexpr Group groups[] = {
        {'q', {0xC4, 0xCD, 0xC4, 0xCD}},  // ─ ═
        {'x', {0xB3, 0xBA, 0xB3, 0xBA}},  // │ ║
        {'l', {0xDA, 0xC9, 0xD5, 0xD6}},  // ┌ ╔ ╒ ╓
        {'k', {0xBF, 0xBB, 0xB8, 0xB7}},  // ┐ ╗ ╕ ╖
        {'m', {0xC0, 0xC8, 0xD4, 0xD3}},  // └ ╚ ╘ ╙
        {'j', {0xD9, 0xBC, 0xBE, 0xBD}},  // ┘ ╝ ╛ ╜
        {'t', {0xC3, 0xCC, 0xC6, 0xC7}},  // ├ ╠ ╞ ╟
        {'u', {0xB4, 0xB9, 0xB5, 0xB6}},  // ┤ ╣ ╡ ╢
        {'v', {0xC1, 0xCA, 0xCF, 0xD0}},  // ┴ ╩ ╧ ╨
        {'w', {0xC2, 0xCB, 0xD1, 0xD2}},  // ┬ ╦ ╤ ╥
        {'n', {0xC5, 0xCE, 0xD7, 0xD8}},  // ┼ ╬ ╫ ╪
        {'a', {0xB0, 0xB1, 0xB2, 0xB2}},  // ░ ▒ ▓
    };
    for (const Group& g : groups)
        for (unsigned char b : g.cp437) t[b] = g.vt;
    return t;
}();

// The single box lines, in the order of their VT100 characters.
constexpr char kVtSingle[] = "qxlkmjtuvwn";
constexpr unsigned char kSingle[] = {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9,
                                     0xC3, 0xB4, 0xC1, 0xC2, 0xC5};

}  // namespace

GlyphSet makeGlyphSet(std::string_view codeset, const TerminalCaps& caps) {
    GlyphSet g;
    if (isUtf8Codeset(codeset)) {
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            g.out[static_cast<std::size_t>(b)] = cp437ToUtf8(std::string_view(&byte, 1));
        }
        // The single lines alone: the set draws the double ones single, and
        // its checkerboard is none of the shades.
        if (caps.hasLines() && caps.enterLines == kEnterDecLines &&
            caps.leaveLines == kLeaveDecLines)
            for (std::size_t i = 0; i < std::size(kSingle); ++i) {
                const char line = caps.lineByte(kVtSingle[i]);
                if (line > 0x20 && line < 0x7F) g.lineRun[kSingle[i]] = line;
            }
        return g;
    }
    g.utf8 = false;
    const CodesetConverter toLocale(codeset, "UTF-32LE");
    for (int b = 0; b < 256; ++b) {
        auto& slot = g.out[static_cast<std::size_t>(b)];
        if (b >= 0x20 && b < 0x7F) {
            slot = std::string(1, static_cast<char>(b));
            continue;
        }
        std::string s = toLocale.convert(utf32le(kCp437ToUnicode[static_cast<std::size_t>(b)]));
        // Only a single byte keeps the grid: a two-byte character set draws
        // box lines twice as wide.
        auto c = s.size() == 1 ? static_cast<unsigned char>(s[0]) : 0;
        if (c >= 0x20 && c != 0x7F) {
            slot = s;
            continue;
        }
        const char vt = kVtLine[static_cast<std::size_t>(b)];
        const auto line = static_cast<unsigned char>(vt && caps.hasLines() ? caps.lineByte(vt) : 0);
        if (line > 0x20 && line < 0x7F) {
            slot = std::string(1, static_cast<char>(line));
            g.inLines[static_cast<std::size_t>(b)] = true;
            continue;
        }
        slot = std::string(1, kLookAlike[b]);
    }
    for (bool used : g.inLines) {
        if (!used) continue;
        g.enableLines = caps.enableLines;
        g.enterLines = caps.enterLines;
        g.leaveLines = caps.leaveLines;
        break;
    }
    return g;
}

}  // namespace plat
