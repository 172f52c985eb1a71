// SPDX-License-Identifier: MIT
#include "platform/core/number.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using plat::NumberRule;

// The rules the program's callers read by: a table field or an index key,
// a number typed into an entry field, the size column of a news capture,
// the digits of a software version.
constexpr NumberRule kField{};
constexpr NumberRule kEntry{.plus = false};
constexpr NumberRule kSize{.tabIsBlank = true, .roundFirstDecimal = true, .maxDigits = 10};
constexpr NumberRule kVersion{.plus = false, .minus = false};

TEST(ReadLeadingNumber, EachRule) {
    struct Case {
        const char* rule;
        NumberRule r;
        std::string text;
        std::int64_t expected;
    };
    const Case cases[] = {
        {"field", kField, "       42", 42},
        {"field", kField, "      -42", -42},
        {"field", kField, "+42", 42},
        {"field", kField, "", 0},
        {"field", kField, "     ", 0},
        {"field", kField, "12.75", 12},  // decimals are not read
        {"field", kField, "\t42", 0},    // a tab is no blank
        {"field", kField, "- 4", 0},
        {"field", kField, "000000000000000000000007", 7},
        // The message date key: digits to the first other character.
        {"field", kField, "199501150930", 199501150930},
        {"field", kField, "19950115  :  ", 19950115},
        {"field", kField, "        0930", 930},
        // More digits than 64 bits hold: the ones that fit, no overflow.
        {"field", kField, "99999999999999999999999", 999999999999999999},
        {"field", kField, "-99999999999999999999999", -999999999999999999},

        {"entry", kEntry, "  -17", -17},
        {"entry", kEntry, "+17", 0},
        {"entry", kEntry, "  17-", 17},

        {"size", kSize, " \t 1024", 1024},
        {"size", kSize, "1023.5", 1024},
        {"size", kSize, "1023.49", 1023},
        {"size", kSize, "-2.7", -3},
        {"size", kSize, "7.", 7},
        {"size", kSize, "9999999999", 9999999999},
        {"size", kSize, "00000000009999999999", 9999999999},  // leading zeros are free
        {"size", kSize, "10000000000", 0},                    // eleven digits: no size
        {"size", kSize, "+5", 5},

        {"version", kVersion, "0102", 102},
        {"version", kVersion, " 1 2", 1},
        {"version", kVersion, "-102", 0},
        {"version", kVersion, "+102", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::readLeadingNumber(c.text, c.r), c.expected)
            << c.rule << " rule, '" << c.text << "'";
}

}  // namespace
