// SPDX-License-Identifier: MIT
// The screen model: 25 x 80 cells of {CP437 character, PC attribute}, the
// cursor, and the current colour setting.
//
// Every facility draws into this model and nothing else; a Terminal presents
// it. Coordinates are (row, column) from (0, 0). Writes outside the screen
// are clipped, never wrapped; areas are clamped to the screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen/colour.h"

namespace plat {

struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

enum class CursorShape { Hidden, Normal, Big };

class Screen {
  public:
    static constexpr int kRows = 25;
    static constexpr int kCols = 80;

    Screen();

    // Cells.
    const Cell& at(int row, int col) const { return cells_[index(row, col)]; }
    void put(int row, int col, std::uint8_t ch, std::uint8_t attr);
    void setAttr(int row, int col, std::uint8_t attr);
    void fill(int top, int left, int bottom, int right, std::uint8_t ch, std::uint8_t attr);
    void clear();  // blanks in the standard colour, cursor to (0, 0)

    // Colour setting (SETCOLOR).
    const ColourSet& colours() const { return colours_; }
    std::string colourString() const { return colours_.toString(); }
    // Makes `c` current and returns the setting that was current before.
    // An empty string restores the defaults.
    std::string setColour(std::string_view c);

    // Positioned output in the standard colour (or `attr`); the cursor ends
    // after the text. Returns the cursor column.
    int say(int row, int col, std::string_view text);
    int sayAttr(int row, int col, std::string_view text, std::uint8_t attr);

    // Cursor.
    int row() const { return row_; }
    int col() const { return col_; }
    void moveCursor(int row, int col);
    // The cursor setting (SET CURSOR): off hides it, on gives the normal shape.
    void setCursorOn(bool on);
    bool cursorSetting() const { return cursorOn_; }
    // BIGCURSOR: a tall cursor, visible whatever the cursor setting says,
    // until the setting is changed again.
    void setBigCursor() { shape_ = CursorShape::Big; }
    CursorShape cursorShape() const { return shape_; }

    // Where the highlighted item starts (a menu item, a list row, the field
    // being edited, the row of a question), for screen readers and braille
    // displays, which follow the terminal's cursor: a hidden cursor is left
    // there after each frame. Apart from the program's own cursor, which it
    // leaves as it is; not part of the screen's content (==).
    void setFocus(int row, int col);
    void clearFocus() { focusRow_ = -1; }
    bool hasFocus() const { return focusRow_ >= 0; }
    int focusRow() const { return focusRow_; }
    int focusCol() const { return focusCol_; }

    // SAVESCREEN / RESTSCREEN: an opaque image of the area, clamped.
    std::string save(int top, int left, int bottom, int right) const;
    void restore(int top, int left, int bottom, int right, std::string_view image);

    // Box drawing with a nine-character frame string (corners, edges, fill),
    // in the standard colour. A bottom row past 24 and a right column past 79
    // are brought back to the edge.
    void box(int top, int left, int bottom, int right, std::string_view frame);

    // Console-style output at the cursor: CR, LF and scrolling at row 24.
    void consoleWrite(std::string_view text);

    // For tests and diagnostics: the characters of a row (CP437 bytes), or a
    // span of it.
    std::string rowText(int row, int col = 0, int len = kCols) const;

    bool operator==(const Screen& o) const;

  private:
    static int index(int row, int col) { return row * kCols + col; }
    static bool inside(int row, int col) {
        return row >= 0 && row < kRows && col >= 0 && col < kCols;
    }
    void scrollUp();

    std::array<Cell, kRows * kCols> cells_{};
    ColourSet colours_;
    int row_ = 0;
    int col_ = 0;
    bool cursorOn_ = true;
    CursorShape shape_ = CursorShape::Normal;
    int focusRow_ = -1;  // none
    int focusCol_ = 0;
};

}  // namespace plat
