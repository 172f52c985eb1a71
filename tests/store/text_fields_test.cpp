// SPDX-License-Identifier: MIT
#include "store/text_fields.h"

#include <gtest/gtest.h>

#include "platform/core/cp437.h"

using namespace plat::literals;

namespace {

TEST(CFILL, CutsOrFillsToTheWidth) {
    struct Case {
        std::string txt;
        int width;
        std::string expected;
    };
    const Case cases[] = {
        {"Importation du Fichier...", 47, "Importation du Fichier..." + std::string(22, ' ')},
        {std::string(50, 'x'), 47, std::string(47, 'x')},
        {"abc", 0, ""},
        {"abc", -3, ""},
        {"", 3, "   "},
        {"abc", 3, "abc"},
    };
    for (const auto& c : cases) EXPECT_EQ(app::CFILL(c.txt, c.width), c.expected) << c.txt;
}

TEST(FORMTAB, NameInEightThenPointAndExtensionInFour) {
    struct Case {
        std::string_view t;
        std::string_view expected;
    };
    const Case cases[] = {
        {"README.TXT", "README  .TXT"},
        {"PKZ110.EXE", "PKZ110  .EXE"},
        {"  PKZ110.EXE  ", "PKZ110  .EXE"},
        {"READMEFILE", "        READ"},  // no point: all of it is the extension
        {"", "            "},
        {"A.B.C", "A       .B.C"},  // the first point splits
        {"VERYLONGNAME.ZIP", "VERYLONG.ZIP"},
        {"ARCHIVE.TARGZ", "ARCHIVE .TAR"},
        {".PROFILE", "        .PRO"},
        {"X.", "X       .   "},
    };
    for (const auto& c : cases) EXPECT_EQ(app::FORMTAB(c.t), c.expected) << c.t;
}

TEST(FILTREBLAN, ListItemBackToAFileName) {
    struct Case {
        std::string_view item;
        std::string_view expected;
    };
    const Case cases[] = {
        {"√ PKZ110  .EXE"_cp, "PKZ110.EXE"},
        {"  README  .TXT", "README.TXT"},
        {"  MY FILE .TXT", "MYFILE.TXT"},  // blanks inside go too
        {"  TAB\tX  .TXT", "TAB\tX.TXT"},  // a tab is no blank here
        {"X", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::FILTREBLAN(c.item), c.expected) << plat::cp437ToUtf8(c.item);
}

TEST(TrimBlanks, OnlyCodeThirtyTwoIsPadding) {
    struct Case {
        std::string_view txt;
        std::string_view expected;
    };
    const Case cases[] = {
        {"  12 JAN 95  ", "12 JAN 95"},
        {"PKZ110", "PKZ110"},
        {"     ", ""},
        {"", ""},
        {"\tX\t", "\tX\t"},          // a tab is kept
        {"\xFFX\xFF", "\xFFX\xFF"},  // so is the CP437 non-breaking blank
        {" A B ", "A B"},            // blanks inside stay
    };
    for (const auto& c : cases) EXPECT_EQ(app::trimBlanks(c.txt), c.expected) << c.txt;
    // Padding to a width goes eight spaces at a time: every length of
    // padding, after every length of text, and a tab anywhere in it.
    for (std::size_t text = 0; text < 20; ++text)
        for (std::size_t pad = 0; pad < 20; ++pad) {
            const std::string word(text, 'x');
            EXPECT_EQ(app::trimBlanks("  " + word + std::string(pad, ' ')), word) << text << pad;
            const std::string kept = "y" + word + std::string(pad, ' ') + "\t";
            EXPECT_EQ(app::trimBlanks(kept + std::string(pad, ' ')), kept) << text << pad;
        }
}

}  // namespace
