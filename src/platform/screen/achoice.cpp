// SPDX-License-Identifier: MIT
// The pick list.
//
// State: the current item (0-based here, 1-based towards the user
// function) and the scroll offset, the item shown on the window's first
// row. Invariant after every step: offset <= current < offset + height, and
// the window is full whenever there are enough items to fill it. The user
// function is called idle once each time the type-ahead runs dry after a
// key that was waited for (not again for keys it queued itself), so a list
// left alone costs nothing.
#include "platform/screen/achoice.h"

#include <algorithm>

#include "platform/screen/key_loop.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/keys.h"

namespace plat {

namespace {

class PickList {
  public:
    PickList(Platform& p, int top, int left, int bottom, int right,
             const std::vector<std::string>& items, const AchoiceUdf& udf, int known)
        : p_(p),
          items_(items),
          udf_(udf),
          top_(top),
          left_(left),
          height_(std::max(1, bottom - top + 1)),
          width_(std::max(1, right - left + 1)) {
        if (known >= 0 && known <= static_cast<int>(items_.size())) {
            count_ = known;
            counted_ = items_.size();
        } else {
            count();
        }
    }

    int run(int first, int row) {
        if (count_ == 0) {
            if (udf_) udf_(achoice::Mode::NoItem, p_.kbd.lastKey(), 0, 0);
            return 0;
        }
        cur_ = std::clamp(first, 1, count_) - 1;
        offset_ =
            std::clamp(cur_ - std::clamp(row, 0, height_ - 1), 0, std::max(0, count_ - height_));
        draw();
        return runKeys(
            p_.kbd, static_cast<bool>(udf_),
            [this] {
                key_ = p_.kbd.lastKey();
                return answer(call(achoice::Mode::Idle));
            },
            [this](int k) { return fromMouse(k); },
            [this](int k) {
                key_ = k;
                return handle(k);
            },
            [this] { draw(); });
    }

  private:
    // The result of the list when a step ends it.
    using Ending = std::optional<int>;

    Ending handle(int k) {
        switch (k) {
            case key::kUp:
                if (cur_ == 0) return hit(achoice::Mode::HitTop);
                moveTo(cur_ - 1);
                return std::nullopt;
            case key::kDown:
                if (cur_ == count_ - 1) return hit(achoice::Mode::HitBottom);
                moveTo(cur_ + 1);
                return std::nullopt;
            case key::kPgUp:
                if (cur_ == 0) return hit(achoice::Mode::HitTop);
                page(-height_);
                return std::nullopt;
            case key::kPgDn:
                if (cur_ == count_ - 1) return hit(achoice::Mode::HitBottom);
                page(height_);
                return std::nullopt;
            case key::kCtrlPgUp:
                moveTo(0);
                return std::nullopt;
            case key::kCtrlPgDn:
                moveTo(count_ - 1);
                return std::nullopt;
            default:
                break;
        }
        if (udf_) {
            draw();
            return answer(call(achoice::Mode::Exception));
        }
        switch (k) {
            case key::kHome:
                moveTo(0);
                return std::nullopt;
            case key::kEnd:
                moveTo(count_ - 1);
                return std::nullopt;
            case key::kEnter:
                return cur_ + 1;
            case key::kEsc:
            case key::kLeft:
            case key::kRight:
                return 0;
            default:
                if (k >= 32 && k <= 255) gotoLetter(k);
                return std::nullopt;
        }
    }

    // The key the mouse stands for: the wheel an arrow, a click on the
    // highlighted item Enter. A click on another item highlights it and
    // stands for nothing, as does one beside the items.
    std::optional<int> fromMouse(int k) {
        if (key::mouseKind(k) == key::Mouse::WheelUp) return key::kUp;
        if (key::mouseKind(k) == key::Mouse::WheelDown) return key::kDown;
        const int r = key::mouseRow(k) - top_, c = key::mouseCol(k) - left_;
        if (r < 0 || r >= height_ || c < 0 || c >= width_ || offset_ + r >= count_)
            return std::nullopt;
        if (offset_ + r == cur_) return key::kEnter;
        moveTo(offset_ + r);
        return std::nullopt;
    }

    // Without a user function the list simply stays at its end.
    Ending hit(achoice::Mode mode) {
        if (!udf_) return std::nullopt;
        draw();
        return answer(call(mode));
    }

    achoice::Answer call(achoice::Mode mode) { return udf_(mode, key_, cur_ + 1, cur_ - offset_); }

    void count() {
        count_ = 0;
        while (count_ < static_cast<int>(items_.size()) && !items_[count_].empty()) ++count_;
        counted_ = items_.size();
    }

    Ending answer(achoice::Answer r) {
        // The items belong to the caller, whose function may have changed
        // them (it says so, or the vector's size did); an emptied list has
        // nothing left to choose. Counted only then: a million items cost
        // a key nothing.
        const int told = static_cast<int>(r) & achoice::kItemsChanged;
        r = static_cast<achoice::Answer>(static_cast<int>(r) & ~achoice::kItemsChanged);
        if (told || items_.size() != counted_) count();
        if (count_ == 0) return 0;
        offset_ = std::clamp(offset_, 0, std::max(0, count_ - height_));
        moveTo(cur_);
        switch (r) {
            case achoice::Answer::Abort:
                return 0;
            case achoice::Answer::Select:
                return cur_ + 1;
            case achoice::Answer::Goto:
                gotoLetter(key_);
                break;
            case achoice::Answer::Continue:
                break;
        }
        draw();
        return std::nullopt;
    }

    void moveTo(int item) {
        cur_ = std::clamp(item, 0, count_ - 1);
        if (cur_ < offset_) offset_ = cur_;
        if (cur_ >= offset_ + height_) offset_ = cur_ - height_ + 1;
    }

    // A page keeps the highlight on the same window row where it can.
    void page(int delta) {
        int row = cur_ - offset_;
        cur_ = std::clamp(cur_ + delta, 0, count_ - 1);
        offset_ = std::clamp(cur_ - row, 0, std::max(0, count_ - height_));
        moveTo(cur_);
    }

    // The next item after the current one whose first character is `k`,
    // case-blind, wrapping round; none leaves the list where it is.
    void gotoLetter(int k) {
        if (k < 0 || k > 255) return;
        int want = key::upper(k);
        for (int i = 1; i <= count_; ++i) {
            int idx = (cur_ + i) % count_;
            if (key::upper(static_cast<unsigned char>(items_[idx][0])) == want) {
                moveTo(idx);
                return;
            }
        }
    }

    void draw() {
        const ColourSet& c = p_.screen.colours();
        for (int r = 0; r < height_; ++r) {
            int idx = offset_ + r;
            std::string text;
            if (idx < count_) text = items_[idx].substr(0, static_cast<std::size_t>(width_));
            text.resize(static_cast<std::size_t>(width_), ' ');
            p_.screen.sayAttr(top_ + r, left_, text, idx == cur_ ? c.enhanced() : c.standard());
        }
        p_.screen.moveCursor(top_ + cur_ - offset_, left_);
        p_.screen.setFocus(top_ + cur_ - offset_, left_);
    }

    Platform& p_;
    const std::vector<std::string>& items_;
    const AchoiceUdf& udf_;
    int top_, left_, height_, width_;
    int count_ = 0;
    std::size_t counted_ = 0;  // items_.size() when count_ was taken
    int cur_ = 0;
    int offset_ = 0;
    int key_ = 0;  // what the user function is told led to its call
};

}  // namespace

int achoiceRun(Platform& p, int top, int left, int bottom, int right,
               const std::vector<std::string>& items, const AchoiceUdf& udf, int first, int row,
               int count) {
    return PickList(p, top, left, bottom, right, items, udf, count).run(first, row);
}

}  // namespace plat
