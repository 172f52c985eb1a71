// SPDX-License-Identifier: MIT
#include "mailbox_fixture.h"
#include "support/focus.h"

using namespace mailtest;
using plat::db::Date;
namespace key = plat::key;

// The count is centred in the 30 columns from 42 to 71, and an odd remainder leaves the extra
// blank on the right. "12 Messages en BAL" is 18 long, so (30 - 18) / 2 = 6 gives column 48; with
// 123 it is 19 long, and 11 / 2 rounds down to 5, hence 47.
TEST_F(MailboxTest, CountLineIsCentredByItsLength) {
    struct Case {
        int count;
        int col;
    } cases[] = {{1, 48}, {3, 48}, {12, 48}, {123, 47}};
    for (const Case& c : cases) {
        // The messages have no lines, so makeMailbox writes no file for them and the file name
        // they share does no harm.
        std::vector<Msg> msgs(c.count,
                              Msg{"X", Date::of(1994, 1, 1), "10:00", "00000001.BAL", 0, {}});
        makeMailbox(msgs);
        plat::db::Area* bal = a.db.use("BALBASE.DAT");
        ASSERT_NE(bal, nullptr);
        // The filler shows two things at once: blanks must replace it across columns 42 to 71, and
        // it must survive on both sides of them.
        p.screen.say(20, 40, std::string(40, '#'));
        // Taken after the filler is drawn, so that the comparison below sees only a colour change
        // left behind by NBMSG.
        const std::string before = p.screen.colourString();
        app::NBMSG(a, *bal);
        a.db.closeCurrent();

        std::string text = std::to_string(c.count) + " Messages en BAL";
        std::string expected = std::string(c.col - 42, ' ') + text;
        expected.resize(30, ' ');
        EXPECT_EQ(row(20, 42, 30), expected) << c.count;
        EXPECT_EQ(row(20, 40, 2), "##") << c.count;
        EXPECT_EQ(row(20, 72, 2), "##") << c.count;
        EXPECT_EQ(p.screen.at(20, c.col).attr, 0x2E) << c.count;  // GR+/G
        EXPECT_EQ(p.screen.colourString(), before) << c.count;
    }
}

// ALICE is record 1 but comes second on screen, since the list opens in date order. Her count of 3
// gives the mark; a count of 0 leaves its column blank.
TEST_F(MailboxTest, RowsShowReadMarkPseudonymDateAndTime) {
    makeMailbox({{"ALICE", Date::of(1994, 4, 5), "14:30", "00000001.BAL", 3, {"a"}},
                 {"BOB", Date::of(1994, 4, 6), "09:05", "00000002.BAL", 0, {"b"}},
                 {"CLARA", Date(), "11:00", "00000003.BAL", 0, {"c"}}});
    run({key::kUp, key::kEsc});
    EXPECT_EQ(term.bells, 1);  // nothing above the first message

    // The undated message sorts first by its time digits alone.
    EXPECT_EQ(row(6, 42, 29), "   CLARA        /  /   11:00 ");
    EXPECT_EQ(row(7, 42, 29), " √ ALICE      05/04/94 14:30 "_cp);
    EXPECT_EQ(row(8, 42, 29), "   BOB        06/04/94 09:05 ");
    EXPECT_EQ(row(5, 42, 2), "Lu");
    EXPECT_EQ(row(5, 46, 8), " Pseudo ");
    EXPECT_EQ(row(5, 57, 12), " Date/Heure ");
    EXPECT_EQ(row(20, 48, 17), "3 Messages en BAL");
    EXPECT_EQ(row(24, 0, 80),
              statusRow("<Esc> Quitter │ <↓↑> │ <PgUp/PgDn> │ <Enter> │ <Del> │ <D/P> │"_cp));
    EXPECT_EQ(a.g.QUELLEAIDE, 4);
}

TEST_F(MailboxTest, EmptyMailboxIsOnlyANotice) {
    makeMailbox({});
    run({});
    bool noticed = false;
    // Every frame is searched because the notice need not still be on row 24 once the mailbox has
    // returned.
    for (const auto& f : term.frames) noticed |= f.rowText(24, 2, 24) == "Aucun messages en BAL...";
    EXPECT_TRUE(noticed);
    EXPECT_EQ(row(5, 41, 1), " ");  // no window was opened
    EXPECT_EQ(a.db.current(), nullptr);
}

// The highlighted message at the start is the one Enter opens.
TEST_F(MailboxTest, OpensOnTheNewestMessagesAboveTen) {
    struct Case {
        int count;
        const char* first;
    } cases[] = {{10, "MSG01"}, {11, "MSG11"}, {12, "MSG12"}};
    for (const Case& c : cases) {
        makeMailbox(dated(c.count));
        // Esc in the viewer leaves the whole mailbox, not just the viewer, so one Esc is enough
        // and the header stays on the screen for shownName() to read.
        run({key::kEnter, key::kEsc});
        EXPECT_EQ(shownName(), c.first) << c.count;
    }
    // Twelve messages: the window holds the last eleven.
    run({key::kEsc});
    // Rows 6 to 16 make eleven rows, so with twelve messages MSG01 is the one scrolled off the
    // top.
    EXPECT_EQ(row(6, 45, 5), "MSG02");
    EXPECT_EQ(row(16, 45, 5), "MSG12");
}

// Record and date order ZORRO, ALICE, MARTIN; pseudonym order ALICE,
// MARTIN, ZORRO. The list opens on ZORRO.
class OrderTest : public MailboxTest {
  protected:
    void SetUp() override {
        // The base SetUp has to come first: it makes the directory and BAL, which makeMailbox then
        // fills.
        MailboxTest::SetUp();
        makeMailbox({{"ZORRO", Date::of(1994, 4, 1), "10:00", "00000001.BAL", 0, {"z"}},
                     {"alice", Date::of(1994, 4, 2), "10:00", "00000002.BAL", 0, {"a"}},
                     {"MARTIN", Date::of(1994, 4, 3), "10:00", "00000003.BAL", 0, {"m"}}});
    }
};

// The lower-case name is what tests this: by plain byte values "a" (0x61) would sort after "Z"
// (0x5A) and put alice last.
TEST_F(OrderTest, PseudonymOrderIsCaseBlind) {
    run({'p', key::kEsc});
    EXPECT_EQ(row(6, 45, 6), "alice ");
    EXPECT_EQ(row(7, 45, 6), "MARTIN");
    EXPECT_EQ(row(8, 45, 6), "ZORRO ");
}

TEST_F(OrderTest, OrderKeysKeepTheHighlightedMessage) {
    // "+" moves in the order in force: ZORRO is last by pseudonym (the bell,
    // it stays) and first by date (ALICE follows).
    run({'p', key::kEnter, '+', key::kEsc});
    EXPECT_EQ(shownName(), "ZORRO");
    // A refused "+" does not show the message again, so the single opening counts once.
    EXPECT_EQ(records()[0].second, 1);

    run({'p', 'd', key::kEnter, '+', key::kEsc});
    EXPECT_EQ(shownName(), "alice");
}

TEST_F(OrderTest, DeleteInPseudonymOrderGoesOnInRecordOrder) {
    run({'P', key::kDel, key::kEnter, key::kEsc});
    EXPECT_EQ(shownName(), "alice");  // record 2 became record 1
    // Only record numbers move up after a deletion. The files keep their names, so alice, now
    // record 1, still has 00000002.BAL.
    EXPECT_FALSE(fs::exists("BAL/00000001.BAL"));
    EXPECT_TRUE(fs::exists("BAL/00000002.BAL"));
    EXPECT_TRUE(fs::exists("BAL/00000003.BAL"));
    auto recs = records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].first, "alice");
    EXPECT_EQ(recs[1].first, "MARTIN");
}

TEST_F(OrderTest, DeleteOfTheLastInRecordOrderHighlightsTheLastRow) {
    // MARTIN is record 3: nothing follows it.
    run({key::kDown, key::kDown, key::kDel, key::kEnter, key::kEsc});
    EXPECT_EQ(shownName(), "alice");
    EXPECT_FALSE(fs::exists("BAL/00000003.BAL"));
}

TEST_F(MailboxTest, DeleteOfTheOnlyMessageEmptiesTheMailbox) {
    makeMailbox({{"ALICE", Date::of(1994, 4, 5), "14:30", "00000001.BAL", 0, {"a"}}});
    // Deleting the last message leaves the list open and empty, so an Esc is still needed to
    // return.
    EXPECT_TRUE(run({key::kDel, key::kDel, key::kEsc}));  // the second finds nothing
    EXPECT_EQ(row(20, 42, 30), "      0 Messages en BAL       ");
    EXPECT_EQ(row(6, 42, 29), std::string(29, ' '));
    EXPECT_FALSE(fs::exists("BAL/00000001.BAL"));
    EXPECT_TRUE(records().empty());

    // Frames pile up from one run to the next; clearing them ensures that the notice found comes
    // from this second opening.
    term.frames.clear();
    run({});
    bool noticed = false;
    for (const auto& f : term.frames) noticed |= f.rowText(24, 2, 24) == "Aucun messages en BAL...";
    EXPECT_TRUE(noticed);
}

TEST_F(MailboxTest, DeleteWithATamperedFileNameErasesNothing) {
    writeFile("LOGCOMM.BAT", "@XKTPRO\r\n");
    // EVE has no lines, so makeMailbox does not write through her file name. Being the older
    // message she is highlighted first, and Del removes her record while the file she names stays.
    makeMailbox({{"EVE", Date::of(1994, 4, 5), "14:30", "..\\LOGCOMM.BAT", 0, {}},
                 {"BOB", Date::of(1994, 4, 6), "14:30", "00000002.BAL", 0, {"x"}}});
    run({key::kDel, key::kEsc});
    EXPECT_EQ(readFile("LOGCOMM.BAT"), "@XKTPRO\r\n");
    EXPECT_TRUE(fs::exists("BAL/00000002.BAL"));
    auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].first, "BOB");
}

// Several refused names are padded to the full twelve characters, so length alone cannot decide:
// the digits, the dot and the extension each count. The extension may be in either case and is
// returned as stored.
TEST(MessageFile, OnlyEightDigitsAndBalPassTheCheck) {
    struct Case {
        const char* stored;
        const char* path;  // nullptr: refused
    } cases[] = {
        {"00000007.BAL", "BAL\\00000007.BAL"},
        {"00000007.bal", "BAL\\00000007.bal"},
        {"..\\LOGCOMM.BAT", nullptr},
        {"../../etc/pwd", nullptr},
        {"0000007.BAL ", nullptr},
        {"00000007.BAT", nullptr},
        {"0000000A.BAL", nullptr},
        {"00000007BAL ", nullptr},
        {"            ", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        auto got = app::messageFile(c.stored);
        if (c.path) {
            // An ASSERT, since the next line dereferences the result.
            ASSERT_TRUE(got.has_value()) << c.stored;
            EXPECT_EQ(*got, c.path);
        } else {
            EXPECT_FALSE(got.has_value()) << c.stored << " -> " << got.value_or("");
        }
    }
}

// After each key the terminal's hidden cursor is left at the start of the
// highlighted message, for a screen reader: the focus of every frame.
TEST_F(MailboxTest, TheFocusIsTheHighlightedMessageAfterEachKey) {
    makeMailbox(dated(9));
    // There is no Esc in the script, so the list is still waiting when the keys run out and run()
    // returns false.
    EXPECT_FALSE(run({key::kDown, key::kDown, key::kPgDn, key::kUp, key::kPgUp, key::kDown}));
    // Seven is the opening frame plus one for each of the six keys. The rectangle is the list's
    // eleven rows by 29 columns.
    EXPECT_GE(testing_support::expectFocusOnTheHighlight(term.frames, {6, 42, 16, 70}), 7);
}
