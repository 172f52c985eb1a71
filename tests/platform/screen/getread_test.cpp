// SPDX-License-Identifier: MIT
#include "platform/screen/getread.h"

#include <gtest/gtest.h>

#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"

namespace {

namespace key = plat::key;
using Kind = plat::GetField::Kind;

// Runs plat::readFields on keys queued beforehand in a HeadlessTerminal and checks what comes
// back: the key that ended the reading, the values assigned, the screen and the bells. A test
// builds the terminal first, then a Platform over it, then fields that hold raw pointers to its
// local variables, so those locals must outlive the call. The script has to end the reading by
// itself, because a wait with no keys left throws ScriptEnd; some tests use that to look at the
// screen in mid-edit. The helper here builds a text field with no number target and no validity
// condition.
plat::GetField text(int row, int col, int width, std::string* v, std::string picture = "") {
    return {row, col, Kind::Text, width, std::move(picture), v, nullptr, {}};
}

TEST(ReadFields, EditingKeysInOneTextField) {
    struct Case {
        // An assigned value comes back padded with blanks to the field's width of 8, while Esc
        // leaves the original six characters as they were.
        std::vector<int> keys;
        std::string want;
        int last;
    };
    // Ins toggles between overwriting and inserting: Right, Ins, x gives "axbcdef" with the cursor
    // on b, and after the second Ins, y replaces that b, giving "axycdef ". Left and Backspace on
    // the first column change nothing, so the z after them still lands on the a.
    const Case cases[] = {
        {{'X', 'Y', key::kEnter}, "XYcdef  ", key::kEnter},  // overwrite by default
        {{key::kIns, 'X', 'Y', key::kEnter}, "XYabcdef", key::kEnter},
        {{key::kEnd, 'g', key::kEnter}, "abcdefg ", key::kEnter},
        {{key::kRight, key::kDel, key::kEnter}, "acdef   ", key::kEnter},
        {{key::kRight, key::kRight, key::kBackspace, key::kDown}, "acdef   ", key::kDown},
        {{key::kLeft, key::kBackspace, 'z', key::kHome, 'Q', key::kPgDn}, "Qbcdef  ", key::kPgDn},
        {{key::kRight, key::kIns, 'x', key::kIns, 'y', key::kCtrlW}, "axycdef ", key::kCtrlW},
        {{'1', '2', '3', '4', '5', '6', '7', '8'}, "12345678", '8'},  // typed past the end
        {{'X', key::kUp, key::kPgUp}, "Xbcdef  ", key::kPgUp},        // Up on the first stays
        {{'X', 'Y', key::kEsc}, "abcdef", key::kEsc},                 // nothing assigned
    };
    for (const auto& c : cases) {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        std::string v = "abcdef";
        std::vector<plat::GetField> fields = {text(5, 10, 8, &v)};
        for (int k : c.keys) term.keys({k});
        EXPECT_EQ(plat::readFields(p, fields), c.last) << c.want;
        EXPECT_EQ(p.kbd.lastKey(), c.last);
        EXPECT_EQ(v, c.want);
        // An empty queue shows that the reading ended on the last scripted key and not before it.
        // With '1' to '8' the eighth character fills the only field, which ends the reading
        // without Enter.
        EXPECT_EQ(term.keysLeft(), 0u) << c.want;
    }
}

TEST(ReadFields, MovesBetweenFieldsAssigningEachOneAsItIsLeft) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    std::string a = "aaa", b = "bbb", c = "ccc";
    std::vector<plat::GetField> fields = {text(3, 10, 3, &a), text(4, 10, 3, &b),
                                          text(5, 10, 3, &c)};
    // Down assigns "1aa" and Up assigns "2bb"; the two Enters then pass through a and b unchanged
    // to reach c, where the 3 is still unassigned when Esc comes.
    term.keys({'1', key::kDown, '2', key::kUp, key::kEnter, key::kEnter, '3', key::kEsc});
    EXPECT_EQ(plat::readFields(p, fields), key::kEsc);
    EXPECT_EQ(a, "1aa");
    EXPECT_EQ(b, "2bb");
    EXPECT_EQ(c, "ccc");  // Esc drops the field being edited
    // Dropping the edit also restores the display: the row shows the stored value again, not
    // "3cc".
    EXPECT_EQ(p.screen.rowText(5, 10, 3), "ccc");

    // A second call on the same fields starts again at the first one, so Enter and Down are both
    // needed to reach c.
    term.keys({key::kEnter, key::kDown, 'z', key::kEnter});  // Enter on the last field ends
    EXPECT_EQ(plat::readFields(p, fields), key::kEnter);
    EXPECT_EQ(c, "zcc");
}

TEST(ReadFields, ShowsActiveFieldEnhancedOthersUnselectedAndPlacesTheCursor) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    // The second colour pair is for the field being edited and the fifth for the others; the two
    // empty places between them must stay for the fifth to be counted correctly.
    p.screen.setColour("W+/GR,GR+/N,,,W+/GR");
    std::string a = "ab";
    long long n = 12345;
    std::vector<plat::GetField> fields = {text(3, 10, 4, &a),
                                          {7, 47, Kind::Number, 10, "9999999999", nullptr, &n, {}}};
    term.keys({key::kDown, key::kRight});
    // The script runs out while the number field is active, so the checks below see the screen as
    // it stands during editing, not after it.
    EXPECT_THROW(plat::readFields(p, fields), plat::ScriptEnd);
    EXPECT_EQ(p.screen.rowText(3, 10, 4), "ab  ");
    // The attribute byte has the background in its high half and the foreground in its low half:
    // GR is 6 and W+ is 15, hence 0x6F.
    EXPECT_EQ(p.screen.at(3, 10).attr, 0x6F);  // W+/GR
    EXPECT_EQ(p.screen.rowText(7, 47, 10), "     12345");
    EXPECT_EQ(p.screen.at(7, 47).attr, 0x0E);  // GR+/N
    EXPECT_EQ(p.screen.row(), 7);
    // The number field starts at column 47 with the cursor on its first position, and Right moved
    // it on by one.
    EXPECT_EQ(p.screen.col(), 48);
    EXPECT_TRUE(p.screen.cursorSetting());
}

TEST(ReadFields, PicturesTakeDigitsAndSkipTheirFixedCharacters) {
    struct Case {
        Kind kind;
        int width;
        std::string picture, start;
        std::vector<int> keys;
        std::string want;
    };
    // Del pulls later digits left across the point, which itself stays put: "01.20" becomes "12.0
    // ", then "20.  ", and is blank after four. In a full field End stops on the last character,
    // so Backspace removes the 2 before it, the 0 moves left, and the 7 overwrites that 0, giving
    // "01.7 ".
    const Case cases[] = {
        {Kind::Text, 5, "99.99", "01.20", {'a', '0', '3', '4', '5', key::kEnter}, "03.45"},
        {Kind::Text,
         5,
         "99.99",
         "01.20",
         {key::kDel, key::kDel, key::kDel, key::kDel, key::kEnter},
         "  .  "},
        {Kind::Text, 5, "99.99", "01.20", {key::kEnd, key::kBackspace, '7', key::kEnter}, "01.7 "},
        {Kind::Text, 1, "9", "0", {'x', ' ', '7'}, "7"},
        {Kind::Date, 8, "99/99/99", "  /  /  ", {'0', '1', '0', '2', '9', '4'}, "01/02/94"},
        {Kind::Date,
         8,
         "99/99/99",
         "01/02/94",
         {key::kRight, key::kRight, '1', key::kEnter},
         "01/12/94"},
        {Kind::Text, 3, "!XX", "abc", {'q', 'q', 'q'}, "Qqq"},
        // The point in the whole part: what was typed in this visit moves
        // before it, zero-filled, the rest is zeros until typed.
        {Kind::Text, 5, "99.99", "01.20", {'2', '.', key::kEnter}, "02.00"},
        {Kind::Text, 5, "99.99", "01.20", {'2', '.', '4', '1'}, "02.41"},
        {Kind::Text, 5, "99.99", "  .  ", {'1', '2', '.', '5', key::kEnter}, "12.50"},
        {Kind::Text, 5, "99.99", "12.34", {'5', '6', '.', key::kEnter}, "56.00"},
        {Kind::Text, 5, "99.99", "01.20", {key::kIns, '2', '.', '7', key::kEnter}, "02.70"},
        // With nothing typed before it (the field just entered, the cursor
        // moved there) the point wipes nothing: it takes the cursor past
        // itself.
        {Kind::Text, 5, "99.99", "02.50", {'.', key::kEnter}, "02.50"},
        {Kind::Text, 5, "99.99", "02.50", {'.', '7', key::kEnter}, "02.70"},
        {Kind::Text, 5, "99.99", "12.34", {key::kRight, '.', key::kEnter}, "12.34"},
        {Kind::Text, 5, "99.99", "12.34", {key::kRight, '.', '9', key::kEnter}, "12.94"},
        {Kind::Text, 5, "99.99", "12.34", {'5', key::kRight, '.', key::kEnter}, "52.34"},
        {Kind::Text, 5, "99.99", "12.34", {'5', key::kLeft, '.', key::kEnter}, "52.34"},
        {Kind::Text, 5, "99.99", "12.34", {'5', key::kBackspace, '.', key::kEnter}, "23.4 "},
        // On the first digit after the point, reached by moving, it changes
        // nothing; further on it is refused, as before.
        {Kind::Text,
         5,
         "99.99",
         "01.23",
         {key::kRight, key::kRight, '.', '9', key::kEnter},
         "01.93"},
        {Kind::Text,
         5,
         "99.99",
         "01.20",
         {key::kRight, key::kRight, key::kRight, '.', '9', key::kEnter},
         "01.29"},
        // Where the point is text, it is text.
        {Kind::Text, 4, "", "ab", {'.', key::kEnter}, ".b  "},
        {Kind::Date, 8, "99/99/99", "01/02/94", {'.', '1', key::kEnter}, "11/02/94"},
    };
    // There is no check for leftover keys here: typing into the last position already ends a
    // one-field reading, so an Enter scripted after a full entry stays in the queue.
    for (const auto& c : cases) {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        std::string v = c.start;
        std::vector<plat::GetField> fields = {{3, 56, c.kind, c.width, c.picture, &v, nullptr, {}}};
        for (int k : c.keys) term.keys({k});
        plat::readFields(p, fields);
        EXPECT_EQ(v, c.want) << c.picture << " " << c.start;
    }
}

TEST(ReadFields, NumberFieldsAreRetypedRightAlignedAndRead) {
    struct Case {
        std::vector<int> keys;
        long long want;
        std::string shown;
    };
    // The first accepted character clears the old number only if the cursor has not moved. After
    // Right, the 9 goes into the second column, in front of the old digits, and reading stops at
    // the blank after it. The refused x does not get in the way of "-4", and a field blanked by a
    // space reads as 0.
    const Case cases[] = {
        {{'6', '7', '8', key::kEnter}, 678, "       678"},  // typing starts afresh
        {{'x', '-', '4', key::kEnter}, -4, "        -4"},
        {{key::kRight, '9', key::kEnter}, 9, "         9"},  // the blank after the 9 ends it
        {{key::kEnter}, 12345, "     12345"},
        {{' ', key::kEnter}, 0, "         0"},
    };
    for (const auto& c : cases) {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        long long n = 12345;
        std::vector<plat::GetField> fields = {
            {7, 47, Kind::Number, 10, "9999999999", nullptr, &n, {}}};
        for (int k : c.keys) term.keys({k});
        plat::readFields(p, fields);
        EXPECT_EQ(n, c.want);
        // The screen is checked as well as the value because a left field is redrawn from the
        // number it assigned, right-aligned in its 10 columns.
        EXPECT_EQ(p.screen.rowText(7, 47, 10), c.shown);
    }
}

TEST(ReadFields, ValidityConditionKeepsTheCursorInTheField) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    std::string flag = "N", next = "..";
    // The condition receives the field's text; taking s[0] relies on that text not being empty,
    // which the width of 1 provides.
    auto yesNo = [](const std::string& s) {
        return std::string("oOnN").find(s[0]) != std::string::npos;
    };
    std::vector<plat::GetField> fields = {{9, 40, Kind::Text, 1, "", &flag, nullptr, yesNo},
                                          text(9, 56, 2, &next)};
    // x typed past the end, then Enter and Down: refused three times.
    term.keys({'x', key::kEnter, key::kDown, key::kPgDn, 'o', '!', key::kEnter});
    EXPECT_EQ(plat::readFields(p, fields), key::kEnter);
    // The fourth bell is for PgDn: a key that would end the whole reading is held back by the
    // condition just like one that moves to another field. The o then replaces the x, passes, and
    // moves on to the second field by filling the first.
    EXPECT_EQ(term.bells, 4);
    EXPECT_EQ(flag, "o");
    EXPECT_EQ(next, "!.");
}

TEST(ReadFields, ConfirmModeKeepsTypingInAFullField) {
    // Without confirm the c fills the first field and the d goes into the next. With confirm the
    // cursor stays on the last column, the d overwrites the c, and the first Enter is what moves
    // on. In the first case one Enter is left unread.
    for (bool confirm : {false, true}) {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        p.settings.confirm = confirm;
        std::string a = "   ", b = "   ";
        std::vector<plat::GetField> fields = {text(3, 10, 3, &a), text(4, 10, 3, &b)};
        term.type("abcd");
        term.keys({key::kEnter, key::kEnter});
        plat::readFields(p, fields);
        EXPECT_EQ(a, confirm ? "abd" : "abc") << confirm;
        EXPECT_EQ(b, confirm ? "   " : "d  ") << confirm;
    }
}

TEST(ReadFields, DateFieldRefusesAnImpossibleDateAndTakesTheEmptyOne) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    std::string d = "  /  /  ", after = "x";
    std::vector<plat::GetField> fields = {{7, 24, Kind::Date, 8, "99/99/99", &d, nullptr, {}},
                                          text(8, 24, 1, &after)};
    // Bells come from three refusals: 31/02/94 when the sixth digit fills the field, the same date
    // again on Enter, and 29/02/00 at the end. Between them 28/02/94 is accepted, and Up returns
    // to the field so that it can be blanked.
    term.type("310294");  // filled: tries to leave
    term.keys({key::kEnter, key::kHome});
    term.type("28");
    term.keys({key::kEnter, key::kUp});
    // Six presses suffice for the six digits, since the slashes belong to the picture and are not
    // deleted.
    for (int i = 0; i < 6; ++i) term.keys({key::kDel});
    term.keys({key::kEnter, key::kUp});
    // The year 00 is taken as 1900, which is not a leap year; as 2000 the date would be valid and
    // the third bell would not ring.
    term.type("290200");  // 29/02/1900 is no date either
    EXPECT_THROW(plat::readFields(p, fields), plat::ScriptEnd);
    EXPECT_EQ(term.bells, 3);
    EXPECT_EQ(d, "  /  /  ");  // the blanked date was accepted and assigned
    EXPECT_EQ(p.screen.rowText(7, 24, 8), "29/02/00");
    EXPECT_EQ(p.screen.row(), 7);

    term.keys({key::kHome});
    term.type("29/02/96");  // the slash keys are refused, the leap day taken
    // The last digit has already filled the date and moved the cursor to the next field, so Esc
    // drops only that field's edit and the date stays assigned.
    term.keys({key::kEsc});
    EXPECT_EQ(plat::readFields(p, fields), key::kEsc);
    EXPECT_EQ(d, "29/02/96");
    EXPECT_EQ(term.bells, 3);
}

TEST(ReadFields, HotKeyEndsTheReadingAndAssignsTheCurrentField) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    int runs = 0;
    // The end of the wait is requested from inside the hot key's own action; readFields then
    // returns that hot key as the key that ended it.
    p.kbd.bind(key::kF10, [&] {
        ++runs;
        p.kbd.requestEndWait();
    });
    p.kbd.bind(key::kF1, [&] { ++runs; });  // a hot key that does not end it
    std::string a = "aaa", flag = "N";
    // A condition that no value passes shows that the hot key's ending skips the check; an
    // ordinary key could not leave this field.
    auto never = [](const std::string&) { return false; };
    std::vector<plat::GetField> fields = {text(3, 10, 3, &a),
                                          {9, 40, Kind::Text, 1, "", &flag, nullptr, never}};
    // Typing x fills the one-column field, but the condition keeps the cursor there, so F10 finds
    // it still active. The z stays in the queue because the reading is over by then.
    term.keys({'1', key::kEnter, key::kF1, 'x', key::kF10, 'z'});
    EXPECT_EQ(plat::readFields(p, fields), key::kF10);
    EXPECT_EQ(p.kbd.lastKey(), key::kF10);
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(a, "1aa");
    EXPECT_EQ(flag, "x");  // no condition checked on this ending
    EXPECT_EQ(term.keysLeft(), 1u);
}

}  // namespace

namespace {

// A click is packed with its position into a single key code, so it can be queued among ordinary
// keys.
int click(int row, int col) {
    return key::mouse(key::Mouse::Click, row, col);
}

// In the fields, a click goes where the arrows would take the cursor, the
// field left only while its condition holds; pasted text is typed under
// the picture and never leaves the field, a full field dropping the rest.
// The mouse's wheel does nothing here. Same values, same screen, same
// bells as the keys.
TEST(ReadFields, TheMouseAndPastesDoWhatTheKeysDo) {
    // Both scripts of a case must lead to the same result, so the keys column serves as the
    // expected value for the mouse column. Clicking (5, 17), for instance, is the last of the
    // name's columns 10 to 17, which the keys reach with End, to the seventh position, and then
    // Right.
    struct Case {
        const char* name;
        std::vector<int> mouse;
        std::vector<int> keys;
        // Needed where a paste overfills a field: ordinary typing of the eighth character would
        // move on to the next field, so the keys run uses confirm mode to stay put as the paste
        // does.
        bool keysConfirm = false;  // the keys typed in confirm mode
    };
    // Going through unsigned char keeps bytes above 127 from turning into negative codes before
    // they are marked as pasted.
    auto paste = [](const std::string& s) {
        std::vector<int> v;
        for (unsigned char ch : s) v.push_back(key::pasted(ch));
        return v;
    };
    // The first list is taken by value, so appending to it leaves the caller's list alone.
    auto join = [](std::vector<int> a, const std::vector<int>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Fields: a name at (5, 10) of 8, a date at (6, 10), a version "99.99"
    // at (7, 10) that must not be 00.00.
    const Case cases[] = {
        {"click_the_third",
         {click(7, 12), '3', key::kCtrlW},
         {key::kDown, key::kDown, '3', key::kCtrlW}},
        {"click_back",
         {key::kDown, click(5, 17), 'Z', key::kCtrlW},
         {key::kDown, key::kUp, key::kEnd, key::kRight, 'Z', key::kCtrlW}},
        {"click_inside_the_field",
         {click(5, 13), 'Q', key::kCtrlW},
         {key::kRight, key::kRight, key::kRight, 'Q', key::kCtrlW}},
        {"click_on_fixed_text", {click(6, 12), '1', key::kCtrlW}, {key::kDown, '1', key::kCtrlW}},
        {"refused_as_down_is",
         {key::kDown, key::kDown, '0', '0', '0', '0', click(5, 10), key::kEsc},
         {key::kDown, key::kDown, '0', '0', '0', '0', key::kUp, key::kEsc}},
        {"beside_and_wheel",
         {click(5, 9), click(5, 18), click(4, 10), key::mouse(key::Mouse::WheelDown, 5, 10), 'A',
          key::kCtrlW},
         {'A', key::kCtrlW}},
        {"paste_typed",
         join(paste("Arj 2.4"), {key::kCtrlW}),
         {'A', 'r', 'j', ' ', '2', '.', '4', key::kCtrlW}},
        {"paste_never_leaves",
         join(paste("ABCDEFGHIJKL"), {key::kCtrlW}),
         {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', key::kCtrlW},
         true},
        {"paste_under_the_picture",
         join({key::kDown, key::kDown}, join(paste("1x2.7"), {key::kCtrlW})),
         {key::kDown, key::kDown, '1', '2', '.', '7', key::kCtrlW}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The terminal must be declared before the platform, as members are initialised in
        // declaration order and p is built on term. The two runs share no state, which lets them
        // be compared afterwards.
        struct Run {
            plat::HeadlessTerminal term;
            plat::Platform p{term};
            std::string name = "abcdef", date = "01/02/94", version = "12.34";
            int last = 0;
        } byMouse, byKeys;
        // The pairs hold pointers so that the loop works on the two runs themselves, whose results
        // are compared below, and not on copies.
        for (auto [run, keys] : {std::pair{&byMouse, &c.mouse}, std::pair{&byKeys, &c.keys}}) {
            for (int k : *keys) run->term.keys({k});
            run->p.settings.confirm = run == &byKeys && c.keysConfirm;
            std::vector<plat::GetField> fields = {
                text(5, 10, 8, &run->name),
                {6, 10, Kind::Date, 8, "", &run->date, nullptr, {}},
                text(7, 10, 5, &run->version, "99.99")};
            // This makes "00.00" refuse to be left, which the refused_as_down_is case uses: the
            // click on the name must fail there with as many bells as Up does.
            fields[2].valid = [](const std::string& s) { return s != "00.00"; };
            run->last = plat::readFields(run->p, fields);
        }
        EXPECT_EQ(byMouse.name, byKeys.name);
        EXPECT_EQ(byMouse.date, byKeys.date);
        EXPECT_EQ(byMouse.version, byKeys.version);
        EXPECT_EQ(byMouse.last, byKeys.last);
        EXPECT_EQ(byMouse.term.bells, byKeys.term.bells);
        // Comparing the whole screen also catches differences that the values would not show, such
        // as text left undrawn in another field.
        EXPECT_TRUE(byMouse.p.screen == byKeys.p.screen);
        EXPECT_EQ(byMouse.term.keysLeft(), 0u);
    }
}

}  // namespace
