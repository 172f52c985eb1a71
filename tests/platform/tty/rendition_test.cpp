// SPDX-License-Identifier: MIT
#include "platform/screen/tty/rendition.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using plat::ColourMode;
using plat::Rendition;
using plat::renditionOf;
using plat::sgrChange;

// The two palettes number the primaries from opposite ends: bit 0 is blue and bit 2 red on the PC,
// the reverse in ANSI. Green (bit 1) and brightness (bit 3) keep their places, so PC 1 becomes 4,
// 3 becomes 6 and 9 becomes 12.
TEST(Colours, PcToAnsiSwapsRedAndBlue) {
    const int expected[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(plat::pcToAnsi(pc), expected[pc]) << pc;
}

struct SgrCase {
    // PC text attribute: foreground in the low four bits, background in bits 4 to 6, blink in bit
    // 7. 0x9E is thus 0x1E (yellow on blue) with blink.
    std::uint8_t attr;
    ColourMode mode;
    // The whole sequence expected when starting from Rendition{}; empty where the attribute looks
    // the same as the default.
    std::string fromDefault;
};

TEST(Colours, SgrFromTheDefaultRendition) {
    // The colour modes name even a black background (the 40 in 0x06), while Mono turns colours
    // into reverse, underline and bold. In Exact, 0x06 is 170;85;0, the PC's brown, and not an
    // even dark yellow.
    const SgrCase cases[] = {
        {0x1E, ColourMode::Ansi16, "\x1b[93;44m"},   // yellow on blue
        {0x4F, ColourMode::Ansi16, "\x1b[97;41m"},   // bright white on red
        {0x06, ColourMode::Ansi16, "\x1b[33;40m"},   // brown
        {0x1E, ColourMode::Ansi8, "\x1b[1;33;44m"},  // bright as bold
        {0x06, ColourMode::Exact, "\x1b[38;2;170;85;0;48;2;0;0;0m"},
        {0x7F, ColourMode::Exact, "\x1b[38;2;255;255;255;48;2;170;170;170m"},
        {0x9E, ColourMode::Ansi16, "\x1b[5;93;44m"},  // blink bit
        {0x70, ColourMode::Mono, "\x1b[7m"},
        {0x01, ColourMode::Mono, "\x1b[4m"},
        {0x09, ColourMode::Mono, "\x1b[1;4m"},
        {0x0F, ColourMode::Mono, "\x1b[1m"},
        {0x87, ColourMode::Mono, "\x1b[5m"},
        {0x07, ColourMode::Mono, ""},
        {0x30, ColourMode::Mono, "\x1b[7m"},  // a menu item, black on cyan
        {0x20, ColourMode::Mono, "\x1b[7m"},  // a list row, black on green
        {0x6F, ColourMode::Mono, "\x1b[1m"},  // white on brown stays as it is
        {0x17, ColourMode::Mono, ""},
    };
    // The attribute is printed through int because a std::uint8_t would be streamed as a
    // character.
    for (const auto& c : cases)
        EXPECT_EQ(sgrChange(Rendition{}, renditionOf(c.attr, c.mode)), c.fromDefault)
            << int(c.attr) << " mode " << int(c.mode);
}

TEST(Colours, SgrSendsOnlyWhatChanges) {
    auto r = [](std::uint8_t a) { return renditionOf(a, ColourMode::Ansi8); };
    EXPECT_EQ(sgrChange(r(0x1E), r(0x1E)), "");
    // Foregrounds 14 and 6 share ANSI colour 3 in this mode and differ only by bold, so 33 is not
    // sent again.
    EXPECT_EQ(sgrChange(r(0x1E), r(0x16)), "\x1b[22m");  // bold off only
    EXPECT_EQ(sgrChange(r(0x1E), r(0x3E)), "\x1b[46m");  // background only
    // The background is black on both sides and is left out; only bold and the new foreground go
    // out.
    EXPECT_EQ(sgrChange(r(0x07), r(0x0E)), "\x1b[1;33m");
    // Several things off at once: a reset is shorter.
    auto m = [](std::uint8_t a) { return renditionOf(a, ColourMode::Mono); };
    // 0x07 needs no codes in Mono, so nothing has to follow the reset.
    EXPECT_EQ(sgrChange(m(0xF9), m(0x07)), "\x1b[0m");
}

TEST(Colours, ModeFromTheEnvironment) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        ColourMode mode;
    };
    // These cases fix the precedence: a non-empty NO_COLOR beats PLOVBASE_COLOURS, which beats
    // what TERM and COLORTERM suggest. An empty NO_COLOR counts as unset, and truecolor alone
    // gives Ansi16, not Exact.
    const Case cases[] = {
        {{{"TERM", "xterm-256color"}}, ColourMode::Ansi16},
        {{{"TERM", "xterm"}, {"COLORTERM", "truecolor"}}, ColourMode::Ansi16},
        {{{"TERM", "xterm"}}, ColourMode::Ansi8},
        {{{"TERM", "linux"}}, ColourMode::Ansi8},
        {{{"TERM", "screen"}}, ColourMode::Ansi8},
        {{{"TERM", "vt100"}}, ColourMode::Mono},
        {{{"TERM", "xterm-mono"}}, ColourMode::Mono},
        {{{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}}, ColourMode::Mono},
        {{{"TERM", "xterm-256color"}, {"NO_COLOR", ""}}, ColourMode::Ansi16},
        {{{"TERM", "xterm"}, {"PLOVBASE_COLOURS", "exact"}}, ColourMode::Exact},
        {{{"TERM", "xterm"}, {"PLOVBASE_COLOURS", "exact"}, {"NO_COLOR", "x"}}, ColourMode::Mono},
        {{{"TERM", "vt100"}, {"PLOVBASE_COLOURS", "16"}}, ColourMode::Ansi16},
    };
    for (const auto& c : cases) {
        // Stands in for getenv, so the test neither reads nor changes the real environment. Null
        // means unset and "" means set but empty, a difference the NO_COLOR cases need.
        auto lookup = [&](const char* n) -> const char* {
            auto it = c.env.find(n);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        // The label is the value of the variable that sorts first, so a case must set at least
        // one; with NO_COLOR present it shows that value rather than TERM's.
        EXPECT_EQ(plat::chooseColourMode(lookup), c.mode) << c.env.begin()->second;
    }
}

// With the terminal's entry, its number of colours decides, whatever TERM's
// name suggests; COLORTERM names 24-bit colour only with its two values.
TEST(Colours, ModeFromTheEntrysColourCount) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env env;
        int colours;
        ColourMode mode;
    };
    // The counts sit around the limits: 16 and up gives Ansi16, 15 and 8 give Ansi8, 2 and 0 give
    // Mono. The variables still override the count in both directions, and an unknown
    // PLOVBASE_COLOURS value falls back to it.
    const Case cases[] = {
        {{{"TERM", "xterm"}}, 8, ColourMode::Ansi8},
        {{{"TERM", "xterm-256color"}}, 256, ColourMode::Ansi16},
        {{{"TERM", "rxvt-unicode"}}, 88, ColourMode::Ansi16},
        {{{"TERM", "linux-16color"}}, 16, ColourMode::Ansi16},
        {{{"TERM", "ansi"}}, 15, ColourMode::Ansi8},
        {{{"TERM", "vt100"}}, 0, ColourMode::Mono},
        {{{"TERM", "adm3"}}, 2, ColourMode::Mono},
        {{{"TERM", "vt100"}}, 16, ColourMode::Ansi16},       // the entry, not the name
        {{{"TERM", "odd-256color"}}, 8, ColourMode::Ansi8},  // the entry, not the name
        {{{"TERM", "xterm"}, {"COLORTERM", "truecolor"}}, 8, ColourMode::Ansi16},
        {{{"TERM", "xterm"}, {"COLORTERM", "24bit"}}, 8, ColourMode::Ansi16},
        {{{"TERM", "xterm"}, {"COLORTERM", "yes"}}, 8, ColourMode::Ansi8},
        {{{"TERM", "xterm-256color"}, {"NO_COLOR", "1"}}, 256, ColourMode::Mono},
        {{{"TERM", "xterm-256color"}, {"PLOVBASE_COLOURS", "8"}}, 256, ColourMode::Ansi8},
        {{{"TERM", "vt100"}, {"PLOVBASE_COLOURS", "exact"}}, 0, ColourMode::Exact},
        {{{"TERM", "xterm"}, {"PLOVBASE_COLOURS", "bogus"}}, 8, ColourMode::Ansi8},
    };
    for (const auto& c : cases) {
        auto lookup = [&](const char* n) -> const char* {
            auto it = c.env.find(n);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        // The count joins the label because vt100 appears with both 0 and 16 colours.
        EXPECT_EQ(plat::chooseColourMode(lookup, c.colours), c.mode)
            << c.env.begin()->second << " " << c.colours;
    }
}

}  // namespace
