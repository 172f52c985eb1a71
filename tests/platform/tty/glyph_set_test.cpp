// SPDX-License-Identifier: MIT
#include "platform/screen/tty/glyph_set.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/screen/tty/typed_bytes.h"

namespace {

// Checks two tables built from a character set's name. makeGlyphSet gives, for each CP437 code,
// the bytes to write; typedBytesTable goes the other way, from a typed byte of 0x80 or more to a
// CP437 code. UTF-8 gets no input table, as its high bytes mean nothing singly.
TEST(Glyphs, Utf8UsesTheCp437Glyphs) {
    auto g = plat::makeGlyphSet("UTF-8");
    EXPECT_TRUE(g.utf8);
    EXPECT_FALSE(plat::typedBytesTable("UTF-8").has_value());
    EXPECT_EQ(g.out[0x82], "é");
    EXPECT_EQ(g.out[0xC9], "╔");
    EXPECT_EQ(g.out[0x00], " ");
    EXPECT_EQ(g.out[0x10], "►");
    EXPECT_EQ(plat::makeGlyphSet("utf8").out[0xDB], "█");
}

// A Latin-1 terminal gets its own bytes for the accents and look-alikes for
// the rest; an ASCII one gets look-alikes throughout.
TEST(Glyphs, OtherCharacterSets) {
    struct Case {
        const char* codeset;
        std::uint8_t cp437;
        std::string out;
    };
    const Case cases[] = {
        {"ISO-8859-1", 0x82, "\xe9"},   {"ISO-8859-1", 0x85, "\xe0"},
        {"ISO-8859-1", 0xF8, "\xb0"},   {"ISO-8859-1", 0x15, "\xa7"},
        {"ISO-8859-1", 0xC4, "-"},      {"ISO-8859-1", 0xBA, "|"},
        {"ISO-8859-1", 0xC9, "+"},      {"ISO-8859-1", 0xB1, "#"},
        {"ISO-8859-1", 0x1B, "<"},      {"ISO-8859-1", 0x00, " "},
        {"ISO-8859-1", 'A', "A"},       {"ANSI_X3.4-1968", 0x82, "e"},
        {"ANSI_X3.4-1968", 0x80, "C"},  {"ANSI_X3.4-1968", 0xCD, "-"},
        {"ANSI_X3.4-1968", 0xDB, "#"},  {"ANSI_X3.4-1968", 0x18, "^"},
        {"NO-SUCH-CHARSET", 0x82, "e"},
    };
    // The int cast makes a failure print the code as a number, since a uint8_t streams as a
    // character.
    for (const auto& c : cases)
        EXPECT_EQ(plat::makeGlyphSet(c.codeset).out[c.cp437], c.out)
            << c.codeset << " " << int(c.cp437);
    for (const char* cs : {"ISO-8859-1", "ANSI_X3.4-1968", "ISO-8859-15"}) {
        auto g = plat::makeGlyphSet(cs);
        for (int b = 0; b < 256; ++b) {
            ASSERT_EQ(g.out[b].size(), 1u) << cs << " " << b;
            // Plain char may be signed, which would make 0xE9 negative and fail the range check
            // below.
            auto c = static_cast<unsigned char>(g.out[b][0]);
            ASSERT_TRUE(c >= 0x20 && c != 0x7F) << cs << " " << b;
        }
    }
}

// The table starts at byte 0x80, so é, 0xE9, is entry 105 and gives 130, the 0x82 used for output
// above.
TEST(Glyphs, SingleByteInputTable) {
    auto latin1 = plat::typedBytesTable("ISO-8859-1");
    ASSERT_TRUE(latin1.has_value());
    EXPECT_EQ((*latin1)[0xE9 - 0x80], 130);  // é
    EXPECT_EQ((*latin1)[0xC7 - 0x80], 128);  // Ç
    EXPECT_EQ((*latin1)[0xA4 - 0x80], -1);   // ¤ is not in CP437
    auto ascii = plat::typedBytesTable("ANSI_X3.4-1968");
    ASSERT_TRUE(ascii.has_value());
    // ASCII has no characters above 0x7F, so its table exists but maps nothing.
    for (int v : *ascii) EXPECT_EQ(v, -1);
}

}  // namespace
