// SPDX-License-Identifier: MIT
// How the imports read a line of a captured file: what counts as blank,
// what trimming removes, what upper-casing changes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/cp437.h"
#include "store/text_fields.h"

namespace app::lines {

// Only spaces, tabs, CR and LF.
inline bool isBlank(std::string_view s) {
    for (char c : s)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

// Leading and trailing spaces only; a tab stays.
inline std::string_view trim(std::string_view s) {
    return trimBlanks(s);
}

// a to z only: accented letters stay as they are.
inline std::string upper(std::string_view s) {
    return plat::upperAZ(s);
}

// SUBSTR with columns from 1: what there is of the `len` characters from
// column `col`.
inline std::string_view columns(std::string_view s, std::size_t col, std::size_t len) {
    if (col == 0 || col > s.size()) return {};
    return s.substr(col - 1, len);
}

}  // namespace app::lines
