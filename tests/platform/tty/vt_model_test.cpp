// SPDX-License-Identifier: MIT
// The test terminal itself, on the scrolling sequences: what the frame
// writer's tests trust it for is what a VT terminal does with them.
#include "vt_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Five rows of ten, row r all letter 'a' + r.
vt::Terminal lettered(vt::Features f = {}) {
    vt::Terminal t(5, 10, f);
    for (int r = 0; r < 5; ++r)
        t.apply("\x1b[" + std::to_string(r + 1) + "H" +
                std::string(10, static_cast<char>('a' + r)));
    return t;
}

std::vector<std::string> rows(const vt::Terminal& t) {
    std::vector<std::string> out;
    for (int r = 0; r < 5; ++r) {
        std::string s;
        for (int c = 0; c < 10; ++c) s += t.at(r, c).glyph;
        out.push_back(s);
    }
    return out;
}

struct ModelCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> shows;
    int row, col;  // the cursor afterwards
};

TEST(VtModel, ScrollsAsAVtTerminalDoes) {
    const ModelCase cases[] = {
        {"region_sends_home",
         "\x1b[3;5H\x1b[2;4r",
         {"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc", "dddddddddd", "eeeeeeeeee"},
         0,
         0},
        {"index_at_region_bottom",
         "\x1b[2;4r\x1b[4;3H\n",
         {"aaaaaaaaaa", "cccccccccc", "dddddddddd", "          ", "eeeeeeeeee"},
         3,
         2},
        {"index_above_bottom_moves",
         "\x1b[2;4r\x1b[2;3H\x1b"
         "D",
         {"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc", "dddddddddd", "eeeeeeeeee"},
         2,
         2},
        {"reverse_index_at_top",
         "\x1b[2;4r\x1b[2;1H\x1bM\x1bM",
         {"aaaaaaaaaa", "          ", "          ", "bbbbbbbbbb", "eeeeeeeeee"},
         1,
         0},
        {"index_outside_region_at_last_row",
         "\x1b[1;3r\x1b[5;1H\n",
         {"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc", "dddddddddd", "eeeeeeeeee"},
         4,
         0},
        {"margins_send_home_and_bound_the_scroll",
         "\x1b[?69h\x1b[3;6s\x1b[2;4r\x1b[4;3H\n",
         {"aaaaaaaaaa", "bbccccbbbb", "ccddddcccc", "dd    dddd", "eeeeeeeeee"},
         3,
         2},
        {"index_outside_margins_does_not_scroll",
         "\x1b[?69h\x1b[3;6s\x1b[2;4r\x1b[4;8H\n",
         {"aaaaaaaaaa", "bbbbbbbbbb", "cccccccccc", "dddddddddd", "eeeeeeeeee"},
         3,
         7},
        {"delete_lines",
         "\x1b[2;4r\x1b[2;5H\x1b[2M",
         {"aaaaaaaaaa", "dddddddddd", "          ", "          ", "eeeeeeeeee"},
         1,
         0},
        {"insert_line_inside_margins",
         "\x1b[?69h\x1b[2;3s\x1b[2;4r\x1b[3;2H\x1b[L",
         {"aaaaaaaaaa", "bbbbbbbbbb", "c  ccccccc", "dccddddddd", "eeeeeeeeee"},
         2,
         1},
        {"repeat_the_character_just_written",
         "\x1b[2;3Hx\x1b[3b",
         {"aaaaaaaaaa", "bbxxxxbbbb", "cccccccccc", "dddddddddd", "eeeeeeeeee"},
         1,
         6},
        {"repeat_to_the_last_column_then_wraps",
         "\x1b[2;8Hy\x1b[2by",
         {"aaaaaaaaaa", "bbbbbbbyyy", "yccccccccc", "dddddddddd", "eeeeeeeeee"},
         2,
         1},
        {"erase_keeps_the_cursor_and_ends_at_the_row",
         "\x1b[3;8H\x1b[5X",
         {"aaaaaaaaaa", "bbbbbbbbbb", "ccccccc   ", "dddddddddd", "eeeeeeeeee"},
         2,
         7},
        {"whole_screen_again",
         "\x1b[?69h\x1b[3;6s\x1b[s\x1b[?69l\x1b[2;4r\x1b[r\x1b[5;1H\n",
         {"bbbbbbbbbb", "cccccccccc", "dddddddddd", "eeeeeeeeee", "          "},
         4,
         0},
    };
    for (const auto& c : cases) {
        vt::Terminal t = lettered();
        t.apply(c.bytes);
        EXPECT_TRUE(t.errors().empty()) << c.name << ": " << t.errors().front();
        EXPECT_EQ(rows(t), c.shows) << c.name;
        EXPECT_EQ(t.row(), c.row) << c.name;
        EXPECT_EQ(t.col(), c.col) << c.name;
    }
}

// Erased cells take the colours in force, not the other attributes; a
// repeat takes the whole rendition.
TEST(VtModel, EraseKeepsTheColoursARepeatTheRendition) {
    vt::Terminal t(2, 10);
    t.apply("\x1b[1;7;33;44m\x1b[3X");
    t.apply("\x1b[2;1Hz\x1b[2b");
    EXPECT_TRUE(t.errors().empty()) << t.errors().front();
    plat::Rendition colours;
    colours.fg = 3;
    colours.bg = 4;
    plat::Rendition all = colours;
    all.bold = all.reverse = true;
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(t.at(0, c).rend, colours) << c;
        EXPECT_EQ(t.at(1, c).rend, all) << c;
        EXPECT_EQ(t.at(1, c).glyph, "z") << c;
    }
    EXPECT_EQ(t.at(0, 3).rend, plat::Rendition{});
}

// The margin mode stays on through margins set and reset (a bare CSI s is
// the whole width then), and only its reset ends it: CSI s is then the
// cursor save again, which the model takes for an error.
TEST(VtModel, MarginModeLastsUntilItIsLeft) {
    vt::Terminal t = lettered();
    t.apply("\x1b[?69h\x1b[3;6s");
    EXPECT_FALSE(t.wholeScreen());
    t.apply("\x1b[s");
    EXPECT_TRUE(t.wholeScreen());
    EXPECT_TRUE(t.marginMode());
    t.apply("\x1b[?69l");
    EXPECT_FALSE(t.marginMode());
    EXPECT_TRUE(t.errors().empty()) << t.errors().front();
    t.apply("\x1b[s");
    EXPECT_FALSE(t.errors().empty());
}

// What the terminal lacks, or what would leave it in a state the writer
// must not rely on, is an error.
TEST(VtModel, SequencesWithoutTheCapabilityAreErrors) {
    struct ErrorCase {
        const char* name;
        vt::Features f;
        std::string bytes;
    };
    const ErrorCase cases[] = {
        {"region", {false, true, true, true}, "\x1b[2;4r"},
        {"index", {true, false, true, true}, "\n"},
        {"reverse_index", {true, false, true, true}, "\x1bM"},
        {"delete_line", {true, true, false, true}, "\x1b[M"},
        {"margin_mode", {true, true, true, false}, "\x1b[?69h"},
        {"save_cursor", {}, "\x1b[s"},
        {"mode_left_with_margins", {}, "\x1b[?69h\x1b[2;5s\x1b[?69l"},
        {"empty_region", {}, "\x1b[3;3r"},
        {"repeat", {true, true, true, true, false, true}, "x\x1b[2b"},
        {"erase", {true, true, true, true, true, false}, "\x1b[2X"},
        // Nothing but the character may stand between it and its repeat.
        {"repeat_after_a_move", {}, "x\x1b[3;3H\x1b[2b"},
        {"repeat_after_sgr", {}, "x\x1b[1m\x1b[2b"},
        {"repeat_after_cr", {}, "x\r\x1b[2b"},
        {"repeat_of_a_repeat", {}, "x\x1b[2b\x1b[2b"},
    };
    for (const auto& c : cases) {
        vt::Terminal t = lettered(c.f);
        t.apply(c.bytes);
        EXPECT_FALSE(t.errors().empty()) << c.name;
    }
}

}  // namespace
