#include "platform/screen/tty/key_decoder.h"

#include <cstdlib>

#include "platform/core/cp437.h"
#include "platform/screen/keys.h"

namespace plat {

namespace {

constexpr char kEscByte = '\x1b';
// Longer than any key sequence: past this, held bytes are noise.
constexpr std::size_t kMaxSequence = 32;

enum Mod { kPlain = 0, kCtrl = 1 };

// The xterm modifier parameter is 1 + (shift 1 | alt 2 | ctrl 4 | meta 8).
int modFromParam(int p) {
    return (p > 1 && ((p - 1) & 4)) ? kCtrl : kPlain;
}

int arrowOrHome(char f, int mod) {
    switch (f) {
        case 'A':
            return key::kUp;
        case 'B':
            return key::kDown;
        case 'C':
            return mod == kCtrl ? key::kCtrlRight : key::kRight;
        case 'D':
            return mod == kCtrl ? key::kCtrlLeft : key::kLeft;
        case 'H':
            return mod == kCtrl ? key::kCtrlHome : key::kHome;
        case 'F':
            return mod == kCtrl ? key::kCtrlEnd : key::kEnd;
        case 'P':
            return key::kF1;
        case 'Q':
            return key::kF2;
        case 'R':
            return key::kF3;
        case 'S':
            return key::kF4;
        default:
            return 0;
    }
}

// The "ESC [ n ~" family (and rxvt's ^ $ @ endings).
int tildeKey(int n, int mod) {
    switch (n) {
        case 1:
        case 7:
            return mod == kCtrl ? key::kCtrlHome : key::kHome;
        case 2:
            return key::kIns;
        case 3:
            return key::kDel;
        case 4:
        case 8:
            return mod == kCtrl ? key::kCtrlEnd : key::kEnd;
        case 5:
            return mod == kCtrl ? key::kCtrlPgUp : key::kPgUp;
        case 6:
            return mod == kCtrl ? key::kCtrlPgDn : key::kPgDn;
        case 11:
            return key::kF1;
        case 12:
            return key::kF2;
        case 13:
            return key::kF3;
        case 14:
            return key::kF4;
        case 15:
            return key::kF5;
        case 17:
            return key::kF6;
        case 18:
            return key::kF7;
        case 19:
            return key::kF8;
        case 20:
            return key::kF9;
        case 21:
            return key::kF10;
        case 23:
            return key::kF11;
        case 24:
            return key::kF12;
        default:
            return 0;
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Splits "12;5" into numbers; an empty field counts as 1, as terminals mean.
std::array<int, 4> params(std::string_view s, int& count) {
    std::array<int, 4> out{1, 1, 1, 1};
    count = 0;
    if (s.empty()) return out;
    int v = 0;
    bool any = false;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == ';') {
            if (count < 4) out[static_cast<std::size_t>(count)] = any ? v : 1;
            ++count;
            v = 0;
            any = false;
        } else if (isDigit(s[i])) {
            if (v < 10000) v = v * 10 + (s[i] - '0');
            any = true;
        }
    }
    return out;
}

}  // namespace

KeyDecoder::KeyDecoder(MsClock clock, int escDelayMs)
    : clock_(std::move(clock)), escDelayMs_(escDelayMs < 0 ? 0 : escDelayMs) {}

int KeyDecoder::escDelayFromEnv(const char* value) {
    if (value == nullptr || *value == '\0') return kDefaultEscDelayMs;
    char* end = nullptr;
    long v = std::strtol(value, &end, 10);
    if (*end != '\0' || v < 0 || v > 10000) return kDefaultEscDelayMs;
    return static_cast<int>(v);
}

void KeyDecoder::feed(std::string_view bytes) {
    if (bytes.empty()) return;
    pending_.append(bytes);
    lastByteAt_ = clock_();
}

int KeyDecoder::msUntilDeadline() const {
    if (pending_.empty()) return -1;
    std::int64_t left = lastByteAt_ + escDelayMs_ - clock_();
    return left < 0 ? 0 : static_cast<int>(left);
}

std::optional<int> KeyDecoder::next() {
    while (!pending_.empty()) {
        std::size_t used = 0;
        int code = 0;
        Parse p = pending_[0] == kEscByte ? parseEscape(used, code) : parseText(used, code);
        if (p == Parse::Incomplete) {
            if (clock_() - lastByteAt_ < escDelayMs_) return std::nullopt;
            // Nothing more came: a lone Esc (or a run of them) is the key;
            // anything longer was a sequence cut short, and goes whole.
            if (pending_.size() == 1 || pending_[1] == kEscByte) {
                pending_.erase(0, 1);
                return key::kEsc;
            }
            pending_.clear();
            return std::nullopt;
        }
        pending_.erase(0, used);
        if (p == Parse::Key) return code;
    }
    return std::nullopt;
}

KeyDecoder::Parse KeyDecoder::parseEscape(std::size_t& used, int& code) const {
    if (pending_.size() < 2) return Parse::Incomplete;
    char b1 = pending_[1];
    if (b1 == '[') return parseCsi(2, used, code);
    if (b1 == 'O') return parseSs3(2, used, code);
    if (b1 == kEscByte) {
        // ESC ESC [ ... is an Alt-modified key on rxvt and PuTTY.
        if (pending_.size() < 3) return Parse::Incomplete;
        if (pending_[2] == '[') return parseCsi(3, used, code);
        if (pending_[2] == 'O') return parseSs3(3, used, code);
    }
    // Esc then an ordinary byte: the user pressed Esc and typed on quickly.
    used = 1;
    code = key::kEsc;
    return Parse::Key;
}

KeyDecoder::Parse KeyDecoder::parseCsi(std::size_t start, std::size_t& used, int& code) const {
    const std::size_t n = pending_.size();
    if (start >= n) return Parse::Incomplete;
    if (pending_[start] == '[') {
        // The Linux console's F1-F5.
        if (start + 1 >= n) return Parse::Incomplete;
        char f = pending_[start + 1];
        used = start + 2;
        if (f < 'A' || f > 'E') return Parse::Dropped;
        static constexpr int kLinuxF[] = {key::kF1, key::kF2, key::kF3, key::kF4, key::kF5};
        code = kLinuxF[f - 'A'];
        return Parse::Key;
    }
    std::size_t i = start;
    while (i < n && pending_[i] >= 0x30 && pending_[i] <= 0x3F) ++i;
    const std::size_t paramEnd = i;
    // rxvt ends shifted keys with '$', which is otherwise an intermediate.
    bool rxvtShift = i < n && pending_[i] == '$' && paramEnd > start;
    if (!rxvtShift)
        while (i < n && pending_[i] >= 0x20 && pending_[i] <= 0x2F) ++i;
    if (i - start > kMaxSequence) {
        used = i;
        return Parse::Dropped;
    }
    if (i >= n) return Parse::Incomplete;
    char f = pending_[i];
    if (!rxvtShift && (f < 0x40 || f > 0x7E)) {
        // Not a sequence after all: drop what came before the stray byte.
        used = i;
        return Parse::Dropped;
    }
    used = i + 1;
    std::string_view ps(pending_.data() + start, paramEnd - start);
    if (paramEnd != i || (!ps.empty() && !isDigit(ps[0]) && ps[0] != ';')) {
        if (!rxvtShift) return Parse::Dropped;  // private or with intermediates
    }
    int count = 0;
    auto p = params(ps, count);
    int k = 0;
    switch (f) {
        case '~':
            k = count >= 1 ? tildeKey(p[0], count >= 2 ? modFromParam(p[1]) : kPlain) : 0;
            break;
        case '^':  // rxvt Ctrl
        case '@':  // rxvt Ctrl-Shift
            k = count >= 1 ? tildeKey(p[0], kCtrl) : 0;
            break;
        case '$':  // rxvt Shift
            k = count >= 1 ? tildeKey(p[0], kPlain) : 0;
            break;
        case 'Z':
            k = key::kShiftTab;
            break;
        case 'a':
            k = key::kUp;
            break;  // rxvt Shift-arrows
        case 'b':
            k = key::kDown;
            break;
        case 'c':
            k = key::kRight;
            break;
        case 'd':
            k = key::kLeft;
            break;
        default: {
            int mod = count >= 2 ? modFromParam(p[1]) : count == 1 ? modFromParam(p[0]) : kPlain;
            k = arrowOrHome(f, mod);
        }
    }
    if (k == 0) return Parse::Dropped;
    code = k;
    return Parse::Key;
}

KeyDecoder::Parse KeyDecoder::parseSs3(std::size_t start, std::size_t& used, int& code) const {
    const std::size_t n = pending_.size();
    std::size_t i = start;
    while (i < n && (isDigit(pending_[i]) || pending_[i] == ';')) ++i;
    if (i - start > kMaxSequence) {
        used = i;
        return Parse::Dropped;
    }
    if (i >= n) return Parse::Incomplete;
    char f = pending_[i];
    if (f < 0x40 || f > 0x7E) {
        used = i;
        return Parse::Dropped;
    }
    used = i + 1;
    int count = 0;
    auto p = params(std::string_view(pending_.data() + start, i - start), count);
    int mod =
        count > 0 ? modFromParam(p[static_cast<std::size_t>(count > 4 ? 3 : count - 1)]) : kPlain;
    int k = 0;
    if (f >= 'p' && f <= 'y') {
        k = '0' + (f - 'p');  // the keypad in application mode
    } else {
        switch (f) {
            case 'M':
                k = key::kEnter;
                break;
            case 'j':
                k = '*';
                break;
            case 'k':
                k = '+';
                break;
            case 'l':
                k = ',';
                break;
            case 'm':
                k = '-';
                break;
            case 'n':
                k = '.';
                break;
            case 'o':
                k = '/';
                break;
            case 'X':
                k = '=';
                break;
            case 'a':
                k = key::kUp;
                break;  // rxvt Ctrl-arrows
            case 'b':
                k = key::kDown;
                break;
            case 'c':
                k = key::kCtrlRight;
                break;
            case 'd':
                k = key::kCtrlLeft;
                break;
            default:
                k = arrowOrHome(f, mod);
        }
    }
    if (k == 0) return Parse::Dropped;
    code = k;
    return Parse::Key;
}

KeyDecoder::Parse KeyDecoder::parseText(std::size_t& used, int& code) const {
    const auto c = static_cast<unsigned char>(pending_[0]);
    used = 1;
    if (c < 0x80) {
        if (c == 0) return Parse::Dropped;
        code = (c == '\r' || c == '\n') ? key::kEnter : (c == 0x7F) ? key::kBackspace : c;
        return Parse::Key;
    }
    int b = -1;
    if (highBytes_) {
        b = (*highBytes_)[c - 0x80];
    } else {
        std::size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (len == 0) return Parse::Dropped;
        char32_t u = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
        for (std::size_t k = 1; k < len; ++k) {
            if (k >= pending_.size()) return Parse::Incomplete;
            auto cc = static_cast<unsigned char>(pending_[k]);
            if ((cc >> 6) != 2) return Parse::Dropped;  // a broken character: skip its lead
            u = (u << 6) | (cc & 0x3F);
        }
        used = len;
        if (u >= 0x80) b = unicodeToCp437(u);
    }
    // The glyphs of control codes are for showing, never keys.
    if (b < 0x20 || b == 0x7F) return Parse::Dropped;
    code = b;
    return Parse::Key;
}

}  // namespace plat
