// SPDX-License-Identifier: MIT
#include "platform/core/number.h"

#include <cstdint>

namespace plat {

namespace {

// Reads a number in one pass from left to right, the blank, sign, digit and rounding steps sharing
// one index.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::int64_t readLeadingNumber(std::string_view s, const NumberRule& rule) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (rule.tabIsBlank && s[i] == '\t'))) ++i;
    bool negative = false;
    if (i < s.size() && ((rule.minus && s[i] == '-') || (rule.plus && s[i] == '+')))
        negative = s[i++] == '-';
    std::int64_t v = 0;
    int digits = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        // Up to 922337203685477579, ten times v plus 9 still fits; past it the loop stops on a
        // digit, so no rounding follows.
        if (v > (INT64_MAX - 9) / 10) break;
        if (v == 0 && s[i] == '0') continue;  // a leading zero is no significant digit
        if (rule.maxDigits > 0 && ++digits > rule.maxDigits) return 0;
        v = v * 10 + (s[i] - '0');
    }
    // Rounding works on the magnitude, before the sign: "-2.5" goes 2, 3, -3, and ".5" gives 1.
    if (rule.roundFirstDecimal && i + 1 < s.size() && s[i] == '.' && s[i + 1] >= '5' &&
        s[i + 1] <= '9')
        ++v;
    return negative ? -v : v;
}

}  // namespace plat
