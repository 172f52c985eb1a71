// SPDX-License-Identifier: MIT
#include "vt_model.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace vt {

namespace {

// The loop runs one step past the end so that the last field is flushed like the others. An empty
// field becomes -1, so "" gives {-1} and ";5" gives {-1, 5}; the result has at least one entry.
std::vector<int> numbers(const std::string& p) {
    std::vector<int> out;
    std::string cur;
    for (std::size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == ';') {
            out.push_back(cur.empty() ? -1 : std::atoi(cur.c_str()));
            cur.clear();
        } else {
            cur += p[i];
        }
    }
    return out;
}

// A missing, empty or zero parameter takes the default, so CSI C and CSI 0 C both move by one.
int arg(const std::vector<int>& v, std::size_t i, int dflt) {
    return i < v.size() && v[i] > 0 ? v[i] : dflt;
}

}  // namespace

void Terminal::apply(const std::string& b) {
    for (std::size_t i = 0; i < b.size();) {
        auto c = static_cast<unsigned char>(b[i]);
        // Only a graphic character may come right before a repeat.
        if (c < 0x20 || c == 0x7F) {
            // The last glyph is handed over once and cleared. In x, CSI 1 m, CSI 2 b the first ESC
            // moves x to repeatable_, and the second replaces it with nothing, so csi() reports
            // the repeat.
            repeatable_ = std::exchange(lastGlyph_, {});
            repeatableLen_ = std::exchange(lastLen_, 0);
        }
        // This has to come before the general ESC branch, which accepts only '[' as the next byte
        // and would report a designation as a bare ESC.
        if (c == 0x1b && i + 2 < b.size() && b[i + 1] == '(') {
            // G0 designation: the DEC line-drawing set or ASCII.
            if (b[i + 2] == '0' && !f_.lines)
                errors_.push_back("line-drawing set without the capability");
            else if (b[i + 2] == '0' || b[i + 2] == 'B')
                lines_ = b[i + 2] == '0';
            else
                errors_.push_back("unknown character set");
            i += 3;
            continue;
        }
        if (c == 0x1b && i + 1 < b.size() && (b[i + 1] == 'D' || b[i + 1] == 'M')) {
            if (!f_.index)
                errors_.push_back("index without the capability");
            else if (b[i + 1] == 'D')
                index();
            else
                reverseIndex();
            i += 2;
            continue;
        }
        if (c == 0x1b) {
            if (i + 1 >= b.size() || b[i + 1] != '[') {
                errors_.push_back("bare ESC");
                // Only the ESC is skipped, so the byte after it is then read on its own, usually
                // as text.
                ++i;
                continue;
            }
            std::size_t j = i + 2;
            std::string params;
            while (j < b.size() && b[j] >= 0x30 && b[j] <= 0x3F) params += b[j++];
            char inter = 0;
            while (j < b.size() && b[j] >= 0x20 && b[j] <= 0x2F) inter = b[j++];
            // No parser state survives the call: a sequence must be complete within one apply(),
            // and one without its final byte is reported and dropped.
            if (j >= b.size()) {
                errors_.push_back("cut sequence");
                break;
            }
            csi(params, inter, b[j]);
            i = j + 1;
        } else if (c == '\r') {
            col_ = 0;
            pendingWrap_ = false;
            ++i;
        } else if (c == '\n' && (f_.index || row_ != bottom_)) {
            index();
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            errors_.push_back("control byte " + std::to_string(c));
            ++i;
        } else {
            // The lead byte gives the UTF-8 length: 110xxxxx starts two bytes, 1110xxxx three. For
            // 0xE2, shifting right by 4 gives 14, hence 3.
            std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
            static const std::string_view kDecLines = "jklmnqtuvwxa";
            static const char* const kDecGlyphs[] = {"┘", "┐", "┌", "└", "┼", "─",
                                                     "├", "┤", "┴", "┬", "│", "▒"};
            // The two tables run in parallel: 'q' is at position 5, and so is its glyph "─".
            // Characters not listed print as themselves even while the line-drawing set is on.
            const auto at = kDecLines.find(static_cast<char>(c));
            if (lines_ && at != std::string_view::npos)
                put(kDecGlyphs[at]);
            else
                put(b.substr(i, len));
            // The length is that of the input, not of the stored glyph: a line-drawing 'q' counts
            // as 1 though its glyph takes three bytes in UTF-8. The repeat check in csi() relies
            // on this.
            lastLen_ = len;
            i += len;
        }
    }
}

void Terminal::put(const std::string& glyph) {
    // Wrapping is deferred. With ten columns, a glyph written at column 9 leaves the cursor there
    // and sets the flag; only the next glyph goes to column 0 of the row below.
    if (pendingWrap_) {
        pendingWrap_ = false;
        col_ = 0;
        if (row_ < rows_ - 1) ++row_;
    }
    grid_[row_ * cols_ + col_] = Cell{glyph, rend_};
    lastGlyph_ = glyph;
    if (col_ == cols_ - 1)
        pendingWrap_ = true;
    else
        ++col_;
}

void Terminal::shiftRows(int from, int n) {
    const int height = bottom_ - from + 1;
    // A count larger than the block blanks all of it; the clamp also keeps the row arithmetic
    // below inside the block.
    n = std::clamp(n, -height, height);
    auto row = [&](int r) { return grid_.begin() + r * cols_; };
    auto blank = [&](int r) { std::fill(row(r) + left_, row(r) + right_ + 1, Cell{" ", rend_}); };
    if (n > 0) {
        // Going up, rows are copied from the top so that each source is read before it is
        // overwritten. With from 1, bottom_ 3 and n 2, row 3 lands on row 1, then rows 2 and 3 are
        // blanked.
        for (int r = from; r <= bottom_ - n; ++r)
            std::copy(row(r + n) + left_, row(r + n) + right_ + 1, row(r) + left_);
        for (int r = bottom_ - n + 1; r <= bottom_; ++r) blank(r);
    } else if (n < 0) {
        // Going down, the order is reversed for the same reason. With from 1, bottom_ 3 and n -1,
        // row 2 goes to 3, row 1 to 2, and row 1 is blanked.
        for (int r = bottom_; r >= from - n; --r)
            std::copy(row(r + n) + left_, row(r + n) + right_ + 1, row(r) + left_);
        for (int r = from; r < from - n; ++r) blank(r);
    }
}

void Terminal::index() {
    pendingWrap_ = false;
    // At the region's bottom row the cursor stays put, whether or not the margins let the rows
    // scroll. Below the region it moves down as usual until the last screen row, where nothing
    // happens.
    if (row_ == bottom_) {
        if (insideMargins()) shiftRows(top_, 1);
    } else if (row_ < rows_ - 1) {
        ++row_;
    }
}

void Terminal::reverseIndex() {
    pendingWrap_ = false;
    if (row_ == top_) {
        if (insideMargins()) shiftRows(top_, -1);
    } else if (row_ > 0) {
        --row_;
    }
}

void Terminal::csi(const std::string& params, char inter, char f) {
    auto n = numbers(params);
    if (f == 'm' && !inter) return sgr(params);
    if (!params.empty() && params[0] == '?') {
        if (params == "?25" && f == 'l')
            visible_ = false;
        else if (params == "?25" && f == 'h')
            visible_ = true;
        else if (params == "?69" && f_.margins && (f == 'h' || f == 'l')) {
            // Whether leaving the mode gives the margins back differs between
            // terminals: the writer must have given them back itself.
            if (f == 'l' && (left_ != 0 || right_ != cols_ - 1))
                errors_.push_back("margin mode left with the margins set");
            // The mode changes even when the error above was recorded.
            lrmm_ = f == 'h';
        } else if (params != "?1049")
            errors_.push_back("private " + params + f);
        return;
    }
    if (inter == ' ' && f == 'q') {
        style_ = params;
        return;
    }
    // Parameters other than plain digits fall through to the switch, which reports the final byte
    // as unknown.
    if (f == 'b' && !inter && params.find_first_not_of("0123456789") == std::string::npos) {
        if (!f_.repeat)
            errors_.push_back("repeat without the capability");
        else if (repeatable_.empty())
            errors_.push_back("repeat with no character just before");
        else if (!f_.repeatMultiByte && repeatableLen_ > 1)
            errors_.push_back("repeat after a character of more than one byte");
        else
            for (int k = arg(n, 0, 1), i = 0; i < k; ++i) put(repeatable_);
        // put() has just set lastGlyph_ again; clearing it makes a second repeat straight after
        // this one an error.
        lastGlyph_.clear();
        lastLen_ = 0;
        return;
    }
    // SGR, private modes, cursor style and repeat have returned by now and leave a pending wrap in
    // force, so a colour change after the last column does not stop the next glyph from wrapping.
    // Sequences that reach this point cancel it, even those then reported as errors.
    pendingWrap_ = false;
    switch (f) {
        case 'X':
            if (!f_.erase) {
                errors_.push_back("erase without the capability");
                break;
            }
            // With ten columns, the cursor at 7 and a count of 5, cells 7 to 9 are blanked. The
            // limit is the screen edge, not the right margin.
            for (int k = col_; k < std::min(col_ + arg(n, 0, 1), cols_); ++k)
                grid_[row_ * cols_ + k] = Cell{" ", plat::Rendition{rend_.fg, rend_.bg}};
            break;
        case 'H':
            // Positions arrive counted from 1 and are stored from 0: CSI 3;5 H gives row 2, column
            // 4. They are relative to the screen, not to the region or margins.
            row_ = std::min(arg(n, 0, 1), rows_) - 1;
            col_ = std::min(arg(n, 1, 1), cols_) - 1;
            break;
        case 'G':
            col_ = std::min(arg(n, 0, 1), cols_) - 1;
            break;
        case 'C':
            col_ = std::min(col_ + arg(n, 0, 1), cols_ - 1);
            break;
        case 'D':
            col_ = std::max(col_ - arg(n, 0, 1), 0);
            break;
        case 'A':
            row_ = std::max(row_ - arg(n, 0, 1), 0);
            break;
        case 'B':
            row_ = std::min(row_ + arg(n, 0, 1), rows_ - 1);
            break;
        case 'r':
            if (!f_.region) {
                errors_.push_back("scroll region without the capability");
                break;
            }
            // A region needs at least two rows, so 3;3 is refused and the old one stays. A bare
            // CSI r defaults to 1 and rows_, which restores the whole screen.
            if (arg(n, 0, 1) >= arg(n, 1, rows_) || arg(n, 1, rows_) > rows_) {
                errors_.push_back("scroll region " + params);
                break;
            }
            top_ = arg(n, 0, 1) - 1;
            bottom_ = arg(n, 1, rows_) - 1;
            row_ = col_ = 0;
            break;
        case 's':
            if (!lrmm_) {
                errors_.push_back("save cursor (or margins outside their mode)");
                break;
            }
            // The same rule as for the region, on columns: a bare CSI s inside the mode restores
            // the full width.
            if (arg(n, 0, 1) >= arg(n, 1, cols_) || arg(n, 1, cols_) > cols_) {
                errors_.push_back("margins " + params);
                break;
            }
            left_ = arg(n, 0, 1) - 1;
            right_ = arg(n, 1, cols_) - 1;
            row_ = col_ = 0;
            break;
        case 'L':
        case 'M':
            if (!f_.insertDelete) {
                errors_.push_back("insert/delete line without the capability");
                break;
            }
            // Outside the region or the margins the sequence does nothing and the cursor keeps its
            // column.
            if (row_ >= top_ && row_ <= bottom_ && insideMargins()) {
                // Starting at the cursor's row leaves the rows above it alone; deleting pulls the
                // lower rows up, inserting pushes them down.
                shiftRows(row_, f == 'M' ? arg(n, 0, 1) : -arg(n, 0, 1));
                col_ = left_;
            }
            break;
        case 'J':
            // The whole grid is filled, whatever the region and margins, and the cursor stays
            // where it is.
            if (params == "2")
                std::fill(grid_.begin(), grid_.end(), Cell{" ", rend_});
            else
                errors_.push_back("J " + params);
            break;
        default:
            errors_.push_back(std::string("final ") + f);
    }
}

void Terminal::sgr(const std::string& params) {
    auto n = numbers(params);
    for (std::size_t i = 0; i < n.size(); ++i) {
        // An empty parameter counts as 0, so a bare CSI m resets the rendition.
        int p = n[i] < 0 ? 0 : n[i];
        if (p == 0)
            rend_ = plat::Rendition{};
        else if (p == 1)
            rend_.bold = true;
        else if (p == 4)
            rend_.underline = true;
        else if (p == 5)
            rend_.blink = true;
        else if (p == 7)
            rend_.reverse = true;
        else if (p == 22)
            rend_.bold = false;
        else if (p == 24)
            rend_.underline = false;
        else if (p == 25)
            rend_.blink = false;
        else if (p == 27)
            rend_.reverse = false;
        else if (p >= 30 && p <= 37)
            rend_.fg = p - 30;
        else if (p >= 90 && p <= 97)
            rend_.fg = p - 90 + 8;
        else if (p == 39)
            rend_.fg = -1;
        else if (p >= 40 && p <= 47)
            rend_.bg = p - 40;
        else if (p >= 100 && p <= 107)
            rend_.bg = p - 100 + 8;
        else if (p == 49)
            rend_.bg = -1;
        else if ((p == 38 || p == 48) && i + 4 < n.size() && n[i + 1] == 2) {
            // The components are packed one byte each with red highest, and kRgb marks the value
            // as direct colour: 38;2;1;2;3 gives 0x010203 combined with kRgb. Palette colours are
            // stored as 0 to 15, and -1 stands for the default.
            int rgb = plat::Rendition::kRgb | (n[i + 2] << 16) | (n[i + 3] << 8) | n[i + 4];
            (p == 38 ? rend_.fg : rend_.bg) = rgb;
            // Skips the four numbers just used; otherwise a component of 1 would be read as bold.
            i += 4;
        } else {
            errors_.push_back("sgr " + std::to_string(p));
        }
    }
}

}  // namespace vt
