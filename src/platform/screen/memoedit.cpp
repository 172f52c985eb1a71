// SPDX-License-Identifier: MIT
// The read-only text viewer and its text helpers.
//
// Invariants of the viewer: the cursor (line, column, both from 1) always
// lies inside the text's lines (line 1 when the text is empty) and inside
// the wrap width. Nothing can be typed, so the vertical keys scroll the
// text: the cursor stays on the window's first row (line == topLine), and
// the window goes down no further than where the last line fills its last
// row. Columns move the cursor; the window follows it sideways.
// The user function is called in idle mode once each time the type-ahead
// runs dry after a key that was waited for: keys that the idle call itself
// queues are handled without a new idle call, so that a function that
// queues a key on every call cannot make us spin.
#include "platform/screen/memoedit.h"

#include <algorithm>

#include "platform/core/files.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/keys.h"

namespace plat {

namespace {

// One physical line (no line breaks in it) with its tabs expanded, cut into
// display lines of at most `width` characters at the last blank that fits.
void wrapOne(std::string_view raw, int width, int tab, std::vector<std::string>& out) {
    std::string line;
    for (char c : raw) {
        if (c == '\t') {
            do line.push_back(' ');
            while (static_cast<int>(line.size()) % tab != 0);
        } else {
            line.push_back(c);
        }
    }
    std::size_t w = static_cast<std::size_t>(width);
    std::string_view rest(line);
    while (rest.size() > w) {
        // A blank at index w still lets the first w characters fit.
        std::size_t cut = rest.substr(0, w + 1).find_last_of(' ');
        if (cut == std::string_view::npos || cut == 0) {
            out.emplace_back(rest.substr(0, w));
            rest.remove_prefix(w);
        } else {
            out.emplace_back(rest.substr(0, cut));
            rest.remove_prefix(cut + 1);
        }
    }
    out.emplace_back(rest);
}

bool isEditingKey(int k) {
    return (k >= 32 && k <= 255) || k == key::kDel || k == key::kBackspace || k == key::kTab ||
           k == key::kIns;
}

class Viewer {
  public:
    Viewer(Platform& p, std::string_view text, int top, int left, int bottom, int right,
           const MemoUdf& udf, int lineWidth, int tabSize)
        : p_(p),
          udf_(udf),
          top_(top),
          left_(left),
          rows_(std::max(1, bottom - top + 1)),
          cols_(std::max(1, right - left + 1)),
          width_(std::max(1, lineWidth)),
          lines_(wrapLines(text, width_, tabSize)) {}

    void run() {
        draw();
        if (udf_) {
            for (;;) {
                memoedit::Answer r = udf_(memoedit::Mode::Init, p_.kbd.lastKey(), line_, col_);
                if (r == memoedit::Answer::Default) break;
                if (r == memoedit::Answer::End) return;
            }
            draw();
        }
        // The wheel scrolls the text a line a notch, as the arrows do.
        IdleKeys keys(p_.kbd, static_cast<bool>(udf_), Keyboard::kWheel);
        for (;;) {
            std::optional<int> k = keys.next();
            if (!k) {
                memoedit::Answer r = udf_(memoedit::Mode::Idle, p_.kbd.lastKey(), line_, col_);
                draw();
                if (r == memoedit::Answer::End) return;
                continue;
            }
            if (key::isMouse(*k))
                k = key::mouseKind(*k) == key::Mouse::WheelUp ? key::kUp : key::kDown;
            if (handle(*k)) return;
            draw();
        }
    }

  private:
    int lineCount() const { return std::max<int>(1, static_cast<int>(lines_.size())); }
    // The top line that puts the last line on the window's last row.
    int lastTop() const { return std::max(1, lineCount() - rows_ + 1); }
    void scrollTo(int line) { line_ = topLine_ = std::clamp(line, 1, lastTop()); }
    int lineLength(int line) const {
        return line <= static_cast<int>(lines_.size()) ? static_cast<int>(lines_[line - 1].size())
                                                       : 0;
    }

    // True when the view ends.
    bool handle(int k) {
        switch (k) {
            case key::kUp:
                scrollTo(line_ - 1);
                return false;
            case key::kDown:
                scrollTo(line_ + 1);
                return false;
            case key::kLeft:
                if (col_ > 1) --col_;
                return false;
            case key::kRight:
                if (col_ < width_) ++col_;
                return false;
            case key::kHome:
                col_ = 1;
                return false;
            case key::kEnd:
                col_ = std::clamp(lineLength(line_) + 1, 1, width_);
                return false;
            case key::kPgUp:
                scrollTo(line_ - rows_);
                return false;
            case key::kPgDn:
                scrollTo(line_ + rows_);
                return false;
            case key::kCtrlHome:
            case key::kCtrlPgUp:
                scrollTo(1);
                col_ = 1;
                return false;
            case key::kCtrlPgDn:
                scrollTo(lineCount());
                col_ = std::clamp(lineLength(line_) + 1, 1, width_);
                return false;
            case key::kEnter:
                scrollTo(line_ + 1);
                col_ = 1;
                return false;
            case key::kCtrlLeft:
            case key::kCtrlRight:
                return false;
            default:
                break;
        }
        // Editing keys change nothing in a read-only view; the user function
        // sees them only through the next idle call.
        if (isEditingKey(k)) return false;
        bool endsByDefault = k == key::kEsc || k == key::kCtrlW;
        if (!udf_) return endsByDefault;
        memoedit::Answer r = udf_(memoedit::Mode::KeyUnknown, k, line_, col_);
        if (r == memoedit::Answer::End) return true;
        if (r == memoedit::Answer::Default) return endsByDefault;
        return false;
    }

    void scrollToCursor() {
        if (col_ - 1 < leftCol_) leftCol_ = col_ - 1;
        if (col_ - 1 >= leftCol_ + cols_) leftCol_ = col_ - cols_;
    }

    void draw() {
        scrollToCursor();
        std::uint8_t attr = p_.screen.colours().standard();
        for (int r = 0; r < rows_; ++r) {
            std::size_t li = static_cast<std::size_t>(topLine_ - 1 + r);
            std::string shown;
            if (li < lines_.size() && static_cast<int>(lines_[li].size()) > leftCol_)
                shown = lines_[li].substr(static_cast<std::size_t>(leftCol_),
                                          static_cast<std::size_t>(cols_));
            shown.resize(static_cast<std::size_t>(cols_), ' ');
            p_.screen.sayAttr(top_ + r, left_, shown, attr);
        }
        p_.screen.moveCursor(top_ + line_ - topLine_, left_ + col_ - 1 - leftCol_);
    }

    Platform& p_;
    const MemoUdf& udf_;
    int top_, left_, rows_, cols_, width_;
    std::vector<std::string> lines_;
    int line_ = 1, col_ = 1, topLine_ = 1, leftCol_ = 0;
};

}  // namespace

std::vector<std::string> wrapLines(std::string_view text, int width, int tab) {
    width = std::max(1, width);
    tab = std::max(1, tab);
    std::vector<std::string> out;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        if (c == '\r' || c == '\n') {
            wrapOne(text.substr(start, i - start), width, tab, out);
            i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
            start = i;
        } else {
            ++i;
        }
    }
    // A text that ends with a line break has no empty line after it.
    if (start < text.size()) wrapOne(text.substr(start), width, tab, out);
    return out;
}

int mlcount(std::string_view text, int width, int tab) {
    return static_cast<int>(wrapLines(text, width, tab).size());
}

std::string memoread(const std::string& path) {
    constexpr std::size_t kMax = 65500;
    std::string data;
    if (!files::readRegular(path, data, kMax)) return {};
    if (!data.empty() && data.back() == '\x1A') data.pop_back();
    return data;
}

void asort(std::vector<std::string>& items) {
    // char_traits<char> compares as unsigned char: byte order, accents last.
    std::sort(items.begin(), items.end());
}

void memoView(Platform& p, std::string_view text, int top, int left, int bottom, int right,
              const MemoUdf& udf, int lineWidth, int tabSize) {
    Viewer(p, text, top, left, bottom, right, udf, lineWidth, tabSize).run();
}

}  // namespace plat
