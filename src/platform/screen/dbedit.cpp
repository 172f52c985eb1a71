// The table browser.
//
// State: the record numbers shown on the window's rows (0 for a blank row)
// and the row of the current record. Invariants after every step: the
// area stands on the current record, which is the one shown on the current
// row, and the rows hold consecutive records of the area's order.
//
// Only the rows shown are ever read: every step costs a few skips per row
// of the window and never depends on the size of the table (nothing here
// asks for the record count). The window is rebuilt around the current
// record after each move, which keeps the code simple and still costs
// O(rows) skips.
//
// On entry the current record is shown on the first row with the records
// that follow it below, blank rows if the table ends first. A page key
// moves the highlight to the window's edge first and turns a page from
// there. Paging and refreshing fill the window from above when the end of
// the table leaves rows blank; line moves scroll by one and never jump.
#include "platform/screen/dbedit.h"

#include <algorithm>

#include "platform/screen/keys.h"

namespace plat {

namespace {

class Browser {
  public:
    Browser(Platform& p, RecordCursor& area, int top, int left, int bottom, int right,
            const std::vector<DbeditColumn>& columns, const DbeditUdf& udf)
        : p_(p),
          area_(area),
          columns_(columns),
          udf_(udf),
          top_(top),
          left_(left),
          height_(std::max(1, bottom - top + 1)),
          width_(std::max(1, right - left + 1)),
          rows_(static_cast<std::size_t>(height_), 0) {}

    void run() {
        if (normalise()) place(0, false);
        draw();
        bool idleDue = true;
        for (;;) {
            std::optional<int> k = p_.kbd.pollKey();
            if (!k) {
                if (idleDue && udf_) {
                    idleDue = false;
                    if (!act(udf_(empty_ ? dbedit::kEmpty : dbedit::kIdle, 1))) return;
                    continue;
                }
                k = p_.kbd.waitKey();
                idleDue = true;
            }
            if (!handle(*k)) return;
            draw();
        }
    }

  private:
    // False when the browser ends.
    bool handle(int k) {
        switch (k) {
            case key::kUp:
            case key::kDown:
            case key::kPgUp:
            case key::kPgDn:
            case key::kCtrlPgUp:
            case key::kCtrlPgDn:
                if (empty_) return call(dbedit::kEmpty);
                return move(k);
            // Column moves: the program's browsers have one column.
            case key::kHome:
            case key::kEnd:
            case key::kLeft:
            case key::kRight:
            case key::kCtrlLeft:
            case key::kCtrlRight:
            case key::kCtrlHome:
            case key::kCtrlEnd:
                return true;
            default:
                break;
        }
        if (!udf_) return k != key::kEsc && k != key::kEnter;
        return call(dbedit::kException);
    }

    bool move(int k) {
        std::uint32_t cur = area_.recno();
        switch (k) {
            case key::kUp:
                area_.skip(-1);
                if (area_.bof()) return hitEnd(cur, dbedit::kHitTop);
                place(std::max(0, row_ - 1), false);
                return true;
            case key::kDown:
                area_.skip(1);
                if (area_.eof()) return hitEnd(cur, dbedit::kHitBottom);
                place(std::min(height_ - 1, row_ + 1), false);
                return true;
            case key::kPgUp:
            case key::kPgDn: {
                bool down = k == key::kPgDn;
                // A page key first takes the highlight to the edge of the
                // window; only from there does it turn a page.
                int edge = down ? lastFilledRow() : 0;
                if (row_ != edge) {
                    area_.goTo(rows_[static_cast<std::size_t>(edge)]);
                    row_ = edge;
                    return true;
                }
                std::uint32_t reached = cur;
                for (int i = 0; i < height_; ++i) {
                    area_.skip(down ? 1 : -1);
                    if (down ? area_.eof() : area_.bof()) break;
                    reached = area_.recno();
                }
                if (reached == cur) return hitEnd(cur, down ? dbedit::kHitBottom : dbedit::kHitTop);
                area_.goTo(reached);
                place(row_, true);
                return true;
            }
            case key::kCtrlPgUp:
                area_.goTop();
                if (area_.recno() == cur) return hitEnd(cur, dbedit::kHitTop);
                place(0, true);
                return true;
            case key::kCtrlPgDn:
                area_.goBottom();
                if (area_.recno() == cur) return hitEnd(cur, dbedit::kHitBottom);
                place(height_ - 1, true);
                return true;
            default:
                return true;
        }
    }

    int lastFilledRow() const {
        int r = height_ - 1;
        while (r > 0 && rows_[static_cast<std::size_t>(r)] == 0) --r;
        return r;
    }

    bool hitEnd(std::uint32_t cur, int mode) {
        area_.goTo(cur);
        if (!udf_) return true;
        return call(mode);
    }

    bool call(int mode) {
        draw();
        return act(udf_(mode, 1));
    }

    // Applies the user function's answer; false when the browser ends.
    bool act(int answer) {
        if (answer == dbedit::kAbort) return false;
        if (answer == dbedit::kRefresh || empty_ || area_.recno() != rows_[row_]) {
            // The function may have moved, deleted, packed or reordered.
            if (normalise()) place(row_, true);
        }
        draw();
        return true;
    }

    // Brings the area onto a record that can be shown: a deleted record the
    // area hides, or the end of the table, gives way to the next visible
    // record or else the last one. False (and an empty window) when there
    // is none.
    bool normalise() {
        if (area_.eof()) {
            area_.goBottom();
        } else if (area_.deleted()) {
            std::uint32_t gone = area_.recno();
            area_.skip(1);
            if (area_.eof()) {
                area_.goBottom();
            } else {
                // Back again: landing on the deleted record itself means the
                // area shows deleted records, and then it stays current.
                std::uint32_t next = area_.recno();
                area_.skip(-1);
                area_.goTo(area_.recno() == gone ? gone : next);
            }
        }
        empty_ = area_.eof();
        if (empty_) {
            std::fill(rows_.begin(), rows_.end(), 0);
            row_ = 0;
        }
        return !empty_;
    }

    // Rebuilds the window around the current record, on `wantRow` when the
    // records above allow it. With `fillFromAbove`, rows left blank by the
    // end of the table are filled with earlier records.
    void place(int wantRow, bool fillFromAbove) {
        std::uint32_t cur = area_.recno();
        std::vector<std::uint32_t> above;  // nearest first
        for (int i = 0; i < wantRow; ++i) {
            area_.skip(-1);
            if (area_.bof()) break;
            above.push_back(area_.recno());
        }
        area_.goTo(cur);
        std::vector<std::uint32_t> below;
        int room = height_ - 1 - static_cast<int>(above.size());
        for (int i = 0; i < room; ++i) {
            area_.skip(1);
            if (area_.eof()) break;
            below.push_back(area_.recno());
        }
        int blank = room - static_cast<int>(below.size());
        if (fillFromAbove && blank > 0) {
            area_.goTo(above.empty() ? cur : above.back());
            for (int i = 0; i < blank; ++i) {
                area_.skip(-1);
                if (area_.bof()) break;
                above.push_back(area_.recno());
            }
        }
        area_.goTo(cur);
        std::fill(rows_.begin(), rows_.end(), 0);
        std::size_t r = 0;
        for (auto it = above.rbegin(); it != above.rend(); ++it) rows_[r++] = *it;
        row_ = static_cast<int>(r);
        rows_[r++] = cur;
        for (std::uint32_t rec : below) rows_[r++] = rec;
    }

    void draw() {
        const ColourSet& c = p_.screen.colours();
        std::uint32_t cur = area_.recno();
        bool moved = false;
        for (int r = 0; r < height_; ++r) {
            std::string text;
            if (rows_[r] != 0) {
                if (rows_[r] != cur || moved) {
                    area_.goTo(rows_[r]);
                    moved = true;
                }
                for (const auto& col : columns_) text += col();
            }
            text.resize(static_cast<std::size_t>(width_), ' ');
            p_.screen.sayAttr(top_ + r, left_, text,
                              !empty_ && r == row_ ? c.enhanced() : c.standard());
        }
        if (moved) area_.goTo(cur);
        p_.screen.moveCursor(top_ + row_, left_);
    }

    Platform& p_;
    RecordCursor& area_;
    const std::vector<DbeditColumn>& columns_;
    const DbeditUdf& udf_;
    int top_, left_, height_, width_;
    std::vector<std::uint32_t> rows_;
    int row_ = 0;
    bool empty_ = false;
};

}  // namespace

void dbeditRun(Platform& p, RecordCursor& area, int top, int left, int bottom, int right,
               const std::vector<DbeditColumn>& columns, const DbeditUdf& udf) {
    Browser(p, area, top, left, bottom, right, columns, udf).run();
}

}  // namespace plat
