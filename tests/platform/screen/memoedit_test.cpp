// SPDX-License-Identifier: MIT
#include "platform/screen/memoedit.h"

#include <gtest/gtest.h>

#include "platform/core/cp437.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace {

using namespace plat::literals;
namespace key = plat::key;
using Lines = std::vector<std::string>;

struct WrapCase {
    std::string text;
    int width;
    int tab;
    Lines want;
};

TEST(MemoText, WrapLinesBreaksAtLineEndsAndTheLastBlankThatFits) {
    const WrapCase cases[] = {
        {"\r\nabc", 79, 4, {"", "abc"}},          // message files start with CR LF
        {"a\rb\nc\r\n", 79, 4, {"a", "b", "c"}},  // lone CR, lone LF, final break
        {"a\r\n\r\nb", 79, 4, {"a", "", "b"}},
        {"hello world foo", 11, 4, {"hello world", "foo"}},  // blank right after the width
        {"hello world foo", 10, 4, {"hello", "world foo"}},
        {"abcdefghij", 4, 4, {"abcd", "efgh", "ij"}},  // no blank: cut at the width
        {"a\tb\tc", 79, 4, {"a   b   c"}},
        {"\tx", 79, 8, {"        x"}},
        {"", 79, 4, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plat::wrapLines(c.text, c.width, c.tab), c.want) << c.text;
}

TEST(MemoText, MlcountCountsWrappedLinesAtItsDefaultWidth) {
    std::string sixty(60, 'x');
    std::string text = "\r\n" + sixty + "\r\nend";
    EXPECT_EQ(plat::mlcount(text), 3);
    EXPECT_EQ(plat::mlcount(text, 40, 4), 4);  // the same line takes two rows at 40
    EXPECT_EQ(plat::mlcount(""), 0);
}

TEST(MemoText, MemoreadDropsOneFinalEofMarkAndStopsAtItsLimit) {
    const testing_support::ScratchDir dir(testing_support::ScratchDir::Enter::No);
    auto write = [&](const char* name, const std::string& bytes) {
        testing_support::writeFile(dir / name, bytes);
        return (dir / name).string();
    };
    EXPECT_EQ(plat::memoread(write("a", "\r\nabc\x1A")), "\r\nabc");
    EXPECT_EQ(plat::memoread(write("b", "a\x1A\x1A")), "a\x1A");
    EXPECT_EQ(plat::memoread(write("c", std::string(70000, 'z'))).size(), 65500u);
    EXPECT_EQ(plat::memoread((dir / "missing").string()), "");
}

TEST(MemoText, AsortUsesByteOrder) {
    Lines v = {"b", "\x82t\x82", "a", "B"};
    plat::asort(v);
    EXPECT_EQ(v, (Lines{"B", "a", "b", "\x82t\x82"}));
}

std::string numbered(int n) {
    std::string t;
    for (int i = 1; i <= n; ++i) t += "\r\nL" + std::to_string(100 + i);
    return t;
}

// Read-only, the vertical keys scroll: every press moves the text, the
// cursor stays on the first row, and the end of the text stops the window
// once its last line stands on the last row.
const int kWheelUp = key::mouse(key::Mouse::WheelUp, 3, 12);
const int kWheelDown = key::mouse(key::Mouse::WheelDown, 3, 12);
const int kClick = key::mouse(key::Mouse::Click, 3, 12);

TEST(MemoView, VerticalKeysScrollTheTextUpToItsLastLine) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    // 31 lines: an empty one, then L101..L130; window of 5 rows.
    struct Case {
        const char* name;
        std::vector<int> keys;  // Esc follows
        const char* top;        // line on the window's first row
    } cases[] = {
        {"one down", {key::kDown}, "L101"},
        {"six downs", std::vector<int>(6, key::kDown), "L106"},
        {"two pages, one up", {key::kPgDn, key::kPgDn, key::kUp}, "L109"},
        {"enter goes down a line", {key::kEnter, key::kEnter}, "L102"},
        {"downs past the end", std::vector<int>(40, key::kDown), "L126"},
        {"pages past the end", std::vector<int>(9, key::kPgDn), "L126"},
        {"end, page up", {key::kCtrlPgDn, key::kPgUp}, "L121"},
        {"end, then top", {key::kCtrlPgDn, key::kCtrlHome}, ""},
        {"up at the top", {key::kUp, key::kPgUp}, ""},
        // The wheel a line a notch; a click and a paste are nothing here.
        {"wheel", {kWheelDown, kWheelDown, kWheelDown, kWheelUp}, "L102"},
        {"wheel past the end", std::vector<int>(40, kWheelDown), "L126"},
        {"clicks and pastes", {kClick, key::pasted(' '), kClick}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        p.screen.clear();
        for (int k : c.keys) term.keys({k});
        term.keys({key::kEsc});
        plat::memoView(p, numbered(30), 2, 10, 6, 19, nullptr, 10, 4);
        std::string top = c.top;
        top.resize(10, ' ');
        EXPECT_EQ(p.screen.rowText(2, 10, 10), top);
        EXPECT_EQ(p.screen.row(), 2);
        EXPECT_EQ(p.screen.rowText(2, 9, 1), " ");  // nothing drawn outside the window
    }
    // At the end the last line fills the last row.
    term.keys({key::kCtrlPgDn, key::kEsc});
    plat::memoView(p, numbered(30), 2, 10, 6, 19, nullptr, 10, 4);
    EXPECT_EQ(p.screen.rowText(6, 10, 4), "L130");

    // A text shorter than the window does not move.
    term.keys({key::kDown, key::kPgDn, key::kEsc});
    plat::memoView(p, numbered(2), 2, 10, 6, 19, nullptr, 10, 4);
    EXPECT_EQ(p.screen.rowText(3, 10, 4), "L101");
    EXPECT_EQ(p.screen.row(), 2);
}

// A call of the user function: its mode as the protocol numbers it, and
// the key it was handed.
struct Call {
    int mode, line, key;
    bool operator==(const Call&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Call& c) {
    return o << "{" << c.mode << "," << c.line << "," << c.key << "}";
}

TEST(MemoView, UserFunctionSeesInitIdleAndUnhandledKeys) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    std::vector<Call> calls;
    int inits = 0;
    plat::MemoUdf udf = [&](plat::memoedit::Mode mode, int k, int line, int) {
        calls.push_back({static_cast<int>(mode), line, k});
        if (mode == plat::memoedit::Mode::Init)
            return ++inits < 2 ? plat::memoedit::Answer::Ignore : plat::memoedit::Answer::Default;
        if (k == key::kEsc) return plat::memoedit::Answer::Ignore;  // Esc taken as text
        return plat::memoedit::Answer::Default;
    };
    // "+" and Del are the viewer's own keys; the function sees them only idle.
    term.type("+");
    term.keyAfter(10, key::kDel);
    term.keyAfter(20, key::kEsc);
    term.keyAfter(30, key::kF2);
    term.keyAfter(40, key::kCtrlW);
    plat::memoView(p, "\r\none\r\ntwo", 7, 36, 18, 75, udf, 40, 4);
    std::vector<Call> want = {{3, 1, 0},         {3, 1, 0},        {0, 1, '+'},
                              {0, 1, key::kDel}, {1, 1, 27},       {0, 1, 27},
                              {1, 1, key::kF2},  {0, 1, key::kF2}, {1, 1, 23}};
    EXPECT_EQ(calls, want);
    EXPECT_EQ(term.keysLeft(), 0u);
}

TEST(MemoView, AnswerEndFromIdleEndsTheView) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    term.type("q");
    term.keyAfter(10, 'z');  // never read
    plat::memoView(
        p, "x", 0, 0, 3, 9,
        [&](plat::memoedit::Mode mode, int k, int, int) {
            return mode == plat::memoedit::Mode::Idle && k == 'q' ? plat::memoedit::Answer::End
                                                                  : plat::memoedit::Answer::Default;
        },
        10, 4);
    EXPECT_EQ(term.keysLeft(), 1u);
}

TEST(MemoView, LineUpQueuedOnEveryCallKeepsTheTextOnLineOne) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    std::vector<Call> calls;
    plat::MemoUdf udf = [&](plat::memoedit::Mode mode, int k, int line, int) {
        calls.push_back({static_cast<int>(mode), line, k});
        if (mode == plat::memoedit::Mode::Init) return plat::memoedit::Answer::Default;
        p.kbd.push(key::kUp);
        return k == key::kEsc ? plat::memoedit::Answer::End : plat::memoedit::Answer::Default;
    };
    term.keyAfter(10, key::kDown);
    term.keyAfter(20, key::kDown);
    term.keyAfter(30, key::kEsc);
    // Longer than the window, so that each Down really moves it.
    std::string text = "\r\nl2";
    for (int i = 3; i <= 20; ++i) text += "\r\nl" + std::to_string(i);
    plat::memoView(p, text, 7, 36, 18, 75, udf, 40, 4);
    // One idle call per arrival, each seeing the Down, none for the queued Up.
    std::vector<Call> want = {
        {3, 1, 0}, {0, 1, 0}, {0, 2, key::kDown}, {0, 2, key::kDown}, {1, 1, key::kEsc}};
    EXPECT_EQ(calls, want);
    EXPECT_EQ(p.screen.row(), 7);
    EXPECT_EQ(p.screen.rowText(8, 36, 2), "l2");
}

}  // namespace
