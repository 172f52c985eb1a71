// SPDX-License-Identifier: MIT
#include "platform/screen/tty/frame_writer.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <string>

#include "platform/core/cp437.h"
#include "vt_model.h"

namespace {

using namespace plat::literals;
using plat::ColourMode;
using plat::FrameWriter;
using plat::Screen;
using plat::TermSize;

FrameWriter utf8Writer(ColourMode mode = ColourMode::Ansi16) {
    return FrameWriter(mode, plat::makeGlyphSet("UTF-8"));
}

Screen hiddenCursorScreen() {
    Screen s;
    s.setCursorOn(false);
    return s;
}

// Checks that the terminal, after the bytes, shows `s` at the offset.
void expectShows(const vt::Terminal& t, const Screen& s, const plat::GlyphSet& g, ColourMode mode,
                 int offRow, int offCol) {
    ASSERT_TRUE(t.errors().empty()) << t.errors().front();
    for (int r = 0; r < Screen::kRows; ++r)
        for (int c = 0; c < Screen::kCols; ++c) {
            const auto& cell = t.at(offRow + r, offCol + c);
            ASSERT_EQ(cell.glyph, g.out[s.at(r, c).ch]) << r << "," << c;
            ASSERT_EQ(cell.rend, plat::renditionOf(s.at(r, c).attr, mode)) << r << "," << c;
        }
}

struct DiffCase {
    const char* name;
    void (*change)(Screen&);
    std::string bytes;
};

// A case shows as its name in the test's listing and its failures.
void PrintTo(const DiffCase& c, std::ostream* os) {
    *os << c.name;
}

class Diff : public ::testing::TestWithParam<DiffCase> {};

// {previous frame, next frame -> bytes}: the previous frame is a blank
// screen already on the terminal (its last cell left the cursor in the
// pending-wrap state, so the first move is absolute).
TEST_P(Diff, SendsOnlyWhatChanged) {
    FrameWriter w = utf8Writer();
    Screen prev = hiddenCursorScreen();
    w.render(prev, {});
    Screen next = prev;
    GetParam().change(next);
    EXPECT_EQ(w.render(next, {}), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Diff,
    ::testing::Values(DiffCase{"no_change", [](Screen&) {}, ""},
                      DiffCase{"one_cell", [](Screen& s) { s.put(5, 10, 'X', 0x07); },
                               "\x1b[6;11HX"},
                      DiffCase{"a_run_in_a_row", [](Screen& s) { s.sayAttr(5, 10, "ABC", 0x07); },
                               "\x1b[6;11HABC"},
                      DiffCase{"colour_only_sends_sgr", [](Screen& s) { s.setAttr(5, 10, 0x1E); },
                               "\x1b[6;11H\x1b[93;44m "},
                      DiffCase{"column_only_move",
                               [](Screen& s) {
                                   s.put(5, 10, 'A', 0x07);
                                   s.put(5, 40, 'B', 0x07);
                               },
                               "\x1b[6;11HA\x1b[41GB"},
                      DiffCase{"short_gap_rewritten",
                               [](Screen& s) {
                                   s.put(5, 10, 'A', 0x07);
                                   s.put(5, 12, 'B', 0x07);
                               },
                               "\x1b[6;11HA B"},
                      DiffCase{"next_row_same_column",
                               [](Screen& s) {
                                   s.put(5, 10, 'A', 0x07);
                                   s.put(6, 11, 'B', 0x07);
                               },
                               "\x1b[6;11HA\x1b[BB"},
                      DiffCase{"next_row_start_by_cr_lf",
                               [](Screen& s) {
                                   s.put(5, 10, 'A', 0x07);
                                   s.put(6, 0, 'B', 0x07);
                               },
                               "\x1b[6;11HA\r\nB"},
                      DiffCase{"row_up_then_back",
                               [](Screen& s) {
                                   s.put(13, 70, 'A', 0x07);
                                   s.setCursorOn(true);
                                   s.moveCursor(12, 68);
                               },
                               "\x1b[14;71HA\x1b[A\x1b[3D\x1b[?25h\x1b[4 q"},
                      DiffCase{"control_byte_as_glyph", [](Screen& s) { s.put(0, 0, 0x1B, 0x07); },
                               "\x1b[H\xe2\x86\x90"},
                      DiffCase{"cursor_shown_then_placed",
                               [](Screen& s) {
                                   s.setCursorOn(true);
                                   s.moveCursor(3, 4);
                               },
                               "\x1b[4;5H\x1b[?25h\x1b[4 q"},
                      DiffCase{"big_cursor",
                               [](Screen& s) {
                                   s.setBigCursor();
                                   s.moveCursor(0, 0);
                               },
                               "\x1b[H\x1b[?25h\x1b[2 q"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same, on a terminal that repeats and erases runs: a run of like
// cells goes as its first glyph and a repeat, or as an erase where that
// ends the row's changes, only when that is shorter than the glyphs; a
// glyph of more than one byte is never repeated.
class RunDiff : public ::testing::TestWithParam<DiffCase> {};

TEST_P(RunDiff, SendsRunsInTheFewestBytes) {
    FrameWriter w(ColourMode::Ansi16, plat::makeGlyphSet("UTF-8"), plat::CursorCodes::Xterm, {},
                  {true, true});
    Screen prev = hiddenCursorScreen();
    vt::Terminal t(25, 80);
    t.apply(w.render(prev, {}));
    Screen next = prev;
    GetParam().change(next);
    const std::string bytes = w.render(next, {});
    EXPECT_EQ(bytes, GetParam().bytes);
    t.apply(bytes);
    expectShows(t, next, w.glyphs(), ColourMode::Ansi16, 0, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, RunDiff,
    ::testing::Values(
        DiffCase{"dashes_repeated", [](Screen& s) { s.fill(5, 10, 5, 19, '-', 0x07); },
                 "\x1b[6;11H-\x1b[9b"},
        DiffCase{"a_glyph_of_three_bytes_never_repeated",
                 [](Screen& s) { s.fill(5, 10, 5, 12, 0xC4, 0x07); },
                 "\x1b[6;11H\xe2\x94\x80\xe2\x94\x80\xe2\x94\x80"},
        DiffCase{"short_letters_as_glyphs", [](Screen& s) { s.sayAttr(5, 10, "AAAAB", 0x07); },
                 "\x1b[6;11HAAAAB"},
        DiffCase{"letters_repeated_then_another",
                 [](Screen& s) { s.sayAttr(5, 10, "AAAAAAAB", 0x07); }, "\x1b[6;11HA\x1b[6bB"},
        DiffCase{"blanks_erased_at_the_end_of_the_changes",
                 [](Screen& s) { s.fill(5, 10, 5, 29, ' ', 0x17); }, "\x1b[6;11H\x1b[44m\x1b[20X"},
        DiffCase{"blanks_repeated_before_more",
                 [](Screen& s) {
                     s.fill(5, 10, 5, 29, ' ', 0x17);
                     s.put(5, 30, 'A', 0x17);
                 },
                 "\x1b[6;11H\x1b[44m \x1b[19bA"},
        DiffCase{"unchanged_like_cells_at_the_end_left_alone",
                 [](Screen& s) { s.fill(5, 70, 5, 72, '-', 0x07); }, "\x1b[6;71H---"}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the terminal repeats any character, a glyph of three bytes is
// repeated as a letter is, when that is shorter.
TEST(FrameWriter, RepeatsGlyphsOfMoreThanOneByteWhereTheTerminalTakesThat) {
    FrameWriter w(ColourMode::Ansi16, plat::makeGlyphSet("UTF-8"), plat::CursorCodes::Xterm, {},
                  {true, true, true});
    Screen prev = hiddenCursorScreen();
    vt::Terminal t(25, 80);
    t.apply(w.render(prev, {}));
    Screen next = prev;
    next.fill(5, 10, 5, 12, 0xC4, 0x07);
    next.fill(6, 10, 6, 11, 0xB0, 0x07);
    const std::string bytes = w.render(next, {});
    EXPECT_EQ(bytes, "\x1b[6;11H\xe2\x94\x80\x1b[2b\x1b[7;11H\xe2\x96\x91\xe2\x96\x91");
    t.apply(bytes);
    expectShows(t, next, w.glyphs(), ColourMode::Ansi16, 0, 0);
    // The terminal that takes the repeat after ASCII alone would not show it.
    vt::Features asciiOnly;
    asciiOnly.repeatMultiByte = false;
    vt::Terminal other(25, 80, asciiOnly);
    other.apply(bytes);
    EXPECT_FALSE(other.errors().empty());
}

struct GroupCase {
    const char* name;
    void (*draw)(Screen&);
    int switches;  // the SGR sequences the frame costs
};

void PrintTo(const GroupCase& c, std::ostream* os) {
    *os << c.name;
}

// Rows of black on green, from column `left` to 40, then two cells of
// shadow (dark grey on black) after each.
void rowsWithShadow(Screen& s, int top, int bottom, int left) {
    for (int r = top; r <= bottom; ++r) {
        s.fill(r, left, r, 40, static_cast<std::uint8_t>('a' + r), 0x20);
        s.fill(r, 41, r, 42, 0xB0, 0x08);
    }
}

class Grouping : public ::testing::TestWithParam<GroupCase> {};

// What a frame changes goes row by row, except a row's trailing cells in a
// rendition of their own where a pass of their own after the rows costs
// fewer bytes; either way the terminal ends showing the frame, its cursor
// at the highlighted item.
TEST_P(Grouping, WritesCellsInTheOrderOfFewestSwitches) {
    FrameWriter w = utf8Writer();
    w.setWrapDeferred(true);
    Screen prev = hiddenCursorScreen();
    vt::Terminal t(25, 80);
    t.apply(w.render(prev, {}));
    Screen next = prev;
    GetParam().draw(next);
    next.setFocus(4, 12);
    const std::string bytes = w.render(next, {});
    t.apply(bytes);
    expectShows(t, next, w.glyphs(), ColourMode::Ansi16, 0, 0);
    EXPECT_EQ(t.row(), 4);
    EXPECT_EQ(t.col(), 12);
    int switches = 0;
    for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
         at = bytes.find("\x1b[", at + 1)) {
        std::size_t end = at + 2;
        while (end < bytes.size() &&
               (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == ';'))
            ++end;
        switches += end < bytes.size() && bytes[end] == 'm';
    }
    EXPECT_EQ(switches, GetParam().switches) << testing::PrintToString(bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, Grouping,
    ::testing::Values(
        // Ten rows: the shadows after them, two switches in all, not twenty.
        GroupCase{"shadow_after_the_rows", [](Screen& s) { rowsWithShadow(s, 3, 12, 10); }, 2},
        // One row: the pass of its own would only add a move.
        GroupCase{"one_row_in_order", [](Screen& s) { rowsWithShadow(s, 3, 3, 10); }, 2},
        // Each row begins in its shadow's rendition: row order switches
        // twice a row and a pass of its own would not spare that.
        GroupCase{"next_row_begins_in_the_tail_rendition",
                  [](Screen& s) {
                      rowsWithShadow(s, 3, 8, 10);
                      for (int r = 3; r <= 8; ++r) s.fill(r, 5, r, 9, 0xB0, 0x08);
                  },
                  13},
        // The shadow of a bottom row that the next row carries on, as a
        // window's lower shadow does: that row's in order, then the others
        // in the rendition already in force.
        GroupCase{"lower_shadow_carries_on",
                  [](Screen& s) {
                      rowsWithShadow(s, 3, 12, 10);
                      s.fill(13, 12, 13, 42, 0xB0, 0x08);
                  },
                  2}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the terminal repeats the box lines of the line-drawing set in UTF-8
// (RunCaps::lines), a run of them goes in that set, one byte a cell and a
// repeat, and so do the single lines after it while the set is in force;
// the double lines and the shades, which the set does not draw as they
// are, never. A terminal that is not said to take the set is not sent it.
TEST(FrameWriter, RunsOfBoxLinesThroughTheLineDrawingSetWhereTheTerminalTakesThat) {
    struct Case {
        const char* name;
        void (*draw)(Screen&);
        std::string bytes;  // empty: any that leave the set alone
    };
    const Case cases[] = {
        {"a_run_with_its_corners",
         [](Screen& s) {
             s.put(5, 10, 0xC0, 0x07);
             s.fill(5, 11, 5, 20, 0xC4, 0x07);
             s.put(5, 21, 0xD9, 0x07);
         },
         // The corner before it on its own costs less as it is.
         "\x1b[6;11H\xe2\x94\x94\x1b(0q\x1b[9bj\x1b(B"},
        {"two_lines_alone_as_they_are", [](Screen& s) { s.fill(5, 10, 5, 11, 0xC4, 0x07); },
         "\x1b[6;11H\xe2\x94\x80\xe2\x94\x80"},
        {"double_lines_and_shades_as_they_are",
         [](Screen& s) {
             s.fill(5, 10, 5, 19, 0xCD, 0x07);
             s.fill(6, 10, 6, 19, 0xB0, 0x07);
         },
         ""},
        {"text_after_the_run_outside_the_set",
         [](Screen& s) {
             s.fill(5, 10, 5, 19, 0xC4, 0x07);
             s.sayAttr(5, 20, "qx", 0x07);
         },
         "\x1b[6;11H\x1b(0q\x1b[9b\x1b(Bqx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrameWriter w(ColourMode::Ansi16, plat::makeGlyphSet("UTF-8", plat::builtinCaps("xterm")),
                      plat::CursorCodes::Xterm, {}, {true, true, false, true});
        vt::Features tmux;
        tmux.repeatMultiByte = false;
        vt::Terminal t(25, 80, tmux);
        Screen prev = hiddenCursorScreen();
        t.apply(w.render(prev, {}));
        Screen next = prev;
        c.draw(next);
        const std::string bytes = w.render(next, {});
        const bool inSet = c.bytes.find("\x1b(0") != std::string::npos;
        if (c.bytes.empty()) {
            EXPECT_EQ(bytes.find("\x1b(0"), std::string::npos);
        } else {
            EXPECT_EQ(bytes, c.bytes);
        }
        t.apply(bytes);
        expectShows(t, next, w.glyphs(), ColourMode::Ansi16, 0, 0);
        // Told nothing of the set, the writer sends none; and the model
        // takes none it is not told of.
        FrameWriter plain(ColourMode::Ansi16,
                          plat::makeGlyphSet("UTF-8", plat::builtinCaps("xterm")),
                          plat::CursorCodes::Xterm, {}, {true, true});
        plain.render(prev, {});
        EXPECT_EQ(plain.render(next, {}).find("\x1b(0"), std::string::npos);
        vt::Features none = tmux;
        none.lines = false;
        vt::Terminal other(25, 80, none);
        other.apply(bytes);
        EXPECT_EQ(other.errors().empty(), !inSet);
    }
}

// After the last column only a terminal that keeps the cursor on its row
// is sent a CR from there; elsewhere the move is absolute.
TEST(FrameWriter, FromTheLastColumnACrOnlyWhereTheWrapIsDeferred) {
    for (bool deferred : {false, true}) {
        FrameWriter w = utf8Writer();
        w.setWrapDeferred(deferred);
        Screen prev = hiddenCursorScreen();
        vt::Terminal t(25, 80);
        t.apply(w.render(prev, {}));
        Screen next = prev;
        next.put(5, 79, 'A', 0x07);
        next.put(6, 0, 'B', 0x07);
        const std::string bytes = w.render(next, {});
        EXPECT_EQ(bytes, deferred ? "\x1b[6;80HA\r\nB" : "\x1b[6;80HA\x1b[7HB");
        t.apply(bytes);
        expectShows(t, next, w.glyphs(), ColourMode::Ansi16, 0, 0);
    }
}

TEST(FrameWriter, NoByteReachesTheTerminalAsAControlCode) {
    FrameWriter w = utf8Writer();
    Screen s = hiddenCursorScreen();
    for (int i = 0; i < 256; ++i) s.put(i / 80, i % 80, static_cast<std::uint8_t>(i), 0x07);
    vt::Terminal t(25, 80);
    t.apply(w.render(s, {}));
    expectShows(t, s, w.glyphs(), ColourMode::Ansi16, 0, 0);  // fails on any stray control
    EXPECT_EQ(t.at(0, 0x1B).glyph, "←");
    EXPECT_EQ(t.at(0, 0x01).glyph, "☺");
    EXPECT_EQ(t.at(0, 0).glyph, " ");
    EXPECT_EQ(t.at(1, 0x7F - 80).glyph, "⌂");
}

// Random changes, frame after frame: the terminal must always show exactly
// the model, whatever shortcuts the writer took to get there.
// With and without the repeat and the erase of runs, each an error in the
// model where the writer is told the terminal lacks it, and with and
// without the deferred wrap.
TEST(FrameWriter, TerminalAlwaysMatchesTheModel) {
    for (plat::RunCaps runs :
         {plat::RunCaps{}, plat::RunCaps{true, false}, plat::RunCaps{false, true},
          plat::RunCaps{true, true}, plat::RunCaps{true, true, true},
          plat::RunCaps{true, true, false, true}})
        for (bool deferred : {false, true})
            for (ColourMode mode :
                 {ColourMode::Ansi16, ColourMode::Ansi8, ColourMode::Exact, ColourMode::Mono}) {
                for (TermSize size : {TermSize{25, 80}, TermSize{30, 100}, TermSize{25, 81}}) {
                    SCOPED_TRACE(std::to_string(runs.repeat) + std::to_string(runs.erase) +
                                 std::to_string(runs.repeatMultiByte) + std::to_string(deferred) +
                                 " " + std::to_string(static_cast<int>(mode)) + " " +
                                 std::to_string(size.cols));
                    FrameWriter w(mode, plat::makeGlyphSet("UTF-8", plat::builtinCaps("xterm")),
                                  plat::CursorCodes::Xterm, {}, runs);
                    w.setWrapDeferred(deferred);
                    vt::Features f;
                    f.repeat = runs.repeat;
                    f.erase = runs.erase;
                    f.repeatMultiByte = runs.repeatMultiByte;
                    f.lines = runs.lines;
                    vt::Terminal t(size.rows, size.cols, f);
                    std::mt19937 rng(42);
                    Screen s = hiddenCursorScreen();
                    for (int frame = 0; frame < 40; ++frame) {
                        int changes = static_cast<int>(rng() % 30);
                        for (int k = 0; k < changes; ++k) {
                            int r = static_cast<int>(rng() % 25), c = static_cast<int>(rng() % 80);
                            auto attr = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 0x07);
                            auto ch = static_cast<std::uint8_t>(rng() % 3 == 0 ? ' ' : rng());
                            if (rng() % 5 == 0)
                                s.fill(r, c, std::min(r + 2, 24), std::min(c + 27, 79), ch, attr);
                            else
                                s.put(r, c, ch, attr);
                        }
                        if (frame % 7 == 3) {
                            s.setCursorOn(true);
                            s.moveCursor(static_cast<int>(rng() % 25),
                                         static_cast<int>(rng() % 80));
                        } else if (frame % 7 == 5) {
                            s.setCursorOn(false);
                        }
                        t.apply(w.render(s, size));
                        int offRow = (size.rows - 25) / 2, offCol = (size.cols - 80) / 2;
                        expectShows(t, s, w.glyphs(), mode, offRow, offCol);
                        ASSERT_EQ(t.cursorVisible(), s.cursorShape() != plat::CursorShape::Hidden);
                        if (t.cursorVisible()) {
                            ASSERT_EQ(t.row(), offRow + s.row());
                            ASSERT_EQ(t.col(), offCol + s.col());
                        }
                    }
                }
            }
}

// The terminals a writer may meet, each as the writer is told it is and as
// the model behaves: any sequence the terminal lacks is an error there.
struct ScrollTerminal {
    const char* name;
    plat::ScrollCaps caps;
    vt::Features features;
    plat::RunCaps runs = {};
};

const ScrollTerminal kScrollTerminals[] = {
    {"none", {}, {false, false, false, false, false, false}},
    {"region_index", {true, true, false, false}, {true, true, false, false, false, false}},
    {"region_lines", {true, false, true, false}, {true, false, true, false, false, false}},
    {"region_both", {true, true, true, false}, {true, true, true, false, false, false}},
    {"margins", {true, true, true, true}, {true, true, true, true, false, false}},
    {"margins_runs", {true, true, true, true}, {}, {true, true}},
    {"runs_alone", {}, {false, false, false, false, true, true}, {true, true}},
};

// Rows top..bottom, columns left..right of `s` moved up by `by` (down when
// negative), the rows that come in filled with `fresh`.
void shiftRows(Screen& s, int top, int bottom, int left, int right, int by,
               const std::function<void(int row)>& fresh) {
    const Screen old = s;
    for (int r = top; r <= bottom; ++r) {
        const int from = r + by;
        if (from < top || from > bottom) {
            fresh(r);
            continue;
        }
        for (int c = left; c <= right; ++c) s.put(r, c, old.at(from, c).ch, old.at(from, c).attr);
    }
}

// Frames of lists that scroll: rectangles of rows moved up or down, the new
// rows random, a highlight bar that follows, stray changes elsewhere. After
// every frame the terminal shows the model, its region and margins are the
// whole screen again, the cursor stands where the model has it, the cells
// around a centred screen keep the terminal's own colours, and the frame
// cost no more than the cells alone would from the same state.
TEST(FrameWriter, ScrollingKeepsTheTerminalEqualToTheModel) {
    for (const ScrollTerminal& term : kScrollTerminals) {
        for (TermSize size :
             {TermSize{25, 80}, TermSize{30, 100}, TermSize{24, 80}, TermSize{25, 81}}) {
            SCOPED_TRACE(std::string(term.name) + " " + std::to_string(size.rows) + "x" +
                         std::to_string(size.cols));
            FrameWriter w(ColourMode::Ansi16, plat::makeGlyphSet("UTF-8"), plat::CursorCodes::Xterm,
                          term.caps, term.runs);
            w.setWrapDeferred(true);  // as every terminal of the built-in table
            vt::Terminal t(size.rows, size.cols, term.features);
            std::mt19937 rng(7);
            auto pick = [&](int lo, int hi) {
                return lo + static_cast<int>(rng() % (hi - lo + 1));
            };
            Screen s = hiddenCursorScreen();
            for (int r = 0; r < 25; ++r)
                for (int c = 0; c < 80; ++c)
                    s.put(r, c, static_cast<std::uint8_t>(pick(33, 254)), 0x17);
            // The first frame sets the margin mode, where there are margins,
            // for good: each scroll inside them is then cheaper.
            t.apply(w.render(s, size));
            ASSERT_EQ(t.marginMode(), term.caps.margins);
            int bar = -1;
            std::size_t scrolled = 0;
            for (int frame = 0; frame < 120; ++frame) {
                const int top = pick(0, 20), bottom = pick(top + 1, 24);
                const bool wide = rng() % 2 == 0;
                const int left = wide ? 0 : pick(0, 60), right = wide ? 79 : pick(left, 79);
                const int by = (rng() % 2 ? 1 : -1) * (rng() % 4 == 0 ? pick(1, bottom - top) : 1);
                const auto attr = static_cast<std::uint8_t>(rng() % 3 == 0 ? rng() : 0x30);
                shiftRows(s, top, bottom, left, right, by, [&](int r) {
                    for (int c = left; c <= right; ++c)
                        s.put(r, c, static_cast<std::uint8_t>(pick(0, 255)), attr);
                });
                if (bar >= 0) s.fill(bar, left, bar, right, ' ', 0x30);
                bar = rng() % 3 == 0 ? pick(top, bottom) : -1;
                if (bar >= 0)
                    for (int c = left; c <= right; ++c) s.setAttr(bar, c, 0x0F);
                for (int k = pick(0, 3); k > 0; --k)
                    s.put(pick(0, 24), pick(0, 79), static_cast<std::uint8_t>(rng()), 0x4E);
                if (frame % 9 == 4) {
                    s.setCursorOn(true);
                    s.moveCursor(pick(0, 24), pick(0, 79));
                } else if (frame % 9 == 7) {
                    s.setCursorOn(false);
                }
                FrameWriter plain = w;
                plain.setScrollCaps({});
                const std::size_t cellsOnly = plain.render(s, size).size();
                const std::string bytes = w.render(s, size);
                ASSERT_LE(bytes.size(), cellsOnly) << frame;
                if (bytes.find("\x1b[r") != std::string::npos) ++scrolled;
                t.apply(bytes);
                const int offRow = size.rows < 25 ? -1 : (size.rows - 25) / 2;
                const int offCol = (size.cols - 80) / 2;
                ASSERT_TRUE(t.errors().empty()) << frame << ": " << t.errors().front();
                ASSERT_TRUE(t.wholeScreen()) << frame;
                ASSERT_EQ(t.marginMode(), term.caps.margins) << frame;
                for (int r = std::max(0, -offRow); r < 25; ++r)
                    for (int c = 0; c < 80; ++c) {
                        const auto& cell = t.at(offRow + r, offCol + c);
                        ASSERT_EQ(cell.glyph, w.glyphs().out[s.at(r, c).ch])
                            << frame << " " << r << "," << c;
                        ASSERT_EQ(cell.rend, plat::renditionOf(s.at(r, c).attr, ColourMode::Ansi16))
                            << frame << " " << r << "," << c;
                    }
                for (int r = 0; r < size.rows; ++r)
                    for (int c = 0; c < size.cols; ++c) {
                        if (c < offCol || c >= offCol + 80 || r < offRow || r >= offRow + 25) {
                            ASSERT_EQ(t.at(r, c).rend, plat::Rendition{})
                                << frame << " " << r << "," << c;
                        }
                    }
                ASSERT_EQ(t.cursorVisible(), s.cursorShape() != plat::CursorShape::Hidden);
                if (t.cursorVisible()) {
                    ASSERT_EQ(t.row(), offRow + std::max(s.row(), size.firstRow()));
                    ASSERT_EQ(t.col(), offCol + s.col());
                }
            }
            // The rows were moved by the terminal where it could, and only there.
            if (term.caps.canScroll())
                EXPECT_GT(scrolled, 20u);
            else
                EXPECT_EQ(scrolled, 0u);
            // The way out leaves the margin mode, on a terminal that has it.
            t.apply(w.resetCodes());
            EXPECT_TRUE(t.errors().empty()) << t.errors().front();
            EXPECT_FALSE(t.marginMode());
        }
    }
}

// A list of sixteen rows, alone across the screen or beside a menu, its
// highlight on the last row: one Down moves every row up. The bytes are
// those of the rows that truly change (the old highlight, the new last row)
// and the scroll: a region costs 18 bytes to set, use and reset, left and
// right margins 11 more (their mode is on from the first frame). Beside the
// menu, without margins, never more than the cells alone.
TEST(FrameWriter, OneLineOfAListCostsItsChangedRows) {
    auto listFrame = [](int firstRecord, bool beside) {
        Screen s = hiddenCursorScreen();
        s.fill(0, 0, 24, 79, 0xB0, 0x17);
        if (beside) {
            s.fill(3, 3, 15, 31, ' ', 0x30);
            for (int r = 4; r < 15; ++r) s.sayAttr(r, 5, "Choix " + std::to_string(r * 13), 0x30);
        }
        const int left = beside ? 40 : 3;
        for (int i = 0; i < 16; ++i) {
            // Rows unlike each other, as records are.
            const int record = firstRecord + i * 7;
            std::string row;
            for (unsigned k = 0, x = static_cast<unsigned>(record) * 2654435761u; k < 30; ++k)
                row += static_cast<char>('A' + (x = x * 1103515245u + 12345u) % 26);
            s.fill(5 + i, left, 5 + i, 75, ' ', i == 15 ? 0x0F : 0x30);
            s.sayAttr(5 + i, left + 1, row, i == 15 ? 0x0F : 0x30);
        }
        return s;
    };
    for (bool beside : {false, true}) {
        for (const ScrollTerminal& term : kScrollTerminals) {
            SCOPED_TRACE(std::string(term.name) + (beside ? " beside" : " alone"));
            FrameWriter w(ColourMode::Ansi16, plat::makeGlyphSet("UTF-8"), plat::CursorCodes::Xterm,
                          term.caps, term.runs);
            vt::Terminal t(25, 80, term.features);
            t.apply(w.render(listFrame(0, beside), {}));
            FrameWriter plain = w;
            plain.setScrollCaps({});
            const Screen next = listFrame(7, beside);
            // The rows that change, sent to a terminal that shows the rows
            // moved up already and a blank line in the place of the last.
            Screen moved = listFrame(0, beside);
            shiftRows(moved, 5, 20, beside ? 40 : 0, beside ? 75 : 79, 1,
                      [&](int r) { moved.fill(r, beside ? 40 : 0, r, beside ? 75 : 79, ' ', 0); });
            FrameWriter rowsOnly = plain;
            rowsOnly.render(moved, {});
            const std::size_t changedRows = rowsOnly.render(next, {}).size();
            const std::size_t cellsOnly = plain.render(next, {}).size();
            const std::string bytes = w.render(next, {});
            t.apply(bytes);
            expectShows(t, next, w.glyphs(), ColourMode::Ansi16, 0, 0);
            EXPECT_TRUE(t.wholeScreen());
            if (term.caps.canScroll() && (!beside || term.caps.margins))
                EXPECT_LE(bytes.size(), changedRows + 30) << bytes.size() << " vs " << changedRows;
            else
                EXPECT_LE(bytes.size(), cellsOnly);
            EXPECT_LT(changedRows * 2, cellsOnly);  // the rows moved are worth sparing
        }
    }
}

// A single column that moves (a gauge, a scroll mark) is cheaper to move
// than to rewrite, but margins cannot be one column wide: the terminal would
// ignore them and scroll the whole width.
TEST(FrameWriter, NoMarginsOneColumnWide) {
    FrameWriter w(ColourMode::Ansi16, plat::makeGlyphSet("UTF-8"), plat::CursorCodes::Xterm,
                  {true, true, true, true});
    vt::Terminal t(25, 80);
    Screen s = hiddenCursorScreen();
    for (int r = 0; r < 25; ++r) s.put(r, 40, static_cast<std::uint8_t>('A' + r), 0x07);
    t.apply(w.render(s, {}));
    shiftRows(s, 2, 22, 40, 40, 1, [&](int r) { s.put(r, 40, '*', 0x07); });
    t.apply(w.render(s, {}));
    expectShows(t, s, w.glyphs(), ColourMode::Ansi16, 0, 0);
    EXPECT_TRUE(t.wholeScreen());
}

TEST(FrameWriter, LargerTerminalCentresTheScreen) {
    FrameWriter w = utf8Writer();
    Screen s = hiddenCursorScreen();
    s.sayAttr(0, 0, "Haut", 0x1F);
    s.sayAttr(24, 76, "Bas!", 0x70);
    vt::Terminal t(30, 100);
    t.apply(w.render(s, {30, 100}));
    expectShows(t, s, w.glyphs(), ColourMode::Ansi16, 2, 10);
    EXPECT_EQ(t.at(2, 10).glyph, "H");
    EXPECT_EQ(t.at(26, 89).glyph, "!");
    EXPECT_EQ(t.at(1, 10).glyph, " ");
    EXPECT_EQ(t.at(1, 10).rend, plat::Rendition{});  // outside: the terminal's own colours
}

TEST(FrameWriter, SmallTerminalShowsANoticeUntilResized) {
    FrameWriter w = utf8Writer();
    Screen s = hiddenCursorScreen();
    s.sayAttr(0, 0, "Menu", 0x1F);
    w.render(s, {});
    std::string small = w.render(s, {20, 70});
    EXPECT_NE(small.find("Agrandissez le terminal à 80 x 24 au moins"), std::string::npos);
    EXPECT_EQ(small.find("Menu"), std::string::npos);
    vt::Terminal t(20, 70);
    t.apply(small);
    EXPECT_TRUE(t.errors().empty());
    // Centred, the way out on the line below.
    EXPECT_EQ(t.at(9, 14).glyph, "A");  // (70 - 42) / 2
    EXPECT_EQ(t.at(10, 21).glyph, "E");
    EXPECT_EQ(t.at(10, 48).glyph, "r");
    // Nothing more while it stays small, even if the model changes.
    s.sayAttr(1, 0, "x", 0x07);
    EXPECT_EQ(w.render(s, {20, 70}), "");
    // Back to a size that fits: everything is drawn again.
    std::string back = w.render(s, {25, 80});
    EXPECT_EQ(back.rfind("\x1b[0m\x1b[2J", 0), 0u);
    vt::Terminal t2(25, 80);
    t2.apply(back);
    expectShows(t2, s, w.glyphs(), ColourMode::Ansi16, 0, 0);
}

// 24 rows: the model's rows 1 to 24 on the terminal's 0 to 23, the title
// row left out, the cursor one row up; wider still centres the columns.
TEST(FrameWriter, TwentyFourRowsLeaveTheTitleRowOut) {
    for (int cols : {80, 90}) {
        SCOPED_TRACE(cols);
        FrameWriter w = utf8Writer();
        Screen s;
        s.sayAttr(0, 0, "Titre", 0x1F);
        s.sayAttr(1, 0, "Un", 0x70);
        s.sayAttr(24, 74, "Statut", 0x4F);
        s.moveCursor(10, 5);
        vt::Terminal t(24, cols);
        const int offCol = (cols - 80) / 2;
        t.apply(w.render(s, {24, cols}));
        ASSERT_TRUE(t.errors().empty()) << t.errors().front();
        EXPECT_FALSE(w.showingNotice());
        for (int r = 1; r < Screen::kRows; ++r)
            for (int c = 0; c < Screen::kCols; ++c) {
                ASSERT_EQ(t.at(r - 1, offCol + c).glyph, w.glyphs().out[s.at(r, c).ch]) << r;
                ASSERT_EQ(t.at(r - 1, offCol + c).rend,
                          plat::renditionOf(s.at(r, c).attr, ColourMode::Ansi16));
            }
        EXPECT_EQ(t.row(), 9);
        EXPECT_EQ(t.col(), offCol + 5);
        // A change on the title row costs nothing; one below is sent.
        s.sayAttr(0, 0, "Autre", 0x1F);
        s.moveCursor(10, 5);
        EXPECT_EQ(w.render(s, {24, cols}), "");
        s.sayAttr(24, 74, "Change", 0x4F);
        t.apply(w.render(s, {24, cols}));
        EXPECT_EQ(t.at(23, offCol + 74).glyph, "C");
        // The cursor on the title row stands on the first row shown.
        s.moveCursor(0, 3);
        t.apply(w.render(s, {24, cols}));
        EXPECT_EQ(t.row(), 0);
    }
    // Below 24 rows, or below 80 columns, the notice.
    for (TermSize small : {TermSize{23, 80}, TermSize{24, 79}, TermSize{1, 40}}) {
        FrameWriter w = utf8Writer();
        vt::Terminal t(small.rows, small.cols);
        t.apply(w.render(hiddenCursorScreen(), small));
        EXPECT_TRUE(w.showingNotice()) << small.rows << "x" << small.cols;
        EXPECT_TRUE(t.errors().empty());
    }
}

// In a locale without box characters, frames go through the terminal's
// line-drawing set, double lines as single ones, and the shades as its
// checkerboard; the set is left before any other glyph, at the end of every
// frame and in the texts of the way out.
TEST(FrameWriter, FramesThroughTheLineDrawingSet) {
    FrameWriter w(ColourMode::Ansi16,
                  plat::makeGlyphSet("ANSI_X3.4-1968", plat::builtinCaps("xterm")));
    Screen s = hiddenCursorScreen();
    s.say(2, 0, "╔═╗│é┌─┐"_cp);
    s.say(3, 0, "░▒▓#"_cp);
    vt::Terminal t(25, 80);
    const std::string bytes = w.render(s, {});
    t.apply(bytes);
    ASSERT_TRUE(t.errors().empty()) << t.errors().front();
    const char* shown[] = {"┌", "─", "┐", "│", "e", "┌", "─", "┐"};
    for (int c = 0; c < 8; ++c) EXPECT_EQ(t.at(2, c).glyph, shown[c]) << c;
    EXPECT_NE(bytes.find("\x1b(0lqkx\x1b(Be\x1b(0lqk\x1b(B"), std::string::npos);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(t.at(3, c).glyph, "▒") << c;
    EXPECT_EQ(t.at(3, 3).glyph, "#");
    EXPECT_NE(bytes.find("\x1b(0aaa\x1b(B#"), std::string::npos);
    EXPECT_GT(bytes.rfind("\x1b(B"), bytes.rfind("\x1b(0")) << "the frame ends inside the set";
    EXPECT_EQ(w.resetCodes(), "\x1b[0m\x1b[0 q\x1b[?25h\x1b(B");
    const std::string text = w.screenAsText(s, {});
    vt::Terminal t2(25, 80);
    t2.apply(text);
    EXPECT_EQ(t2.at(2, 1).glyph, "─");
    EXPECT_EQ(t2.at(2, 4).glyph, "e");
    EXPECT_EQ(w.consoleText("│x\r\n"_cp), "\x1b(0x\x1b(Bx\r\n");
    // A terminal without the set keeps the look-alikes, and sends no switch.
    FrameWriter plain(ColourMode::Ansi16,
                      plat::makeGlyphSet("ANSI_X3.4-1968", plat::builtinCaps("vt52")));
    const std::string ascii = plain.render(s, {});
    EXPECT_EQ(ascii.find("\x1b("), std::string::npos);
    EXPECT_NE(ascii.find("+-+|e+-+"), std::string::npos);
    EXPECT_NE(ascii.find("####"), std::string::npos);
    // UTF-8 draws the glyphs themselves, whatever the terminal's set.
    FrameWriter utf8(ColourMode::Ansi16, plat::makeGlyphSet("UTF-8", plat::builtinCaps("xterm")));
    const std::string u = utf8.render(s, {});
    EXPECT_EQ(u.find("\x1b("), std::string::npos);
    EXPECT_NE(u.find("╔═╗│é┌─┐"), std::string::npos);
}

TEST(FrameWriter, InvalidateRedrawsEverything) {
    FrameWriter w = utf8Writer();
    Screen s = hiddenCursorScreen();
    s.sayAttr(3, 3, "Texte", 0x1F);
    w.render(s, {});
    EXPECT_EQ(w.render(s, {}), "");
    w.invalidate();
    vt::Terminal t(25, 80);
    t.apply(w.render(s, {}));
    expectShows(t, s, w.glyphs(), ColourMode::Ansi16, 0, 0);
}

TEST(FrameWriter, ErrorScreenLeftAsText) {
    FrameWriter w = utf8Writer();
    Screen s;
    s.sayAttr(10, 20, "Erreur fatale", 0x4F);
    s.sayAttr(24, 0, "Fin", 0x70);
    vt::Terminal t(25, 80);
    t.apply(w.screenAsText(s, {}));
    expectShows(t, s, w.glyphs(), ColourMode::Ansi16, 0, 0);
    EXPECT_EQ(t.row(), 24);
    EXPECT_EQ(t.col(), 0);
    const std::string text = w.screenAsText(s, {});
    EXPECT_EQ(text.substr(text.size() - 5), "\x1b[25H");
}

}  // namespace

namespace {

TEST(FrameWriter, LinuxConsoleCursorShapes) {
    FrameWriter w(ColourMode::Ansi8, plat::makeGlyphSet("UTF-8"), plat::CursorCodes::LinuxConsole);
    Screen s = hiddenCursorScreen();
    EXPECT_NE(w.render(s, {}).find("\x1b[?25l"), std::string::npos);
    s.setCursorOn(true);
    s.moveCursor(0, 0);
    EXPECT_EQ(w.render(s, {}), "\x1b[H\x1b[?25h\x1b[?2c");
    s.setBigCursor();
    EXPECT_EQ(w.render(s, {}), "\x1b[?25h\x1b[?6c");
    EXPECT_EQ(w.resetCodes(), "\x1b[0m\x1b[?0c\x1b[?25h");
    EXPECT_EQ(utf8Writer().resetCodes(), "\x1b[0m\x1b[0 q\x1b[?25h");
}

}  // namespace
