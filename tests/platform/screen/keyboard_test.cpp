#include "platform/screen/keyboard.h"

#include <gtest/gtest.h>

#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "platform/screen/platform.h"

namespace {

TEST(Keyboard, InkeyTimesOutOnTheFakeClockAndKeyboardReplacesTheBuffer) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    auto t0 = term.now();
    EXPECT_EQ(p.kbd.inkey(3), 0);
    EXPECT_EQ(term.now() - t0, std::chrono::seconds(3));
    p.kbd.push('a');
    p.kbd.keyboard(" ");
    EXPECT_EQ(p.kbd.inkey(-1), ' ');
    EXPECT_EQ(p.kbd.lastKey(), 32);
    EXPECT_EQ(p.kbd.inkey(-1), 0);  // nothing else queued
}

TEST(Keyboard, KeyArrivingWithinTheWaitEndsItEarly) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    auto t0 = term.now();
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
    EXPECT_EQ(p.kbd.waitKey(), 'a');
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(p.kbd.inkey(0), plat::key::kF1);
    EXPECT_EQ(runs, 1);
    p.kbd.bind(plat::key::kF1, nullptr);
    EXPECT_FALSE(p.kbd.isBound(plat::key::kF1));
}

TEST(Keyboard, HotKeyCanEndTheWait) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    p.kbd.bind(plat::key::kF10, [&] { p.kbd.requestEndWait(); });
    term.keys({plat::key::kF10});
    EXPECT_EQ(p.kbd.waitKey(), plat::key::kF10);
    EXPECT_TRUE(p.kbd.takeEndWait());
    EXPECT_FALSE(p.kbd.takeEndWait());
}

TEST(Keyboard, ScreenIsPresentedBeforeBlockingAndScriptEndIsSignalled) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    p.screen.say(0, 0, "hello");
    EXPECT_THROW(p.kbd.inkey(0), plat::ScriptEnd);
    ASSERT_EQ(term.frames.size(), 1u);
    EXPECT_EQ(term.frames[0].rowText(0, 0, 5), "hello");
}

TEST(Console, BellRingsInsteadOfShowingAndOutputCanBeSwitchedOff) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    p.console.lineOut("A\aB");
    EXPECT_EQ(term.bells, 1);
    EXPECT_EQ(p.screen.rowText(1, 0, 3), "AB ");
    p.console.consoleOn = false;
    p.console.lineOut("hidden");
    EXPECT_EQ(p.screen.rowText(2, 0, 6), "      ");
}

}  // namespace
