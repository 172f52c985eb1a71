// SPDX-License-Identifier: MIT
#include "toolkit/messages.h"

#include <gtest/gtest.h>

#include "platform/core/cp437.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"

using namespace plat::literals;
namespace key = plat::key;

namespace {

// Builds the whole 80-column row: 2 cells, the text, then 13 cells. The text is neither padded nor
// cut here, so the caller must pass exactly 65 characters.
std::string statusRow(std::string_view text65) {
    std::string s("│ "_cp);
    s += text65;
    s += "│ [F1]:AIDE │"_cp;
    return s;
}

// Both ends are included, so 0 to 79 covers a whole row. A wrong cell does not stop the loop, and
// each one is reported with its place.
void expectRowAttr(const plat::Screen& s, int row, int from, int to, std::uint8_t attr) {
    for (int c = from; c <= to; ++c) EXPECT_EQ(s.at(row, c).attr, attr) << row << "," << c;
}

}  // namespace

TEST(Ligne24, FramesTheTextAndCutsItAt65) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    p.screen.setColour("GR+/RB,W/N");
    const std::string before = p.screen.colourString();

    tk::LIGNE24(p, "");
    EXPECT_EQ(p.screen.rowText(24), statusRow(std::string(65, ' ')));
    expectRowAttr(p.screen, 24, 0, 79, 0x71);

    std::string longText;
    // A running alphabet rather than one repeated letter, so that a shifted text fails as well as
    // one cut at the wrong length. The last character kept, at index 64, is 'm'.
    for (int i = 0; i < 70; ++i) longText += static_cast<char>('a' + i % 26);
    tk::LIGNE24(p, longText);
    EXPECT_EQ(p.screen.rowText(24), statusRow(longText.substr(0, 65)));
    EXPECT_EQ(p.screen.colourString(), before);
}

TEST(Ligne0, CentresTheSeventyThreeCharacterTitle) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    p.screen.setColour("W/B");
    tk::LIGNE0(p, "0.5");
    // The 73 characters leave 7 blanks, split 3 on the left and 4 on the right.
    EXPECT_EQ(p.screen.rowText(0),
              "   P L O V E N - B A S E   Utilitaire de Gestion 3615 PLOVEN     Version 0.5    ");
    expectRowAttr(p.screen, 0, 0, 79, 0x71);
    // W/B is 0x17, so this shows that the title's 0x71 does not stay in force after the call.
    EXPECT_EQ(p.screen.colours().standard(), 0x17);
}

TEST(Erreur24, ShowsTheNoticeWithTheBellThenGivesRow24Back) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    tk::LIGNE24(p, "[Esc] Sortie │ [Enter] Choix");
    // Changed after the status row is drawn, so the colours to be given back differ from both the
    // row's and the notice's.
    p.screen.setColour("N/G");
    const std::string row = p.screen.save(24, 0, 24, 79);
    const std::string colours = p.screen.colourString();
    const auto start = term.now();

    tk::ERREUR24(p, "Non Disponible...");

    EXPECT_EQ(term.bells, 1);
    EXPECT_EQ(term.now() - start, std::chrono::seconds(3));  // no key: the full three seconds
    ASSERT_FALSE(term.frames.empty());
    // By now the live screen has its old row again, so the notice has to be looked for in the last
    // recorded frame.
    const plat::Screen& shown = term.frames.back();
    std::string notice = "Non Disponible...";
    // The notice fills columns 2 to 63: its 17 characters are followed by 45 blanks, which must
    // cover the rest of the old text.
    notice.resize(62, ' ');
    EXPECT_EQ(shown.rowText(24, 2, 62), notice);
    expectRowAttr(shown, 24, 2, 63, 0xF4);
    // Columns 0, 1 and 64 to 79 keep the status row.
    EXPECT_EQ(shown.rowText(24, 0, 2), std::string("│ "_cp));
    // The text area runs to column 66, so its last three cells, 64 to 66, lie beyond the notice
    // and still show the status row's padding.
    EXPECT_EQ(shown.rowText(24, 64, 16), "   " + std::string("│ [F1]:AIDE │"_cp));
    expectRowAttr(shown, 24, 0, 1, 0x71);
    expectRowAttr(shown, 24, 64, 79, 0x71);

    EXPECT_EQ(p.screen.save(24, 0, 24, 79), row);
    EXPECT_EQ(p.screen.colourString(), colours);
}

TEST(Erreur24, AKeyEndsTheWaitAndIsConsumed) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    term.keyAfter(500, 'x');
    const auto start = term.now();
    tk::ERREUR24(p, "Aucun fichier");
    EXPECT_EQ(term.now() - start, std::chrono::milliseconds(500));
    // The 'x' must not stay queued, or the next reader of the keyboard would take it for an answer
    // of its own.
    EXPECT_FALSE(p.kbd.pending());
    EXPECT_EQ(p.kbd.inkey(-1), 0);
}

// A click ends the notice's wait as a key does; the wheel and a paste do
// not, nor do they make it longer.
TEST(Erreur24, AClickEndsTheWaitTheWheelAndAPasteDoNot) {
    const int click = key::mouse(key::Mouse::Click, 24, 10);
    const int wheel = key::mouse(key::Mouse::WheelDown, 24, 10);
    struct Case {
        int event;
        int waitedMs;
    };
    // Each event comes at 500 ms. A wait started afresh by the wheel or the paste would last 3500
    // ms, so 3000 rules that out too.
    for (const Case& c : {Case{click, 500}, Case{wheel, 3000}, Case{key::pasted('x'), 3000}}) {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        term.keyAfter(500, c.event);
        const auto start = term.now();
        tk::ERREUR24(p, "Aucun fichier");
        EXPECT_EQ(term.now() - start, std::chrono::milliseconds(c.waitedMs)) << c.event;
        // The event is taken from the terminal even when it does not end the wait.
        EXPECT_EQ(term.keysLeft(), 0u);
    }
}

TEST(Centre, ColumnAndReturnedCursor) {
    struct Case {
        std::string text;
        int left, right, col, ret;
    };
    // The column is `left` plus half the room left over, rounded down, and the result is the
    // column just after the text. For "abc" between 10 and 20: 10 + (10 - 3) / 2 = 13, then 13 + 3
    // = 16.
    const Case cases[] = {
        {"< E R R E U R >", 0, 80, 32, 47},
        {"[ Appuyez Sur une Touche... ]", 0, 80, 25, 54},
        {"abc", 10, 20, 13, 16},
        {std::string(30, 'w'), 10, 20, 10, 40},  // wider than the span: from its left edge
    };
    for (const auto& k : cases) {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        EXPECT_EQ(tk::CENTRE(p, 9, k.text, k.left, k.right), k.ret) << k.text;
        EXPECT_EQ(p.screen.rowText(9, k.col, static_cast<int>(k.text.size())), k.text);
        // A text begun one column too early would leave a character here. The columns in the table
        // are all 10 or more, so `col - 1` is on the screen.
        EXPECT_EQ(p.screen.at(9, k.col - 1).ch, ' ') << k.text;
    }
}

TEST(Oui, AnswersOnlyToOYN) {
    struct Case {
        std::vector<int> keys;
        bool answer;
    };
    // Each list ends with a key that answers, since OUI goes on waiting after the others and an
    // exhausted script would throw plat::ScriptEnd.
    const Case cases[] = {
        {{'o'}, true},
        {{'O'}, true},
        {{'y'}, true},
        {{'Y'}, true},
        {{'n'}, false},
        {{'N'}, false},
        {{key::kEnter, key::kEsc, 'x', key::kF1, 'n'}, false},
        {{key::kEsc, key::kEnter, 'y'}, true},
        // The mouse and pasted text answer nothing, a pasted "o" included.
        {{key::mouse(key::Mouse::Click, 13, 40), key::mouse(key::Mouse::WheelDown, 13, 40),
          key::pasted('o'), key::pasted('Y'), 'n'},
         false},
    };
    for (const auto& k : cases) {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        for (int c : k.keys) term.keyAfter(0, c);
        EXPECT_EQ(tk::OUI(p), k.answer) << k.keys.size();
        // Nothing left over means that the ignored events were consumed on the way to the answer.
        EXPECT_EQ(term.keysLeft(), 0u);
        EXPECT_EQ(p.screen.cursorShape(), plat::CursorShape::Hidden);
    }
}

// A screen reader follows the terminal's cursor: hidden, it is left at the
// question's row, from its first character.
TEST(Oui, TheQuestionHasTheFocus) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    p.screen.say(13, 12, "Voulez vous enregistrer vos choix (O/N) ?");
    term.keys({'n'});
    EXPECT_FALSE(tk::OUI(p));
    EXPECT_EQ(p.screen.focusRow(), 13);
    EXPECT_EQ(p.screen.focusCol(), 12);
}

TEST(Oui, DropsTypeAheadAndStartsFromABlank) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    // The two keys give opposite answers: true can only come from the 'y' typed after the
    // question, so the queued 'n' was dropped.
    p.kbd.push('n');
    term.keys({'y'});
    EXPECT_TRUE(tk::OUI(p));

    // With nothing typed, LASTKEY is the blank queued and read at the start.
    plat::HeadlessTerminal term2;
    plat::Platform p2(term2);
    // The script is empty, so OUI throws at its first wait. By then the 'q' must already have
    // given way to the blank, or the caller could mistake an old key for an answer.
    p2.kbd.setLastKey('q');
    EXPECT_THROW(tk::OUI(p2), plat::ScriptEnd);
    EXPECT_EQ(p2.kbd.lastKey(), ' ');
}
