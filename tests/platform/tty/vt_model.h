// A small terminal for tests: applies the bytes the writer sends (cursor
// moves, clears, SGR, UTF-8 text) to a grid, so that a test can compare what
// a real terminal would show with the screen model. The DEC line-drawing set
// (ESC ( 0, back with ESC ( B) shows as box lines. Any byte it does not
// understand is recorded as an error.
#pragma once

#include <string>
#include <vector>

#include "platform/screen/tty/rendition.h"

namespace vt {

struct Cell {
    std::string glyph = " ";
    plat::Rendition rend;
};

class Terminal {
  public:
    Terminal(int rows, int cols) : rows_(rows), cols_(cols), grid_(rows * cols) {}

    void apply(const std::string& bytes);

    const Cell& at(int r, int c) const { return grid_[r * cols_ + c]; }
    int row() const { return row_; }
    int col() const { return col_; }
    bool cursorVisible() const { return visible_; }
    std::string cursorStyle() const { return style_; }
    const std::vector<std::string>& errors() const { return errors_; }

  private:
    void csi(const std::string& params, char intermediate, char final);
    void sgr(const std::string& params);
    void put(const std::string& glyph);

    int rows_, cols_;
    std::vector<Cell> grid_;
    int row_ = 0, col_ = 0;
    bool pendingWrap_ = false;
    bool lines_ = false;  // in the DEC line-drawing set
    bool visible_ = true;
    std::string style_;
    plat::Rendition rend_;
    std::vector<std::string> errors_;
};

}  // namespace vt
