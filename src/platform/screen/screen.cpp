// SPDX-License-Identifier: MIT
#include "platform/screen/screen.h"

#include <algorithm>

namespace plat {

// Keeps the cell array, the cursor and the colour setting that drawing code changes and a terminal
// later presents. Positioned writes go through put, which drops whatever falls outside; fill, save
// and restore bring their bounds inside first and then index the cells directly. Text, boxes,
// blanks and scrolled-in rows take the standard colour in force at the time of the call, so
// setColour affects later drawing and leaves cells already written as they are.
Screen::Screen() {
    clear();
}

void Screen::put(int row, int col, std::uint8_t ch, std::uint8_t attr) {
    if (inside(row, col)) cells_[index(row, col)] = Cell{ch, attr};
}

void Screen::setAttr(int row, int col, std::uint8_t attr) {
    if (inside(row, col)) cells_[index(row, col)].attr = attr;
}

void Screen::fill(int top, int left, int bottom, int right, std::uint8_t ch, std::uint8_t attr) {
    top = std::max(top, 0);
    left = std::max(left, 0);
    bottom = std::min(bottom, kRows - 1);
    right = std::min(right, kCols - 1);
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) cells_[index(r, c)] = Cell{ch, attr};
}

void Screen::clear() {
    fill(0, 0, kRows - 1, kCols - 1, ' ', colours_.standard());
    row_ = col_ = 0;
    clearFocus();
}

// A position outside the screen is ignored and the earlier focus stays.
void Screen::setFocus(int row, int col) {
    if (!inside(row, col)) return;
    focusRow_ = row;
    focusCol_ = col;
}

std::string Screen::setColour(std::string_view c) {
    std::string before = colours_.toString();
    colours_ = ColourSet::parse(c, colours_);
    return before;
}

int Screen::say(int row, int col, std::string_view text) {
    return sayAttr(row, col, text, colours_.standard());
}

// Characters left of column 0 are dropped but still counted, so the rest land in their own
// columns. The result is not clamped: five characters from column 78 fill 78 and 79, leave the
// cursor at 79 and return 83.
int Screen::sayAttr(int row, int col, std::string_view text, std::uint8_t attr) {
    int c = col;
    for (unsigned char ch : text) {
        put(row, c, ch, attr);
        ++c;
    }
    row_ = std::clamp(row, 0, kRows - 1);
    col_ = std::clamp(c, 0, kCols - 1);
    if (c >= kCols) col_ = kCols - 1;
    return c;
}

void Screen::moveCursor(int row, int col) {
    row_ = std::clamp(row, 0, kRows - 1);
    col_ = std::clamp(col, 0, kCols - 1);
}

void Screen::setCursorOn(bool on) {
    cursorOn_ = on;
    shape_ = on ? CursorShape::Normal : CursorShape::Hidden;
}

// Two bytes a cell, character then attribute, row by row: the whole screen gives 4,000 bytes. The
// image carries no dimensions, so restore needs the same area to put the cells back in place.
std::string Screen::save(int top, int left, int bottom, int right) const {
    top = std::clamp(top, 0, kRows - 1);
    bottom = std::clamp(bottom, 0, kRows - 1);
    left = std::clamp(left, 0, kCols - 1);
    right = std::clamp(right, 0, kCols - 1);
    std::string img;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            img += static_cast<char>(at(r, c).ch);
            img += static_cast<char>(at(r, c).attr);
        }
    return img;
}

void Screen::restore(int top, int left, int bottom, int right, std::string_view img) {
    top = std::clamp(top, 0, kRows - 1);
    bottom = std::clamp(bottom, 0, kRows - 1);
    left = std::clamp(left, 0, kCols - 1);
    right = std::clamp(right, 0, kCols - 1);
    std::size_t i = 0;
    for (int r = top; r <= bottom; ++r)
        for (int c = left; c <= right; ++c) {
            // An image too short for the area ends the copy here; the remaining cells keep their
            // content.
            if (i + 2 > img.size()) return;
            cells_[index(r, c)] =
                Cell{static_cast<std::uint8_t>(img[i]), static_cast<std::uint8_t>(img[i + 1])};
            i += 2;
        }
}

void Screen::box(int top, int left, int bottom, int right, std::string_view frame) {
    bottom = std::min(bottom, kRows - 1);
    right = std::min(right, kCols - 1);
    if (frame.size() < 9 || top > bottom || left > right) return;
    // The frame runs clockwise from the top left corner (0) to the left edge (7), with the fill
    // last (8).
    auto f = [&](int i) { return static_cast<std::uint8_t>(frame[static_cast<std::size_t>(i)]); };
    std::uint8_t a = colours_.standard();
    for (int r = top + 1; r < bottom; ++r)
        for (int c = left + 1; c < right; ++c) put(r, c, f(8), a);
    for (int c = left + 1; c < right; ++c) {
        put(top, c, f(1), a);
        put(bottom, c, f(5), a);
    }
    for (int r = top + 1; r < bottom; ++r) {
        put(r, left, f(7), a);
        put(r, right, f(3), a);
    }
    // Corners go last; in a box one row high the bottom ones replace the top ones.
    put(top, left, f(0), a);
    put(top, right, f(2), a);
    put(bottom, right, f(4), a);
    put(bottom, left, f(6), a);
    moveCursor(top + 1, left + 1);
}

void Screen::scrollUp() {
    // Copying forwards is sound although the ranges overlap, as the destination starts before the
    // source.
    std::copy(cells_.begin() + kCols, cells_.end(), cells_.begin());
    for (int c = 0; c < kCols; ++c) cells_[index(kRows - 1, c)] = Cell{' ', colours_.standard()};
}

void Screen::consoleWrite(std::string_view text) {
    for (unsigned char ch : text) {
        if (ch == '\r') {
            col_ = 0;
        } else if (ch == '\n') {
            if (row_ == kRows - 1)
                scrollUp();
            else
                ++row_;
        } else {
            // The wrap waits for the next printable character, so 80 characters from column 0 of
            // the last row fill it without scrolling.
            if (col_ >= kCols) {
                col_ = 0;
                if (row_ == kRows - 1)
                    scrollUp();
                else
                    ++row_;
            }
            put(row_, col_, ch, colours_.standard());
            ++col_;
        }
    }
    // Column 80 exists only within the loop; other methods rely on a cursor inside the screen.
    if (col_ >= kCols) col_ = kCols - 1;
}

// Only the right end is clipped: row and col must already be inside, since at() does not check
// them.
std::string Screen::rowText(int row, int col, int len) const {
    std::string s;
    for (int c = col; c < col + len && c < kCols; ++c) s += static_cast<char>(at(row, c).ch);
    return s;
}

// The colour setting is left out too: changing it alone keeps two screens equal.
bool Screen::operator==(const Screen& o) const {
    return cells_ == o.cells_ && row_ == o.row_ && col_ == o.col_ && shape_ == o.shape_;
}

}  // namespace plat
