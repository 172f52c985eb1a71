// SPDX-License-Identifier: MIT
#include "platform/screen/menu.h"

#include <gtest/gtest.h>

#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"

namespace key = plat::key;

namespace {

// Drives plat::menuTo against a headless terminal: each test queues its key or mouse codes first,
// lets the menu run through them, then checks the item number returned (counted from 1, 0 after
// Esc) and the cells left on screen. The items built here start at column 4, so " Liste" and "
// Boite" cover columns 4 to 9 and " Quitter" columns 4 to 11; the click and attribute checks rely
// on those bounds.
std::vector<plat::MenuItem> blankLed() {
    return {{4, 4, " Liste", ""}, {5, 4, " Boite", ""}, {6, 4, " Quitter", ""}};
}

// term must stay declared before p: members are built in declaration order, and p is constructed
// from term.
struct MenuRun {
    plat::HeadlessTerminal term;
    plat::Platform p{term};
    // Plain cells come out as 0x30 (black on cyan) and the highlighted item as 0x07 (white on
    // black), the two attributes the tests look for.
    MenuRun() { p.screen.setColour("N/BG,W/N"); }
    int menu(const std::vector<plat::MenuItem>& items, int start, std::initializer_list<int> keys) {
        term.keys(keys);
        return plat::menuTo(p, items, start);
    }
};

}  // namespace

TEST(Menu, MovesAndChooses) {
    struct Case {
        bool wrap;
        int start;
        std::initializer_list<int> keys;
        int result;
    };
    // With wrap, Up from item 1 gives 3; without it, Down twice from 3 stays at 3. Right and Left
    // step like Down and Up: 1, 2, 3, then back to 2.
    const Case cases[] = {
        {true, 1, {key::kEnter}, 1},
        {true, 0, {key::kDown, key::kEnter}, 2},  // 0: from the first item
        {true, 7, {key::kEnter}, 1},              // out of range: the first item
        {true, 2, {key::kEnter}, 2},
        {true, 1, {key::kUp, key::kEnter}, 3},
        {true, 3, {key::kDown, key::kEnter}, 1},
        {false, 1, {key::kUp, key::kEnter}, 1},
        {false, 3, {key::kDown, key::kDown, key::kEnter}, 3},
        {true, 1, {key::kRight, key::kRight, key::kLeft, key::kEnter}, 2},
        {true, 2, {key::kEnd, key::kEnter}, 3},
        {true, 3, {key::kHome, key::kEnter}, 1},
        {true, 2, {key::kEsc}, 0},
        // Every item begins with a blank: letters and Space choose nothing.
        {true, 2, {'L', 'q', ' ', key::kEnter}, 2},
    };
    for (const auto& k : cases) {
        MenuRun r;
        r.p.settings.menuWrap = k.wrap;
        EXPECT_EQ(r.menu(blankLed(), k.start, k.keys), k.result)
            << "wrap " << k.wrap << " start " << k.start << " keys " << k.keys.size();
        // An early return could still give the right number: the no-wrap case from 3 would, if it
        // ended at the first Down. Two keys would then be left over.
        EXPECT_EQ(r.term.keysLeft(), 0u);
    }
}

TEST(Menu, HighlightFollowsTheChoice) {
    MenuRun r;
    int got = r.menu(blankLed(), 1, {key::kDown, key::kEnter});
    EXPECT_EQ(got, 2);
    // The first frame shows item 1 lit; the screen at the end item 2.
    ASSERT_FALSE(r.term.frames.empty());
    EXPECT_EQ(r.term.frames.front().at(4, 4).attr, 0x07);
    EXPECT_EQ(r.term.frames.front().at(5, 4).attr, 0x30);
    // Six columns are the full width of the two shorter items.
    for (int c = 4; c < 10; ++c) {
        EXPECT_EQ(r.p.screen.at(4, c).attr, 0x30);
        EXPECT_EQ(r.p.screen.at(5, c).attr, 0x07);
        EXPECT_EQ(r.p.screen.at(6, c).attr, 0x30);
    }
    EXPECT_EQ(r.p.screen.rowText(6, 4, 8), " Quitter");
}

TEST(Menu, FirstCharacterChoosesAtOnce) {
    MenuRun r;
    std::vector<plat::MenuItem> items{{2, 2, "Alpha", ""}, {3, 2, "Beta", ""}, {4, 2, "Gamma", ""}};
    // No Enter is queued: the letter alone must end the menu, whatever its case.
    EXPECT_EQ(r.menu(items, 1, {'g'}), 3);
    EXPECT_EQ(r.p.screen.at(4, 2).attr, 0x07);
    EXPECT_EQ(r.p.screen.at(2, 2).attr, 0x30);
    // 'x' begins no item, so the menu must read on to 'B'.
    EXPECT_EQ(r.menu(items, 3, {'x', 'B'}), 2);
}

TEST(Menu, DispatchesHotKeysAndGoesOn) {
    MenuRun r;
    int helps = 0;
    r.p.kbd.bind(key::kF1, [&] { ++helps; });
    // The handler runs inside the menu, which keeps its highlight: F1, Down to item 2, F1 again,
    // then Enter returns 2.
    EXPECT_EQ(r.menu(blankLed(), 1, {key::kF1, key::kDown, key::kF1, key::kEnter}), 2);
    EXPECT_EQ(helps, 2);
}

TEST(Menu, ShowsItemMessagesOnTheMessageRow) {
    MenuRun r;
    r.p.settings.messageRow = 23;
    std::vector<plat::MenuItem> items{{4, 4, " Un", "Premier choix"}, {5, 4, " Deux", ""}};
    r.term.keys({key::kDown, key::kEnter});
    EXPECT_EQ(plat::menuTo(r.p, items, 1), 2);
    ASSERT_GE(r.term.frames.size(), 2u);
    EXPECT_EQ(r.term.frames[0].rowText(23, 0, 13), "Premier choix");
    // Item 2 has an empty message, so moving to it must blank all 13 cells of the previous one.
    EXPECT_EQ(r.p.screen.rowText(23, 0, 13), std::string(13, ' '));
}

namespace {

int click(int row, int col) {
    return key::mouse(key::Mouse::Click, row, col);
}
// Position 0,0 lies outside the items, so the wheel has to work wherever the pointer is.
const int kWheelUp = key::mouse(key::Mouse::WheelUp, 0, 0);
const int kWheelDown = key::mouse(key::Mouse::WheelDown, 0, 0);

}  // namespace

// The mouse does what the keys do: the wheel as the arrows, a click
// highlights an item and a click on the highlighted one chooses it; a click
// beside the items and pasted text do nothing. Same choice, same screen.
TEST(Menu, TheMouseDoesWhatTheKeysDo) {
    struct Case {
        const char* name;
        std::initializer_list<int> mouse;
        std::initializer_list<int> keys;
        int result;
    };
    // Columns 3 and 12 are the cells just outside " Quitter", while 11 is its last. The wheel case
    // goes 1, 2, 3, 2 before Enter.
    const Case cases[] = {
        {"click_then_click_again",
         {click(6, 6), click(6, 11)},
         {key::kDown, key::kDown, key::kEnter},
         3},
        {"click_the_highlighted", {click(4, 4)}, {key::kEnter}, 1},
        {"wheel", {kWheelDown, kWheelDown, kWheelUp, key::kEnter}, {key::kDown, key::kEnter}, 2},
        {"wheel_wraps", {kWheelUp, key::kEnter}, {key::kUp, key::kEnter}, 3},
        {"beside_the_items",
         {click(6, 3), click(6, 12), click(3, 5), click(24, 0), key::pasted('Q'), key::kEnter},
         {key::kEnter},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MenuRun byMouse, byKeys;
        // The wheel_wraps case needs this on both sides to get from item 1 up to 3.
        byMouse.p.settings.menuWrap = byKeys.p.settings.menuWrap = true;
        EXPECT_EQ(byMouse.menu(blankLed(), 1, c.mouse), c.result);
        EXPECT_EQ(byKeys.menu(blankLed(), 1, c.keys), c.result);
        EXPECT_TRUE(byMouse.p.screen == byKeys.p.screen);
        // Clicks that change nothing must still be read, not left queued.
        EXPECT_EQ(byMouse.term.keysLeft(), 0u);
    }
}
