// SPDX-License-Identifier: MIT
#include "platform/screen/tty/frame_writer.h"

#include <algorithm>
#include <cstdlib>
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

FrameWriter::FrameWriter(ColourMode mode, GlyphSet glyphs, CursorCodes cursor, ScrollCaps scroll,
                         RunCaps runs)
    : mode_(mode), glyphs_(std::move(glyphs)), cursor_(cursor), scroll_(scroll), runs_(runs) {}

void FrameWriter::invalidate() {
    last_.reset();
    pen_.row = pen_.col = -1;
    pen_.atLastColumn = false;
    // After a resume the terminal had the restore sequence, which left the
    // margin mode; after a resize the mode is set again for six bytes.
    pen_.marginMode = false;
    pen_.inputModes = false;
    shapeSent_.reset();
}

std::string FrameWriter::inputModeCodes(bool on) const {
    const char* to = on ? "h" : "l";
    std::string out;
    if (mouse_) out += on ? "\x1b[?1000h\x1b[?1006h" : "\x1b[?1006l\x1b[?1000l";
    if (paste_) out += std::string("\x1b[?2004") + to;
    return out;
}

FrameWriter::Place FrameWriter::placeFor(TermSize size) const {
    Place at{size, size.firstRow(), 0, (size.cols - Screen::kCols) / 2};
    at.offRow = at.first > 0 ? -at.first : (size.rows - Screen::kRows) / 2;
    return at;
}

std::optional<std::pair<int, int>> FrameWriter::screenCell(int row, int col) const {
    if (noticeShown_ || !last_) return std::nullopt;
    const Place at = placeFor(lastSize_);
    const int r = row - at.offRow, c = col - at.offCol;
    if (r < at.first || r >= Screen::kRows || c < 0 || c >= Screen::kCols) return std::nullopt;
    return std::pair{r, c};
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
    // Left even before a frame set it: the restore sequence is built ahead,
    // and a terminal that has the mode takes the reset of one that is off.
    std::string out = scroll_.margins || pen_.marginMode ? "\x1b[?69l" : "";
    out += inputModeCodes(false);
    out += cursor_ == CursorCodes::LinuxConsole ? "\x1b[0m\x1b[?0c\x1b[?25h"
                                                : "\x1b[0m\x1b[0 q\x1b[?25h";
    // A frame cut short may have left the set that runs of lines use.
    return out + (glyphs_.utf8 && runs_.lines ? std::string(kLeaveDecLines) : glyphs_.leaveLines);
}

std::string_view FrameWriter::leaveLines() const {
    // In UTF-8 the set is entered for runs of lines alone (RunCaps::lines).
    return glyphs_.utf8 ? kLeaveDecLines : std::string_view(glyphs_.leaveLines);
}

void FrameWriter::glyph(std::string& out, unsigned char ch, bool& linesOn) const {
    if (glyphs_.inLines[ch] != linesOn) {
        linesOn = !linesOn;
        out += linesOn ? std::string_view(glyphs_.enterLines) : leaveLines();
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
        for (int i = 0; i < len; ++i) glyph(out, static_cast<unsigned char>(text[i]), pen_.linesOn);
    }
    invalidate();
    pen_.sgr = Rendition{};
    shapeSent_ = CursorShape::Hidden;
    noticeShown_ = true;
    lastSize_ = size;
    return out;
}

void FrameWriter::moveTo(std::string& out, Pen& pen, int row, int col, const Screen& next,
                         const Place& at) const {
    if (row == pen.row && col == pen.col) return;
    std::string best = absoluteMove(row, col);
    auto consider = [&](std::string s) {
        if (s.size() < best.size()) best = std::move(s);
    };
    // From the start of the row the cursor is on (a CR, which also ends a
    // pending wrap), down by line feeds or up, then along.
    if (pen.row >= 0 && (pen.col >= 0 || pen.atLastColumn)) {
        std::string s = "\r";
        if (row > pen.row) {
            const std::string down = csi(row - pen.row, 'B');
            s += static_cast<std::size_t>(row - pen.row) < down.size()
                     ? std::string(static_cast<std::size_t>(row - pen.row), '\n')
                     : down;
        } else if (row < pen.row) {
            s += csi(pen.row - row, 'A');
        }
        if (col > 0) {
            const std::string fwd = csi(col, 'C'), column = csi(col + 1, 'G');
            s += fwd.size() <= column.size() ? fwd : column;
        }
        consider(std::move(s));
    }
    if (pen.row >= 0 && pen.col >= 0) {
        // Up or down, then along the row.
        std::string s;
        if (row > pen.row) s = csi(row - pen.row, 'B');
        if (row < pen.row) s = csi(pen.row - row, 'A');
        if (col != pen.col) {
            std::string along = csi(col + 1, 'G');
            const std::string rel =
                col > pen.col ? csi(col - pen.col, 'C') : csi(pen.col - col, 'D');
            if (rel.size() < along.size()) along = rel;
            s += along;
        }
        consider(std::move(s));
        if (row == pen.row && col > pen.col) {
            // Rewriting the cells in between may be cheaper still, when they
            // are on the screen and already in the rendition in force.
            std::string fill;
            bool ok = true;
            for (int c = pen.col; c < col && ok; ++c) {
                const int sc = c - at.offCol;
                if (sc < 0 || sc >= Screen::kCols || fill.size() >= best.size()) {
                    ok = false;
                    break;
                }
                const Cell& cell = next.at(row - at.offRow, sc);
                if (renditionOf(cell.attr, mode_) != pen.sgr ||
                    glyphs_.inLines[cell.ch] != pen.linesOn)
                    ok = false;
                fill += glyphs_.out[cell.ch];
            }
            if (ok) consider(std::move(fill));
        }
    }
    out += best;
    pen.row = row;
    pen.col = col;
    pen.atLastColumn = false;
}

std::string FrameWriter::cellsAndCursor(Pen& pen, const Screen& next, const Screen& shown,
                                        const std::vector<bool>* stale, const Place& at) const {
    constexpr int kCols = Screen::kCols;
    std::vector<bool> todo(static_cast<std::size_t>(Screen::kRows * kCols), false);
    for (int r = at.first; r < Screen::kRows; ++r)
        for (int c = 0; c < kCols; ++c)
            todo[static_cast<std::size_t>(r * kCols + c)] =
                (stale && (*stale)[static_cast<std::size_t>(r * kCols + c)]) ||
                !(shown.at(r, c) == next.at(r, c));
    Pen inRows = pen;
    std::string out = cellsInOrder(inRows, next, todo, nullptr, at);
    // A row's trailing cells in another rendition than both the rest of the
    // row and the first cell the next row changes (a window's shadow beside
    // its rows) cost two switches a row in row order: they may cost less in
    // a pass of their own after the rows, all in their rendition.
    std::vector<bool> later(todo.size(), false);
    bool any = false;
    auto rend = [&](int r, int c) { return renditionOf(next.at(r, c).attr, mode_); };
    for (int r = at.first; r < Screen::kRows; ++r) {
        int last = kCols - 1;
        while (last >= 0 && !todo[static_cast<std::size_t>(r * kCols + last)]) --last;
        if (last < 0) continue;
        const Rendition tail = rend(r, last);
        int from = last;
        bool other = false;
        for (int c = last - 1; c >= 0; --c) {
            if (!todo[static_cast<std::size_t>(r * kCols + c)]) continue;
            if (rend(r, c) != tail) {
                other = true;
                break;
            }
            from = c;
        }
        if (!other) continue;
        // The first cell written after this row's, in row order.
        std::optional<Rendition> after;
        for (int nr = r + 1; nr < Screen::kRows && !after; ++nr)
            for (int c = 0; c < kCols && !after; ++c)
                if (todo[static_cast<std::size_t>(nr * kCols + c)]) after = rend(nr, c);
        if (after && *after == tail) continue;
        for (int c = from; c <= last; ++c)
            if (todo[static_cast<std::size_t>(r * kCols + c)])
                later[static_cast<std::size_t>(r * kCols + c)] = any = true;
    }
    if (any) {
        Pen grouped = pen;
        std::string alt = cellsInOrder(grouped, next, todo, &later, at);
        if (alt.size() < out.size()) {
            pen = grouped;
            return alt;
        }
    }
    pen = inRows;
    return out;
}

std::string FrameWriter::cellsInOrder(Pen& pen, const Screen& next, const std::vector<bool>& todo,
                                      const std::vector<bool>* later, const Place& at) const {
    std::string out;
    for (const bool deferred : {false, true}) {
        if (deferred && !later) break;
        auto changed = [&](int r, int c) {
            const auto i = static_cast<std::size_t>(r * Screen::kCols + c);
            return todo[i] && (later ? (*later)[i] == deferred : true);
        };
        for (int r = at.first; r < Screen::kRows; ++r) {
            for (int c = 0; c < Screen::kCols; ++c) {
                if (!changed(r, c)) continue;
                const Cell& cell = next.at(r, c);
                moveTo(out, pen, at.offRow + r, at.offCol + c, next, at);
                Rendition want = renditionOf(cell.attr, mode_);
                out += sgrChange(pen.sgr, want);
                pen.sgr = want;
                // The like cells that follow, up to the last of them to write.
                int n = 1, toWrite = 1;
                const std::string& g = glyphs_.out[cell.ch];
                if ((runs_.repeat && (g.size() == 1 || runs_.repeatMultiByte ||
                                      (runs_.lines && glyphs_.lineRun[cell.ch]))) ||
                    (runs_.erase && g == " "))
                    for (int k = c + 1; k < Screen::kCols && next.at(r, k) == cell; ++k)
                        if (changed(r, k)) {
                            n = k - c + 1;
                            ++toWrite;
                        }
                bool moreOnRow = false;
                for (int k = c + n; k < Screen::kCols && !moreOnRow; ++k) moreOnRow = changed(r, k);
                c += run(out, pen, cell.ch, n, toWrite, moreOnRow, at) - 1;
            }
        }
    }
    // The cursor where it shows; hidden, at the start of the highlighted
    // item, where a screen reader follows it.
    const bool visible = next.cursorShape() != CursorShape::Hidden;
    if (visible || next.hasFocus()) {
        const int r =
            std::clamp(visible ? next.row() : next.focusRow(), at.first, Screen::kRows - 1);
        const int c = std::clamp(visible ? next.col() : next.focusCol(), 0, Screen::kCols - 1);
        moveTo(out, pen, at.offRow + r, at.offCol + c, next, at);
    }
    return out;
}

int FrameWriter::run(std::string& out, Pen& pen, unsigned char ch, int n, int changed,
                     bool moreOnRow, const Place& at) const {
    const std::string& g = glyphs_.out[ch];
    // What the changed cells cost at the least, one by one.
    const std::size_t plain = g.size() * static_cast<std::size_t>(changed);
    // A character of one byte, unless the terminal repeats any: some that
    // take the repeat drop it after any other.
    const std::size_t repeat = runs_.repeat && n > 1 && (g.size() == 1 || runs_.repeatMultiByte)
                                   ? g.size() + csi(n - 1, 'b').size()
                                   : plain;
    // Cells the terminal blanks keep its colours and nothing else.
    const Rendition colours{pen.sgr.fg, pen.sgr.bg};
    if (runs_.erase && g == " " && pen.sgr == colours &&
        csi(n, 'X').size() + (moreOnRow ? csi(n, 'C').size() : 0) < std::min(plain, repeat)) {
        out += csi(n, 'X');
        return n;
    }
    // A box line in the line-drawing set: one byte a cell, repeated as
    // ASCII is, and the way in and out of the set unless in it already.
    const char line = runs_.lines && glyphs_.utf8 ? glyphs_.lineRun[ch] : 0;
    if (line) {
        const std::size_t way = pen.linesOn ? 0 : kEnterDecLines.size() + kLeaveDecLines.size();
        const std::size_t one = static_cast<std::size_t>(changed);
        const std::size_t rep = runs_.repeat && n > 1 ? 1 + csi(n - 1, 'b').size() : one;
        if (way + std::min(one, rep) < std::min(plain, repeat)) {
            if (!pen.linesOn) out += kEnterDecLines;
            pen.linesOn = true;
            out += line;
            if (rep < one)
                out += csi(n - 1, 'b');
            else
                n = 1;
            return advance(pen, n, at);
        }
    }
    glyph(out, ch, pen.linesOn);
    if (repeat < plain) {
        out += csi(n - 1, 'b');
    } else {
        n = 1;  // the others as any cell
    }
    return advance(pen, n, at);
}

int FrameWriter::advance(Pen& pen, int n, const Place& at) const {
    pen.col += n;
    if (pen.col >= at.size.cols) {
        pen.col = -1;
        pen.atLastColumn = wrapDeferred_;
    }
    return n;
}

std::string FrameWriter::scrollCodes(Pen& pen, const Shift& shift, const Place& at, Screen& shown,
                                     std::vector<bool>& stale) const {
    std::string out;
    const bool margins = shift.left > 0 || shift.right < Screen::kCols - 1;
    // Lines the terminal brings in take the background in force, and those
    // outside the screen are never written again: they must stay the
    // terminal's own.
    if (!margins && at.size.cols > Screen::kCols && pen.sgr != Rendition{}) {
        out += "\x1b[0m";
        pen.sgr = Rendition{};
    }
    const int top = shift.top + at.offRow, bottom = shift.bottom + at.offRow;
    const int left = shift.left + at.offCol;
    // The margin mode is on already (render): CSI s sets the margins there,
    // and a bare one gives them back whole.
    if (margins)
        out += "\x1b[" + std::to_string(left + 1) + ';' +
               std::to_string(shift.right + at.offCol + 1) + 's';
    out += "\x1b[" + std::to_string(top + 1) + ';' + std::to_string(bottom + 1) + 'r';
    const int n = std::abs(shift.by);
    std::string viaIndex, viaLines;
    if (shift.by > 0) {
        if (scroll_.index) viaIndex = absoluteMove(bottom, left) + std::string(n, '\n');
        if (scroll_.insertDelete) viaLines = absoluteMove(top, left) + csi(n, 'M');
    } else {
        if (scroll_.index) {
            viaIndex = absoluteMove(top, left);
            for (int i = 0; i < n; ++i) viaIndex += "\x1bM";
        }
        if (scroll_.insertDelete) viaLines = absoluteMove(top, left) + csi(n, 'L');
    }
    if (viaIndex.empty() || (!viaLines.empty() && viaLines.size() < viaIndex.size()))
        out += viaLines;
    else
        out += viaIndex;
    if (margins) out += "\x1b[s";
    out += "\x1b[r";  // the cursor goes home
    pen.row = pen.col = 0;
    pen.atLastColumn = false;

    auto move = [&](int to, int from) {
        for (int c = shift.left; c <= shift.right; ++c) {
            const Cell& cell = shown.at(from, c);
            shown.put(to, c, cell.ch, cell.attr);
            stale[static_cast<std::size_t>(to * Screen::kCols + c)] =
                stale[static_cast<std::size_t>(from * Screen::kCols + c)];
        }
    };
    auto reveal = [&](int r) {
        for (int c = shift.left; c <= shift.right; ++c)
            stale[static_cast<std::size_t>(r * Screen::kCols + c)] = true;
    };
    if (shift.by > 0) {
        for (int r = shift.top; r <= shift.bottom - n; ++r) move(r, r + n);
        for (int r = shift.bottom - n + 1; r <= shift.bottom; ++r) reveal(r);
    } else {
        for (int r = shift.bottom; r >= shift.top + n; --r) move(r, r - n);
        for (int r = shift.top; r < shift.top + n; ++r) reveal(r);
    }
    return out;
}

// For each span of columns worth a try, the move of rows that spares the
// most, in an estimate of bytes good enough to choose what to try: the
// bytes of each frame then decide.
std::vector<std::pair<int, int>> FrameWriter::spansToTry(const Screen& shown, const Screen& next,
                                                         int first) const {
    constexpr int kRows = Screen::kRows, kCols = Screen::kCols;
    std::vector<std::pair<int, int>> spans = {{0, kCols - 1}};
    if (!scroll_.margins) return spans;
    // Each run of rows with changes, between the first and the last column
    // that changes in it: a list beside what stays.
    int runLeft = kCols, runRight = -1;
    for (int r = first; r <= kRows; ++r) {
        int l = kCols, rt = -1;
        for (int c = 0; r < kRows && c < kCols; ++c)
            if (!(shown.at(r, c) == next.at(r, c))) {
                l = std::min(l, c);
                rt = c;
            }
        if (rt >= 0) {
            runLeft = std::min(runLeft, l);
            runRight = std::max(runRight, rt);
            continue;
        }
        // Margins take two columns at the least.
        if (runRight > runLeft && (runLeft > 0 || runRight < kCols - 1) &&
            std::find(spans.begin(), spans.end(), std::pair{runLeft, runRight}) == spans.end())
            spans.emplace_back(runLeft, runRight);
        runLeft = kCols;
        runRight = -1;
    }
    return spans;
}

std::optional<FrameWriter::Shift> FrameWriter::bestShift(const Screen& shown, const Screen& next,
                                                         int first, int left, int right) const {
    constexpr int kRows = Screen::kRows;
    std::optional<Shift> best;
    int bestSaving = 0;
    // Roughly the bytes row r needs once it shows row `from` (-1: a line the
    // terminal brought in, all to write): the glyphs, and a move for each
    // run of them.
    auto cost = [&](int r, int from) {
        constexpr int kMove = 6, kGap = 5;
        int n = 0, gap = kGap;
        for (int c = left; c <= right; ++c) {
            if (from >= 0 && shown.at(from, c) == next.at(r, c)) {
                ++gap;
                continue;
            }
            n += static_cast<int>(glyphs_.out[next.at(r, c).ch].size());
            if (gap >= kGap) n += kMove;
            gap = 0;
        }
        return n;
    };
    int plain[kRows + 1] = {}, fresh[kRows + 1] = {};
    for (int r = first; r < kRows; ++r) {
        plain[r + 1] = plain[r] + cost(r, r);
        fresh[r + 1] = fresh[r] + cost(r, -1);
    }
    for (int d = 1; d < kRows - first; ++d) {
        for (int dir : {1, -1}) {
            // moved[r]: what row r still needs once row r + d*dir has come
            // to it.
            int moved[kRows + 1] = {};
            for (int r = first; r < kRows; ++r) {
                const int from = r + d * dir;
                moved[r + 1] = moved[r] + (from >= first && from < kRows ? cost(r, from) : 0);
            }
            for (int top = first; top < kRows; ++top)
                for (int bottom = top + d; bottom < kRows; ++bottom) {
                    // Up: rows top..bottom-d come from below, the last d are
                    // new; down: rows top+d..bottom from above.
                    const int keptFrom = dir > 0 ? top : top + d;
                    const int keptTo = dir > 0 ? bottom - d : bottom;
                    const int newFrom = dir > 0 ? bottom - d + 1 : top;
                    const int after =
                        moved[keptTo + 1] - moved[keptFrom] + fresh[newFrom + d] - fresh[newFrom];
                    const int saving = plain[bottom + 1] - plain[top] - after;
                    if (saving > bestSaving) {
                        bestSaving = saving;
                        best = Shift{top, bottom, left, right, d * dir};
                    }
                }
        }
    }
    return best;
}

std::vector<FrameWriter::Shift> FrameWriter::shiftsToTry(const Screen& shown, const Screen& next,
                                                         int first) const {
    std::vector<Shift> tries;
    for (const auto& [left, right] : spansToTry(shown, next, first))
        if (std::optional<Shift> best = bestShift(shown, next, first, left, right))
            tries.push_back(*best);
    return tries;
}

std::string FrameWriter::wholeFrame(const Screen& next, const Place& at) {
    std::string out;
    // What the line-drawing set was left in is not known after a clear of
    // the terminal's content from outside (a resume, a resize).
    out += glyphs_.enableLines + glyphs_.leaveLines;
    pen_.linesOn = false;
    out += "\x1b[0m\x1b[2J";
    pen_.sgr = Rendition{};
    pen_.row = pen_.col = -1;
    pen_.atLastColumn = false;
    const std::vector<bool> all(Screen::kRows * Screen::kCols, true);
    out += cellsAndCursor(pen_, next, next, &all, at);
    return out;
}

std::string FrameWriter::changedCells(const Screen& next, const Place& at) {
    Pen pen = pen_;
    std::string cells = cellsAndCursor(pen, next, *last_, nullptr, at);
    // Setting a region, moving the rows and resetting it costs a dozen
    // bytes at the least: fewer changes are sent as they are.
    constexpr std::size_t kLeastScroll = 12;
    if (scroll_.canScroll() && cells.size() > kLeastScroll) {
        for (const Shift& shift : shiftsToTry(*last_, next, at.first)) {
            Pen moved = pen_;
            Screen shown = *last_;
            std::vector<bool> stale(Screen::kRows * Screen::kCols, false);
            std::string alt = scrollCodes(moved, shift, at, shown, stale);
            alt += cellsAndCursor(moved, next, shown, &stale, at);
            if (alt.size() < cells.size()) {
                cells = std::move(alt);
                pen = moved;
                lastShift_ = shift;
            }
        }
    }
    pen_ = pen;
    return cells;
}

std::string FrameWriter::render(const Screen& next, TermSize size) {
    lastShift_.reset();
    if (!size.fits()) {
        if (noticeShown_ && size == lastSize_) return {};
        return notice(size);
    }
    if (noticeShown_ || size != lastSize_) invalidate();
    noticeShown_ = false;
    lastSize_ = size;

    const Place at = placeFor(size);
    std::string out;
    // The margin mode, set once for the session: switched on and off around
    // each scroll it would cost twelve bytes a time.
    if (scroll_.margins && !pen_.marginMode) {
        out += "\x1b[?69h";
        pen_.marginMode = true;
    }
    if (!pen_.inputModes) {
        out += inputModeCodes(true);
        pen_.inputModes = true;
    }
    out += last_ ? changedCells(next, at) : wholeFrame(next, at);

    if (pen_.linesOn) {
        out += leaveLines();
        pen_.linesOn = false;
    }
    const CursorShape shape = next.cursorShape();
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
