// SPDX-License-Identifier: MIT
#include "toolkit/background.h"

#include <gtest/gtest.h>

#include "platform/core/cp437.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"

using namespace plat::literals;

namespace {

// Code page 437's light shade, 0xB0, the character expected wherever the background shows.
constexpr std::uint8_t kShade = 176;

// Copies `s` whole each time, so a piece of several bytes works too; `n` of zero or less gives an
// empty string.
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(Fond, ShadesTheScreenUnderTheTitle) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    // A colour other than 0x17 goes in first, so the last check sees what FOND leaves as the
    // standard colour, not what was already there.
    p.screen.setColour("GR+/RB");
    tk::FOND(p, "0.5");
    // Row 0 is left out because it carries the title, checked below in reverse, 0x71 against 0x17.
    for (int r = 1; r <= 24; ++r)
        for (int c = 0; c < 80; ++c)
            ASSERT_EQ(p.screen.at(r, c), (plat::Cell{kShade, 0x17})) << r << "," << c;
    EXPECT_EQ(p.screen.rowText(0, 3, 21), "P L O V E N - B A S E");
    EXPECT_EQ(p.screen.at(0, 0).attr, 0x71);
    EXPECT_EQ(p.screen.colours().standard(), 0x17);
}

TEST(Cleanfond, RepaintsOnlyTheStripOfTheNewsPointer) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    // The filler differs from the background in both character and attribute, so a stray write
    // outside the strip shows up in either.
    p.screen.fill(0, 0, 24, 79, 'x', 0x20);
    tk::CLEANFOND(p);
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            // Ten rows by three columns, 30 cells, must change; the other 1970 must still hold the
            // filler.
            bool strip = r >= 3 && r <= 12 && c >= 37 && c <= 39;
            ASSERT_EQ(p.screen.at(r, c),
                      strip ? (plat::Cell{kShade, 0x17}) : (plat::Cell{'x', 0x20}))
                << r << "," << c;
        }
}

TEST(Vudinfo, DrawsTheAboutBoxAndKeepsTheColours) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    tk::FOND(p, "0.5");
    // Set after FOND, which changes the standard colour itself. With three pairs in the string,
    // putting back the first alone would not pass.
    p.screen.setColour("GR+/RB,W/N,R/G");
    const std::string before = p.screen.colourString();
    tk::VUDINFO(p);
    EXPECT_EQ(p.screen.colourString(), before);
    EXPECT_EQ(p.screen.rowText(20, 3, 25), " Pseudo : VUD            ");
    // The lines above and below the pseudo are checked only for blank edges at columns 3 and 27
    // and for some text between, so their wording may change freely.
    for (int r : {19, 21}) {
        EXPECT_EQ(p.screen.at(r, 3).ch, ' ');
        EXPECT_EQ(p.screen.rowText(r, 27 - 0, 1), " ") << "the line ends by column 26";
        EXPECT_NE(p.screen.rowText(r, 4, 23), std::string(23, ' '));
    }
    for (int r = 19; r <= 21; ++r)
        for (int c = 3; c <= 27; ++c) EXPECT_EQ(p.screen.at(r, c).attr, 0x30) << r << "," << c;
    // The shadow keeps the background's characters.
    EXPECT_EQ(p.screen.at(20, 28), (plat::Cell{kShade, 0x07}));
    // The box's left edge is column 3 and its shadow on the row below starts at 5, so column 4
    // there must still have the background's 0x17.
    EXPECT_EQ(p.screen.at(22, 5), (plat::Cell{kShade, 0x07}));
    EXPECT_EQ(p.screen.at(22, 4), (plat::Cell{kShade, 0x17}));
}

TEST(Logofin, DrawsTheLogoScreenAndWaitsForOneKey) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    // As the exit sequence leaves it: defaults, cleared; then a colour that
    // LOGOFIN must not use.
    p.screen.setColour("");
    p.screen.clear();
    p.screen.setColour("W/B");
    // The wheel and a paste are no key; a click is one.
    const int click = plat::key::mouse(plat::key::Mouse::Click, 3, 3);
    term.keys(
        {plat::key::mouse(plat::key::Mouse::WheelUp, 3, 3), plat::key::pasted('p'), click, 'b'});
    EXPECT_EQ(tk::LOGOFIN(p), click);
    // Of the four events only 'b' is left: the wheel and the paste were read and passed over, and
    // nothing was read beyond the click.
    EXPECT_EQ(term.keysLeft(), 1u);
    EXPECT_EQ(p.screen.cursorShape(), plat::CursorShape::Hidden);

    const plat::Screen& s = p.screen;
    // The inner frame spans columns 10 to 69: a corner, 58 bars, a corner. The outer one spans 6
    // to 73, with 66 bars between its corners.
    EXPECT_EQ(s.rowText(6, 0, 11), std::string(10, ' ') + "\xC9");
    EXPECT_EQ(s.rowText(6, 11, 59), repeat("═"_cp, 58) + "\xBB");
    EXPECT_EQ(s.rowText(13, 6, 68), "\xBA   \xC8" + repeat("═"_cp, 58) + std::string("╝   ║"_cp));
    EXPECT_EQ(s.rowText(17, 6, 68), "\xC8" + repeat("═"_cp, 66) + "\xBC");
    EXPECT_EQ(s.rowText(17, 74, 6), std::string(6, ' '));
    for (int r = 7; r <= 12; ++r) {
        // The side panels and the gaps between them and the letters.
        EXPECT_EQ(s.rowText(r, 11, 2), "  ") << r;
        EXPECT_EQ(s.rowText(r, 67, 2), "  ") << r;
        EXPECT_EQ(s.rowText(r, 0, 6), std::string(6, ' ')) << r;
    }
    EXPECT_EQ(s.rowText(7, 6, 5), std::string("╔═══╣"_cp));
    EXPECT_EQ(s.rowText(7, 69, 5), std::string("╠═══╗"_cp));
    EXPECT_EQ(s.rowText(12, 6, 5), std::string("╠═══╣"_cp));
    EXPECT_EQ(s.rowText(12, 69, 5), std::string("╠═══╣"_cp));
    for (int r = 8; r <= 11; ++r) {
        // Column 8 is the middle of the left panel (6 to 10) and 71 that of the right one (69 to
        // 73). Any digit passes.
        EXPECT_TRUE(std::isdigit(s.at(r, 8).ch) && std::isdigit(s.at(r, 71).ch)) << r;
        EXPECT_EQ(s.rowText(r, 6, 1) + s.rowText(r, 10, 1), "\xBA\xBA");
    }
    // Letters: full blocks between columns 13 and 66, from the first column.
    int blocks = 0;
    // The area is 5 rows by 54 columns, 270 cells. The loose bound of 100 full blocks proves that
    // letters are there without fixing their shapes.
    for (int r = 7; r <= 11; ++r)
        for (int c = 13; c <= 66; ++c) blocks += s.at(r, c).ch == 219;
    EXPECT_GT(blocks, 100);
    EXPECT_EQ(s.at(7, 13).ch, 219);
    for (int r = 14; r <= 16; ++r) {
        EXPECT_EQ(s.rowText(r, 6, 2), "\xBA ") << r;
        EXPECT_EQ(s.rowText(r, 72, 2), " \xBA") << r;
        EXPECT_NE(s.at(r, 9).ch, ' ') << r;
    }
    for (int r : {0, 1, 2, 3, 4, 5, 18, 19, 20, 21, 22, 23})
        EXPECT_EQ(s.rowText(r), std::string(80, ' ')) << r;
    EXPECT_EQ(s.rowText(24, 0, 26), "Appuyez sur une touche... ");
    // W/B would have given 0x17, so 0x07 in each cell shows that the colour set before the call
    // was not used.
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) ASSERT_EQ(s.at(r, c).attr, 0x07) << r << "," << c;
}

TEST(Logofin, AKeyTypedAheadEndsItAtOnce) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    // The key waits in the program's own queue and the terminal has none scripted, so LOGOFIN must
    // take this one and not discard it.
    p.kbd.push('z');
    EXPECT_EQ(tk::LOGOFIN(p), 'z');
}
