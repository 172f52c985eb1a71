// SPDX-License-Identifier: MIT
// A small terminal for tests: applies the bytes the writer sends (cursor
// moves, clears, SGR, UTF-8 text) to a grid, so that a test can compare what
// a real terminal would show with the screen model. The DEC line-drawing set
// (ESC ( 0, back with ESC ( B) shows as box lines. Any byte it does not
// understand is recorded as an error.
//
// Scrolling as a VT terminal does it: the scroll region (CSI t;b r, which
// sends the cursor home), left and right margins (CSI l;r s, only in mode
// CSI ?69h, also home; CSI s outside that mode would save the cursor, which
// this model does not do, so it is an error), LF and ESC D (index: down a
// row, scrolling the region up at its bottom row; an LF above that row
// moves down on any terminal, capability or not), ESC M (reverse index),
// CSI n L and CSI n M (insert and delete lines at the cursor's row, then
// the cursor to the left margin). Scrolling and line insertion act only
// when the cursor stands inside the margins, and the lines they bring in
// are blank in the rendition in force, as on a terminal that erases with
// the background colour. CSI n b repeats the graphic character written
// just before it n times; any other byte or sequence between the two is an
// error, as terminals differ on what such a repeat means, and so is a
// repeat after a character of more than one byte where the terminal takes
// it after ASCII alone (Features::repeatMultiByte off, as some terminals
// that take xterm's entry do); a glyph of the line-drawing set is one byte
// and is repeated as such. CSI n X blanks n
// cells from the cursor to the end of its row at most, the cursor staying,
// the cells keeping the colours in force and no other attribute, as on a
// terminal that erases with the background colour. A capability can be
// taken away (`Features`): the sequence is then an error.
#pragma once

#include <string>
#include <vector>

#include "platform/screen/tty/rendition.h"

namespace vt {

struct Cell {
    std::string glyph = " ";
    plat::Rendition rend;
};

struct Features {
    bool region = true;
    bool index = true;
    bool insertDelete = true;
    bool margins = true;
    bool repeat = true;
    bool erase = true;
    bool repeatMultiByte = true;
    bool lines = true;  // the DEC line-drawing set, ESC ( 0
};

class Terminal {
  public:
    Terminal(int rows, int cols, Features f = {})
        : rows_(rows),
          cols_(cols),
          grid_(rows * cols),
          f_(f),
          bottom_(rows - 1),
          right_(cols - 1) {}

    void apply(const std::string& bytes);

    const Cell& at(int r, int c) const { return grid_[r * cols_ + c]; }
    int row() const { return row_; }
    int col() const { return col_; }
    bool cursorVisible() const { return visible_; }
    std::string cursorStyle() const { return style_; }
    const std::vector<std::string>& errors() const { return errors_; }
    // The region and the margins are the whole screen again.
    bool wholeScreen() const {
        return top_ == 0 && bottom_ == rows_ - 1 && left_ == 0 && right_ == cols_ - 1;
    }
    // CSI ?69h is in force: CSI s sets the margins.
    bool marginMode() const { return lrmm_; }

  private:
    void csi(const std::string& params, char intermediate, char final);
    void sgr(const std::string& params);
    void put(const std::string& glyph);
    bool insideMargins() const { return col_ >= left_ && col_ <= right_; }
    // Rows from..bottom_ of the margins move by n (up when positive).
    void shiftRows(int from, int n);
    void index();
    void reverseIndex();

    int rows_, cols_;
    std::vector<Cell> grid_;
    int row_ = 0, col_ = 0;
    bool pendingWrap_ = false;
    bool lines_ = false;  // in the DEC line-drawing set
    bool visible_ = true;
    std::string style_;
    plat::Rendition rend_;
    std::vector<std::string> errors_;
    Features f_;
    int top_ = 0, bottom_;
    int left_ = 0, right_;
    bool lrmm_ = false;
    std::string lastGlyph_;   // the graphic character just written, if any
    std::string repeatable_;  // the one written before the sequence at hand
    // The bytes each of these two came in.
    std::size_t lastLen_ = 0;
    std::size_t repeatableLen_ = 0;
};

}  // namespace vt
