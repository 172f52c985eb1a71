// SPDX-License-Identifier: MIT
#include "toolkit/window.h"

#include <gtest/gtest.h>

#include "platform/core/cp437.h"
#include "platform/screen/headless_terminal.h"

using namespace plat::literals;

namespace {

// Edges are inclusive. A top greater than bottom stands for an empty rectangle, which the tables
// use where no shadow or change may appear.
struct Rect {
    int top, left, bottom, right;
    bool operator==(const Rect&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Rect& r) {
    return os << "(" << r.top << "," << r.left << "," << r.bottom << "," << r.right << ")";
}

// The smallest rectangle holding every cell of attribute `attr`.
Rect boundsOf(const plat::Screen& s, std::uint8_t attr) {
    // The start values are inverted and off the screen, so the first match sets all four edges.
    // With no match the result stays {99,99,-1,-1}, which equals none of the expected rectangles.
    Rect r{99, 99, -1, -1};
    for (int row = 0; row < 25; ++row)
        for (int col = 0; col < 80; ++col)
            if (s.at(row, col).attr == attr) {
                r.top = std::min(r.top, row);
                r.left = std::min(r.left, col);
                r.bottom = std::max(r.bottom, row);
                r.right = std::max(r.right, col);
            }
    return r;
}

// A screen where every cell is 'x' in yellow on blue, so that any change of
// character or attribute shows.
void paint(plat::Screen& s) {
    s.fill(0, 0, 24, 79, 'x', 0x1E);
}

}  // namespace

// A frame string runs clockwise from the top left corner: corner, top, corner, right, corner,
// bottom, corner, left. The ninth character fills the inside.
TEST(Window, FrameStrings) {
    EXPECT_EQ(tk::frameFor(1), "\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA ");
    EXPECT_EQ(tk::frameFor(2), "\xDA\xC4\xBF\xB3\xD9\xC4\xC0\xB3 ");
    EXPECT_EQ(tk::frameFor(3), "\xD6\xC4\xB7\xBA\xBD\xC4\xD3\xBA ");
    EXPECT_EQ(tk::frameFor(4), "\xDB\xDF\xDB\xDB\xDB\xDC\xDB\xDB ");
    for (int lbox : {0, 5, 6, -1}) EXPECT_EQ(tk::frameFor(lbox), std::string(9, ' ')) << lbox;
}

TEST(Window, MainMenuWindowFrameColourAndShadow) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    paint(p.screen);
    // After the four edges come the frame style, the shadow switch, the animation switch and the
    // colours. The colours stay in force after the call: N/BG gives 0x30 as standard, W/N gives
    // 0x07 as enhanced.
    tk::OPENWINDOW(p, 3, 3, 15, 31, 3, 1, 0, "N/BG,W/N,N/BG");

    EXPECT_TRUE(term.frames.empty());  // no animation: nothing presented
    EXPECT_EQ(p.screen.cursorShape(), plat::CursorShape::Hidden);
    EXPECT_EQ(p.screen.colours().standard(), 0x30);
    EXPECT_EQ(p.screen.colours().enhanced(), 0x07);

    EXPECT_EQ(p.screen.rowText(3, 3, 29), "\xD6" + std::string(27, '\xC4') + "\xB7");
    EXPECT_EQ(p.screen.rowText(9, 3, 29), "\xBA" + std::string(27, ' ') + "\xBA");
    EXPECT_EQ(p.screen.rowText(15, 3, 29), "\xD3" + std::string(27, '\xC4') + "\xBD");
    for (int r = 3; r <= 15; ++r)
        for (int c = 3; c <= 31; ++c) ASSERT_EQ(p.screen.at(r, c).attr, 0x30) << r << "," << c;

    // Shadow: two columns to the right from row 4, one row below from
    // column 5; characters stay.
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            bool inWindow = r >= 3 && r <= 15 && c >= 3 && c <= 31;
            if (inWindow) continue;
            bool shadow =
                (r >= 4 && r <= 15 && (c == 32 || c == 33)) || (r == 16 && c >= 5 && c <= 33);
            ASSERT_EQ(p.screen.at(r, c),
                      (plat::Cell{'x', shadow ? std::uint8_t{0x07} : std::uint8_t{0x1E}}))
                << r << "," << c;
        }
}

// An uncut shadow has a band two columns wide on the right, starting one row down, and one row
// below, starting two columns in. For a window ending at column 78 the right band would be 79 and
// 80, so only 79 remains.
TEST(Window, ShadowIsCutAtTheScreenEdges) {
    struct Case {
        int top, left, bottom, right;
        Rect rightBand;   // top > bottom: none
        Rect bottomBand;  // top > bottom: none
    };
    const Case cases[] = {
        {5, 41, 17, 71, {6, 72, 17, 73}, {18, 43, 18, 73}},
        {5, 60, 10, 78, {6, 79, 10, 79}, {11, 62, 11, 79}},  // one-column right band
        {5, 60, 10, 79, {1, 0, 0, 0}, {11, 62, 11, 79}},     // no right band
        {20, 10, 24, 40, {21, 41, 24, 42}, {1, 0, 0, 0}},    // no bottom band
        {20, 60, 24, 79, {1, 0, 0, 0}, {1, 0, 0, 0}},        // no shadow at all
    };
    for (const auto& k : cases) {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        paint(p.screen);
        tk::OPENWINDOW(p, k.top, k.left, k.bottom, k.right, 2, 1, 0, "N/G");
        // An empty band such as {1, 0, 0, 0} matches no cell, since no row is both >= 1 and <= 0.
        auto in = [](const Rect& b, int r, int c) {
            return r >= b.top && r <= b.bottom && c >= b.left && c <= b.right;
        };
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) {
                if (in({k.top, k.left, k.bottom, k.right}, r, c)) continue;
                bool shadow = in(k.rightBand, r, c) || in(k.bottomBand, r, c);
                ASSERT_EQ(p.screen.at(r, c).attr, shadow ? 0x07 : 0x1E)
                    << "window " << Rect{k.top, k.left, k.bottom, k.right} << " cell " << r << ","
                    << c;
                ASSERT_EQ(p.screen.at(r, c).ch, 'x');
            }
    }
}

TEST(Window, BlankFrameStylesGiveAPlainFilledArea) {
    for (int lbox : {0, 5}) {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        paint(p.screen);
        tk::OPENWINDOW(p, 19, 3, 21, 27, lbox, 0, 0, "N/BG");
        for (int r = 19; r <= 21; ++r)
            EXPECT_EQ(p.screen.rowText(r, 3, 25), std::string(25, ' ')) << lbox << " row " << r;
        EXPECT_EQ(boundsOf(p.screen, 0x30), (Rect{19, 3, 21, 27}));
    }
}

// Each box gains two columns and one row on each side until the window's edge stops it. In the
// first case the left column goes from 55 to 41 in eight boxes, while the top reaches 5 at the
// sixth and stays there.
TEST(Window, AnimationGrowsFromTheCentre) {
    struct Case {
        Rect window;
        std::vector<Rect> boxes;  // every box, or the first few then the count
        std::size_t count;
    };
    const Case cases[] = {
        {{5, 41, 17, 71},
         {{10, 55, 12, 57},
          {9, 53, 13, 59},
          {8, 51, 14, 61},
          {7, 49, 15, 63},
          {6, 47, 16, 65},
          {5, 45, 17, 67},
          {5, 43, 17, 69},
          {5, 41, 17, 71}},
         8},
        {{4, 2, 21, 77}, {{12, 38, 13, 41}, {11, 36, 14, 43}}, 19},
        {{10, 10, 11, 11}, {{10, 10, 11, 11}}, 1},
        {{5, 5, 5, 20}, {{5, 11, 5, 14}, {5, 9, 5, 16}, {5, 7, 5, 18}, {5, 5, 5, 20}}, 4},
    };
    for (const auto& k : cases) {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        tk::OPENWINDOW(p, k.window.top, k.window.left, k.window.bottom, k.window.right, 2, 0, 1,
                       "N/G");
        ASSERT_EQ(term.frames.size(), k.count) << k.window;
        // For the 19-box window the two boxes listed fix the start and the step; the last frame is
        // checked separately below.
        for (std::size_t i = 0; i < k.boxes.size(); ++i)
            EXPECT_EQ(boundsOf(term.frames[i], 0x20), k.boxes[i]) << k.window << " box " << i;
        EXPECT_EQ(boundsOf(term.frames.back(), 0x20), k.window);
        EXPECT_EQ(term.frames.back(), p.screen);
    }
}

TEST(Window, ErrorWindowAnimatesOnItsRowsAndEndsAtTheLastColumn) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    auto start = term.now();
    // The right edge, 80, is one past the last column. The centre is (0 + 80) / 2 = 40 and the
    // first box spans 38 to 42, so reaching column 0 in steps of two takes 38 / 2 + 1 = 20 boxes.
    tk::OPENWINDOW(p, 11, 0, 13, 80, 1, 0, 1, "N/W");
    ASSERT_EQ(term.frames.size(), 20u);
    EXPECT_EQ(boundsOf(term.frames[0], 0x70), (Rect{11, 38, 13, 42}));
    for (const auto& f : term.frames) {
        Rect b = boundsOf(f, 0x70);
        EXPECT_EQ(b.top, 11);
        EXPECT_EQ(b.bottom, 13);
    }
    // The edge given as 80 is brought back to 79, and the right side of the frame is drawn there.
    EXPECT_EQ(boundsOf(p.screen, 0x70), (Rect{11, 0, 13, 79}));
    EXPECT_EQ(p.screen.rowText(11, 0, 1), "╔"_cp);
    EXPECT_EQ(p.screen.rowText(13, 79, 1), "╝"_cp);
    // The longest animation of the program stays well under half a second.
    EXPECT_LT(term.now() - start, std::chrono::milliseconds(500));
    EXPECT_GT(term.now() - start, std::chrono::milliseconds(0));
}

// After the four edges come foreground and background, packed as background * 16 + foreground: 15
// and 7 give 0x7F. A refused call changes nothing, not even the part that would fit on the screen.
TEST(Chgattr, ChangesAttributesOnlyAndRejectsBadCalls) {
    struct Case {
        const char* what;
        int argc;
        long v[6];
        Rect changed;  // top > bottom: nothing changes
        std::uint8_t attr;
    };
    // A value counts by its low byte, so 256 + 3 acts as row 3. A right column of 80 fits in a
    // byte but lies off the screen, and is refused here where OPENWINDOW cuts it.
    const Case cases[] = {
        {"shadow band", 6, {6, 72, 17, 73, 7, 0}, {6, 72, 17, 73}, 0x07},
        {"whole screen", 6, {0, 0, 24, 79, 15, 7}, {0, 0, 24, 79}, 0x7F},
        {"low byte", 6, {256 + 3, 0, 3, 0, 7, 0}, {3, 0, 3, 0}, 0x07},
        {"right past the edge", 6, {0, 0, 24, 80, 7, 0}, {1, 0, 0, 0}, 0},
        {"rows past the edge", 6, {25, 0, 25, 10, 7, 0}, {1, 0, 0, 0}, 0},
        {"bright background", 6, {0, 0, 0, 0, 7, 8}, {1, 0, 0, 0}, 0},
        {"foreground 16", 6, {0, 0, 0, 0, 16, 0}, {1, 0, 0, 0}, 0},
        {"negative", 6, {-1, 0, 0, 0, 7, 0}, {1, 0, 0, 0}, 0},
        {"five arguments", 5, {0, 0, 0, 0, 7, 0}, {1, 0, 0, 0}, 0},
        {"reversed", 6, {5, 5, 4, 4, 7, 0}, {1, 0, 0, 0}, 0},
    };
    for (const auto& k : cases) {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        paint(p.screen);
        // The count is passed apart from the values, so the five-argument case is refused on argc
        // alone although its six values are valid.
        tk::CHGATTR(p, k.argc, k.v[0], k.v[1], k.v[2], k.v[3], k.v[4], k.v[5]);
        int n = 0;
        for (int r = 0; r < 25; ++r)
            for (int c = 0; c < 80; ++c) {
                bool in = r >= k.changed.top && r <= k.changed.bottom && c >= k.changed.left &&
                          c <= k.changed.right;
                n += in;
                ASSERT_EQ(p.screen.at(r, c), (plat::Cell{'x', in ? k.attr : std::uint8_t{0x1E}}))
                    << k.what << " " << r << "," << c;
            }
        // The label is a char pointer, so it is wrapped in a string to compare text and not
        // addresses. The band is 12 rows by 2 columns, hence 24 cells.
        if (std::string(k.what) == "shadow band") {
            EXPECT_EQ(n, 24);
        }
    }
}

// The shape shown and the on/off setting are separate: BIGCURSOR changes the shape and leaves the
// setting off. Setting it to off again, though the value is the same, hides the cursor.
TEST(Bigcursor, ShowsTheTallCursorUntilTheSettingChanges) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    p.screen.setCursorOn(false);
    tk::BIGCURSOR(p);
    EXPECT_EQ(p.screen.cursorShape(), plat::CursorShape::Big);
    EXPECT_FALSE(p.screen.cursorSetting());
    p.screen.setCursorOn(false);
    EXPECT_EQ(p.screen.cursorShape(), plat::CursorShape::Hidden);
}
