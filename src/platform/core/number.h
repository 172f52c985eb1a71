// SPDX-License-Identifier: MIT
// The one reader of numbers written as text: table fields, index keys, entry
// fields and the columns of a capture all go through it, so that a number
// means the same wherever it is read.
//
// It skips blanks, takes an optional sign, then decimal digits up to the
// first other character; no digits read as 0. Digits beyond what 64 bits
// hold are not taken: no field is that wide, and the reader never
// overflows. Callers that read by other rules say so in a NumberRule,
// beside the call.
#pragma once

#include <cstdint>
#include <string_view>

namespace plat {

struct NumberRule {
    bool tabIsBlank = false;  // tabs before the number are skipped like blanks
    bool plus = true;         // a '+' before the digits is a sign, not the end
    bool minus = true;        // a '-' before the digits is a sign, not the end
    // ".5" to ".9" right after the digits adds one to the magnitude.
    bool roundFirstDecimal = false;
    // More significant digits than this (leading zeros not counted) is no
    // number at all: 0. Zero means no limit.
    int maxDigits = 0;
};

std::int64_t readLeadingNumber(std::string_view text, const NumberRule& rule = {});

}  // namespace plat
