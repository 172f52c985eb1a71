// SPDX-License-Identifier: MIT
#include "platform/core/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/cp437.h"

namespace {

using plat::utf8::Status;

// Incomplete means the bytes are right so far but the text ends too early; Broken means no further
// input could make them a character. Both report length 1, so a caller can step over one byte and
// try again at the next.
TEST(Utf8, DecodesOneCharacterOrSaysWhyNot) {
    struct Case {
        std::string bytes;
        Status status;
        char32_t cp;
        std::size_t length;
    };
    const Case cases[] = {
        {"A", Status::Ok, U'A', 1},
        {"\xC3\xA9x", Status::Ok, U'é', 2},
        {"\xE2\x95\x90", Status::Ok, U'═', 3},
        {"\xF0\x9F\x98\x80", Status::Ok, U'\U0001F600', 4},
        {"\xC3", Status::Incomplete, 0, 1},
        {"\xE2\x95", Status::Incomplete, 0, 1},
        {"\x80", Status::Broken, 0, 1},  // a continuation byte leads nothing
        {"\xF8\x80\x80\x80", Status::Broken, 0, 1},
        {"\xC3"
         "A",
         Status::Broken, 0, 1},  // the A is read next, on its own
        {"\xE2\x41\x90", Status::Broken, 0, 1},
    };
    for (const auto& c : cases) {
        const auto d = plat::utf8::decode(c.bytes);
        EXPECT_EQ(d.status, c.status) << c.bytes;
        EXPECT_EQ(d.length, c.length) << c.bytes;
        // The code point is compared only after a good decode, so the 0 in the failing rows
        // promises nothing.
        if (c.status == Status::Ok) {
            EXPECT_EQ(d.cp, c.cp) << c.bytes;
        }
    }
}

TEST(Utf8, WhatIsAppendedDecodesBack) {
    // The values sit on both sides of each change in encoded length: 7F/80 for one to two bytes,
    // 7FF/800 for two to three, FFFF/10000 for three to four, and 10FFFF is the last code point.
    for (char32_t u : {U'\0', U'A', U'\x7F', U'\x80', U'é', U'\x7FF', U'\x800', U'═', U'\xFFFF',
                       U'\U00010000', U'\U0001F600', U'\U0010FFFF'}) {
        std::string s;
        plat::utf8::append(s, u);
        const auto d = plat::utf8::decode(s);
        EXPECT_EQ(d.status, Status::Ok) << static_cast<unsigned>(u);
        EXPECT_EQ(d.cp, u);
        EXPECT_EQ(d.length, s.size());
    }
}

// C3 is dropped but the A after it stays; E2 95 lacks its third byte and yields nothing, yet the
// C3 A9 that follows still becomes é, 0x82.
TEST(Utf8, AStrayLeadByteLosesNoCharacterAfterIt) {
    EXPECT_EQ(plat::utf8ToCp437("\xC3"
                                "A\xE2\x95"
                                "\xC3\xA9"),
              "A\x82");
}

}  // namespace
