// SPDX-License-Identifier: MIT
#include "platform/screen/tty/terminal_caps.h"

#include <gtest/gtest.h>

#include "platform/screen/keys.h"
#include "platform/screen/tty/glyph_set.h"

namespace {

using plat::builtinCaps;

TEST(TerminalCaps, BuiltInTables) {
    struct Case {
        const char* term;
        bool alt;
        bool lines;
    };
    const Case cases[] = {
        {"xterm-256color", true, true}, {"screen", true, true},    {"tmux-256color", true, true},
        {"rxvt-unicode", true, true},   {"putty", true, true},     {"linux", false, true},
        {"linux-16color", false, true}, {"someterm", true, false}, {"", true, false},
    };
    for (const auto& c : cases) {
        auto caps = builtinCaps(c.term);
        EXPECT_EQ(caps.hasAltScreen(), c.alt) << c.term;
        EXPECT_EQ(caps.hasLines(), c.lines) << c.term;
        EXPECT_EQ(caps.lineByte('q'), c.lines ? 'q' : 0) << c.term;
    }
}

TEST(TerminalCaps, LineBytesFollowTheAcscPairs) {
    plat::TerminalCaps caps;
    caps.acsc = "q-x|lAkB";
    caps.enterLines = "<";
    caps.leaveLines = ">";
    EXPECT_EQ(caps.lineByte('q'), '-');
    EXPECT_EQ(caps.lineByte('k'), 'B');
    EXPECT_EQ(caps.lineByte('m'), 0);
    // A glyph the set lacks keeps its look-alike, outside the set.
    auto g = plat::makeGlyphSet("ANSI_X3.4-1968", caps);
    EXPECT_EQ(g.out[0xCD], "-");
    EXPECT_TRUE(g.inLines[0xCD]);
    EXPECT_EQ(g.out[0xC0], "+");  // └: no 'm' in this set
    EXPECT_FALSE(g.inLines[0xC0]);
    EXPECT_EQ(g.out[0xB1], "#");  // ▒: nor the checkerboard 'a'
    EXPECT_FALSE(g.inLines[0xB1]);
    EXPECT_EQ(g.enterLines, "<");
}

// Where this build reads terminfo and the machine has the entries: the Linux
// console has no alternate screen, xterm has one; an unknown terminal has no
// entry, and the built-in table answers for it.
TEST(TerminalCaps, TerminfoWhereItIsInstalled) {
    auto linux = plat::terminfoCaps("linux");
    auto xterm = plat::terminfoCaps("xterm");
    if (!linux || !xterm) GTEST_SKIP() << "no terminfo in this build, or no entries";
    EXPECT_FALSE(linux->hasAltScreen());
    EXPECT_TRUE(linux->hasLines());
    EXPECT_TRUE(xterm->hasAltScreen());
    EXPECT_EQ(xterm->enterAlt.find("$<"), std::string::npos);
    EXPECT_FALSE(plat::terminfoCaps("no-such-terminal-here").has_value());
    EXPECT_EQ(plat::capsFor("no-such-terminal-here").enterAlt, builtinCaps("").enterAlt);
    EXPECT_FALSE(plat::capsFor("linux").hasAltScreen());
}

}  // namespace

namespace {

bool hasKey(const plat::TerminalCaps& c, const std::string& bytes, int key) {
    for (const auto& k : c.keys)
        if (k.bytes == bytes) return k.key == key;
    return false;
}

// What this machine's entries say: vt100's F10 is ESC O x and it has no
// colour, a scroll region and index but no insert/delete line; xterm has
// left and right margins, screen (under which tmux runs) has not; xterm
// repeats and erases runs, the Linux console erases them only, vt100 and
// screen neither; the counts of colours are the entries' own; the three
// keep the cursor on its row after the last column, as the built-in
// families do, where ansi wraps at once.
TEST(TerminalCaps, TerminfoKeysScrollingAndColours) {
    auto vt100 = plat::terminfoCaps("vt100");
    auto xterm = plat::terminfoCaps("xterm-256color");
    auto screen = plat::terminfoCaps("screen");
    if (!vt100 || !xterm || !screen) GTEST_SKIP() << "no terminfo in this build, or no entries";
    namespace key = plat::key;
    EXPECT_TRUE(hasKey(*vt100, "\x1bOx", key::kF10));
    EXPECT_TRUE(hasKey(*vt100, "\x1bOt", key::kF5));
    EXPECT_TRUE(hasKey(*vt100, "\x1bOA", key::kUp));
    EXPECT_TRUE(hasKey(*xterm, "\x1b[21~", key::kF10));
    EXPECT_TRUE(hasKey(*xterm, "\x1b[3~", key::kDel));
    for (const auto* c : {&*vt100, &*xterm, &*screen})
        for (const auto& k : c->keys) {
            EXPECT_EQ(k.bytes[0], '\x1b');
            EXPECT_EQ(k.bytes.find("$<"), std::string::npos);
        }
    EXPECT_EQ(vt100->colours, 0);
    EXPECT_EQ(xterm->colours, 256);
    EXPECT_EQ(screen->colours, 8);
    EXPECT_EQ(vt100->scroll, (plat::ScrollCaps{true, true, false, false}));
    EXPECT_EQ(xterm->scroll, (plat::ScrollCaps{true, true, true, true}));
    EXPECT_EQ(screen->scroll, (plat::ScrollCaps{true, true, true, false}));
    EXPECT_EQ(xterm->runs, (plat::RunCaps{true, true}));
    EXPECT_EQ(vt100->runs, plat::RunCaps{});
    EXPECT_EQ(screen->runs, plat::RunCaps{});
    if (auto linux = plat::terminfoCaps("linux")) {
        EXPECT_EQ(linux->runs, (plat::RunCaps{false, true}));
    }
    EXPECT_EQ(builtinCaps("xterm-256color").runs, (plat::RunCaps{true, true}));
    EXPECT_EQ(builtinCaps("tmux").runs, plat::RunCaps{});
    EXPECT_TRUE(builtinCaps("xterm").scroll.margins);
    EXPECT_FALSE(builtinCaps("tmux").scroll.margins);
    EXPECT_TRUE(builtinCaps("tmux").scroll.canScroll());
    EXPECT_FALSE(builtinCaps("someterm").scroll.canScroll());
    EXPECT_FALSE(builtinCaps("xterm").colours.has_value());
    for (const auto* c : {&*vt100, &*xterm, &*screen}) EXPECT_TRUE(c->wrapDeferred);
    if (auto ansi = plat::terminfoCaps("ansi")) {
        EXPECT_FALSE(ansi->wrapDeferred);
    }
    EXPECT_TRUE(builtinCaps("linux").wrapDeferred);
    EXPECT_TRUE(builtinCaps("tmux").wrapDeferred);
    EXPECT_FALSE(builtinCaps("someterm").wrapDeferred);
}

}  // namespace
