// SPDX-License-Identifier: MIT
// The focus a screen leaves on each frame, for the terminal's hidden
// cursor (screen readers follow it): the start of the highlighted item.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/screen/screen.h"

namespace testing_support {

struct Area {
    int top, left, bottom, right;
};

// The first cell of `area` in the colour `highlight`, or (-1, -1).
inline std::pair<int, int> highlightIn(const plat::Screen& s, Area area, std::uint8_t highlight) {
    for (int r = area.top; r <= area.bottom; ++r)
        for (int c = area.left; c <= area.right; ++c)
            if (s.at(r, c).attr == highlight) return {r, c};
    return {-1, -1};
}

// Every frame that shows a cell of `area` in the colour `highlight` has
// its focus on the first of them. Returns how many frames showed one.
inline int expectFocusOnTheHighlight(const std::vector<plat::Screen>& frames, Area area,
                                     std::uint8_t highlight) {
    int shown = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const plat::Screen& f = frames[i];
        const std::pair<int, int> at = highlightIn(f, area, highlight);
        if (at.first < 0) continue;
        ++shown;
        EXPECT_EQ(std::pair(f.focusRow(), f.focusCol()), at) << "frame " << i;
    }
    return shown;
}

// The same for a list in `area`, its items starting at `area.left`: the
// highlighted item is the one row whose colour there differs from all the
// others' (frames with no such row, a list not drawn yet or being opened,
// are not counted).
inline int expectFocusOnTheHighlight(const std::vector<plat::Screen>& frames, Area area) {
    int shown = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const plat::Screen& f = frames[i];
        std::vector<int> rows;
        for (int r = area.top; r <= area.bottom; ++r) rows.push_back(f.at(r, area.left).attr);
        int highlighted = -1;
        for (std::size_t r = 0; r < rows.size(); ++r) {
            const auto same = std::count(rows.begin(), rows.end(), rows[r]);
            if (same == 1 && std::count(rows.begin(), rows.end(), rows[(r + 1) % rows.size()]) ==
                                 static_cast<long>(rows.size()) - 1)
                highlighted = area.top + static_cast<int>(r);
        }
        if (highlighted < 0) continue;
        ++shown;
        EXPECT_EQ(std::pair(f.focusRow(), f.focusCol()), std::pair(highlighted, area.left))
            << "frame " << i;
    }
    return shown;
}

}  // namespace testing_support
