// SPDX-License-Identifier: MIT
// The light-bar menu. The highlight is the only state; items are drawn once
// in the standard colour and only the two items a move touches are redrawn.
#include "platform/screen/menu.h"

#include <algorithm>

#include "platform/screen/keyboard.h"
#include "platform/screen/keys.h"

namespace plat {

namespace {

class LightBar {
  public:
    LightBar(Platform& p, const std::vector<MenuItem>& items)
        : p_(p),
          items_(items),
          n_(static_cast<int>(items.size())),
          normal_(p.screen.colours().standard()),
          bright_(p.screen.colours().enhanced()) {}

    int run(int start) {
        cur_ = (start >= 1 && start <= n_) ? start - 1 : 0;
        for (int i = 0; i < n_; ++i) draw(i, false);
        for (;;) {
            draw(cur_, true);
            showMessage();
            int k = p_.kbd.waitKey(Keyboard::kClicks | Keyboard::kWheel);
            if (p_.kbd.takeEndWait()) return 0;
            if (key::isMouse(k)) k = fromMouse(k);
            switch (k) {
                case key::kEnter:
                    return cur_ + 1;
                case key::kEsc:
                    return 0;
                case key::kUp:
                case key::kLeft:
                    moveTo(cur_ > 0 ? cur_ - 1 : wrap() ? n_ - 1 : cur_);
                    break;
                case key::kDown:
                case key::kRight:
                    moveTo(cur_ < n_ - 1 ? cur_ + 1 : wrap() ? 0 : cur_);
                    break;
                case key::kHome:
                    moveTo(0);
                    break;
                case key::kEnd:
                    moveTo(n_ - 1);
                    break;
                default:
                    if (int i = itemStartingWith(k); i >= 0) {
                        moveTo(i);
                        draw(cur_, true);
                        return cur_ + 1;
                    }
                    break;
            }
        }
    }

  private:
    bool wrap() const { return p_.settings.menuWrap; }

    // The wheel moves as the arrows do; a click on an item highlights it,
    // on the highlighted one chooses it as Enter does. 0 where it does
    // nothing.
    int fromMouse(int k) {
        if (key::mouseKind(k) == key::Mouse::WheelUp) return key::kUp;
        if (key::mouseKind(k) == key::Mouse::WheelDown) return key::kDown;
        const int row = key::mouseRow(k), col = key::mouseCol(k);
        for (int i = 0; i < n_; ++i) {
            const MenuItem& it = items_[static_cast<std::size_t>(i)];
            if (it.row != row || col < it.col || col >= it.col + static_cast<int>(it.text.size()))
                continue;
            if (i == cur_) return key::kEnter;
            moveTo(i);
            return 0;
        }
        return 0;
    }

    void draw(int i, bool highlighted) {
        const MenuItem& it = items_[static_cast<std::size_t>(i)];
        p_.screen.sayAttr(it.row, it.col, it.text, highlighted ? bright_ : normal_);
        p_.screen.moveCursor(it.row, it.col);
        if (highlighted) p_.screen.setFocus(it.row, it.col);
    }

    void moveTo(int i) {
        if (i == cur_) return;
        draw(cur_, false);
        cur_ = i;
    }

    // The first character of an item chooses it; letters compare in upper
    // case. A blank is not a choice: every item of the main menu begins with
    // one, and Space must not open the first of them.
    int itemStartingWith(int k) const {
        if (k <= ' ' || k > 255) return -1;
        for (int i = 0; i < n_; ++i) {
            const std::string& t = items_[static_cast<std::size_t>(i)].text;
            if (!t.empty() && key::upper(static_cast<unsigned char>(t[0])) == key::upper(k))
                return i;
        }
        return -1;
    }

    void showMessage() {
        int row = p_.settings.messageRow;
        if (row < 0 || row >= Screen::kRows) return;
        const std::string& m = items_[static_cast<std::size_t>(cur_)].message;
        if (shownLen_ > 0) p_.screen.sayAttr(row, 0, std::string(shownLen_, ' '), normal_);
        shownLen_ = 0;
        if (m.empty()) return;
        p_.screen.sayAttr(row, 0, m, normal_);
        shownLen_ = m.size();
        const MenuItem& it = items_[static_cast<std::size_t>(cur_)];
        p_.screen.moveCursor(it.row, it.col);
    }

    Platform& p_;
    const std::vector<MenuItem>& items_;
    int n_;
    std::uint8_t normal_, bright_;
    int cur_ = 0;
    std::size_t shownLen_ = 0;
};

}  // namespace

int menuTo(Platform& p, const std::vector<MenuItem>& items, int start) {
    if (items.empty()) return 0;
    return LightBar(p, items).run(start);
}

}  // namespace plat
