// SPDX-License-Identifier: MIT
#include "platform/screen/tty/key_decoder.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "platform/screen/keys.h"

namespace {

using plat::KeyDecoder;
namespace key = plat::key;

// Feeds each chunk, `gapMs` apart on a fake clock, collecting keys as they
// come; then lets a long time pass so that anything held is judged.
std::vector<int> decode(const std::vector<std::string>& chunks, int gapMs = 5,
                        int escDelayMs = KeyDecoder::kDefaultEscDelayMs) {
    std::int64_t now = 1000;
    KeyDecoder d([&] { return now; }, escDelayMs);
    std::vector<int> keys;
    auto drain = [&] {
        while (auto k = d.next()) keys.push_back(*k);
    };
    for (const auto& c : chunks) {
        d.feed(c);
        drain();
        now += gapMs;
        drain();
    }
    now += 1000;
    drain();
    return keys;
}

struct Case {
    const char* name;
    std::string bytes;
    std::vector<int> keys;
};

// A case shows as its name in the test's listing and its failures.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class OneRead : public ::testing::TestWithParam<Case> {};

TEST_P(OneRead, Decodes) {
    EXPECT_EQ(decode({GetParam().bytes}), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OneRead,
    ::testing::Values(
        // Text and control bytes.
        Case{"letters", "aZ9 ", {'a', 'Z', '9', ' '}}, Case{"enter_cr_lf", "\r\n", {13, 13}},
        Case{"backspace", "\x7f\x08", {8, 8}},
        Case{"tab_and_ctrl", "\t\x17\x05\x03", {9, 23, 5, 3}},
        Case{"nul_ignored", std::string("a\0b", 3), {'a', 'b'}},
        Case{"utf8_accents", "\xc3\xa9\xc3\xa0\xc3\x87", {130, 133, 128}},
        Case{"utf8_box_line", "\xe2\x94\x80", {0xC4}},
        Case{"utf8_not_in_cp437",
             "\xe2\x82\xac"
             "a",
             {'a'}},
        Case{"glyph_of_control_ignored", "\xe2\x86\x90\xe2\x98\xba", {}},
        Case{"broken_utf8_skipped",
             "\xc3"
             "a\xff"
             "b",
             {'a', 'b'}},
        // Function keys: xterm, vt100 keypad form, Linux console.
        Case{"f1_f4_ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", {key::kF1, key::kF2, key::kF3, key::kF4}},
        Case{"f1_f5_tilde",
             "\x1b[11~\x1b[12~\x1b[13~\x1b[14~\x1b[15~",
             {key::kF1, key::kF2, key::kF3, key::kF4, key::kF5}},
        Case{"f6_f12_tilde",
             "\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
             {key::kF6, key::kF7, key::kF8, key::kF9, key::kF10, key::kF11, key::kF12}},
        Case{"linux_console_f1_f5",
             "\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E",
             {key::kF1, key::kF2, key::kF3, key::kF4, key::kF5}},
        // Cursor keys in both cursor modes.
        Case{"arrows_csi",
             "\x1b[A\x1b[B\x1b[C\x1b[D",
             {key::kUp, key::kDown, key::kRight, key::kLeft}},
        Case{"arrows_ss3",
             "\x1bOA\x1bOB\x1bOC\x1bOD",
             {key::kUp, key::kDown, key::kRight, key::kLeft}},
        Case{"home_end_all_forms",
             "\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~\x1bOH\x1bOF",
             {key::kHome, key::kEnd, key::kHome, key::kEnd, key::kHome, key::kEnd, key::kHome,
              key::kEnd}},
        Case{"ins_del_pages",
             "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
             {key::kIns, key::kDel, key::kPgUp, key::kPgDn}},
        Case{"shift_tab", "\x1b[Z", {key::kShiftTab}},
        // Modifiers.
        Case{"ctrl_xterm",
             "\x1b[1;5D\x1b[1;5C\x1b[1;5H\x1b[1;5F\x1b[5;5~\x1b[6;5~",
             {key::kCtrlLeft, key::kCtrlRight, key::kCtrlHome, key::kCtrlEnd, key::kCtrlPgUp,
              key::kCtrlPgDn}},
        Case{"ctrl_rxvt",
             "\x1bOd\x1bOc\x1b[7^\x1b[8^\x1b[5^\x1b[6^",
             {key::kCtrlLeft, key::kCtrlRight, key::kCtrlHome, key::kCtrlEnd, key::kCtrlPgUp,
              key::kCtrlPgDn}},
        Case{"other_modifiers_give_the_key",
             "\x1b[1;2A\x1b[1;3B\x1b[15;2~\x1b[1;5A\x1b[3;5~\x1b[2$\x1b[a",
             {key::kUp, key::kDown, key::kF5, key::kUp, key::kDel, key::kIns, key::kUp}},
        // 1 + (shift 1 | alt 2 | ctrl 4 | meta 8): Shift+Alt and Meta are not
        // Ctrl, Ctrl with Shift or Alt is.
        Case{"modifier_parameters_4_to_9",
             "\x1b[1;4D\x1b[1;6D\x1b[1;7D\x1b[1;8D\x1b[1;9D\x1b[5;4~\x1b[5;8~",
             {key::kLeft, key::kCtrlLeft, key::kCtrlLeft, key::kCtrlLeft, key::kLeft, key::kPgUp,
              key::kCtrlPgUp}},
        // Esc and what is not a key.
        Case{"esc_then_letter", "\x1bx", {key::kEsc, 'x'}},
        Case{"two_esc", "\x1b\x1b", {key::kEsc, key::kEsc}},
        Case{
            "unknown_dropped_whole", "\x1b[99~a\x1b[?1;2cb\x1b[1;5Xc\x1bOzd", {'a', 'b', 'c', 'd'}},
        Case{"keypad_application_mode", "\x1bOp\x1bOy\x1bOk\x1bOM", {'0', '9', '+', 13}}),
    [](const auto& info) { return std::string(info.param.name); });

// An Esc pressed just before a key, both in one read (typed fast over a slow
// link, or sent together) or split anywhere, is Esc then that key: ESC ESC
// O B is Esc then Down, never Alt-Down. Each arrow, function key and
// Home/End in every form the decoder knows.
TEST(KeyDecoder, EscBeforeAKeyIsEscThenTheKey) {
    struct Seq {
        std::string bytes;
        int key;
    };
    const Seq seqs[] = {
        {"\x1b[A", key::kUp},    {"\x1b[B", key::kDown},        {"\x1b[C", key::kRight},
        {"\x1b[D", key::kLeft},  {"\x1bOA", key::kUp},          {"\x1bOB", key::kDown},
        {"\x1bOC", key::kRight}, {"\x1bOD", key::kLeft},        {"\x1b[1;5D", key::kCtrlLeft},
        {"\x1bOP", key::kF1},    {"\x1bOQ", key::kF2},          {"\x1bOR", key::kF3},
        {"\x1bOS", key::kF4},    {"\x1b[11~", key::kF1},        {"\x1b[15~", key::kF5},
        {"\x1b[17~", key::kF6},  {"\x1b[21~", key::kF10},       {"\x1b[24~", key::kF12},
        {"\x1b[[A", key::kF1},   {"\x1b[[E", key::kF5},         {"\x1b[H", key::kHome},
        {"\x1b[F", key::kEnd},   {"\x1bOH", key::kHome},        {"\x1bOF", key::kEnd},
        {"\x1b[1~", key::kHome}, {"\x1b[4~", key::kEnd},        {"\x1b[7~", key::kHome},
        {"\x1b[8~", key::kEnd},  {"\x1b[1;5H", key::kCtrlHome}, {"\x1b[6~", key::kPgDn},
    };
    for (const Seq& q : seqs) {
        SCOPED_TRACE(q.bytes.substr(1));
        const std::vector<int> want{key::kEsc, q.key};
        EXPECT_EQ(decode({"\x1b" + q.bytes}), want) << "together";
        // Split at every point within the delay; between the two keys, well
        // past it as well (inside a sequence, past the delay is ESCDELAY's).
        const std::string all = "\x1b" + q.bytes;
        for (std::size_t cut = 1; cut < all.size(); ++cut)
            EXPECT_EQ(decode({all.substr(0, cut), all.substr(cut)}, 5), want) << "cut " << cut;
        EXPECT_EQ(decode({"\x1b", q.bytes}, 100), want) << "apart";
        // Two Esc before it, and Esc before it twice over.
        EXPECT_EQ(decode({"\x1b\x1b" + q.bytes}), (std::vector<int>{key::kEsc, key::kEsc, q.key}));
        EXPECT_EQ(decode({all + all}), (std::vector<int>{key::kEsc, q.key, key::kEsc, q.key}));
    }
    // The same with the key strings of a terminal's entry.
    std::int64_t now = 1000;
    KeyDecoder d([&] { return now; });
    d.setTerminalKeys({{"\x1bOx", key::kF10}, {"\x1bOB", key::kDown}});
    d.feed("\x1b\x1bOx\x1b\x1bOB");
    std::vector<int> keys;
    while (auto k = d.next()) keys.push_back(*k);
    EXPECT_EQ(keys, (std::vector<int>{key::kEsc, key::kF10, key::kEsc, key::kDown}));
}

TEST(KeyDecoder, SequenceSplitAtEveryPointGivesOneKey) {
    for (std::string seq : {"\x1b[5;5~", "\x1bOP", "\x1b[[C", "\x1b[1;5D", "\xc3\xa9"}) {
        for (std::size_t cut = 1; cut < seq.size(); ++cut) {
            auto keys = decode({seq.substr(0, cut), seq.substr(cut)}, 10);
            EXPECT_EQ(keys.size(), 1u) << "cut " << cut << " of " << seq.substr(1);
            EXPECT_NE(keys.empty() ? key::kEsc : keys[0], key::kEsc);
        }
    }
    EXPECT_EQ(decode({"\x1b", "[", "2", "4", "~"}, 20), std::vector<int>{key::kF12});
}

// Any byte soup, whole or one byte per read within the delay, gives the same
// keys, and only codes the keyboard can produce.
TEST(KeyDecoder, ArbitraryInputSplitAnywhereDecodesTheSame) {
    const std::string pieces[] = {"\x1b", "[",  "O",    "1",    ";",    "5",    "~",
                                  "A",    "P",  "[",    "\xc3", "\xa9", "\xe2", "\x94",
                                  "x",    "\r", "\x7f", "$",    "^",    "\x00"};
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::string soup;
        for (int i = 0; i < 40; ++i) soup += pieces[rng() % std::size(pieces)];
        std::vector<std::string> bytes;
        for (char c : soup) bytes.emplace_back(1, c);
        auto whole = decode({soup});
        EXPECT_EQ(decode(bytes, 2), whole) << round;
        for (int k : whole) {
            bool valid = (k >= 1 && k <= 0xFF && k != 0x7F) || (k <= -1 && k >= -9) ||
                         k == plat::key::kF11 || k == plat::key::kF12 || k == key::kShiftTab;
            EXPECT_TRUE(valid) << k;
        }
    }
}

TEST(KeyDecoder, TruncatedSequenceIsDroppedNotTurnedIntoLetters) {
    // The rest never came: after the delay the fragment goes, and what is
    // typed next is read normally.
    EXPECT_EQ(decode({"\x1b[1;5", "x"}, 100), std::vector<int>{'x'});
    EXPECT_EQ(decode({"\x1b[", "A"}, 100), std::vector<int>{'A'});
    EXPECT_EQ(decode({"\x1bO", "P"}, 100), std::vector<int>{'P'});
}

// A sequence longer than any key is dropped up to its final byte, however
// it is split; what is typed after it is read, and so is what is typed
// once it stopped coming for the delay.
TEST(KeyDecoder, OverlongSequenceIsDroppedWholeHoweverSplit) {
    for (const std::string& seq :
         {"\x1b[" + std::string(40, '9') + "~", "\x1b[1;" + std::string(40, '2') + " $A",
          "\x1b[<" + std::string(40, '0') + "M", "\x1bO" + std::string(40, ';') + "P"}) {
        const std::string bytes = seq + "x";
        for (std::size_t cut = 1; cut < bytes.size(); ++cut)
            EXPECT_EQ(decode({bytes.substr(0, cut), bytes.substr(cut)}), std::vector<int>{'x'})
                << seq.substr(1, 3) << " cut at " << cut;
    }
    EXPECT_EQ(decode({"\x1b[" + std::string(40, '9'), "5"}, 100), std::vector<int>{'5'});
}

TEST(KeyDecoder, LoneEscWaitsForTheDelay) {
    std::int64_t now = 0;
    KeyDecoder d([&] { return now; }, 25);
    d.feed("\x1b");
    EXPECT_EQ(d.next(), std::nullopt);
    EXPECT_EQ(d.msUntilDeadline(), 25);
    now = 24;
    EXPECT_EQ(d.next(), std::nullopt);
    EXPECT_EQ(d.msUntilDeadline(), 1);
    now = 25;
    EXPECT_EQ(d.next(), key::kEsc);
    EXPECT_EQ(d.msUntilDeadline(), -1);
    EXPECT_FALSE(d.holding());
}

TEST(KeyDecoder, DelayComesFromEscdelay) {
    EXPECT_EQ(KeyDecoder::escDelayFromEnv(nullptr), 25);
    EXPECT_EQ(KeyDecoder::escDelayFromEnv("100"), 100);
    EXPECT_EQ(KeyDecoder::escDelayFromEnv("0"), 0);
    EXPECT_EQ(KeyDecoder::escDelayFromEnv("abc"), 25);
    EXPECT_EQ(KeyDecoder::escDelayFromEnv("-5"), 25);
    // With a longer delay, a slow link may split a sequence by 60 ms.
    EXPECT_EQ(decode({"\x1b", "[A"}, 60, 100), std::vector<int>{key::kUp});
    EXPECT_EQ(decode({"\x1b", "[A"}, 60, 25), (std::vector<int>{key::kEsc, '[', 'A'}));
}

TEST(KeyDecoder, SingleByteLocaleUsesItsTable) {
    std::int64_t now = 0;
    KeyDecoder d([&] { return now; });
    KeyDecoder::HighByteTable t{};
    t.fill(-1);
    t[0xE9 - 0x80] = 130;
    d.setHighBytes(t);
    d.feed("\xe9\xa4z");
    EXPECT_EQ(d.next(), 130);
    EXPECT_EQ(d.next(), 'z');
    // Pasted, through the same table: what it lacks is "?".
    d.feed("\x1b[200~\xe9\xa4\x1b[201~");
    EXPECT_EQ(d.next(), key::pasted(130));
    EXPECT_EQ(d.next(), key::pasted('?'));
    EXPECT_EQ(d.next(), std::nullopt);
}

}  // namespace

namespace {

// Ctrl-C and PgDn give the same code; the byte the key came from tells them
// apart (the size notice leaves on Ctrl-C only).
TEST(KeyDecoder, LastByteTellsCtrlCFromPgDn) {
    struct ByteCase {
        const char* name;
        std::string bytes;
        int code;
        int lastByte;
    };
    const ByteCase cases[] = {
        {"ctrl_c", "\x03", key::kPgDn, 0x03},
        {"pgdn", "\x1b[6~", key::kPgDn, -1},
        {"lone_esc", "\x1b", key::kEsc, 0x1b},
        {"esc_then_letter",
         "\x1b"
         "a",
         key::kEsc, 0x1b},
        {"accent", "\xc3\xa9", 130, -1},
    };
    for (const auto& c : cases) {
        std::int64_t now = 0;
        KeyDecoder d([&] { return now; });
        d.feed(c.bytes);
        now += 1000;
        auto k = d.next();
        ASSERT_TRUE(k) << c.name;
        EXPECT_EQ(*k, c.code) << c.name;
        EXPECT_EQ(d.lastByte(), c.lastByte) << c.name;
    }
}

}  // namespace

namespace {

// vt100's entry as terminfo gives it: PF1-PF4 and F5-F10 on the keypad's
// application codes, the arrows in application mode.
const std::vector<plat::KeyString> kVt100 = {
    {"\x1bOP", key::kF1},    {"\x1bOQ", key::kF2},   {"\x1bOR", key::kF3}, {"\x1bOS", key::kF4},
    {"\x1bOt", key::kF5},    {"\x1bOu", key::kF6},   {"\x1bOv", key::kF7}, {"\x1bOl", key::kF8},
    {"\x1bOw", key::kF9},    {"\x1bOx", key::kF10},  {"\x1bOA", key::kUp}, {"\x1bOB", key::kDown},
    {"\x1bOC", key::kRight}, {"\x1bOD", key::kLeft},
};
// An entry with a key no built-in sequence has (ESC A for Up, as on the
// oldest terminals) and one longer than a built-in one.
const std::vector<plat::KeyString> kOdd = {{"\x1b"
                                            "A",
                                            key::kUp},
                                           {"\x1b[2~x", key::kF12}};

struct MergeCase {
    const char* name;
    const std::vector<plat::KeyString>* entry;
    std::vector<std::string> chunks;
    std::vector<int> keys;
};

// The entry's strings against the built-in sequences, read whole and split
// over reads 5 ms apart.
TEST(KeyDecoder, EntryKeysMergeWithTheBuiltInOnes) {
    const MergeCase cases[] = {
        {"vt100_f10_not_keypad_8", &kVt100, {"\x1bOx"}, {key::kF10}},
        {"vt100_f5_to_f9",
         &kVt100,
         {"\x1bOt\x1bOu\x1bOv\x1bOl\x1bOw"},
         {key::kF5, key::kF6, key::kF7, key::kF8, key::kF9}},
        {"vt100_f10_split", &kVt100, {"\x1b", "O", "x"}, {key::kF10}},
        {"same_bytes_same_key", &kVt100, {"\x1bOP\x1bOA"}, {key::kF1, key::kUp}},
        {"built_in_kept",
         &kVt100,
         {"\x1b[21~\x1b[A\x1b[6~\x1bOp"},
         {key::kF10, key::kUp, key::kPgDn, '0'}},
        {"lone_esc_still_esc", &kVt100, {"\x1b"}, {key::kEsc}},
        {"esc_then_letter", &kVt100, {"\x1bz"}, {key::kEsc, 'z'}},
        {"entry_only_key",
         &kOdd,
         {"\x1b"
          "A"},
         {key::kUp}},
        {"longest_string", &kOdd, {"\x1b[2~x\x1b[2~"}, {key::kF12, key::kIns}},
        {"without_entry_keypad_digit", nullptr, {"\x1bOx"}, {'8'}},
        {"without_entry_esc_letter",
         nullptr,
         {"\x1b"
          "A"},
         {key::kEsc, 'A'}},
    };
    for (const auto& c : cases) {
        std::int64_t now = 1000;
        KeyDecoder d([&] { return now; });
        if (c.entry) d.setTerminalKeys(*c.entry);
        std::vector<int> keys;
        for (const auto& chunk : c.chunks) {
            d.feed(chunk);
            while (auto k = d.next()) keys.push_back(*k);
            now += 5;
        }
        now += 1000;
        while (auto k = d.next()) keys.push_back(*k);
        EXPECT_EQ(keys, c.keys) << c.name;
    }
}

// An answer to a query that reached the decoder all the same is dropped
// whole: never a key.
TEST(KeyDecoder, AnswersThatReachItAreNoKeys) {
    EXPECT_EQ(decode({"\x1b[?69;1$ya\x1b[?62;22cb"}), (std::vector<int>{'a', 'b'}));
}

}  // namespace

namespace {

using plat::key::Mouse;

// The case's keys from its bytes in one read and split in two at every
// point.
void expectWholeAndSplit(const Case& c) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode({c.bytes}), c.keys);
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut)
        EXPECT_EQ(decode({c.bytes.substr(0, cut), c.bytes.substr(cut)}, 5), c.keys) << cut;
}

// SGR mouse reports: a press of the first button and the wheel are keys
// with the terminal's cell (0-based); a release, a move, the other buttons
// and anything with the Shift bit are dropped whole, and so is the old X10
// form with its three raw bytes. Whole and split at every point.
TEST(KeyDecoder, MouseReports) {
    const Case cases[] = {
        {"press", "\x1b[<0;10;5M", {key::mouse(Mouse::Click, 4, 9)}},
        {"release_dropped", "\x1b[<0;10;5m", {}},
        {"wheel",
         "\x1b[<64;1;1M\x1b[<65;80;25M",
         {key::mouse(Mouse::WheelUp, 0, 0), key::mouse(Mouse::WheelDown, 24, 79)}},
        {"ctrl_or_meta_press",
         "\x1b[<16;3;2M\x1b[<8;3;2M",
         {key::mouse(Mouse::Click, 1, 2), key::mouse(Mouse::Click, 1, 2)}},
        {"shift_dropped", "\x1b[<4;10;5M\x1b[<4;10;5m\x1b[<68;1;1M\x1b[<69;1;1Mx", {'x'}},
        {"other_buttons_and_moves",
         "\x1b[<1;2;2M\x1b[<2;2;2M\x1b[<32;2;2M\x1b[<35;2;2M\x1b[<66;2;2My",
         {'y'}},
        {"x10_form_is_no_keys", "\x1b[M !!\x1b[M#ab\x1b[M`AAz", {'z'}},
        {"urxvt_form_dropped", "\x1b[32;10;5Mq", {'q'}},
        {"wide_terminal", "\x1b[<0;300;60M", {key::mouse(Mouse::Click, 59, 299)}},
        {"malformed", "\x1b[<0;10M\x1b[<0;;5Xk", {'k'}},
    };
    for (const Case& c : cases) expectWholeAndSplit(c);
}

// A bracketed paste gives pasted characters, never keys: CR, LF, Del, Tab
// and ESC in it are dropped, a character CP437 lacks becomes "?", and what
// follows the end mark is typed again. Split at every point as well.
TEST(KeyDecoder, BracketedPaste) {
    auto p = [](const std::string& s) {
        std::vector<int> v;
        for (unsigned char c : s) v.push_back(key::pasted(c));
        return v;
    };
    std::vector<int> both = p("ab?\x82");
    both.insert(both.begin(), 'x');
    both.push_back('d');
    const Case cases[] = {
        {"text", "\x1b[200~Arj 2.41\x1b[201~", p("Arj 2.41")},
        {"controls_dropped", "\x1b[200~d\r\n\x7f\x08\td\x1b[A\x1b\x1b[201~", p("dd[A")},
        {"utf8_and_not_in_cp437", "\x1b[200~\xc3\xa9\xe2\x82\xac\xe2\x98\xba\x1b[201~",
         p("\x82??")},
        {"broken_utf8",
         "\x1b[200~\xff\xc3"
         "a\x1b[201~",
         p("??a")},
        // ASCII in more than one byte: "$", CR and ESC, none of them.
        {"overlong_utf8", "\x1b[200~\xc0\xa4\xc0\x8d\xe0\x80\x9b\x1b[201~", p("???")},
        {"keys_around", "x\x1b[200~ab\xe2\x82\xac\xc3\xa9\x1b[201~d", both},
        {"empty", "\x1b[200~\x1b[201~\x1b[A", {key::kUp}},
    };
    for (const Case& c : cases) expectWholeAndSplit(c);
}

}  // namespace
