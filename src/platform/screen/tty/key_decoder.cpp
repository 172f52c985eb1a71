// SPDX-License-Identifier: MIT
#include "platform/screen/tty/key_decoder.h"

#include <cstdlib>

#include "platform/core/cp437.h"
#include "platform/core/utf8.h"
#include "platform/screen/keys.h"

namespace plat {

namespace {

constexpr char kEscByte = '\x1b';
// Bracketed paste: what the terminal sends around a pasted text.
constexpr std::string_view kPasteBegin = "\x1b[200~";
constexpr std::string_view kPasteEnd = "\x1b[201~";
// Longer than any key sequence: past this, held bytes are noise.
constexpr std::size_t kMaxSequence = 32;

enum Mod { kPlain = 0, kCtrl = 1 };

// The xterm modifier parameter is 1 + (shift 1 | alt 2 | ctrl 4 | meta 8).
int modFromParam(int p) {
    return (p > 1 && ((p - 1) & 4)) ? kCtrl : kPlain;
}

// A key and its Ctrl variant; keys without one give the key itself.
struct KeyPair {
    int plain = 0;
    int ctrl = 0;
    constexpr int with(int mod) const { return mod == kCtrl ? ctrl : plain; }
};

// A final byte and the key it ends.
struct FinalKey {
    char final;
    KeyPair key;
};

constexpr KeyPair same(int k) {
    return {k, k};
}

// Arrows, Home/End and F1-F4, as CSI or SS3 end them (xterm, tmux, screen,
// PuTTY).
constexpr FinalKey kArrowFinals[] = {
    {'A', same(key::kUp)},
    {'B', same(key::kDown)},
    {'C', {key::kRight, key::kCtrlRight}},
    {'D', {key::kLeft, key::kCtrlLeft}},
    {'H', {key::kHome, key::kCtrlHome}},
    {'F', {key::kEnd, key::kCtrlEnd}},
    {'P', same(key::kF1)},
    {'Q', same(key::kF2)},
    {'R', same(key::kF3)},
    {'S', same(key::kF4)},
};

// CSI finals of their own: Shift-Tab and rxvt's Shift-arrows.
constexpr FinalKey kCsiFinals[] = {
    {'Z', same(key::kShiftTab)}, {'a', same(key::kUp)},   {'b', same(key::kDown)},
    {'c', same(key::kRight)},    {'d', same(key::kLeft)},
};

// SS3 finals of their own: the keypad's operators and Enter in application
// mode, and rxvt's Ctrl-arrows.
constexpr FinalKey kSs3Finals[] = {
    {'M', same(key::kEnter)},
    {'j', same('*')},
    {'k', same('+')},
    {'l', same(',')},
    {'m', same('-')},
    {'n', same('.')},
    {'o', same('/')},
    {'X', same('=')},
    {'a', same(key::kUp)},
    {'b', same(key::kDown)},
    {'c', same(key::kCtrlRight)},
    {'d', same(key::kCtrlLeft)},
};

template <std::size_t N>
constexpr int finalKey(const FinalKey (&table)[N], char f, int mod) {
    for (const FinalKey& k : table)
        if (k.final == f) return k.key.with(mod);
    return 0;
}

// The "ESC [ n ~" family (and rxvt's ^ $ @ endings), by n.
constexpr auto kTildeKeys = [] {
    std::array<KeyPair, 25> t{};
    t[1] = t[7] = {key::kHome, key::kCtrlHome};
    t[2] = same(key::kIns);
    t[3] = same(key::kDel);
    t[4] = t[8] = {key::kEnd, key::kCtrlEnd};
    t[5] = {key::kPgUp, key::kCtrlPgUp};
    t[6] = {key::kPgDn, key::kCtrlPgDn};
    t[11] = same(key::kF1);
    t[12] = same(key::kF2);
    t[13] = same(key::kF3);
    t[14] = same(key::kF4);
    t[15] = same(key::kF5);
    t[17] = same(key::kF6);
    t[18] = same(key::kF7);
    t[19] = same(key::kF8);
    t[20] = same(key::kF9);
    t[21] = same(key::kF10);
    t[23] = same(key::kF11);
    t[24] = same(key::kF12);
    return t;
}();

constexpr int tildeKey(int n, int mod) {
    return n >= 0 && n < static_cast<int>(kTildeKeys.size())
               ? kTildeKeys[static_cast<std::size_t>(n)].with(mod)
               : 0;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Where the bytes that end `held` begin when they may begin one of the
// terminal's answers as well as a key (a lone ESC, a CSI, an ESC P), else
// npos.
std::size_t answerStartAtEnd(std::string_view held) {
    const std::size_t n = held.size();
    if (n >= 1 && held[n - 1] == kEscByte) return n - 1;
    if (n >= 2 && held[n - 2] == kEscByte && (held[n - 1] == '[' || held[n - 1] == 'P'))
        return n - 2;
    return std::string::npos;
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
    // The rest of a sequence too long for any key comes at once or never.
    if (overlong_ && clock_() - lastByteAt_ >= escDelayMs_) overlong_ = false;
    pending_.append(bytes);
    lastByteAt_ = clock_();
}

std::string KeyDecoder::takeAnswerStart() {
    const std::size_t start = answerStartAtEnd(pending_);
    if (start == std::string::npos) return {};
    std::string back = pending_.substr(start);
    pending_.resize(start);
    return back;
}

int KeyDecoder::msUntilDeadline() const {
    if (pending_.empty()) return -1;
    std::int64_t left = lastByteAt_ + escDelayMs_ - clock_();
    return left < 0 ? 0 : static_cast<int>(left);
}

std::optional<int> KeyDecoder::next() {
    // Bytes that may begin one of the terminal's answers, last of all that
    // is held, wait for what follows them or for the delay: the answers in
    // front may take them back, and nothing before them is judged by them.
    const std::size_t start =
        clock_() - lastByteAt_ < escDelayMs_ ? answerStartAtEnd(pending_) : std::string::npos;
    if (start == std::string::npos) return nextHeld();
    const std::string rest = pending_.substr(start);
    pending_.resize(start);
    const std::optional<int> k = nextHeld();
    const bool allRead = pending_.empty();
    pending_ += rest;
    // All before them read, they are read alone (an entry's key may be
    // one), unless they came inside a sequence still being dropped.
    if (!k && allRead && !overlong_) return nextHeld();
    return k;
}

std::optional<int> KeyDecoder::nextHeld() {
    while (!pending_.empty()) {
        if (overlong_) {
            // The rest of a sequence too long for any key: its parameters
            // and intermediates, then its final byte.
            std::size_t i = 0;
            while (i < pending_.size() && pending_[i] >= 0x20 && pending_[i] <= 0x3F) ++i;
            if (i < pending_.size()) {
                overlong_ = false;
                if (pending_[i] >= 0x40 && pending_[i] <= 0x7E) ++i;
            }
            pending_.erase(0, i);
            continue;
        }
        if (pasting_) {
            bool wait = false;
            if (auto k = nextPasted(wait)) return k;
            if (wait) return std::nullopt;
            continue;
        }
        if (pending_.compare(0, kPasteBegin.size(), kPasteBegin) == 0) {
            pending_.erase(0, kPasteBegin.size());
            pasting_ = true;
            continue;
        }
        std::size_t used = 0;
        int code = 0;
        Parse p = pending_[0] == kEscByte ? parseEscape(used, code) : parseText(used, code);
        if (p == Parse::Incomplete) {
            if (clock_() - lastByteAt_ < escDelayMs_) return std::nullopt;
            // Nothing more came: a built-in key that began an entry's
            // longer string is that key after all.
            if (pending_[0] == kEscByte) p = parseEscape(used, code, false);
        }
        if (p == Parse::Incomplete) {
            // A lone Esc (or a run of them) is the key; anything longer was
            // a sequence cut short, and goes whole.
            if (pending_.size() == 1 || pending_[1] == kEscByte) {
                pending_.erase(0, 1);
                lastByte_ = kEscByte;
                return key::kEsc;
            }
            pending_.clear();
            return std::nullopt;
        }
        lastByte_ = used == 1 ? static_cast<unsigned char>(pending_[0]) : -1;
        pending_.erase(0, used);
        overlong_ = p == Parse::Overlong;
        if (p == Parse::Key) return code;
    }
    return std::nullopt;
}

std::optional<int> KeyDecoder::nextPasted(bool& wait) {
    const bool late = clock_() - lastByteAt_ >= escDelayMs_;
    lastByte_ = -1;
    if (pending_.compare(0, kPasteEnd.size(), kPasteEnd) == 0) {
        pending_.erase(0, kPasteEnd.size());
        pasting_ = false;
        return std::nullopt;
    }
    // The end may still be on its way, or an answer the answers in front
    // take (ESC P); a paste holds no ESC of its own.
    if (!late && (pending_ == "\x1bP" || (pending_.size() < kPasteEnd.size() &&
                                          kPasteEnd.compare(0, pending_.size(), pending_) == 0))) {
        wait = true;
        return std::nullopt;
    }
    const auto c = static_cast<unsigned char>(pending_[0]);
    // CR, LF and every other control: a paste never submits nor edits.
    if (c < 0x20 || c == 0x7F) {
        pending_.erase(0, 1);
        return std::nullopt;
    }
    if (c < 0x80) {
        pending_.erase(0, 1);
        return key::pasted(c);
    }
    int b = -1;
    std::size_t used = 1;
    if (highBytes_) {
        b = (*highBytes_)[c - 0x80];
    } else {
        const utf8::Decoded d = utf8::decode(pending_);
        if (d.status == utf8::Status::Incomplete && !late) {
            wait = true;
            return std::nullopt;
        }
        if (d.status == utf8::Status::Ok) {
            used = d.length;
            // An ASCII character in more than one byte is no character.
            if (d.cp >= 0x80) b = unicodeToCp437(d.cp);
        }
    }
    pending_.erase(0, used);
    // What the screens cannot hold, or would show as a control's glyph.
    if (b < 0x20 || b == 0x7F) b = '?';
    return key::pasted(static_cast<unsigned char>(b));
}

// The longest key string of the entry that the held bytes begin with; or,
// if `mayWait`, Incomplete while they could still become one.
KeyDecoder::Parse KeyDecoder::parseTerminalKey(std::size_t& used, int& code, bool mayWait) const {
    const std::string_view held(pending_);
    bool prefix = false;
    used = 0;
    for (const KeyString& k : terminalKeys_) {
        if (held.substr(0, k.bytes.size()) == k.bytes) {
            if (k.bytes.size() > used) {
                used = k.bytes.size();
                code = k.key;
            }
        } else if (mayWait && k.bytes.size() > held.size() &&
                   k.bytes.compare(0, held.size(), held) == 0) {
            prefix = true;
        }
    }
    if (used > 0) return Parse::Key;
    return prefix ? Parse::Incomplete : Parse::NoMatch;
}

KeyDecoder::Parse KeyDecoder::parseEscape(std::size_t& used, int& code, bool mayWait) const {
    if (const Parse t = parseTerminalKey(used, code, mayWait); t != Parse::NoMatch) return t;
    if (pending_.size() < 2) return Parse::Incomplete;
    char b1 = pending_[1];
    if (b1 == '[') return parseCsi(2, used, code);
    if (b1 == 'O') return parseSs3(2, used, code);
    // ESC P alone may begin the terminal's name: held while more may come,
    // and Esc then P once nothing more did.
    if (b1 == 'P' && pending_.size() == 2 && mayWait) return Parse::Incomplete;
    // Esc then an ordinary byte, or then another ESC: the user pressed Esc
    // and typed on quickly. ESC ESC [ A is Esc then Up, never Alt-Up (the
    // Alt prefix of rxvt and PuTTY): no screen has an Alt key, and read as
    // one it would swallow the Esc.
    used = 1;
    code = key::kEsc;
    return Parse::Key;
}

// CSI < button ; column ; row M (a press) or m (a release), from `start`
// (the '<').
KeyDecoder::Parse KeyDecoder::parseMouse(std::size_t start, std::size_t& used, int& code) const {
    const std::size_t n = pending_.size();
    std::size_t i = start + 1;
    while (i < n && (isDigit(pending_[i]) || pending_[i] == ';')) ++i;
    if (i - start > kMaxSequence) {
        used = i;
        return Parse::Overlong;
    }
    if (i >= n) return Parse::Incomplete;
    used = i + 1;
    const char f = pending_[i];
    int count = 0;
    const auto p = params(std::string_view(pending_).substr(start + 1, i - start - 1), count);
    if ((f != 'M' && f != 'm') || count != 3) return Parse::Dropped;
    // Shift is the terminal's own (selecting text); a release, a move, the
    // other buttons mean nothing here. Ctrl and Meta are let be.
    const int button = p[0] & ~(8 | 16);
    key::Mouse kind;
    if (f == 'm' || (button & 4) || (button & 32)) return Parse::Dropped;
    if (button == 0)
        kind = key::Mouse::Click;
    else if (button == 64)
        kind = key::Mouse::WheelUp;
    else if (button == 65)
        kind = key::Mouse::WheelDown;
    else
        return Parse::Dropped;
    const int row = p[2] - 1, col = p[1] - 1;
    if (row < 0 || col < 0 || row > 0x3FF || col > 0x3FF) return Parse::Dropped;
    code = key::mouse(kind, row, col);
    return Parse::Key;
}

KeyDecoder::Parse KeyDecoder::parseCsi(std::size_t start, std::size_t& used, int& code) const {
    const std::size_t n = pending_.size();
    if (start >= n) return Parse::Incomplete;
    if (pending_[start] == '<') return parseMouse(start, used, code);
    if (pending_[start] == 'M') {
        // The old mouse report: three raw bytes follow, never keys.
        if (start + 4 > n) return Parse::Incomplete;
        used = start + 4;
        return Parse::Dropped;
    }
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
    bool rxvtShift = i < n && pending_[i] == '$' && paramEnd > start && isDigit(pending_[start]);
    if (!rxvtShift)
        while (i < n && pending_[i] >= 0x20 && pending_[i] <= 0x2F) ++i;
    if (i - start > kMaxSequence) {
        used = i;
        return Parse::Overlong;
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
    if (f == '~') {
        k = count >= 1 ? tildeKey(p[0], count >= 2 ? modFromParam(p[1]) : kPlain) : 0;
    } else if (f == '^' || f == '@') {  // rxvt Ctrl, Ctrl-Shift
        k = count >= 1 ? tildeKey(p[0], kCtrl) : 0;
    } else if (f == '$') {  // rxvt Shift
        k = count >= 1 ? tildeKey(p[0], kPlain) : 0;
    } else {
        k = finalKey(kCsiFinals, f, kPlain);
        if (k == 0) {
            int mod = count >= 2 ? modFromParam(p[1]) : count == 1 ? modFromParam(p[0]) : kPlain;
            k = finalKey(kArrowFinals, f, mod);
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
        return Parse::Overlong;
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
        k = '0' + (f - 'p');  // the keypad's digits in application mode
    } else {
        k = finalKey(kSs3Finals, f, kPlain);
        if (k == 0) k = finalKey(kArrowFinals, f, mod);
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
        const utf8::Decoded d = utf8::decode(pending_);
        if (d.status == utf8::Status::Incomplete) return Parse::Incomplete;
        if (d.status == utf8::Status::Broken) return Parse::Dropped;
        used = d.length;
        if (d.cp >= 0x80) b = unicodeToCp437(d.cp);
    }
    // The glyphs of control codes are for showing, never keys.
    if (b < 0x20 || b == 0x7F) return Parse::Dropped;
    code = b;
    return Parse::Key;
}

}  // namespace plat
