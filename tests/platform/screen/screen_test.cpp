// SPDX-License-Identifier: MIT
#include "platform/screen/screen.h"

#include <gtest/gtest.h>

#include "platform/core/cp437.h"
#include "platform/screen/colour.h"

using namespace plat::literals;

namespace {

// Checks how colour strings become PC attribute bytes, and how Screen keeps text, attributes and
// cursor in a grid of 25 rows by 80 columns counted from 0. A case here pairs a colour string with
// the attributes expected from its first two pairs. The tests that draw make a fresh Screen, so
// none depends on what another drew.
struct ColourCase {
    const char* text;
    std::uint8_t standard;
    std::uint8_t enhanced;
};

TEST(Colour, ParsesPairsIntoPcAttributes) {
    // The background fills the high four bits and the foreground the low ones; + adds 0x08 and *
    // adds 0x80. W+/GR is thus 0x60 + 0x07 + 0x08 = 0x6F. Where the second pair is absent, the
    // default 0x70 stays.
    const ColourCase cases[] = {
        {"W/B", 0x17, 0x70},      {"B/W", 0x71, 0x70},
        {"N/BG,W/N", 0x30, 0x07}, {"W+/GR", 0x6F, 0x70},
        {"R*/W", 0xF4, 0x70},     {"N*/W", 0xF0, 0x70},
        {"gr+/bg", 0x3E, 0x70},   {"W+/GR,GR+/N,,,W+/GR", 0x6F, 0x0E},
    };
    for (const auto& c : cases) {
        auto set = plat::ColourSet::parse(c.text, plat::ColourSet::defaults());
        EXPECT_EQ(set.standard(), c.standard) << c.text;
        EXPECT_EQ(set.enhanced(), c.enhanced) << c.text;
    }
}

TEST(Colour, EmptyPairsKeepTheirValueAndEmptyStringRestoresDefaults) {
    plat::Screen s;
    s.setColour("N/BG,W/N,N/BG,N/G,GR/N");
    // setColour hands back the previous setting as a string, which must be complete enough to
    // restore all five pairs below.
    std::string before = s.setColour("W+/GR,GR+/N,,,W+/GR");
    EXPECT_EQ(s.colours().attr[2], 0x30);  // border kept
    EXPECT_EQ(s.colours().attr[4], 0x6F);  // unselected set
    s.setColour(before);
    EXPECT_EQ(s.colours().toString(), "N/BG,W/N,N/BG,N/G,GR/N");
    s.setColour("");
    EXPECT_EQ(s.colours().toString(), plat::ColourSet::defaults().toString());
}

TEST(Screen, SaveAndRestoreAreClampedToTheScreen) {
    plat::Screen s;
    s.setColour("W/B");
    s.say(24, 70, "0123456789ABC");  // clipped at column 79
    EXPECT_EQ(s.rowText(24, 70, 10), "0123456789");
    // Column 80 is clamped to 79, leaving 80 cells of two bytes, character and attribute: 160. The
    // restore must clamp alike for the image to fit.
    std::string img = s.save(24, 0, 24, 80);
    EXPECT_EQ(img.size(), 160u);
    s.fill(24, 0, 24, 79, 'x', 0x07);
    s.restore(24, 0, 24, 80, img);
    EXPECT_EQ(s.rowText(24, 70, 10), "0123456789");
    EXPECT_EQ(s.at(24, 75).attr, 0x17);
}

TEST(Screen, BoxClampsBottomAndRightAndFillsInside) {
    plat::Screen s;
    s.setColour("N/W");
    // The string gives the border clockwise from the top left corner, then the fill; _cp makes
    // each character one CP437 byte, so 0xBB and 0xBC are the right-hand corners.
    s.box(9, 0, 17, 80, "╔═╗║╝═╚║ "_cp);
    EXPECT_EQ(s.rowText(9, 0, 3), "╔══"_cp);
    EXPECT_EQ(s.at(9, 79).ch, 0xBB);
    EXPECT_EQ(s.at(17, 79).ch, 0xBC);
    EXPECT_EQ(s.at(12, 40).ch, ' ');
    EXPECT_EQ(s.at(12, 40).attr, 0x70);
}

TEST(Screen, ConsoleOutputScrollsAtTheBottom) {
    plat::Screen s;
    s.moveCursor(24, 0);
    s.consoleWrite("first");
    // The line feed on row 24 has no row below, so the text moves up one.
    s.consoleWrite("\r\nsecond");
    EXPECT_EQ(s.rowText(23, 0, 5), "first");
    EXPECT_EQ(s.rowText(24, 0, 6), "second");
    EXPECT_EQ(s.col(), 6);
}

TEST(Screen, BigCursorShowsUntilTheSettingChanges) {
    plat::Screen s;
    s.setCursorOn(false);
    EXPECT_EQ(s.cursorShape(), plat::CursorShape::Hidden);
    s.setBigCursor();
    EXPECT_EQ(s.cursorShape(), plat::CursorShape::Big);
    EXPECT_FALSE(s.cursorSetting());
    // The setting was already off, yet setting it again must still drop the big cursor.
    s.setCursorOn(false);
    EXPECT_EQ(s.cursorShape(), plat::CursorShape::Hidden);
}

}  // namespace
