#include "platform/screen/tty/frame_writer.h"

#include <algorithm>
#include <iterator>

#include "platform/core/cp437.h"

namespace plat {

using namespace plat::literals;

namespace {

constexpr std::string_view kNotice[] = {"Agrandissez le terminal à 80 x 24 au moins"_cp,
                                        "Echap ou Ctrl-C pour quitter"_cp};

std::string csi(int n, char f) {
    std::string s = "\x1b[";
    if (n != 1) s += std::to_string(n);
    s += f;
    return s;
}

std::string absoluteMove(int row, int col) {
    std::string s = "\x1b[";
    if (row != 0 || col != 0) s += std::to_string(row + 1);
    if (col != 0) {
        s += ';';
        s += std::to_string(col + 1);
    }
    s += 'H';
    return s;
}

}  // namespace

FrameWriter::FrameWriter(ColourMode mode, GlyphSet glyphs, CursorCodes cursor)
    : mode_(mode), glyphs_(std::move(glyphs)), cursor_(cursor) {}

void FrameWriter::invalidate() {
    last_.reset();
    curRow_ = curCol_ = -1;
    shapeSent_.reset();
}

std::string FrameWriter::cursorCodes(CursorShape shape) const {
    const bool linux = cursor_ == CursorCodes::LinuxConsole;
    switch (shape) {
        case CursorShape::Hidden:
            return "\x1b[?25l";
        case CursorShape::Normal:
            return linux ? "\x1b[?25h\x1b[?2c" : "\x1b[?25h\x1b[4 q";
        case CursorShape::Big:
            return linux ? "\x1b[?25h\x1b[?6c" : "\x1b[?25h\x1b[2 q";
    }
    return {};
}

std::string FrameWriter::resetCodes() const {
    std::string out = cursor_ == CursorCodes::LinuxConsole ? "\x1b[0m\x1b[?0c\x1b[?25h"
                                                           : "\x1b[0m\x1b[0 q\x1b[?25h";
    return out + glyphs_.leaveLines;
}

void FrameWriter::glyph(std::string& out, unsigned char ch, bool& linesOn) const {
    if (glyphs_.inLines[ch] != linesOn) {
        linesOn = !linesOn;
        out += linesOn ? glyphs_.enterLines : glyphs_.leaveLines;
    }
    out += glyphs_.out[ch];
}

std::string FrameWriter::consoleText(std::string_view cp437) const {
    std::string out;
    bool linesOn = false;
    for (unsigned char c : cp437) {
        if (c == '\r' || c == '\n') {
            if (linesOn) out += glyphs_.leaveLines;
            linesOn = false;
            out += static_cast<char>(c);
        } else if (c != '\a') {  // the console rings it through bell()
            glyph(out, c, linesOn);
        }
    }
    if (linesOn) out += glyphs_.leaveLines;
    return out;
}

std::string FrameWriter::notice(TermSize size) {
    std::string out = "\x1b[0m\x1b[2J\x1b[?25l";
    // On a single row, the first line: the size is what the user must see.
    const int lines = std::clamp(size.rows, 1, static_cast<int>(std::size(kNotice)));
    const int top = std::max((size.rows - lines) / 2, 0);
    for (int l = 0; l < lines; ++l) {
        const std::string_view text = kNotice[l];
        const int len = std::min(static_cast<int>(text.size()), std::max(size.cols, 0));
        out += absoluteMove(top + l, std::max((size.cols - len) / 2, 0));
        for (int i = 0; i < len; ++i) glyph(out, static_cast<unsigned char>(text[i]), linesOn_);
    }
    invalidate();
    sgr_ = Rendition{};
    shapeSent_ = CursorShape::Hidden;
    noticeShown_ = true;
    lastSize_ = size;
    return out;
}

void FrameWriter::moveTo(std::string& out, int row, int col, const Screen& next, int offRow,
                         int offCol) {
    if (row == curRow_ && col == curCol_) return;
    std::string best;
    if (curRow_ < 0 || curCol_ < 0) {
        best = absoluteMove(row, col);
    } else if (row == curRow_) {
        best = col == 0 ? "\r" : csi(col + 1, 'G');
        if (col > curCol_) {
            std::string fwd = csi(col - curCol_, 'C');
            if (fwd.size() < best.size()) best = fwd;
            // Rewriting the cells in between may be cheaper still, when they
            // are on the screen and already in the rendition in force.
            std::string fill;
            bool ok = true;
            for (int c = curCol_; c < col && ok; ++c) {
                const int sc = c - offCol;
                if (sc < 0 || sc >= Screen::kCols || fill.size() >= best.size()) {
                    ok = false;
                    break;
                }
                const Cell& cell = next.at(row - offRow, sc);
                if (renditionOf(cell.attr, mode_) != sgr_ || glyphs_.inLines[cell.ch] != linesOn_)
                    ok = false;
                fill += glyphs_.out[cell.ch];
            }
            if (ok && fill.size() < best.size()) best = fill;
        }
    } else {
        best = absoluteMove(row, col);
        if (col == curCol_) {
            std::string vert = row > curRow_ ? csi(row - curRow_, 'B') : csi(curRow_ - row, 'A');
            if (vert.size() < best.size()) best = vert;
        }
    }
    out += best;
    curRow_ = row;
    curCol_ = col;
}

std::string FrameWriter::render(const Screen& next, TermSize size) {
    if (!size.fits()) {
        if (noticeShown_ && size == lastSize_) return {};
        return notice(size);
    }
    if (noticeShown_ || size != lastSize_) invalidate();
    noticeShown_ = false;
    lastSize_ = size;

    const int first = size.firstRow();
    const int offRow = first > 0 ? -first : (size.rows - Screen::kRows) / 2;
    const int offCol = (size.cols - Screen::kCols) / 2;
    std::string out;
    const bool full = !last_;
    if (full) {
        // What the line-drawing set was left in is not known after a clear
        // of the terminal's content from outside (a resume, a resize).
        out += glyphs_.enableLines + glyphs_.leaveLines;
        linesOn_ = false;
        out += "\x1b[0m\x1b[2J";
        sgr_ = Rendition{};
        curRow_ = curCol_ = -1;
    }
    for (int r = first; r < Screen::kRows; ++r) {
        for (int c = 0; c < Screen::kCols; ++c) {
            const Cell& cell = next.at(r, c);
            if (!full && last_->at(r, c) == cell) continue;
            moveTo(out, offRow + r, offCol + c, next, offRow, offCol);
            Rendition want = renditionOf(cell.attr, mode_);
            out += sgrChange(sgr_, want);
            sgr_ = want;
            glyph(out, cell.ch, linesOn_);
            if (++curCol_ >= size.cols) curCol_ = -1;
        }
    }

    const CursorShape shape = next.cursorShape();
    if (shape != CursorShape::Hidden) {
        const int r = std::clamp(next.row(), first, Screen::kRows - 1);
        const int c = std::clamp(next.col(), 0, Screen::kCols - 1);
        moveTo(out, offRow + r, offCol + c, next, offRow, offCol);
    }
    if (linesOn_) {
        out += glyphs_.leaveLines;
        linesOn_ = false;
    }
    if (!shapeSent_ || *shapeSent_ != shape) {
        out += cursorCodes(shape);
        shapeSent_ = shape;
    }
    last_ = next;
    return out;
}

std::string FrameWriter::screenAsText(const Screen& screen, TermSize size) const {
    std::string out = "\x1b[0m\x1b[H\x1b[2J";
    const int rows = std::min(Screen::kRows, std::max(size.rows, 1));
    const int cols = std::min(Screen::kCols, std::max(size.cols, 1));
    // A terminal shorter than the screen keeps its bottom rows, the status
    // row among them.
    const int first = Screen::kRows - rows;
    Rendition sgr;
    bool linesOn = false;
    out += glyphs_.enableLines;
    for (int r = first; r < Screen::kRows; ++r) {
        out += absoluteMove(r - first, 0);
        for (int c = 0; c < cols; ++c) {
            const Cell& cell = screen.at(r, c);
            Rendition want = renditionOf(cell.attr, mode_);
            out += sgrChange(sgr, want);
            sgr = want;
            glyph(out, cell.ch, linesOn);
        }
        out += sgrChange(sgr, Rendition{});
        sgr = Rendition{};
    }
    if (linesOn) out += glyphs_.leaveLines;
    out += absoluteMove(rows - 1, 0);
    return out;
}

}  // namespace plat
