// SPDX-License-Identifier: MIT
#include "catalogue/flags.h"

#include <gtest/gtest.h>

#include "catalogue/catalogue.h"
#include "catalogue/soft_form.h"
#include "platform/core/cp437.h"

using namespace plat::literals;

namespace {

// Checks the catalogue's text helpers: the flag string of five positions, versions held in
// hundredths, and transfer times. The tests are mostly tables of cases that print the failing
// input.
const std::string kV = std::string("√"_cp);

// In "x1Y1 " the second column alone is marked: x and Y do not count, and the 1 in position 4
// belongs to none of these three columns. An empty string reads as blanks.
TEST(Flags, EachColumnReadsItsOwnPositionAndOnlyAOneCounts) {
    struct Case {
        const char* flags;
        std::string t, l, m;
    } cases[] = {
        {"10000", kV, " ", " "}, {"     ", " ", " ", " "}, {"00100", " ", " ", kV},
        {"01011", " ", kV, " "}, {"11111", kV, kV, kV},    {"x1Y1 ", " ", kV, " "},
        {"", " ", " ", " "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::ISPLOVEN(c.flags), c.t) << c.flags;
        EXPECT_EQ(app::ISHERE(c.flags), c.l) << c.flags;
        EXPECT_EQ(app::ISMARQUE(c.flags), c.m) << c.flags;
    }
}

// Characters other than 0 and 1 survive a replacement, and a short value is filled with blanks to
// five.
TEST(Flags, ReplacingOnePositionKeepsTheOtherFour) {
    EXPECT_EQ(app::withFlag("10011", app::kFlagMarque, '1'), "10111");
    EXPECT_EQ(app::withFlag("1x1yz", app::kFlagMarque, '0'), "1x0yz");
    EXPECT_EQ(app::withFlag("1", app::kFlagHere, '1'), "11   ");
}

TEST(Versions, ListIsBlankFilledAndFormIsZeroFilled) {
    struct Case {
        std::int64_t v;
        const char* list;
        const char* form;
    } cases[] = {
        {0, "     ", "00.00"},    {1, "  . 1", "00.01"},    {5, "  . 5", "00.05"},
        {15, "  .15", "00.15"},   {100, " 1.00", "01.00"},  {120, " 1.20", "01.20"},
        {1005, "10.05", "10.05"}, {9999, "99.99", "99.99"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::AFFVER(c.v), c.list) << c.v;
        EXPECT_EQ(app::versionText(c.v), c.form) << c.v;
        EXPECT_EQ(app::versionValue(c.form), c.v) << c.form;
    }
}

// The results fit digits read with the point left out: "01.2" gives 12, not 120, and "1 .20" stops
// at the blank and gives 1.
TEST(Versions, FormTextIsReadUpToTheFirstNonDigit) {
    struct Case {
        const char* text;
        std::int64_t v;
    } cases[] = {{" 1.2 ", 12}, {"     ", 0}, {"  .  ", 0}, {"1 .20", 1}, {"01.2", 12}};
    for (const Case& c : cases) EXPECT_EQ(app::versionValue(c.text), c.v) << c.text;
}

TEST(TransferTime, TruncatesMinutesAndSecondsWithoutRounding) {
    struct Case {
        std::int64_t bytes;
        int rate;
        const char* text;
    } cases[] = {
        {100000, 6600, "15m9s"},  {100000, 13800, "7m14s"},  {100000, 57000, "1m45s"},
        {100000, 81000, "1m14s"}, {100000, 111000, "0m54s"}, {6600, 6600, "1m0s"},
        {6600, 13800, "0m28s"},   {1, 111000, "0m0s"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::transferTime(c.bytes, c.rate), c.text) << c.bytes;
}

}  // namespace
