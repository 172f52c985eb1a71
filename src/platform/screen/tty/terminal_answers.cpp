// SPDX-License-Identifier: MIT
#include "platform/screen/tty/terminal_answers.h"

#include <string_view>
#include <utility>

namespace plat {

namespace {

constexpr char kEsc = '\x1b';
// Longer than any answer we ask for: past this, held bytes are no answer.
constexpr std::size_t kMaxAnswer = 32;
// Longer than any terminal's name and version: past this the text is
// dropped as it comes, not held.
constexpr std::size_t kMaxVersion = 256;
// CSI ? and ESC P >: no key begins so, only an answer.
constexpr std::size_t kAnswerOnly = 3;
constexpr std::string_view kPasteStart = "\x1b[200~", kPasteEnd = "\x1b[201~";
// More than the decoder ever holds, and so hands back.
constexpr std::size_t kMostHandedBack = 128;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Digits only (the scan saw to it), capped well above any mode.
int number(std::string_view digits) {
    int v = 0;
    for (char c : digits)
        if (v < 100000) v = v * 10 + (c - '0');
    return v;
}

}  // namespace

TerminalAnswers::Scan TerminalAnswers::scanVersion(std::size_t at, std::size_t& end) {
    const std::size_t n = held_.size();
    if (at + 2 >= n) return Scan::Partial;
    if (held_[at + 2] != '>') return Scan::NotAnswer;
    if (at + 3 >= n) return Scan::Partial;
    if (held_[at + 3] != '|') return Scan::NotAnswer;
    const std::size_t text = at + 4;
    for (std::size_t j = text; j < n; ++j) {
        if (j - text >= kMaxVersion) {
            // No name is this long: what came is dropped, the rest as it
            // comes.
            skipping_ = true;
            end = j;
            return Scan::Answer;
        }
        if (held_[j] != kEsc) continue;
        if (j + 1 >= n) return Scan::Partial;
        end = j + 2;
        if (held_[j + 1] == '\\') {
            version_ = held_.substr(text, j - text);
        } else {
            end = j;  // cut short: the ESC begins what comes next
        }
        return Scan::Answer;
    }
    return Scan::Partial;
}

TerminalAnswers::Scan TerminalAnswers::scan(std::size_t at, std::size_t& end) {
    const std::size_t n = held_.size();
    if (at + 1 >= n) return Scan::Partial;
    if (held_[at + 1] == 'P') return scanVersion(at, end);
    if (held_[at + 1] != '[') return Scan::NotAnswer;
    if (at + 2 >= n) return Scan::Partial;
    if (held_[at + 2] != '?') return Scan::NotAnswer;
    std::size_t j = at + 3;
    while (j < n && (isDigit(held_[j]) || held_[j] == ';')) ++j;
    if (j - at > kMaxAnswer) return Scan::NotAnswer;
    if (j >= n) return Scan::Partial;
    if (held_[j] == 'c') {
        awaiting_ = false;
        end = j + 1;
        return Scan::Answer;
    }
    if (held_[j] != '$') return Scan::NotAnswer;
    if (j + 1 >= n) return Scan::Partial;
    if (held_[j + 1] != 'y') return Scan::NotAnswer;
    end = j + 2;
    // Two numbers, mode and value; anything else is dropped all the same.
    const std::string_view body(held_.data() + at + 3, j - at - 3);
    const std::size_t semi = body.find(';');
    if (semi != std::string_view::npos && semi > 0 && semi + 1 < body.size() &&
        body.find(';', semi + 1) == std::string_view::npos)
        reports_.push_back({number(body.substr(0, semi)), number(body.substr(semi + 1))});
    return Scan::Answer;
}

// Both marks are ESC then five bytes without an ESC, so a byte that does
// not go on with the mark starts it again or not at all. A lone ESC or CSI
// the decoder hands back comes round again: it starts the mark again.
void TerminalAnswers::handOn(char c, std::string& out) {
    out += c;
    if (before_.size() >= kMostHandedBack) before_.pop_front();
    before_.emplace_back(inPaste_, markMatched_);
    const std::string_view mark = inPaste_ ? kPasteEnd : kPasteStart;
    if (c == mark[markMatched_])
        ++markMatched_;
    else
        markMatched_ = c == kEsc ? 1 : 0;
    if (markMatched_ == mark.size()) {
        inPaste_ = !inPaste_;
        markMatched_ = 0;
    }
}

void TerminalAnswers::handedBack(std::size_t n) {
    if (n == 0 || n > before_.size()) return;
    const auto [paste, matched] = before_[before_.size() - n];
    inPaste_ = paste;
    markMatched_ = matched;
    before_.resize(before_.size() - n);
}

std::string TerminalAnswers::feed(std::string_view bytes) {
    held_.append(bytes);
    std::string out;
    std::size_t i = 0;
    while (i < held_.size()) {
        if (inPaste_) {
            handOn(held_[i++], out);
            continue;
        }
        if (skipping_) {
            // The rest of a version too long to hold, up to its ST.
            if (held_[i] != kEsc) {
                ++i;
                continue;
            }
            if (i + 1 >= held_.size()) break;
            skipping_ = false;
            if (held_[i + 1] == '\\') i += 2;
            continue;
        }
        if (held_[i] != kEsc) {
            handOn(held_[i++], out);
            continue;
        }
        std::size_t end = 0;
        const Scan s = scan(i, end);
        if (s == Scan::Answer) {
            i = end;
        } else if (s == Scan::NotAnswer) {
            handOn(held_[i++], out);
        } else if (awaiting_ || held_.size() - i >= kAnswerOnly) {
            break;  // the rest of an answer may still come
        } else {
            while (i < held_.size()) handOn(held_[i++], out);
        }
    }
    held_.erase(0, i);
    return out;
}

std::string TerminalAnswers::stopAwaiting() {
    awaiting_ = false;
    return feed({});
}

std::optional<std::string> TerminalAnswers::takeVersion() {
    return std::exchange(version_, std::nullopt);
}

std::optional<TerminalAnswers::ModeReport> TerminalAnswers::takeModeReport() {
    if (reports_.empty()) return std::nullopt;
    const ModeReport r = reports_.front();
    reports_.erase(reports_.begin());
    return r;
}

void feedTerminal(TerminalAnswers& answers, KeyDecoder& decoder, std::string_view bytes) {
    // What the decoder holds came before anything the answers hold: it
    // goes round again only when they hold nothing.
    std::string back = answers.holding() ? std::string() : decoder.takeAnswerStart();
    if (back.empty()) {
        decoder.feed(answers.feed(bytes));
        return;
    }
    answers.handedBack(back.size());
    back.append(bytes);
    decoder.feed(answers.feed(back));
}

}  // namespace plat
