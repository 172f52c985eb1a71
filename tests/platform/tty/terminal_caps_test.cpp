#include "platform/screen/tty/terminal_caps.h"

#include <gtest/gtest.h>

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
