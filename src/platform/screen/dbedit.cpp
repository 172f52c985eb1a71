// SPDX-License-Identifier: MIT
// The table browser.
//
// State: the record numbers shown on the window's rows (0 for a blank row),
// the text of each row as it was read, and the row of the current record.
// Invariants after every step: the area stands on the current record,
// which is the one shown on the current row, and the rows hold consecutive
// records of the area's order.
//
// Only the rows shown are ever read, and each only when it comes into the
// window: a line move reads at most the one record that scrolls in, a page
// reads the page that comes in, and nothing here asks for the record count,
// so no key costs more with a larger table. A row is read again when the
// user function may have changed it: the current row after every call, all
// rows when it asks for a refresh.
//
// On entry the current record is shown on the first row with the records
// that follow it below, blank rows if the table ends first. A page key
// moves the highlight to the window's edge first and turns a page from
// there. Paging and refreshing fill the window from above when the end of
// the table leaves rows blank; line moves scroll by one and never jump.
#include "platform/screen/dbedit.h"

#include <algorithm>

#include "platform/screen/key_loop.h"
#include "platform/screen/keyboard.h"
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
          rows_(static_cast<std::size_t>(height_)) {}

    void run() {
        if (normalise()) place(0, false);
        draw();
        // The browser has no result: it ends (0) or goes on.
        auto going = [](bool on) { return on ? std::nullopt : std::optional<int>(0); };
        runKeys(
            p_.kbd, static_cast<bool>(udf_),
            [this, going] {
                key_ = p_.kbd.lastKey();
                return going(act(udf_(empty_ ? dbedit::Mode::Empty : dbedit::Mode::Idle, key_, 1)));
            },
            [this](int k) { return fromMouse(k); },
            [this, going](int k) {
                key_ = k;
                return going(handle(k));
            },
            [this] { draw(); });
    }

  private:
    struct Row {
        std::uint32_t recno = 0;  // 0: blank
        std::string text;
    };

    // The current record's row text.
    Row read() {
        Row r{area_.recno(), {}};
        for (const auto& col : columns_) r.text += col();
        r.text.resize(static_cast<std::size_t>(width_), ' ');
        return r;
    }

    std::uint32_t at(int row) const { return rows_[static_cast<std::size_t>(row)].recno; }

    // The key the mouse stands for: the wheel an arrow, a click on the
    // current row Enter. A click on another record's row makes it current
    // and stands for nothing, as does one beside the records.
    std::optional<int> fromMouse(int k) {
        if (key::mouseKind(k) == key::Mouse::WheelUp) return key::kUp;
        if (key::mouseKind(k) == key::Mouse::WheelDown) return key::kDown;
        const int r = key::mouseRow(k) - top_, c = key::mouseCol(k) - left_;
        if (empty_ || r < 0 || r >= height_ || c < 0 || c >= width_ || at(r) == 0)
            return std::nullopt;
        if (r == row_) return key::kEnter;
        area_.goTo(at(r));
        row_ = r;
        return std::nullopt;
    }

    // False when the browser ends.
    bool handle(int k) {
        switch (k) {
            case key::kUp:
            case key::kDown:
            case key::kPgUp:
            case key::kPgDn:
            case key::kCtrlPgUp:
            case key::kCtrlPgDn:
                if (empty_) return call(dbedit::Mode::Empty);
                return move(k);
            // Column moves: the program's browsers have one column. Home and
            // End (first and last column) are left to the user function,
            // which may give them a meaning of its own.
            case key::kHome:
            case key::kEnd:
                if (udf_) return call(dbedit::Mode::Exception);
                return true;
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
        return call(dbedit::Mode::Exception);
    }

    bool move(int k) {
        switch (k) {
            case key::kUp:
                return line(-1);
            case key::kDown:
                return line(1);
            case key::kPgUp:
            case key::kPgDn:
                return page(k == key::kPgDn ? 1 : -1);
            case key::kCtrlPgUp:
            case key::kCtrlPgDn: {
                bool down = k == key::kCtrlPgDn;
                std::uint32_t cur = area_.recno();
                if (down)
                    area_.goBottom();
                else
                    area_.goTop();
                if (area_.recno() == cur) return hitEnd(cur, down);
                place(down ? height_ - 1 : 0, true);
                return true;
            }
            default:
                return true;
        }
    }

    bool line(int dir) {
        std::uint32_t cur = area_.recno();
        area_.skip(dir);
        if (dir > 0 ? area_.eof() : area_.bof()) return hitEnd(cur, dir > 0);
        int next = row_ + dir;
        if (next >= 0 && next < height_ && at(next) == area_.recno()) {
            row_ = next;
        } else if (next == height_) {
            rows_.erase(rows_.begin());
            rows_.push_back(read());
        } else if (next < 0) {
            rows_.pop_back();
            rows_.insert(rows_.begin(), read());
        } else {
            place(std::clamp(next, 0, height_ - 1), false);
        }
        return true;
    }

    // A page key first takes the highlight to the edge of the window; only
    // from there does it turn a page.
    bool page(int dir) {
        std::uint32_t cur = area_.recno();
        int edge = dir > 0 ? lastFilledRow() : 0;
        if (row_ != edge) {
            area_.skip(edge - row_);
            if (area_.recno() != at(edge)) area_.goTo(at(edge));
            row_ = edge;
            return true;
        }
        std::vector<Row> in;  // the records that come in, nearest first
        for (int i = 0; i < height_; ++i) {
            area_.skip(dir);
            if (dir > 0 ? area_.eof() : area_.bof()) break;
            in.push_back(read());
        }
        if (in.empty()) return hitEnd(cur, dir > 0);
        if (area_.recno() != in.back().recno) area_.goTo(in.back().recno);
        std::size_t n = in.size();
        if (dir > 0 && row_ == height_ - 1) {
            rows_.erase(rows_.begin(), rows_.begin() + static_cast<long>(n));
            rows_.insert(rows_.end(), in.begin(), in.end());
        } else if (dir < 0) {
            rows_.erase(rows_.end() - static_cast<long>(n), rows_.end());
            rows_.insert(rows_.begin(), in.rbegin(), in.rend());
        } else {
            place(row_, true);
        }
        return true;
    }

    int lastFilledRow() const {
        int r = height_ - 1;
        while (r > 0 && at(r) == 0) --r;
        return r;
    }

    bool hitEnd(std::uint32_t cur, bool bottom) {
        area_.goTo(cur);
        if (!udf_) return true;
        return call(bottom ? dbedit::Mode::HitBottom : dbedit::Mode::HitTop);
    }

    bool call(dbedit::Mode mode) {
        draw();
        return act(udf_(mode, key_, 1));
    }

    // Applies the user function's answer; false when the browser ends.
    bool act(dbedit::Answer answer) {
        if (answer == dbedit::Answer::Abort) return false;
        if (answer == dbedit::Answer::Refresh || empty_ || area_.recno() != at(row_)) {
            // The function may have moved, deleted, packed or reordered.
            if (normalise()) place(row_, true);
        } else {
            rows_[static_cast<std::size_t>(row_)] = read();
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
            std::fill(rows_.begin(), rows_.end(), Row{});
            row_ = 0;
        }
        return !empty_;
    }

    // Reads the window anew around the current record, on `wantRow` when
    // the records above allow it. With `fillFromAbove`, rows left blank by
    // the end of the table are filled with earlier records.
    void place(int wantRow, bool fillFromAbove) {
        Row cur = read();
        std::vector<Row> above;  // nearest first
        for (int i = 0; i < wantRow; ++i) {
            area_.skip(-1);
            if (area_.bof()) break;
            above.push_back(read());
        }
        area_.goTo(cur.recno);
        std::vector<Row> below;
        int room = height_ - 1 - static_cast<int>(above.size());
        for (int i = 0; i < room; ++i) {
            area_.skip(1);
            if (area_.eof()) break;
            below.push_back(read());
        }
        int blank = room - static_cast<int>(below.size());
        if (fillFromAbove && blank > 0) {
            area_.goTo(above.empty() ? cur.recno : above.back().recno);
            for (int i = 0; i < blank; ++i) {
                area_.skip(-1);
                if (area_.bof()) break;
                above.push_back(read());
            }
        }
        area_.goTo(cur.recno);
        rows_.assign(above.rbegin(), above.rend());
        row_ = static_cast<int>(rows_.size());
        rows_.push_back(std::move(cur));
        rows_.insert(rows_.end(), below.begin(), below.end());
        rows_.resize(static_cast<std::size_t>(height_));
    }

    void draw() {
        const ColourSet& c = p_.screen.colours();
        const std::string blank(static_cast<std::size_t>(width_), ' ');
        for (int r = 0; r < height_; ++r) {
            const Row& row = rows_[static_cast<std::size_t>(r)];
            p_.screen.sayAttr(top_ + r, left_, row.recno ? row.text : blank,
                              !empty_ && r == row_ ? c.enhanced() : c.standard());
        }
        p_.screen.moveCursor(top_ + row_, left_);
        p_.screen.setFocus(top_ + row_, left_);
    }

    Platform& p_;
    RecordCursor& area_;
    const std::vector<DbeditColumn>& columns_;
    const DbeditUdf& udf_;
    int top_, left_, height_, width_;
    std::vector<Row> rows_;
    int row_ = 0;
    bool empty_ = false;
    int key_ = 0;  // what the user function is told led to its call
};

}  // namespace

void dbeditRun(Platform& p, RecordCursor& area, int top, int left, int bottom, int right,
               const std::vector<DbeditColumn>& columns, const DbeditUdf& udf) {
    Browser(p, area, top, left, bottom, right, columns, udf).run();
}

}  // namespace plat
