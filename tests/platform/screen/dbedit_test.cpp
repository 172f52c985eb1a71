// SPDX-License-Identifier: MIT
#include "platform/screen/dbedit.h"

#include <gtest/gtest.h>

#include <numeric>

#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"

namespace {

namespace key = plat::key;

// A table in memory with the area's rules: an order over the records,
// deleted records hidden, the phantom record past the end, the
// beginning-of-table flag on a skip back from the first record. It counts
// what the browser asks of it.
class MemTable : public plat::RecordCursor {
  public:
    // Record 1 is named R101, record 20 R120. Names keep the four characters that shown() reads up
    // to record 899. names and del must be filled before identityOrder(), which takes its length
    // from names. The closing goTop() counts as a move.
    explicit MemTable(int n) {
        for (int i = 1; i <= n; ++i) names.push_back("R" + std::to_string(100 + i));
        del.assign(static_cast<std::size_t>(n), false);
        identityOrder();
        goTop();
    }

    // Lands on the first visible record. If there is none, nextVisible returns size(), and eof and
    // bof are both true.
    void goTop() override {
        ++moves;
        pos_ = nextVisible(0, +1);
        bof_ = pos_ == size();
    }
    // Searches backwards from the last position, so deleted records at the end are passed over
    // while they are hidden. An empty table ends up on the phantom record with bof set.
    void goBottom() override {
        ++moves;
        pos_ = size() == 0 ? size() : nextVisible(size() - 1, -1);
        bof_ = pos_ == size();
    }
    // Goes to the record even when it is deleted and hidden, so the current record can be one that
    // skip would pass over. Number 0 or one past the last leads to the phantom record: in a table
    // of 11, goTo(12) does.
    void goTo(std::uint32_t recno) override {
        ++moves;
        bof_ = false;
        pos_ = recno == 0 || recno > size() ? size() : posOf_[recno - 1];
    }
    // Counts visible records only. Forwards it stops on the phantom record however large n is.
    // Backwards it stops on the first visible record and sets bof: from the third of three visible
    // records, skip(-5) takes two steps, fails the next one and stays on the first. Going back
    // from the phantom record leads to the last visible one. skip(0) only clears bof.
    void skip(long n) override {
        ++moves;
        bof_ = false;
        for (; n > 0 && pos_ < size(); --n) pos_ = nextVisible(pos_ + 1, +1);
        for (; n < 0; ++n) {
            std::size_t p = pos_ == 0 ? size() : nextVisible(pos_ - 1, -1);
            if (p == size()) {
                bof_ = true;
                if (pos_ == size()) pos_ = nextVisible(0, +1);
                break;
            }
            pos_ = p;
        }
    }
    bool eof() const override { return pos_ == size(); }
    bool bof() const override { return bof_; }
    // The phantom record has the number after the last: 21 in a table of 20.
    std::uint32_t recno() const override {
        return pos_ == size() ? static_cast<std::uint32_t>(size() + 1) : order_[pos_];
    }
    std::uint32_t recCount() const override {
        // Counted even in a const call, so that a test can demand that the browser never asks.
        ++counts;
        return static_cast<std::uint32_t>(size());
    }
    // The position is checked first, because order_ has no entry for the phantom record.
    bool deleted() const override { return pos_ < size() && del[order_[pos_] - 1]; }

    // Gives four blanks on the phantom record, the width of a short name.
    std::string name() const {
        return pos_ == size() ? std::string(4, ' ') : names[order_[pos_] - 1];
    }
    // Only marks the record; its number and position stay until pack(). Needs a real current
    // record, as order_ has no entry for the phantom one.
    void erase() { del[order_[pos_] - 1] = true; }
    // Drops the marked records and renumbers the rest: with record 3 gone, R104 becomes record 3.
    // Any reversed order is lost. pos_ is left as it was and may now lie past the end, so the
    // caller has to goTo a record before using the cursor again.
    void pack() {
        std::vector<std::string> kept;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (!del[i]) kept.push_back(names[i]);
        names = kept;
        del.assign(names.size(), false);
        identityOrder();
    }
    // Descending record order, standing in for another index.
    void reverseOrder() {
        // The number is taken before the reversal, because pos_ is a place in the order and would
        // mean another record afterwards.
        std::uint32_t cur = recno();
        std::reverse(order_.begin(), order_.end());
        // posOf_ must remain the inverse of order_, or the goTo below would land on the wrong
        // record.
        for (std::size_t i = 0; i < size(); ++i) posOf_[order_[i] - 1] = i;
        goTo(cur);
    }

    // Indexed by record number minus 1, as is del, whatever the order is. Tests write to it
    // directly to change a record behind the browser's back.
    std::vector<std::string> names;
    std::vector<bool> del;
    // While true, deleted records are passed over by goTop, goBottom and skip, but not by goTo.
    bool hide = true;
    // Counts calls, not distance: a skip over 500 records adds one, just like a skip over one.
    int moves = 0;
    mutable int counts = 0;
    mutable int reads = 0;

  private:
    // Counts deleted records too. The same value serves as the position of the phantom record.
    std::size_t size() const { return names.size(); }
    // Order numbers start at 1 and positions at 0, so order_[0] is 1 and posOf_[0] is 0. pos_ is
    // not touched.
    void identityOrder() {
        order_.resize(size());
        std::iota(order_.begin(), order_.end(), 1u);
        posOf_.resize(size());
        std::iota(posOf_.begin(), posOf_.end(), 0u);
    }
    bool visible(std::size_t i) const { return !hide || !del[order_[i] - 1]; }
    // Tests from itself first, then goes on in steps of dir, and returns size() when nothing is
    // found. Going down, -1 becomes the largest size_t, so the step from 0 wraps to a huge index
    // and the test i < size() ends the loop; that test serves both directions.
    std::size_t nextVisible(std::size_t from, int dir) const {
        for (std::size_t i = from; i < size(); i += static_cast<std::size_t>(dir))
            if (visible(i)) return i;
        return size();
    }

    // From position to record number, counted from 1; posOf_ is the way back, indexed by record
    // number minus 1.
    std::vector<std::uint32_t> order_;
    std::vector<std::size_t> posOf_;
    // A place in order_, not a record number; size() stands for the phantom record.
    std::size_t pos_ = 0;
    bool bof_ = false;
};

// Runs the browser on a screen in memory and notes the mode and key of each call. term must stay
// ahead of p, which is built from it. modes and keys are never cleared, so a second run would add
// to them; the tests take a new Fixture for each run they check.
struct Fixture {
    plat::HeadlessTerminal term;
    plat::Platform p{term};
    std::vector<int> modes;
    std::vector<int> keys;  // the key each call was handed

    Fixture() { p.screen.setColour("W+/G,N/W"); }
    // The mailbox list's window: rows 6 to 16, columns 42 to 70.
    void run(MemTable& t, std::function<plat::dbedit::Answer(int)> onKey = nullptr) {
        // The leading blank puts names in columns 43 to 46, where shown() reads them. The column
        // takes its text from wherever the cursor stands, so the browser has to move the cursor to
        // a record before it draws the row.
        std::vector<plat::DbeditColumn> cols = {[&] { return " " + t.name(); }};
        plat::dbeditRun(p, t, 6, 42, 16, 70, cols, [&](plat::dbedit::Mode mode, int k, int column) {
            EXPECT_EQ(column, 1);
            modes.push_back(static_cast<int>(mode));
            keys.push_back(k);
            // Only exceptions get past this line, so onKey sees neither idle calls nor pushes past
            // an end. Esc is taken out next, which lets a test end its run without handling Esc
            // itself.
            if (mode != plat::dbedit::Mode::Exception) return plat::dbedit::Answer::Continue;
            if (k == key::kEsc) return plat::dbedit::Answer::Abort;
            return onKey ? onKey(k) : plat::dbedit::Answer::Continue;
        });
    }
    // The record names on rows 6..16, "-" for a blank row, "*" marking the
    // highlighted one.
    std::string shown() const {
        std::string s;
        // Eleven rows. The highlight is recognised by attribute 0x70 in column 42, the window's
        // first. A highlighted blank row would read "*-".
        for (int r = 6; r <= 16; ++r) {
            std::string t = p.screen.rowText(r, 43, 4);
            if (t == "    ") t = "-";
            if (p.screen.at(r, 42).attr == 0x70) t = "*" + t;
            s += (s.empty() ? "" : " ") + t;
        }
        return s;
    }
};

TEST(Dbedit, OpensOnTheCurrentRecordAndPagesToTheNewest) {
    Fixture f;
    MemTable t(20);
    t.goBottom();
    // The mailbox list opens at its end this way.
    f.p.kbd.push(key::kPgUp);
    // Opening on a record puts it on the top row, as the goTo(15) run below shows with R115 and
    // five blank rows. The three queued keys turn that into a full window with R120 at the bottom.
    f.p.kbd.push(key::kPgDn);
    f.p.kbd.push(key::kPgDn);
    f.term.keyAfter(10, key::kEsc);
    f.run(t);
    EXPECT_EQ(f.shown(), "R110 R111 R112 R113 R114 R115 R116 R117 R118 R119 *R120");
    EXPECT_EQ(f.modes, (std::vector<int>{0, 4}));  // no end was hit on the way
    // Columns 42 to 70 make 29 characters: five of text and 24 blanks, so the padding reaches the
    // right edge.
    EXPECT_EQ(f.p.screen.rowText(16, 42, 29), " R120" + std::string(24, ' '));

    Fixture g;
    MemTable few(20);
    few.goTo(15);
    g.term.keys({key::kEsc});
    g.run(few);
    EXPECT_EQ(g.shown(), "*R115 R116 R117 R118 R119 R120 - - - - -");
}

// Thirteen records in eleven rows. The first Up pushes past the top (mode 1), twelve Downs reach
// R113 with R103 on top, one more pushes past the end (mode 2), and the last Up moves the
// highlight to R112 without scrolling. The delayed Esc leaves room for one idle call.
TEST(Dbedit, LineMovesScrollOneRowAndReportTheEnds) {
    Fixture f;
    MemTable t(13);
    f.term.keys({key::kUp});
    for (int i = 0; i < 12; ++i) f.term.keys({key::kDown});
    f.term.keys({key::kDown, key::kUp});
    f.term.keyAfter(10, key::kEsc);
    f.run(t);
    EXPECT_EQ(f.shown(), "R103 R104 R105 R106 R107 R108 R109 R110 R111 *R112 R113");
    EXPECT_EQ(f.modes, (std::vector<int>{1, 2, 0, 4}));

    Fixture g;
    // Only one of the two Ctrl-PgDn keys is reported: the first moves, the second finds the list
    // at its end. Left makes no call of its own with a single column, yet it is the last key read
    // and so the one the idle call carries.
    g.term.keys({key::kCtrlPgDn, key::kCtrlPgDn, key::kCtrlPgUp, key::kPgUp, key::kLeft});
    g.term.keyAfter(10, key::kEsc);
    g.run(t);
    EXPECT_EQ(g.shown(), "*R101 R102 R103 R104 R105 R106 R107 R108 R109 R110 R111");
    EXPECT_EQ(g.modes, (std::vector<int>{2, 1, 0, 4}));
    EXPECT_EQ(g.keys, (std::vector<int>{key::kCtrlPgDn, key::kPgUp, key::kLeft, key::kEsc}));
}

// Home and End would go to the first and last column, and there is one:
// they are the user function's, which here sends the list to its ends by
// queueing Ctrl-PgDn and Ctrl-PgUp; without a user function they do nothing.
TEST(Dbedit, HomeAndEndAreLeftToTheUserFunction) {
    MemTable t(30);
    Fixture f;
    f.term.keys({key::kDown, key::kEnd});
    // The delays let the queued Ctrl key be read and carried out before the next key arrives. In
    // modes each 4 for Home or End is therefore followed by a 0 for the move it set off.
    f.term.keyAfter(10, key::kHome);
    f.term.keyAfter(20, key::kEsc);
    std::vector<std::string> seen;
    f.run(t, [&](int k) {
        if (k == key::kEnd) f.p.kbd.push(key::kCtrlPgDn);
        if (k == key::kHome) {
            // The picture is taken before Ctrl-PgUp is queued, so it shows where End had led: R120
            // to R130, the last eleven of thirty.
            seen.push_back(f.shown());
            f.p.kbd.push(key::kCtrlPgUp);
        }
        return plat::dbedit::Answer::Continue;
    });
    EXPECT_EQ(seen,
              std::vector<std::string>{"R120 R121 R122 R123 R124 R125 R126 R127 R128 R129 *R130"});
    EXPECT_EQ(f.shown(), "*R101 R102 R103 R104 R105 R106 R107 R108 R109 R110 R111");
    EXPECT_EQ(f.modes, (std::vector<int>{4, 0, 4, 0, 4}));
    EXPECT_EQ(f.keys,
              (std::vector<int>{key::kEnd, key::kCtrlPgDn, key::kHome, key::kCtrlPgUp, key::kEsc}));

    // Without a user function.
    Fixture g;
    g.term.keys({key::kDown, key::kEnd, key::kHome, key::kEsc});
    std::vector<plat::DbeditColumn> cols = {[&] { return " " + t.name(); }};
    // The browser opens on the table's current record, and the run above has moved the cursor of
    // this same table.
    t.goTop();
    plat::dbeditRun(g.p, t, 6, 42, 16, 70, cols, nullptr);
    EXPECT_EQ(g.shown(), "R101 *R102 R103 R104 R105 R106 R107 R108 R109 R110 R111");
}

// From R101 the first PgDn goes to the bottom row, R111, and the second shows the next eleven,
// R112 to R122. The third would need record 33, so it ends on R130 and is no push, since it moved;
// only a fourth gives mode 2. PgUp mirrors this: from R122 to the top row, R112, then a page up to
// R101, then mode 1.
TEST(Dbedit, PageKeysGoToTheWindowEdgeFirstThenTurnAPage) {
    struct Case {
        std::vector<int> keys;
        const char* want;
        std::vector<int> modes;
    };
    const Case cases[] = {
        {{key::kPgDn}, "R101 R102 R103 R104 R105 R106 R107 R108 R109 R110 *R111", {0, 4}},
        {{key::kPgDn, key::kPgDn},
         "R112 R113 R114 R115 R116 R117 R118 R119 R120 R121 *R122",
         {0, 4}},
        {{key::kPgDn, key::kPgDn, key::kPgDn, key::kPgDn},  // the third ends on the last
         "R120 R121 R122 R123 R124 R125 R126 R127 R128 R129 *R130",
         {2, 0, 4}},
        {{key::kPgDn, key::kPgDn, key::kPgUp},
         "*R112 R113 R114 R115 R116 R117 R118 R119 R120 R121 R122",
         {0, 4}},
        {{key::kPgDn, key::kPgDn, key::kPgUp, key::kPgUp, key::kPgUp},
         "*R101 R102 R103 R104 R105 R106 R107 R108 R109 R110 R111",
         {1, 0, 4}},
        {{key::kCtrlPgDn, key::kPgDn},
         "R120 R121 R122 R123 R124 R125 R126 R127 R128 R129 *R130",
         {2, 0, 4}},
    };
    for (const auto& c : cases) {
        Fixture f;
        MemTable t(30);
        for (int k : c.keys) f.term.keys({k});
        f.term.keyAfter(10, key::kEsc);
        f.run(t);
        EXPECT_EQ(f.shown(), c.want) << c.keys.size();
        EXPECT_EQ(f.modes, c.modes) << c.keys.size();
    }
}

// Del hands control to change(), which alters the table and the cursor, and Refresh makes the
// browser find its place again from there. The highlight should keep its row in the window as far
// as the records allow.
TEST(Dbedit, RefreshAfterDeletionKeepsTheRowAndFindsAVisibleRecord) {
    struct Case {
        const char* what;
        int downs;
        std::function<void(MemTable&)> change;
        const char* want;
    };
    // In the third case goTo(12) after the pack finds only 11 records, so the cursor is on the
    // phantom record and the list falls back to R111. In the last case R105 is eighth in the
    // reversed order; on its old fifth row only nine rows would be filled, so the window starts
    // two records earlier, at R111, and R105 moves to the seventh row.
    const Case cases[] = {
        {"delete, pack, go to the same number", 2,
         [](MemTable& t) {
             std::uint32_t n = t.recno();
             t.erase();
             t.pack();
             t.goTo(n);
         },
         "R101 R102 *R104 R105 R106 R107 R108 R109 R110 R111 R112"},
        {"deleted and hidden: the next visible one", 2,
         [](MemTable& t) {
             t.erase();
             t.goTo(t.recno());
         },
         "R101 R102 *R104 R105 R106 R107 R108 R109 R110 R111 R112"},
        {"the last one packed away: the end of the table", 11,
         [](MemTable& t) {
             std::uint32_t n = t.recno();
             t.erase();
             t.pack();
             t.goTo(n);
         },
         "R101 R102 R103 R104 R105 R106 R107 R108 R109 R110 *R111"},
        {"deleted records shown: it stays", 2,
         [](MemTable& t) {
             t.hide = false;
             t.erase();
         },
         "R101 R102 *R103 R104 R105 R106 R107 R108 R109 R110 R111"},
        {"another order: same record, moved down to keep the window full", 4,
         [](MemTable& t) { t.reverseOrder(); },
         "R111 R110 R109 R108 R107 R106 *R105 R104 R103 R102 R101"},

    };
    for (const auto& c : cases) {
        Fixture f;
        MemTable t(12);
        for (int i = 0; i < c.downs; ++i) f.term.keys({key::kDown});
        f.term.keys({key::kDel});
        f.term.keyAfter(10, key::kEsc);
        f.run(t, [&](int k) {
            if (k != key::kDel) return plat::dbedit::Answer::Continue;
            c.change(t);
            return plat::dbedit::Answer::Refresh;
        });
        EXPECT_EQ(f.shown(), c.want) << c.what;
    }
}

// Packing away the single record makes goTo(1) land on the phantom record. From then on mode 3
// takes the place of idle and of the push past the end. The two 4s are Del and Esc: Down does not
// reach the lambda, whose erase() needs a real record.
TEST(Dbedit, EmptyTableGivesModeThreeAndStillTakesKeys) {
    Fixture f;
    MemTable t(1);
    f.term.keys({key::kDel});
    f.term.keyAfter(10, key::kDown);
    f.term.keyAfter(20, key::kEsc);
    f.run(t, [&](int) {
        t.erase();
        t.pack();
        t.goTo(1);
        return plat::dbedit::Answer::Refresh;
    });
    EXPECT_EQ(f.shown(), "- - - - - - - - - - -");
    EXPECT_EQ(f.modes, (std::vector<int>{4, 3, 3, 3, 4}));
}

TEST(Dbedit, AnswerContinueRedrawsTheChangedCurrentRow) {
    Fixture f;
    MemTable t(3);
    f.term.keys({key::kDown, ' '});
    f.term.keyAfter(10, key::kEsc);
    f.run(t, [&](int k) {
        // Renames record 2, the current one after Down, without moving the cursor. The browser is
        // told nothing, so the new name shows only if the current row is drawn again after a plain
        // Continue.
        if (k == ' ') t.names[1] = "M102";
        return plat::dbedit::Answer::Continue;
    });
    EXPECT_EQ(f.shown(), "R101 *M102 R103 - - - - - - - -");
}

TEST(Dbedit, ReadsOnlyTheRowsItShows) {
    // The same keys cost the same moves and row reads over a thousand
    // records and over a million, and the record count is never asked for.
    // Rows already shown are not read again as the window moves: fewer
    // reads than a window per key.
    auto cost = [](int n) {
        Fixture f;
        MemTable t(n);
        // Starts in the middle, 500 records from either end in the small table, so none of the six
        // keys meets an end and both sizes go through the same steps.
        t.goTo(static_cast<std::uint32_t>(n / 2));
        f.term.keys({key::kPgDn, key::kPgDn, key::kDown, key::kPgUp, key::kPgUp, key::kUp});
        f.term.keyAfter(10, key::kEsc);
        // The constructor and the goTo above have already counted as moves.
        t.moves = 0;
        f.run(t);
        EXPECT_EQ(t.counts, 0);
        EXPECT_LT(t.reads, 11 * 7);
        return std::pair(t.moves, t.reads);
    };
    auto small = cost(1000);
    // A browser that stepped through the table to find its place would need more cursor calls as
    // the table grows. Equal numbers for both sizes rule that out.
    EXPECT_EQ(cost(1000000), small);
}

}  // namespace

namespace {

// The place goes into the key code in screen coordinates, so row 6 is the first row of the list.
int click(int row, int col) {
    return key::mouse(key::Mouse::Click, row, col);
}
// The place given, row 0 and column 0, is outside the window, so the wheel must work without
// pointing at the list.
const int kWheelUp = key::mouse(key::Mouse::WheelUp, 0, 0);
const int kWheelDown = key::mouse(key::Mouse::WheelDown, 0, 0);

// The mouse does what the keys do: the wheel as the arrows (scrolling past
// the window's edge, pushing at the ends), a click makes a record's row
// current and a click on the current row is Enter; a click beside the
// rows, on a blank row, and pasted text do nothing. Same rows, same
// current record, the same calls of the user function.
TEST(Dbedit, TheMouseDoesWhatTheKeysDo) {
    // Each case pairs a mouse script with the keys that must match it. Row 9 is 9 - 6 = 3 rows
    // down, hence three Downs; with only three records that same row is the first blank one.
    // Columns 41 and 71 and row 17 lie just outside the window. Thirteen notches over thirteen
    // records are twelve moves and one push past the end.
    struct Case {
        const char* name;
        std::size_t records;
        std::vector<int> mouse;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"click_twice",
         13,
         {click(9, 50), click(9, 43)},
         {key::kDown, key::kDown, key::kDown, key::kEnter}},
        {"click_back",
         13,
         {kWheelDown, kWheelDown, click(6, 70), click(6, 42)},
         {key::kDown, key::kDown, key::kUp, key::kUp, key::kEnter}},
        {"wheel_scrolls_and_pushes", 13, std::vector<int>(13, kWheelDown),
         std::vector<int>(13, key::kDown)},
        {"wheel_at_the_top", 13, {kWheelUp, click(6, 50)}, {key::kUp, key::kEnter}},
        {"blank_rows_and_beside",
         3,
         {click(9, 50), click(6, 41), click(6, 71), click(17, 50), key::pasted('x'), click(6, 50)},
         {key::kEnter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture byMouse, byKeys;
        for (auto [f, keys] : {std::pair{&byMouse, &c.mouse}, std::pair{&byKeys, &c.keys}}) {
            // Each run gets a new table, as the browser leaves the cursor where the highlight was.
            MemTable t(c.records);
            for (int k : *keys) f->term.keys({k});
            // Ends the scripts without an Enter, such as the one with thirteen notches.
            f->term.keyAfter(10, key::kEsc);
            f->run(t, [](int k) {
                // Enter ends the run at once. A second click that was not taken as Enter would let
                // the run go on to Esc, and the modes would then differ.
                return k == key::kEnter ? plat::dbedit::Answer::Abort
                                        : plat::dbedit::Answer::Continue;
            });
        }
        EXPECT_EQ(byMouse.shown(), byKeys.shown());
        // Modes are compared but the keys handed over are not, since a notch of the wheel and an
        // arrow have different codes.
        EXPECT_EQ(byMouse.modes, byKeys.modes);
        EXPECT_TRUE(byMouse.p.screen == byKeys.p.screen);
        EXPECT_EQ(byMouse.term.keysLeft(), byKeys.term.keysLeft());
    }
}

}  // namespace
