// SPDX-License-Identifier: MIT
// Everything the terminal sends: keys, mouse reports, bracketed pastes and
// the answers to the start's questions, through the answers in front and
// the key decoder behind them, as the terminal feeds them. Checked:
// - the bytes fed whole and fed cut into pieces (no time passing between
//   them, so that no lone Esc is judged on the way) give the same keys
//   and reports, in the same order, and the same last name;
// - an answer (mode report, attributes, name) that comes between keys,
//   whole or cut anywhere, gives no key and exactly its report;
// - a paste gives pasted characters only, none of them a control: its
//   printable ASCII as it was sent, every other character in CP437 or as
//   "?", and it ends at its end mark;
// - however long a paste or an answer without its end, nothing held grows
//   past a bound;
// - every key is one the keyboard, the mouse or a paste can give.
//
// Input: a flags byte (bit 0 the attributes awaited, bits 1-2 the locale,
// bits 3-4 the entry's key strings), a byte n (low 3 bits) then n bytes
// each giving the length of a piece, less one, used in turn; no lengths
// feed the stream whole. The rest is the stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/cp437.h"
#include "platform/core/utf8.h"
#include "platform/screen/keys.h"
#include "platform/screen/tty/key_decoder.h"
#include "platform/screen/tty/terminal_answers.h"
#include "platform/screen/tty/typed_bytes.h"

namespace {

using plat::KeyDecoder;
using plat::KeyString;
using plat::TerminalAnswers;
using Report = TerminalAnswers::ModeReport;
namespace key = plat::key;

// Well above the longest answer held whole (a name of 256 bytes and its
// marks) and the longest key sequence.
constexpr std::size_t kAnswersBound = 300;
constexpr std::size_t kDecoderBound = 64;

// A broken property, named by its line.
[[noreturn]] void broken(int line) {
    std::fprintf(stderr, "property broken: fuzz_terminal_input.cpp:%d\n", line);
    __builtin_trap();
}
#define check(ok)                    \
    do {                             \
        if (!(ok)) broken(__LINE__); \
    } while (0)

struct Setup {
    bool awaiting = false;
    std::optional<KeyDecoder::HighByteTable> highBytes;
    std::vector<KeyString> keys;
    std::vector<std::size_t> lengths;  // empty: whole
    std::string_view stream;
};

const std::optional<KeyDecoder::HighByteTable>& latin1() {
    static const auto table = plat::typedBytesTable("ISO-8859-1");
    return table;
}

const std::optional<KeyDecoder::HighByteTable>& ascii() {
    static const auto table = plat::typedBytesTable("ANSI_X3.4-1968");
    return table;
}

// vt100's keypad function keys, and a Linux console's, beside the
// built-in sequences.
std::vector<KeyString> entryKeys(int which) {
    switch (which) {
        case 1:
            return {{"\x1bOt", key::kF5}, {"\x1bOu", key::kF6}, {"\x1bOv", key::kF7},
                    {"\x1bOl", key::kF8}, {"\x1bOw", key::kF9}, {"\x1bOx", key::kF10}};
        case 2:
            return {{"\x1b[[A", key::kF1},  {"\x1b[[E", key::kF5},  {"\x1b[1~", key::kHome},
                    {"\x1b[4~", key::kEnd}, {"\x1b[3~", key::kDel}, {"\x1b[1;5C", key::kCtrlRight}};
        default:
            return {};
    }
}

bool validKey(int k) {
    if (key::isMouse(k)) return true;
    if (key::isPaste(k)) return key::pastedChar(k) >= 0x20 && key::pastedChar(k) != 0x7F;
    return (k >= 1 && k <= 0xFF && k != 0x7F) || (k <= -1 && k >= -9) || k == key::kF11 ||
           k == key::kF12 || k == key::kShiftTab;
}

// The stream in pieces of the input's lengths, in turn.
std::vector<std::string_view> cut(std::string_view s, const std::vector<std::size_t>& lengths) {
    if (lengths.empty()) return {s};
    std::vector<std::string_view> pieces;
    for (std::size_t at = 0, i = 0; at < s.size(); ++i) {
        const std::size_t n = std::min(lengths[i % lengths.size()], s.size() - at);
        pieces.push_back(s.substr(at, n));
        at += n;
    }
    return pieces;
}

struct Out {
    std::vector<int> keys;
    std::vector<Report> reports;
    std::vector<std::string> versions;
    bool awaiting = false;
};

// The answers and the decoder as the terminal drives them, on a clock that
// stands still until the end.
class Input {
  public:
    explicit Input(const Setup& s) : decoder_([this] { return now_; }) {
        decoder_.setHighBytes(s.highBytes);
        decoder_.setTerminalKeys(s.keys);
        if (s.awaiting) answers_.awaitAttributes();
    }

    void feed(std::string_view bytes) {
        plat::feedTerminal(answers_, decoder_, bytes);
        drain();
    }

    // The wait given up, then time enough for everything held to be judged.
    Out finish() {
        decoder_.feed(answers_.stopAwaiting());
        drain();
        now_ += 10000;
        drain();
        // An answer never finished may still hold what came after it.
        check(!decoder_.holding());
        out_.awaiting = answers_.awaiting();
        return out_;
    }

    // Inside a paste an answer slipped in is pasted text, not an answer.
    bool clean() const { return !answers_.holding() && !decoder_.holding() && !answers_.inPaste(); }
    bool awaiting() const { return answers_.awaiting(); }
    Out& out() { return out_; }

  private:
    void drain() {
        while (auto k = decoder_.next()) {
            check(validKey(*k));
            out_.keys.push_back(*k);
        }
        while (auto r = answers_.takeModeReport()) out_.reports.push_back(*r);
        if (auto v = answers_.takeVersion()) out_.versions.push_back(*v);
        check(answers_.heldBytes() <= kAnswersBound);
        check(decoder_.heldBytes() <= kDecoderBound);
    }

    std::int64_t now_ = 1000;
    TerminalAnswers answers_;
    KeyDecoder decoder_;
    Out out_;
};

Out run(const Setup& s, const std::vector<std::string_view>& pieces) {
    Input in(s);
    for (std::string_view p : pieces) in.feed(p);
    return in.finish();
}

bool sameOut(const Out& a, const Out& b) {
    // Only the last name not yet taken is kept: two in one read are one.
    const auto last = [](const Out& o) {
        return o.versions.empty() ? std::optional<std::string>() : o.versions.back();
    };
    return a.keys == b.keys && a.reports == b.reports && last(a) == last(b) &&
           a.awaiting == b.awaiting;
}

// Both runs, for the report of a difference.
void show(const char* name, const Out& o) {
    std::fprintf(stderr, "%s: keys", name);
    for (int k : o.keys) std::fprintf(stderr, " %d", k);
    std::fprintf(stderr, "; reports");
    for (const Report& r : o.reports) std::fprintf(stderr, " %d;%d", r.mode, r.value);
    std::fprintf(stderr, "; names");
    for (const std::string& v : o.versions) std::fprintf(stderr, " [%s]", v.c_str());
    std::fprintf(stderr, "; %s\n", o.awaiting ? "awaiting" : "not awaiting");
}

// An answer slipped in where nothing is held, and what it must give.
struct Answer {
    std::string bytes;
    std::optional<Report> report;
    std::optional<std::string> version;
};

Answer answerNo(std::size_t k, bool awaiting) {
    static const int modes[] = {2026, 1006, 2004, 69};
    switch (k % (awaiting ? 3 : 4)) {
        case 0:
        case 1: {
            const int mode = modes[k / 4 % 4], value = static_cast<int>(k / 16 % 5);
            return {"\x1b[?" + std::to_string(mode) + ";" + std::to_string(value) + "$y",
                    Report{mode, value}, std::nullopt};
        }
        case 2: {
            const std::string name = k / 3 % 2 ? "XTerm(390)" : "tmux 3.3a";
            return {"\x1bP>|" + name + "\x1b\\", std::nullopt, name};
        }
        default:
            // Past the wait the attributes change nothing.
            return {"\x1b[?62;22c", std::nullopt, std::nullopt};
    }
}

// The cut run again, an answer cut in two slipped in wherever nothing is
// held: no key from it, its report alone, nothing held after it, and the
// keys and reports of the stream as without it.
void checkAnswersAreNoKeys(const Setup& s, const std::vector<std::string_view>& pieces,
                           const Out& plain) {
    Input in(s);
    std::size_t slipped = 0;
    for (std::size_t i = 0; i <= pieces.size(); ++i) {
        if (in.clean()) {
            const bool awaiting = in.awaiting();
            const Answer a = answerNo(slipped, awaiting);
            const std::size_t at =
                1 +
                (s.lengths.empty() ? slipped : s.lengths[slipped % s.lengths.size()] + slipped) %
                    (a.bytes.size() - 1);
            ++slipped;
            Out before = in.out();
            in.feed(std::string_view(a.bytes).substr(0, at));
            in.feed(std::string_view(a.bytes).substr(at));
            Out& after = in.out();
            check(after.keys == before.keys);
            std::vector<Report> reports = before.reports;
            if (a.report) reports.push_back(*a.report);
            check(after.reports == reports);
            std::vector<std::string> versions = before.versions;
            if (a.version) versions.push_back(*a.version);
            check(after.versions == versions);
            check(in.clean() && in.awaiting() == awaiting);
            // Forgotten again, to compare with the stream alone.
            after.reports = before.reports;
            after.versions = before.versions;
        }
        if (i < pieces.size()) in.feed(pieces[i]);
    }
    const Out with = in.finish();
    if (!sameOut(with, plain)) {
        show("with answers", with);
        show("without", plain);
    }
    check(sameOut(with, plain));
}

// What a paste of `payload` must give, from the codec and the code page
// alone: controls dropped, printable ASCII as it is, every other character
// in CP437, or "?" where CP437 lacks it or holds it only as a control's
// glyph, and for each byte that begins no character.
std::vector<int> expectedPaste(std::string_view payload,
                               const std::optional<KeyDecoder::HighByteTable>& high) {
    std::vector<int> out;
    const auto put = [&](int b) {
        out.push_back(key::pasted(static_cast<unsigned char>(b < 0x20 || b == 0x7F ? '?' : b)));
    };
    for (std::size_t i = 0; i < payload.size();) {
        const auto c = static_cast<unsigned char>(payload[i]);
        std::size_t used = 1;
        if (c >= 0x20 && c < 0x7F) {
            put(c);
        } else if (c >= 0x80 && high) {
            put((*high)[c - 0x80]);
        } else if (c >= 0x80) {
            // ASCII in more than one byte is one character CP437 lacks.
            const plat::utf8::Decoded d = plat::utf8::decode(payload.substr(i));
            const bool ok = d.status == plat::utf8::Status::Ok;
            put(ok && d.cp >= 0x80 ? plat::unicodeToCp437(d.cp) : '?');
            if (ok) used = d.length;
        }
        i += used;
    }
    return out;
}

// The stream as a bracketed paste, through the decoder alone: the pasted
// characters expectedPaste says, then the key typed after it.
void checkPaste(const Setup& s) {
    std::string payload(s.stream);
    constexpr std::string_view kEnd = "\x1b[201~";
    for (auto at = payload.find(kEnd); at != std::string::npos; at = payload.find(kEnd))
        payload.erase(at, kEnd.size());
    const std::string bytes = "\x1b[200~" + payload + std::string(kEnd) + "x";
    std::int64_t now = 1000;
    KeyDecoder d([&] { return now; });
    d.setHighBytes(s.highBytes);
    d.setTerminalKeys(s.keys);
    std::vector<int> keys;
    for (std::string_view p : cut(bytes, s.lengths)) {
        d.feed(p);
        while (auto k = d.next()) keys.push_back(*k);
        check(d.heldBytes() <= kDecoderBound);
    }
    now += 10000;
    while (auto k = d.next()) keys.push_back(*k);
    check(!keys.empty() && keys.back() == 'x');
    keys.pop_back();
    for (int k : keys) check(key::isPaste(k) && validKey(k));
    const std::vector<int> expected = expectedPaste(payload, s.highBytes);
    if (keys != expected) {
        std::fprintf(stderr, "pasted:");
        for (int k : keys) std::fprintf(stderr, " %02x", key::pastedChar(k));
        std::fprintf(stderr, "\nexpected:");
        for (int k : expected) std::fprintf(stderr, " %02x", key::pastedChar(k));
        std::fprintf(stderr, "\n");
    }
    check(keys == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Setup s;
    const std::uint8_t flags = data[0];
    s.awaiting = flags & 1;
    switch ((flags >> 1) & 3) {
        case 1:
            s.highBytes = latin1();
            break;
        case 2:
            s.highBytes = ascii();
            break;
        default:
            break;
    }
    s.keys = entryKeys((flags >> 3) & 3);
    const std::size_t n = data[1] & 7;
    if (size < 2 + n) return 0;
    for (std::size_t i = 0; i < n; ++i) s.lengths.push_back(std::size_t{data[2 + i]} + 1);
    s.stream = std::string_view(reinterpret_cast<const char*>(data) + 2 + n, size - 2 - n);

    const Out whole = run(s, {s.stream});
    const auto pieces = cut(s.stream, s.lengths);
    const Out pieced = run(s, pieces);
    if (!sameOut(whole, pieced)) {
        show("whole", whole);
        show("cut", pieced);
    }
    check(sameOut(whole, pieced));
    checkAnswersAreNoKeys(s, pieces, pieced);
    checkPaste(s);
    return 0;
}
