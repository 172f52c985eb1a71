// SPDX-License-Identifier: MIT
// Entry fields and READ.
//
// Each field is edited in a buffer of exactly its width, laid over a
// template made from its picture: '9' takes a digit (a number field also
// takes a blank, and a minus sign before its first digit), 'X' and an
// absent picture take any character, '!' any character in upper case, and
// every other picture character is fixed text that the cursor skips. The
// cursor always stands on an editable position.
//
// A field's buffer becomes its value when the field is left, and only once
// its condition holds (an impossible date fails as well). Esc ends the
// reading and drops what was typed in the current field. A hot key that
// asks the reading to end does end it at once, without checking the
// condition, and the current field's text IS assigned: the record form
// saves on F10 and the user expects what is on the screen to be saved.
#include "platform/screen/getread.h"

#include <algorithm>
#include <optional>

#include "platform/core/date.h"
#include "platform/core/number.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/keys.h"

namespace plat {

namespace {

using Kind = GetField::Kind;

constexpr char kDigit = '9', kAny = 'X', kUpper = '!';

bool isDigit(int c) {
    return c >= '0' && c <= '9';
}

std::string formatNumber(long long n, int width) {
    std::string s = std::to_string(n);
    if (static_cast<int>(s.size()) > width)
        return std::string(static_cast<std::size_t>(width), '*');
    return std::string(static_cast<std::size_t>(width) - s.size(), ' ') + s;
}

// Only a minus can be typed into a number field; a '+' there is the
// picture's fixed text, and ends the number as any other character does.
constexpr NumberRule kFieldNumber{.plus = false};

// One part of a date: blanks around at most two digits; -1 when blank,
// -2 when it is not a number.
int datePart(std::string_view part) {
    std::size_t b = part.find_first_not_of(' ');
    if (b == std::string_view::npos) return -1;
    std::size_t e = part.find_last_not_of(' ');
    int v = 0;
    for (std::size_t i = b; i <= e; ++i) {
        if (!isDigit(part[i])) return -2;
        v = v * 10 + (part[i] - '0');
    }
    return v;
}

// "dd/mm/yy" with a two-digit year meaning 19yy; all blank is the empty
// date, which is allowed.
bool dateAcceptable(const std::string& s) {
    if (s.size() < 8) return s.find_first_not_of(" /") == std::string::npos;
    int d = datePart(std::string_view(s).substr(0, 2));
    int m = datePart(std::string_view(s).substr(3, 2));
    int y = datePart(std::string_view(s).substr(6, 2));
    if (d == -1 && m == -1 && y == -1) return true;
    if (d < 0 || m < 0 || y < 0) return false;  // a part blank or not a number
    return !db::Date::of(1900 + y, m, d).empty();
}

class Reader {
  public:
    Reader(Platform& p, std::vector<GetField>& fields) : p_(p), fields_(fields) {
        for (auto& f : fields_) {
            Edit e;
            e.width = std::max(1, f.width > 0 ? f.width : static_cast<int>(f.picture.size()));
            e.tmpl = makeTemplate(f, e.width);
            edits_.push_back(std::move(e));
        }
        for (std::size_t i = 0; i < fields_.size(); ++i) load(i);
    }

    int run(std::size_t first) {
        if (fields_.empty()) return p_.kbd.lastKey();
        p_.kbd.takeEndWait();  // a request left from elsewhere is not ours
        for (std::size_t i = 0; i < fields_.size(); ++i) show(i, false);
        enter(std::min(first, fields_.size() - 1));
        for (;;) {
            show(cur_, true);
            const GetField& f = fields_[cur_];
            p_.screen.moveCursor(f.row, f.col + pos_);
            int k = p_.kbd.waitKey(Keyboard::kClicks | Keyboard::kPaste);
            if (p_.kbd.takeEndWait()) {
                assign(cur_);
                return finish(k);
            }
            if (key::isMouse(k)) {
                click(key::mouseRow(k), key::mouseCol(k));
                continue;
            }
            // Pasted text is typed, character by character under the
            // picture; only it cannot leave the field (the last position
            // filled stays there), so a paste never submits.
            if (key::isPaste(k)) {
                typed(key::pastedChar(k), false);
                continue;
            }
            if (auto end = handle(k)) return finish(*end);
        }
    }

  private:
    struct Edit {
        int width = 1;
        std::string tmpl;
        std::string buf;
    };

    static std::string makeTemplate(const GetField& f, int width) {
        std::string pic = f.picture;
        if (pic.empty() && f.kind == Kind::Date) pic = "99/99/99";
        char fill = f.kind == Kind::Text ? kAny : kDigit;
        std::string t;
        for (int i = 0; i < width; ++i) {
            char c = i < static_cast<int>(pic.size()) ? pic[static_cast<std::size_t>(i)] : fill;
            if (c == '#') c = kDigit;
            if (c == 'A' || c == 'N') c = kAny;
            t.push_back(c);
        }
        return t;
    }

    bool editable(std::size_t f, int i) const {
        char c = edits_[f].tmpl[static_cast<std::size_t>(i)];
        return c == kDigit || c == kAny || c == kUpper;
    }
    // The next (dir 1) or previous (dir -1) editable position from i,
    // excluding i; -1 when there is none.
    int step(int i, int dir) const {
        for (int j = i + dir; j >= 0 && j < edits_[cur_].width; j += dir)
            if (editable(cur_, j)) return j;
        return -1;
    }
    int firstEditable() const { return editable(cur_, 0) ? 0 : std::max(0, step(0, 1)); }

    // The buffer from the field's variable.
    void load(std::size_t i) {
        const GetField& f = fields_[i];
        Edit& e = edits_[i];
        if (f.kind == Kind::Number) {
            e.buf = formatNumber(f.number ? *f.number : 0, e.width);
            return;
        }
        e.buf = f.text ? *f.text : std::string();
        e.buf.resize(static_cast<std::size_t>(e.width), ' ');
        for (int j = 0; j < e.width; ++j)
            if (!editable(i, j))
                e.buf[static_cast<std::size_t>(j)] = e.tmpl[static_cast<std::size_t>(j)];
    }

    void assign(std::size_t i) {
        GetField& f = fields_[i];
        Edit& e = edits_[i];
        if (f.kind == Kind::Number) {
            long long v = readLeadingNumber(e.buf, kFieldNumber);
            if (f.number) *f.number = v;
            e.buf = formatNumber(v, e.width);
        } else if (f.text) {
            *f.text = e.buf;
        }
    }

    void show(std::size_t i, bool active) {
        const ColourSet& c = p_.screen.colours();
        p_.screen.sayAttr(fields_[i].row, fields_[i].col, edits_[i].buf,
                          active ? c.enhanced() : c.unselected());
        if (active) p_.screen.setFocus(fields_[i].row, fields_[i].col);
    }

    void enter(std::size_t i) {
        cur_ = i;
        pos_ = firstEditable();
        fresh_ = true;
        run_.clear();
    }

    int finish(int k) {
        show(cur_, false);
        p_.kbd.setLastKey(k);
        return k;
    }

    bool conditionHolds() const {
        const GetField& f = fields_[cur_];
        const std::string& shown = edits_[cur_].buf;
        if (f.kind == Kind::Date && !dateAcceptable(shown)) return false;
        return !f.valid || f.valid(shown);
    }

    // Leaves the current field forward (1), back (-1) or out of the reading
    // (0). Returns the key that ends the reading, if it ends.
    std::optional<int> leave(int dir, int k) {
        if (!conditionHolds()) {
            p_.bell();
            return std::nullopt;
        }
        assign(cur_);
        show(cur_, false);
        if (dir == 0 || (dir > 0 && cur_ + 1 == fields_.size())) return k;
        enter(dir > 0 ? cur_ + 1 : cur_ - 1);
        return std::nullopt;
    }

    bool accepts(int i, int ch) const {
        if (!editable(cur_, i)) return false;
        char t = edits_[cur_].tmpl[static_cast<std::size_t>(i)];
        if (t != kDigit) return true;
        if (isDigit(ch)) return true;
        if (fields_[cur_].kind != Kind::Number) return false;
        if (ch == ' ') return true;
        if (ch != '-') return false;
        const std::string& b = edits_[cur_].buf;
        return b.find_first_not_of(' ') >= static_cast<std::size_t>(i);
    }

    // Removes the character at i, pulling the editable ones after it left.
    void removeAt(int i) {
        std::string& b = edits_[cur_].buf;
        int at = i;
        for (int j = step(i, 1); j >= 0; j = step(j, 1)) {
            b[static_cast<std::size_t>(at)] = b[static_cast<std::size_t>(j)];
            at = j;
        }
        b[static_cast<std::size_t>(at)] = ' ';
    }

    void insertAt(int i, char ch) {
        std::string& b = edits_[cur_].buf;
        std::vector<int> slots;
        for (int j = i; j >= 0; j = step(j, 1)) slots.push_back(j);
        for (std::size_t s = slots.size() - 1; s > 0; --s)
            b[static_cast<std::size_t>(slots[s])] = b[static_cast<std::size_t>(slots[s - 1])];
        b[static_cast<std::size_t>(i)] = ch;
    }

    // The decimal point typed in the whole part of a picture such as
    // "99.99", as numeric entry goes: the digits just typed in this visit
    // of the field (run_) move to just before the point, zero-filled ("2"
    // then "." gives "02."), the part after the point becomes zeros until
    // it is typed, and the cursor goes there. With nothing typed before it
    // (the field just entered, or the cursor moved there) the point only
    // takes the cursor past it: the value stays as it was. A whole part
    // typed in full has already taken the cursor past the point: the point
    // typed there still zeroes what follows. False where the point means
    // nothing of the kind.
    bool typePoint() {
        Edit& e = edits_[cur_];
        const std::string& t = e.tmpl;
        auto at = [&](int i) { return t[static_cast<std::size_t>(i)]; };
        if (at(pos_) != kDigit) return false;
        int point = pos_;
        if (pos_ > 1 && at(pos_ - 1) == '.' && at(pos_ - 2) == kDigit) {
            point = pos_ - 1;
        } else {
            while (point < e.width && at(point) == kDigit) ++point;
            if (point >= e.width || at(point) != '.') return false;
        }
        int start = point;
        while (start > 0 && at(start - 1) == kDigit) --start;
        std::string typed;
        for (int j : run_)
            if (j >= start && j < point) typed.push_back(e.buf[static_cast<std::size_t>(j)]);
        fresh_ = false;
        run_.clear();
        int end = point + 1;
        while (end < e.width && at(end) == kDigit) ++end;
        if (!typed.empty()) {
            for (int j = point - 1; j >= start; --j) {
                char c = '0';
                if (!typed.empty()) {
                    c = typed.back();
                    typed.pop_back();
                }
                e.buf[static_cast<std::size_t>(j)] = c;
            }
            for (int j = point + 1; j < end; ++j) e.buf[static_cast<std::size_t>(j)] = '0';
        }
        if (pos_ < point)
            if (int next = step(point, 1); next >= 0) pos_ = next;
        return true;
    }

    // A click on a field goes there as the arrows would: the field left
    // only while its condition holds; on the current field, the cursor to
    // the position clicked where it is one to edit. Elsewhere, nothing.
    void click(int row, int col) {
        for (std::size_t j = 0; j < fields_.size(); ++j) {
            const GetField& f = fields_[j];
            if (f.row != row || col < f.col || col >= f.col + edits_[j].width) continue;
            if (j != cur_) {
                fresh_ = false;
                run_.clear();
                if (!conditionHolds()) {
                    p_.bell();
                    return;
                }
                assign(cur_);
                show(cur_, false);
                enter(j);
            }
            if (editable(cur_, col - f.col)) {
                if (col - f.col != pos_) {
                    fresh_ = false;
                    run_.clear();
                }
                pos_ = col - f.col;
            }
            return;
        }
    }

    std::optional<int> type(int k) { return typed(k, true); }

    // A character typed at the cursor; past the end of the field it leaves
    // the field only when `mayLeave` (and not in confirm mode).
    std::optional<int> typed(int k, bool mayLeave) {
        // A paste that filled the field: the rest of it is dropped.
        if (!mayLeave && step(pos_, 1) < 0 &&
            std::find(run_.begin(), run_.end(), pos_) != run_.end())
            return std::nullopt;
        if (k == '.' && typePoint()) return std::nullopt;
        if (!accepts(pos_, k)) return std::nullopt;
        Edit& e = edits_[cur_];
        // A number is retyped rather than edited when typing starts it.
        if (fields_[cur_].kind == Kind::Number && fresh_ && pos_ == firstEditable())
            for (int j = 0; j < e.width; ++j)
                if (editable(cur_, j)) e.buf[static_cast<std::size_t>(j)] = ' ';
        fresh_ = false;
        char ch = static_cast<char>(k);
        if (e.tmpl[static_cast<std::size_t>(pos_)] == kUpper && k >= 'a' && k <= 'z')
            ch = static_cast<char>(k - 32);
        if (insert_)
            insertAt(pos_, ch);
        else
            e.buf[static_cast<std::size_t>(pos_)] = ch;
        run_.push_back(pos_);
        int next = step(pos_, 1);
        if (next >= 0) {
            pos_ = next;
            return std::nullopt;
        }
        if (p_.settings.confirm || !mayLeave) return std::nullopt;
        return leave(1, k);
    }

    std::optional<int> handle(int k) {
        if (k >= 32 && k <= 255) return type(k);
        fresh_ = false;
        run_.clear();
        switch (k) {
            case key::kEnter:
            case key::kDown:
                return leave(1, k);
            case key::kUp:
                if (cur_ == 0) return std::nullopt;
                return leave(-1, k);
            case key::kPgUp:
            case key::kPgDn:
            case key::kCtrlW:
                return leave(0, k);
            case key::kEsc:
                load(cur_);
                return k;
            case key::kLeft:
                if (int j = step(pos_, -1); j >= 0) pos_ = j;
                return std::nullopt;
            case key::kRight:
                if (int j = step(pos_, 1); j >= 0) pos_ = j;
                return std::nullopt;
            case key::kHome:
                pos_ = firstEditable();
                return std::nullopt;
            case key::kEnd: {
                const Edit& e = edits_[cur_];
                int last = -1;
                for (int j = 0; j < e.width; ++j)
                    if (editable(cur_, j) && e.buf[static_cast<std::size_t>(j)] != ' ') last = j;
                int after = last < 0 ? firstEditable() : step(last, 1);
                pos_ = after >= 0 ? after : last;
                return std::nullopt;
            }
            case key::kDel:
                removeAt(pos_);
                return std::nullopt;
            case key::kBackspace:
                if (int j = step(pos_, -1); j >= 0) {
                    pos_ = j;
                    removeAt(pos_);
                }
                return std::nullopt;
            case key::kIns:
                insert_ = !insert_;
                return std::nullopt;
            default:
                return std::nullopt;
        }
    }

    Platform& p_;
    std::vector<GetField>& fields_;
    std::vector<Edit> edits_;
    std::size_t cur_ = 0;
    int pos_ = 0;
    bool insert_ = false;
    bool fresh_ = true;
    std::vector<int> run_;  // where the characters typed since the cursor last moved went
};

}  // namespace

int readFields(Platform& p, std::vector<GetField>& fields, std::size_t first) {
    return Reader(p, fields).run(first);
}

}  // namespace plat
