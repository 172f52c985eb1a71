// SPDX-License-Identifier: MIT
#include "app/context.h"

#include <gtest/gtest.h>

namespace {

// INITLIGCOL keeps the four digits of the cursor and gives them back as
// numbers.
TEST(CursorAt, KeepsRowAndColumnAsFourDigits) {
    struct Case {
        int row, col;
        const char* text;
    } cases[] = {{0, 0, "0000"}, {23, 10, "2310"}, {5, 79, "0579"}, {24, 0, "2400"}};
    for (const Case& c : cases) {
        const app::CursorAt at(c.row, c.col);
        EXPECT_EQ(at.text(), c.text);
        EXPECT_EQ(at.row(), c.row) << c.text;
        EXPECT_EQ(at.col(), c.col) << c.text;
    }
}

}  // namespace
