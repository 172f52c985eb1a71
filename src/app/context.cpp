// SPDX-License-Identifier: MIT
#include "app/context.h"

#include <cstdio>

namespace app {

// Packs a row and column into four digits, each modulo 100, and reads them back by position: (5,
// 12) gives "0512".
CursorAt::CursorAt(int row, int col) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%02d%02d", row % 100, col % 100);
    text_ = digits;
}

int CursorAt::row() const {
    return (text_[0] - '0') * 10 + (text_[1] - '0');
}

int CursorAt::col() const {
    return (text_[2] - '0') * 10 + (text_[3] - '0');
}

}  // namespace app
