// SPDX-License-Identifier: MIT
#include "platform/core/cp437.h"

#include <gtest/gtest.h>

using namespace plat::literals;

TEST(Cp437, LiteralConvertsAtCompileTime) {
    // The literal is split after \x82 because a hex escape takes as many hex digits as follow, and
    // the a of "ation" is one of them.
    static_assert("Création"_cp == std::string_view("Cr\x82"
                                                    "ation"));
    static_assert("╔═╗║╝═╚║ "_cp == std::string_view("\xC9\xCD\xBB\xBA\xBC\xCD\xC8\xBA "));
    static_assert("↑↓√░"_cp == std::string_view("\x18\x19\xFB\xB0"));
    EXPECT_EQ("\r\n"_cp, std::string_view("\r\n"));
}

TEST(Cp437, RoundTripsEveryByteThroughUtf8) {
    // Starts at 1 because NUL turns into a space on the way out and so cannot come back as itself.
    for (int b = 1; b < 256; ++b) {
        std::string one(1, static_cast<char>(b));
        EXPECT_EQ(plat::utf8ToCp437(plat::cp437ToUtf8(one)), one) << b;
    }
    EXPECT_EQ(plat::cp437ToUtf8(std::string(1, '\0')), " ");
    EXPECT_EQ(plat::utf8ToCp437("é€x"), "\x82x");  // the euro sign has no CP437 byte
}

TEST(Cp437, UpperCaseChangesOnlyAToZ) {
    std::string every;
    for (int b = 0; b < 256; ++b) every += static_cast<char>(b);
    std::string up = plat::upperAZ(every);
    ASSERT_EQ(up.size(), every.size());
    // The loop takes in NUL and the bytes from 0x80 up, so a conversion that stops at NUL or
    // follows a locale fails here.
    for (int b = 0; b < 256; ++b) {
        char want = b >= 'a' && b <= 'z' ? static_cast<char>(b - 'a' + 'A') : static_cast<char>(b);
        EXPECT_EQ(up[static_cast<std::size_t>(b)], want) << b;
    }
    EXPECT_EQ(plat::upperAZ("Créé 1.bal"_cp), "CRéé 1.BAL"_cp);  // é and É are other bytes
}
