// SPDX-License-Identifier: MIT
#include "platform/screen/keyboard.h"

#include <gtest/gtest.h>

#include "platform/screen/achoice.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "platform/screen/platform.h"

namespace {

TEST(Keyboard, InkeyTimesOutOnTheFakeClockAndKeyboardReplacesTheBuffer) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    auto t0 = term.now();
    // A wait that runs out gives 0. The clock is the terminal's own, so the three seconds are
    // exact and cost no real time.
    EXPECT_EQ(p.kbd.inkey(3), 0);
    EXPECT_EQ(term.now() - t0, std::chrono::seconds(3));
    p.kbd.push('a');
    // The new text takes the place of the a pushed before it, so the next key read is the blank. A
    // timeout of -1 takes what is queued without waiting.
    p.kbd.keyboard(" ");
    EXPECT_EQ(p.kbd.inkey(-1), ' ');
    EXPECT_EQ(p.kbd.lastKey(), 32);
    EXPECT_EQ(p.kbd.inkey(-1), 0);  // nothing else queued
}

TEST(Keyboard, KeyArrivingWithinTheWaitEndsItEarly) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    auto t0 = term.now();
    // The key arrives before the 3 seconds are up, so the clock stops at 1200 milliseconds, not at
    // the full wait.
    term.keyAfter(1200, 'x');
    EXPECT_EQ(p.kbd.inkey(3), 'x');
    EXPECT_EQ(term.now() - t0, std::chrono::milliseconds(1200));
}

TEST(Keyboard, WaitKeyRunsHotKeysButInkeyDoesNot) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    int runs = 0;
    p.kbd.bind(plat::key::kF1, [&] { ++runs; });
    term.keys({plat::key::kF1, 'a', plat::key::kF1});
    // The first F1 is used up by its handler and waiting goes on to the a. The second F1 is read
    // by inkey, which hands it over as a plain key, so runs stays at 1.
    EXPECT_EQ(p.kbd.waitKey(), 'a');
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(p.kbd.inkey(0), plat::key::kF1);
    EXPECT_EQ(runs, 1);
    // Binding an empty function removes the hot key.
    p.kbd.bind(plat::key::kF1, nullptr);
    EXPECT_FALSE(p.kbd.isBound(plat::key::kF1));
}

TEST(Keyboard, HotKeyCanEndTheWait) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    p.kbd.bind(plat::key::kF10, [&] { p.kbd.requestEndWait(); });
    term.keys({plat::key::kF10});
    EXPECT_EQ(p.kbd.waitKey(), plat::key::kF10);
    // Taking the request also clears it, so one request cannot end a later wait.
    EXPECT_TRUE(p.kbd.takeEndWait());
    EXPECT_FALSE(p.kbd.takeEndWait());
}

// A failure a destructor could not throw is raised by the next key wait,
// the first one owed, once; the key stays typed.
TEST(Keyboard, AFailureOwedIsRaisedByTheNextKeyWait) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    const plat::RuntimeError first{plat::ErrorClass::Db, "write error", "ROLLBACK A.DAT", ""};
    const plat::RuntimeError second{plat::ErrorClass::Db, "write error", "ROLLBACK B.DAT", ""};
    p.owe(std::make_exception_ptr(plat::FatalError(first)));
    p.owe(std::make_exception_ptr(plat::FatalError(second)));
    term.keys({'a'});
    try {
        p.kbd.inkey(0);
        ADD_FAILURE() << "the failure owed was not raised";
    } catch (const plat::FatalError& e) {
        EXPECT_EQ(e.error.model, "ROLLBACK A.DAT");
    }
    EXPECT_EQ(p.kbd.inkey(0), 'a');
}

TEST(Keyboard, ScreenIsPresentedBeforeBlockingAndScriptEndIsSignalled) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    p.screen.say(0, 0, "hello");
    // With a timeout of 0 the wait has no limit; with no keys scripted it can only end in
    // ScriptEnd.
    EXPECT_THROW(p.kbd.inkey(0), plat::ScriptEnd);
    ASSERT_EQ(term.frames.size(), 1u);
    EXPECT_EQ(term.frames[0].rowText(0, 0, 5), "hello");
}

// One idle moment each time the type-ahead runs dry after a waited key: keys
// typed ahead or queued by the idle call go by without another, and a
// facility without a user function only ever gets keys.
TEST(Keyboard, IdleKeysGiveOneIdleMomentEachTimeTheTypeAheadRunsDry) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    term.keys({'a', 'b'});
    term.keyAfter(100, 'c');
    plat::IdleKeys keys(p.kbd, true);
    std::string seen;
    // In order: a and b typed ahead, an idle moment, the x it queued, c after its delay, and the
    // second idle moment. An empty optional stands for idle.
    for (int i = 0; i < 6; ++i) {
        std::optional<int> k = keys.next();
        if (k) {
            seen += static_cast<char>(*k);
        } else {
            seen += '.';
            if (seen.size() == 3) p.kbd.push('x');  // the idle call queues a key
        }
    }
    EXPECT_EQ(seen, "ab.xc.");
    EXPECT_THROW(keys.next(), plat::ScriptEnd);

    term.keys({'d'});
    term.keyAfter(100, 'e');
    plat::IdleKeys plain(p.kbd, false);
    EXPECT_EQ(plain.next(), std::optional<int>('d'));
    EXPECT_EQ(plain.next(), std::optional<int>('e'));
    EXPECT_THROW(plain.next(), plat::ScriptEnd);
}

TEST(Console, BellRingsInsteadOfShowingAndOutputCanBeSwitchedOff) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    p.console.lineOut("A\aB");
    EXPECT_EQ(term.bells, 1);
    // The bell takes up no column, so A and B stand side by side. The line goes to row 1, below
    // the starting row, and the hidden one would have gone to row 2.
    EXPECT_EQ(p.screen.rowText(1, 0, 3), "AB ");
    p.console.consoleOn = false;
    p.console.lineOut("hidden");
    EXPECT_EQ(p.screen.rowText(2, 0, 6), "      ");
}

}  // namespace

namespace {

namespace key = plat::key;
using plat::Keyboard;

// A wait gets the mouse and pasted text only as it names them; any other
// wait drops them, as a wait in a list's user function does while the list
// itself takes clicks and the wheel.
TEST(Keyboard, OnlyAWaitThatTakesThemGetsTheMouseAndPastes) {
    const int click = key::mouse(key::Mouse::Click, 5, 5);
    const int wheel = key::mouse(key::Mouse::WheelUp, 5, 5);
    const int paste = key::pasted('d');
    struct Case {
        unsigned takes;
        int first;  // what the wait gives of: wheel, paste, click, 'a'
    };
    for (const Case& c :
         {Case{0, 'a'}, Case{Keyboard::kClicks, click}, Case{Keyboard::kWheel, wheel},
          Case{Keyboard::kPaste, paste}, Case{Keyboard::kPaste | Keyboard::kClicks, paste}}) {
        for (bool polled : {false, true}) {
            plat::HeadlessTerminal term;
            plat::Platform p(term);
            term.keys({wheel, paste, click, 'a'});
            const int k = polled ? p.kbd.pollKey(c.takes).value_or(0) : p.kbd.waitKey(c.takes);
            EXPECT_EQ(k, c.first) << c.takes << (polled ? " polled" : "");
        }
    }

    plat::HeadlessTerminal term;
    plat::Platform p(term);
    std::vector<int> inner;
    term.keys({'x', wheel, click, 'y', key::kEsc});
    plat::achoiceRun(p, 3, 41, 12, 54, {"Un", "Deux"},
                     [&](plat::achoice::Mode mode, int k, int, int) {
                         if (mode != plat::achoice::Mode::Exception)
                             return plat::achoice::Answer::Continue;
                         if (k != 'x') return plat::achoice::Answer::Abort;
                         inner.push_back(p.kbd.inkey(0));  // a notice of its own
                         return plat::achoice::Answer::Continue;
                     });
    EXPECT_EQ(inner, std::vector<int>{'y'});
    EXPECT_EQ(term.keysLeft(), 0u);
}

}  // namespace
