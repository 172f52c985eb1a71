// SPDX-License-Identifier: MIT
#include "platform/screen/achoice.h"

#include <gtest/gtest.h>

#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"

namespace {

namespace key = plat::key;
using Items = std::vector<std::string>;

// Pads 1 to 9 with a zero, so 8 gives "Item08" and 20 gives "Item20". The names of twenty() are
// therefore all six characters long, and the tests can read a name back with a rowText of length
// 6.
std::string name(int i) {
    return (i < 10 ? "Item0" : "Item") + std::to_string(i);
}

// Puts an empty text behind Item20 and one more entry behind that. A list that counted the
// vector's size would find 22 items; the tests expect 20, because the first empty text ends the
// list.
Items twenty() {
    Items v;
    for (int i = 1; i <= 20; ++i) v.push_back(name(i));
    v.push_back("");
    v.push_back("after the end");
    return v;
}

// A call of the user function: its mode as the protocol numbers it, and
// the key it was handed.
struct Call {
    // item counts from 1 and row from 0 within the window, so the first item on the top row is 1,
    // 0. The user function takes its arguments as mode, key, item, row, so each lambda reorders
    // them when it fills a Call.
    int mode, item, row, key;
    bool operator==(const Call&) const = default;
};
// gtest prints the elements of a vector with this operator, so a failed comparison of calls shows
// the four numbers and not raw bytes.
std::ostream& operator<<(std::ostream& o, const Call& c) {
    return o << "{" << c.mode << "," << c.item << "," << c.row << "," << c.key << "}";
}

// Item 10 is asked for on row 2 of the window, so the top row holds item 10 - 2 = 8 and screen
// rows 3 to 7 show items 8 to 12. Columns 41 to 54 make 14 characters: six of name and eight
// blanks. Both the first and the last column are checked for colour, since the highlight must
// cover the padding too.
TEST(Achoice, StartsWithTheItemOnTheRequestedRowAndPadsToTheWidth) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    p.screen.setColour("W/B,N/W");
    term.keys({key::kEsc});
    EXPECT_EQ(plat::achoiceRun(p, 3, 41, 7, 54, twenty(), nullptr, 10, 2), 0);
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(p.screen.rowText(3 + r, 41, 14), name(8 + r) + "        ");
        EXPECT_EQ(p.screen.at(3 + r, 41).attr, r == 2 ? 0x70 : 0x17) << r;
        EXPECT_EQ(p.screen.at(3 + r, 54).attr, r == 2 ? 0x70 : 0x17) << r;
    }
    // Column 55 is the first one right of the window and must stay untouched by the padding.
    EXPECT_EQ(p.screen.rowText(3, 55, 1), " ");

    // A row that the items cannot fill is moved so that the window stays full.
    term.keys({key::kEnter});
    // Item 19 on row 0 would leave only items 19 and 20 to show in five rows. The window goes back
    // to items 16 to 20, which puts the highlight on row 3 of the window, screen row 6.
    EXPECT_EQ(plat::achoiceRun(p, 3, 41, 7, 54, twenty(), nullptr, 19, 0), 19);
    EXPECT_EQ(p.screen.rowText(3, 41, 6), "Item16");
    EXPECT_EQ(p.screen.at(6, 41).attr, 0x70);
    EXPECT_EQ(p.screen.rowText(7, 41, 6), "Item20");  // the list ends at the empty text
}

// With no user function the list itself settles the keys: Enter returns the number of the
// highlighted item, counted from 1, while Esc, Left and Right return 0.
TEST(Achoice, WithoutUserFunctionKeysMoveChooseAndLeave) {
    struct Case {
        std::vector<int> keys;
        int want;
    };
    const Items names = {"Alpha", "beta", "Bravo", "Charlie"};
    // Each run starts on Alpha, item 1. In the third case 'b' goes to beta and 'B' on to Bravo,
    // item 3, since the search begins after the current item; in the fourth 'c' goes to Charlie
    // and 'b' has to come round from the top to beta, item 2.
    const Case cases[] = {
        {{key::kUp, key::kEnter}, 1},  // no wrap at the top
        {{key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter}, 4},
        {{'b', 'B', key::kEnter}, 3},  // next item with that letter, case-blind
        {{'c', 'b', key::kEnter}, 2},  // wraps round from the end
        {{'z', key::kEnter}, 1},       // no such letter: stays
        {{key::kEnd, key::kHome, key::kDown, key::kEnter}, 2},
        {{key::kPgDn, key::kEnter}, 4},
        {{key::kDown, key::kEsc}, 0},
        {{key::kLeft}, 0},
        {{key::kRight}, 0},
    };
    for (const auto& c : cases) {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        for (int k : c.keys) term.keys({k});
        EXPECT_EQ(plat::achoiceRun(p, 8, 11, 16, 24, names), c.want)
            << c.keys.size() << " " << c.keys[0];
        // A right result is not enough: a list that left before its last key would leave that key
        // in the terminal.
        EXPECT_EQ(term.keysLeft(), 0u);
    }
}

// Mode 1 is a push past the top, 0 is idle and 3 is a key left to the user function. The pushed Up
// is read before the terminal's Down. No idle call comes between the two because Down is already
// waiting; Space is delayed, so the list runs out of keys first and reports idle on item 2.
TEST(Achoice, PushedUpGivesHitTopFirstThenIdleThenTheKeyException) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    std::vector<Call> calls;
    plat::AchoiceUdf udf = [&](plat::achoice::Mode mode, int k, int item, int row) {
        calls.push_back({static_cast<int>(mode), item, row, k});
        // Space selects only when it comes as an exception. Other modes hand over the last key as
        // well, so a test on k alone could act on a key that was already dealt with.
        return mode == plat::achoice::Mode::Exception && k == ' ' ? plat::achoice::Answer::Select
                                                                  : plat::achoice::Answer::Continue;
    };
    p.kbd.push(key::kUp);
    term.keys({key::kDown});
    term.keyAfter(10, ' ');
    EXPECT_EQ(plat::achoiceRun(p, 3, 41, 12, 54, twenty(), udf, 1, 0), 2);
    std::vector<Call> want = {{1, 1, 0, key::kUp}, {0, 2, 1, key::kDown}, {3, 2, 1, ' '}};
    EXPECT_EQ(calls, want);

    // Restarted on the item and row it reported, as the caller does after Space.
    calls.clear();
    // Delaying Esc leaves the restarted list without a key at first, which brings the idle call
    // before the exception.
    term.keyAfter(10, key::kEsc);
    EXPECT_EQ(plat::achoiceRun(
                  p, 3, 41, 12, 54, twenty(),
                  [&](plat::achoice::Mode mode, int k, int item, int row) {
                      calls.push_back({static_cast<int>(mode), item, row, k});
                      return mode == plat::achoice::Mode::Exception
                                 ? plat::achoice::Answer::Abort
                                 : plat::achoice::Answer::Continue;
                  },
                  2, 1),
              0);
    // The idle call comes before the second run has read any key, so it still carries the Space
    // that ended the first run.
    want = {{0, 2, 1, ' '}, {3, 2, 1, key::kEsc}};
    EXPECT_EQ(calls, want);
}

// With a user function, Home and End no longer move the highlight: End is reported on item 1, and
// the next Down leads to item 2. Three Downs after Home reach item 4 and then push past the end,
// which is mode 2. All keys are queued at once, so no idle call appears among the expected ones.
TEST(Achoice, UserFunctionGetsHomeEndAndLettersAndCanJumpByLetter) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    const Items names = {"Alpha", "beta", "Bravo", "Charlie"};
    std::vector<Call> calls;
    plat::AchoiceUdf udf = [&](plat::achoice::Mode mode, int k, int item, int row) {
        calls.push_back({static_cast<int>(mode), item, row, k});
        if (mode != plat::achoice::Mode::Exception) return plat::achoice::Answer::Continue;
        if (k == key::kEnter) return plat::achoice::Answer::Select;
        // Goto asks the list to jump to the next item that begins with the key. The highlight is
        // on Charlie already and no other name begins with 'c', so the search comes back to item
        // 4.
        if (k == 'c') return plat::achoice::Answer::Goto;
        return plat::achoice::Answer::Continue;
    };
    term.keys(
        {key::kEnd, key::kDown, key::kHome, key::kDown, key::kDown, key::kDown, 'c', key::kEnter});
    EXPECT_EQ(plat::achoiceRun(p, 8, 11, 16, 24, names, udf), 4);
    std::vector<Call> want = {{3, 1, 0, key::kEnd},
                              {3, 2, 1, key::kHome},
                              {2, 4, 3, key::kDown},
                              {3, 4, 3, 'c'},
                              {3, 4, 3, key::kEnter}};
    EXPECT_EQ(calls, want);
}

// A user function that reads keys of its own (a question box) still acts
// on the key it was handed, and so does the letter jump it asks for.
TEST(Achoice, TheKeyHandedToTheUserFunctionIsTheOneThatCalledIt) {
    // The result tells the two keys apart. A jump by 'c' lands on Charlie, item 4; a jump by 'a',
    // the key read last, would land on Alpha, and Enter would return 1.
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    const Items names = {"Alpha", "beta", "Bravo", "Charlie"};
    std::vector<int> handed;
    plat::AchoiceUdf udf = [&](plat::achoice::Mode mode, int k, int, int) {
        if (mode != plat::achoice::Mode::Exception) return plat::achoice::Answer::Continue;
        handed.push_back(k);
        if (k == key::kEnter) return plat::achoice::Answer::Select;
        // Takes 'a' from the same keyboard the list reads, so the list does not see it as a key of
        // its own. handed must hold 'c' and Enter alone.
        EXPECT_EQ(p.kbd.waitKey(), 'a');  // the answer to its own question
        return plat::achoice::Answer::Goto;
    };
    term.keys({'c', 'a', key::kEnter});
    EXPECT_EQ(plat::achoiceRun(p, 8, 11, 16, 24, names, udf), 4);
    EXPECT_EQ(handed, (std::vector<int>{'c', key::kEnter}));
}

// The window has five rows. Down goes to item 2 on row 1, and PgDn adds five: item 7, still on row
// 1, with item 6 on top.
TEST(Achoice, PagesKeepTheRowAndCtrlPagesGoToTheEnds) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    term.keys({key::kDown, key::kPgDn});
    term.keyAfter(10, key::kEsc);
    std::vector<Call> calls;
    auto record = [&](plat::achoice::Mode mode, int k, int item, int row) {
        calls.push_back({static_cast<int>(mode), item, row, k});
        // Esc reaches the function as an exception, and Abort ends the run. Every other call is
        // only recorded.
        return mode == plat::achoice::Mode::Exception ? plat::achoice::Answer::Abort
                                                      : plat::achoice::Answer::Continue;
    };
    plat::achoiceRun(p, 3, 41, 7, 54, twenty(), record);
    EXPECT_EQ(calls.front(), (Call{0, 7, 1, key::kPgDn}));
    EXPECT_EQ(p.screen.rowText(3, 41, 6), "Item06");

    calls.clear();
    // The plain page key after each Ctrl key finds the list at its end already, so it is reported
    // as a push: mode 2 on item 20, row 4, then mode 1 on item 1, row 0. The Ctrl keys themselves
    // move without a call, as more keys are waiting.
    term.keys({key::kCtrlPgDn, key::kPgDn, key::kCtrlPgUp, key::kPgUp});
    term.keyAfter(10, key::kEsc);
    plat::achoiceRun(p, 3, 41, 7, 54, twenty(), record);
    std::vector<Call> want = {
        {2, 20, 4, key::kPgDn}, {1, 1, 0, key::kPgUp}, {0, 1, 0, key::kPgUp}, {3, 1, 0, key::kEsc}};
    EXPECT_EQ(calls, want);
}

// The run opens on the last item, so Down is a push past the end, and that call cuts the list to
// three. The highlight must come back from item 20 to item 3, and the idle call that follows
// already reports item 3 on row 2.
TEST(Achoice, ItemsShortenedByTheUserFunctionAreCountedAgain) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    Items items = twenty();
    term.keys({key::kDown});
    term.keyAfter(10, key::kEnter);
    std::vector<Call> calls;
    // Passes the same vector that the lambda shortens. With a temporary such as twenty() the
    // change would not reach the list.
    EXPECT_EQ(plat::achoiceRun(
                  p, 3, 41, 7, 54, items,
                  [&](plat::achoice::Mode mode, int k, int item, int row) {
                      calls.push_back({static_cast<int>(mode), item, row, k});
                      items.resize(3);  // three items left, a size the list notices
                      return mode == plat::achoice::Mode::Exception
                                 ? plat::achoice::Answer::Select
                                 : plat::achoice::Answer::Continue;
                  },
                  20, 4),
              3);
    std::vector<Call> want = {
        {2, 20, 4, key::kDown}, {0, 3, 2, key::kDown}, {3, 3, 2, key::kEnter}};
    EXPECT_EQ(calls, want);
    EXPECT_EQ(p.screen.rowText(3, 41, 6), "Item01");
    // Three items fill rows 3 to 5, so row 6 has to be wiped of the name it showed before the cut.
    EXPECT_EQ(p.screen.rowText(6, 41, 6), "      ");
}

// The list keeps its count: the caller's at the start, the user function's
// word for a change of which items are empty.
TEST(Achoice, KeepsTheCountItIsGivenAndCountsAgainWhenTold) {
    {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        term.keys({key::kCtrlPgDn, key::kEnter});
        // The last argument gives a count of 3 although twenty items have text, so Ctrl-PgDn stops
        // at item 3.
        EXPECT_EQ(plat::achoiceRun(p, 3, 41, 7, 54, twenty(), nullptr, 1, 0, 3), 3);
    }
    // Both rounds make the same change and differ only in the answer. The vector keeps its size,
    // so the list cannot notice the change by size as it does after a resize.
    for (bool told : {true, false}) {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        Items items = twenty();
        term.keys({key::kDown});
        // Delayed so that the idle call after Down, which empties the item, comes before the jump
        // to the end.
        term.keyAfter(10, key::kCtrlPgDn);
        term.keyAfter(10, key::kEnter);
        using plat::achoice::Answer;
        const int got =
            plat::achoiceRun(p, 3, 41, 7, 54, items, [&](plat::achoice::Mode mode, int, int, int) {
                if (mode == plat::achoice::Mode::Exception) return Answer::Select;
                // The test for an empty items[5] lets the change happen once; later idle calls
                // answer a plain Continue.
                if (mode != plat::achoice::Mode::Idle || items[5].empty()) return Answer::Continue;
                items[5].clear();  // the list now ends after item 5
                return told ? plat::achoice::changed(Answer::Continue) : Answer::Continue;
            });
        // When told, the list counts again, finds the empty sixth entry and ends at item 5. When
        // not told it keeps its count of 20, and Ctrl-PgDn goes there.
        EXPECT_EQ(got, told ? 5 : 20) << told;
    }
}

// The empty text comes first, so "x" behind it does not count. The function is called once with
// item, row and key all 0, and its Select still gives 0, as there is nothing to select. No key is
// queued, so the list must return without reading one.
TEST(Achoice, NoItemsGivesModeFourAndZero) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    std::vector<Call> calls;
    EXPECT_EQ(plat::achoiceRun(p, 3, 41, 7, 54, {"", "x"},
                               [&](plat::achoice::Mode mode, int k, int item, int row) {
                                   calls.push_back({static_cast<int>(mode), item, row, k});
                                   return plat::achoice::Answer::Select;
                               }),
              0);
    EXPECT_EQ(calls, (std::vector<Call>{{4, 0, 0, 0}}));
}

}  // namespace

namespace {

// Packs a click and its place into one int, so mouse events travel through the same key queue as
// ordinary keys.
int click(int row, int col) {
    return key::mouse(key::Mouse::Click, row, col);
}
// Row 0, column 0 lies outside the window the tests use, so the wheel has to work wherever the
// pointer is.
const int kWheelUp = key::mouse(key::Mouse::WheelUp, 0, 0);
const int kWheelDown = key::mouse(key::Mouse::WheelDown, 0, 0);

// The mouse does what the keys do, with and without a user function: the
// wheel as the arrows (a notch past the end pushes as Down does), a click
// highlights an item and a click on the highlighted one is Enter; a click
// beside the items, on a row past the last, and pasted text do nothing.
// Same result, same screen, the same calls of the function (mode, item,
// row).
TEST(Achoice, TheMouseDoesWhatTheKeysDo) {
    // Each case pairs a mouse script with the keys that must have the same effect. A click on row
    // 7 is 7 - 3 = 4 rows down, hence four Downs. In wheel_scrolls eleven notches reach item 12 on
    // the bottom row with item 3 on top; one notch up gives item 11 on screen row 11, which is
    // where the click then falls.
    struct Case {
        const char* name;
        std::vector<int> mouse;
        std::vector<int> keys;
    };
    // The window: rows 3 to 12, columns 41 to 54; twenty items.
    const Case cases[] = {
        {"click_twice",
         {click(7, 41), click(7, 54)},
         {key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter}},
        {"click_the_first", {click(3, 45)}, {key::kEnter}},
        {"wheel_scrolls",
         {kWheelDown, kWheelDown, kWheelDown, kWheelDown, kWheelDown, kWheelDown, kWheelDown,
          kWheelDown, kWheelDown, kWheelDown, kWheelDown, kWheelUp, click(11, 41)},
         {key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown,
          key::kDown, key::kDown, key::kDown, key::kDown, key::kUp, key::kEnter}},
        {"wheel_past_the_top", {kWheelUp, key::kEnter}, {key::kUp, key::kEnter}},
        {"beside",
         {click(5, 40), click(5, 55), click(2, 45), click(13, 45), key::pasted('I'), key::kEnter},
         {key::kEnter}},
    };
    for (bool withUdf : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withUdf ? " udf" : ""));
            // Mouse and keys each get a terminal and platform of their own, so nothing carries
            // over from one run to the other. term must be declared before p, which is built from
            // it.
            struct Run {
                plat::HeadlessTerminal term;
                plat::Platform p{term};
                std::vector<Call> calls;
                int result = -1;
            } byMouse, byKeys;
            for (auto [each, keys] : {std::pair{&byMouse, &c.mouse}, std::pair{&byKeys, &c.keys}}) {
                Run* run = each;  // a plain local: clang 14 captures no structured binding
                for (int k : *keys) run->term.keys({k});
                plat::AchoiceUdf udf = [run](plat::achoice::Mode mode, int k, int item, int row) {
                    // The key is stored as 0 because the two runs are fed different codes for the
                    // same move; only mode, item and row have to agree.
                    run->calls.push_back({static_cast<int>(mode), item, row, 0});
                    return mode == plat::achoice::Mode::Exception && k == key::kEnter
                               ? plat::achoice::Answer::Select
                               : plat::achoice::Answer::Continue;
                };
                // ScriptEnd may break off a run. result then stays at -1, and the check for a
                // result above 0 below fails, so two runs that both broke off do not pass as
                // equal.
                try {
                    run->result =
                        plat::achoiceRun(run->p, 3, 41, 12, 54, twenty(), withUdf ? udf : nullptr);
                } catch (const plat::ScriptEnd&) {
                }
            }
            EXPECT_EQ(byMouse.result, byKeys.result);
            EXPECT_GT(byKeys.result, 0);
            EXPECT_EQ(byMouse.calls, byKeys.calls);
            EXPECT_TRUE(byMouse.p.screen == byKeys.p.screen);
        }
    }
}

}  // namespace
