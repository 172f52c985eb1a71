// SPDX-License-Identifier: MIT
#include "mailbox_fixture.h"

using namespace mailtest;
using plat::db::Date;
namespace key = plat::key;

using Records = std::vector<std::pair<std::string, int>>;

TEST_F(MailboxTest, FirstViewingShowsTheCountBeforeRaisingIt) {
    makeMailbox({{"ALICE",
                  Date::of(1994, 4, 5),
                  "14:30",
                  "00000001.BAL",
                  0,
                  {"Salut,", "ceci est un test", "VUD"}}});
    run({key::kEnter, key::kEsc});
    EXPECT_EQ(row(4, 37, 37), "Msg de ALICE      le 05/04/94 à 14:30"_cp);
    EXPECT_EQ(row(5, 37, 34), "Msg lu 0 fois     (4 Lignes)      ");
    EXPECT_EQ(row(6, 36, 40), std::string(40, '\xC4'));
    EXPECT_EQ(row(8, 36, 6), "Salut,");
    EXPECT_EQ(p.screen.at(4, 44).attr, 0x2E);  // values in GR+/G
    EXPECT_EQ(p.screen.at(4, 37).attr, 0x20);  // labels in N/G
    EXPECT_EQ(row(24, 0, 80),
              statusRow("<Esc> Quitter │ <↓↑> │ <PgUp/PgDn> │ <+/-> │ <Del> │ [F2] │"_cp));
    EXPECT_EQ(a.g.QUELLEAIDE, 41);
    EXPECT_EQ(records(), (Records{{"ALICE", 1}}));
    EXPECT_FALSE(p.kbd.pending());  // no key left over for the main menu

    run({key::kEsc});
    EXPECT_EQ(row(6, 42, 3), " √ "_cp);

    run({key::kEnter, key::kEsc});
    EXPECT_EQ(row(5, 37, 13), "Msg lu 1 fois");
    EXPECT_EQ(records(), (Records{{"ALICE", 2}}));
}

// Counted up to 999, which it then stays at.
TEST_F(MailboxTest, CounterStopsAt999) {
    for (int before : {998, 999}) {
        SCOPED_TRACE(before);
        makeMailbox({{"ALICE", Date::of(1994, 4, 5), "14:30", "00000001.BAL", before, {"x"}}});
        run({key::kEnter, key::kEsc});
        EXPECT_EQ(row(5, 37, 15), "Msg lu " + std::to_string(before) + " fois");
        EXPECT_EQ(records(), (Records{{"ALICE", 999}}));
    }
}

TEST_F(MailboxTest, PlusAndMinusMoveAndCountEveryShowing) {
    struct Case {
        std::initializer_list<int> keys;
        const char* shown;
        Records after;
        int bells;
    } cases[] = {
        {{key::kEnter, '+', '-', key::kEsc},
         "MSG01",
         {{"MSG01", 2}, {"MSG02", 1}, {"MSG03", 0}},
         0},
        {{key::kEnter, '-', key::kEsc}, "MSG01", {{"MSG01", 1}, {"MSG02", 0}, {"MSG03", 0}}, 1},
        {{key::kDown, key::kDown, key::kEnter, '+', key::kEsc},
         "MSG03",
         {{"MSG01", 0}, {"MSG02", 0}, {"MSG03", 1}},
         1},
        {{key::kEnter, '+', '+', key::kEsc},
         "MSG03",
         {{"MSG01", 1}, {"MSG02", 1}, {"MSG03", 1}},
         0},
    };
    int n = 0;
    for (const Case& c : cases) {
        makeMailbox(dated(3));
        term.bells = 0;
        run(c.keys);
        EXPECT_EQ(shownName(), c.shown) << n;
        EXPECT_EQ(records(), c.after) << n;
        EXPECT_EQ(term.bells, c.bells) << n;
        ++n;
    }
}

TEST_F(MailboxTest, DeleteInTheViewerSkipsOnFromTheFollowingMessage) {
    makeMailbox(dated(5));
    run({key::kDown, key::kDown, key::kEnter, key::kDel, key::kEsc});
    EXPECT_EQ(shownName(), "MSG05");
    EXPECT_EQ(records(), (Records{{"MSG01", 0}, {"MSG02", 0}, {"MSG04", 0}, {"MSG05", 1}}));
    EXPECT_FALSE(fs::exists("BAL/00000003.BAL"));
    EXPECT_TRUE(fs::exists("BAL/00000004.BAL"));
}

TEST_F(MailboxTest, DeleteInTheViewerAtTheEndOfTheTable) {
    // The only message: nothing is left to show, the mailbox closes by itself.
    makeMailbox(dated(1));
    EXPECT_TRUE(run({key::kEnter, key::kDel}));
    EXPECT_TRUE(records().empty());
    EXPECT_FALSE(fs::exists("BAL/00000001.BAL"));
    EXPECT_EQ(a.db.current(), nullptr);

    // The last of two: the one left is shown again.
    makeMailbox(dated(2));
    run({key::kDown, key::kEnter, key::kDel, key::kEsc});
    EXPECT_EQ(shownName(), "MSG01");
    EXPECT_EQ(records(), (Records{{"MSG01", 1}}));
}

TEST_F(MailboxTest, TamperedFileNameShowsAnEmptyTextAndErasesNothing) {
    writeFile("LOGCOMM.BAT", "\r\n@ECHO OFF\r\n@XKTPRO\r\n");
    makeMailbox({{"EVE", Date::of(1994, 4, 5), "14:30", "..\\LOGCOMM.BAT", 0, {}}});
    run({key::kEnter, key::kEsc});
    EXPECT_EQ(row(5, 55, 10), "(0 Lignes)");
    for (int r = 7; r <= 18; ++r) EXPECT_EQ(row(r, 36, 40), std::string(40, ' ')) << r;

    EXPECT_TRUE(run({key::kEnter, key::kDel}));
    EXPECT_EQ(readFile("LOGCOMM.BAT"), "\r\n@ECHO OFF\r\n@XKTPRO\r\n");
    EXPECT_TRUE(records().empty());
}

TEST_F(MailboxTest, MissingMessageFileShowsEmptyAndDeletesQuietly) {
    makeMailbox({{"ALICE", Date::of(1994, 4, 5), "14:30", "00000001.BAL", 0, {}}});
    EXPECT_TRUE(run({key::kEnter, key::kDel}));
    EXPECT_EQ(row(5, 37, 13), "Msg lu 0 fois");
    EXPECT_EQ(row(5, 55, 10), "(0 Lignes)");
    EXPECT_TRUE(records().empty());
}

// The text scrolls under the arrows and pages: a short message stays on
// its first line, a long one goes down until its last line fills the
// window's last row, and no further. Lines longer than the window wrap and
// take two rows each: the last row is still reachable, while the header
// keeps counting them at 79 columns.
TEST_F(MailboxTest, TextScrollsUntilTheLastLineFillsTheWindow) {
    auto numbered = [](int n) {
        std::vector<std::string> text;
        for (int i = 1; i <= n; ++i) text.push_back("ligne " + std::to_string(i));
        return text;
    };
    std::vector<std::string> wrapped(14, std::string(62, 'w'));
    wrapped.push_back("SIGNATURE");
    struct Case {
        std::vector<std::string> text;
        bool pages;          // three PgDn, else two Down
        std::string top;     // row 7, the window's first text row
        std::string bottom;  // row 18, its last
        std::string count;   // the header's line count
    } cases[] = {
        {numbered(5), false, "", "", "(6 Lignes)"},
        {numbered(30), false, "ligne 2", "ligne 13", "(31 Lignes)"},
        {numbered(30), true, "ligne 19", "ligne 30", "(31 Lignes)"},
        {wrapped, true, std::string(22, 'w'), "SIGNATURE", "(16 Lignes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        makeMailbox({{"ALICE", Date::of(1994, 4, 5), "14:30", "00000001.BAL", 0, c.text}});
        term.frames.clear();
        if (c.pages)
            run({key::kEnter, key::kPgDn, key::kPgDn, key::kPgDn, key::kEsc});
        else
            run({key::kEnter, key::kDown, key::kDown, key::kEsc});
        ASSERT_FALSE(term.frames.empty());
        // The frame shown while the Esc was awaited.
        const plat::Screen& s = term.frames.back();
        auto pad = [](std::string t) {
            t.resize(40, ' ');
            return t;
        };
        EXPECT_EQ(s.rowText(7, 36, 40), pad(c.top));
        EXPECT_EQ(s.rowText(18, 36, 40), pad(c.bottom));
        EXPECT_EQ(s.row(), 7);
        EXPECT_EQ(s.rowText(5, 55, c.count.size()), c.count);
    }
}

// The read count of the message before leaves nothing behind it.
TEST_F(MailboxTest, ShorterReadCountWipesTheLongerOneBefore) {
    for (int before : {10, 999}) {
        SCOPED_TRACE(before);
        makeMailbox({{"ALICE", Date::of(1994, 4, 5), "14:30", "00000001.BAL", before, {"a"}},
                     {"BOB", Date::of(1994, 4, 6), "14:30", "00000002.BAL", 2, {"b"}}});
        run({key::kEnter, '+', key::kEsc});
        EXPECT_EQ(shownName(), "BOB");
        EXPECT_EQ(row(5, 37, 19), "Msg lu 2 fois     (");
    }
}

// F1 over the list or the viewer: the key that closes the help is the
// help's own and does nothing to the screen below, which goes on where it
// was (the stand-in reads its key as the help window does).
TEST_F(MailboxTest, KeyThatClosesTheHelpDoesNotReachTheScreenBelow) {
    int helps = 0;
    p.kbd.bind(key::kF1, [&] {
        ++helps;
        p.kbd.inkey(0);
    });
    struct Case {
        std::initializer_list<int> keys;
        const char* shown;
        std::size_t left;
    } cases[] = {
        {{key::kF1, key::kDel, key::kEnter, key::kEsc}, "MSG01", 3},
        {{key::kEnter, key::kF1, key::kDel, key::kEsc}, "MSG01", 3},
        {{key::kEnter, key::kF1, '+', key::kEsc}, "MSG01", 3},
        {{key::kEnter, key::kF1, key::kEsc, '+', key::kEsc}, "MSG02", 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        makeMailbox(dated(3));
        helps = 0;
        EXPECT_TRUE(run(c.keys)) << n;
        EXPECT_EQ(helps, 1) << n;
        EXPECT_EQ(shownName(), c.shown) << n;
        EXPECT_EQ(records().size(), c.left) << n;
        ++n;
    }
}
