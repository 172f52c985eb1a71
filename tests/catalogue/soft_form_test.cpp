// SPDX-License-Identifier: MIT
#include <functional>

#include "catalogue/catalogue.h"
#include "catalogue_fixture.h"
#include "support/focus.h"

using namespace plat::literals;
namespace key = plat::key;
using plat::db::Date;

namespace {

// The resize fills with blanks up to n and cuts anything longer, so an expected value gets the
// full width of a table field or screen column: "README.TXT" becomes 12 characters, and an empty
// string becomes a run of blanks.
std::string pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// A test queues its keys first, then runs VOIRSOFT, which starts in the software list; the first
// Enter opens the form on the current record. Where run's result is checked it is expected false,
// because the keys run out while the list or the form is still waiting for one. What was saved is
// then read back through record().
class SoftForm : public cattest::CatalogueTest {
  protected:
    // One record as the news transfer leaves it.
    void fromNews(const std::string& flags = "10000") {
        // The columns are archive, name, type, version, flags, size, date and comment lines. Name
        // and type are empty and the version is 0, so those form fields start out blank or zero
        // while archive, size and date are already filled.
        makeSoft({{"README.TXT",
                   "",
                   "",
                   0,
                   flags,
                   6600,
                   Date::of(1994, 3, 15),
                   {"Ligne un", "Ligne deux"}}});
    }
    void script(const std::vector<int>& keys) {
        for (int k : keys) term.keys({k});
    }
    // From the name field, Enters lead through version, type, archive, date, size, the two
    // availability fields and then the comment lines. So 4 reach the date, 5 the size, 6 the first
    // availability field and 8 the first comment line.
    void enters(int n) {
        for (int i = 0; i < n; ++i) term.keys({key::kEnter});
    }
    // Everything is closed before the table is opened again, because a run that stopped on a
    // missing key may still have its areas open. Record 1 is the only record these tests create.
    // The area stays open afterwards, so a test that runs VOIRSOFT again must call closeAll first.
    plat::db::Area& record() {
        a.db.closeAll();
        plat::db::Area& t = open(app::kSoftbase);
        t.goTo(1);
        return t;
    }
};

TEST_F(SoftForm, OpensWithTheWorkingCopiesOfANewsRecord) {
    fromNews();
    term.keys({key::kEnter});
    EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
    EXPECT_EQ(text(3, 19, 13), "Nom Logiciel:");
    EXPECT_EQ(text(3, 33, 15), pad("", 15));
    // The version is a whole number of hundredths. The form shows 0 with all its zeros, whereas
    // the list leaves a zero version blank.
    EXPECT_EQ(text(3, 56, 5), "00.00");
    EXPECT_EQ(text(4, 40, 15), pad("", 15));
    EXPECT_EQ(text(6, 40, 12), pad("README.TXT", 12));
    EXPECT_EQ(text(7, 24, 8), "15/03/94");
    EXPECT_NE(text(7, 47, 10).find("6600"), std::string::npos);
    EXPECT_EQ(text(7, 35, 10), "&  Taille:");
    EXPECT_EQ(text(9, 20, 20), "Disponible:  PLOVEN ");
    EXPECT_EQ(text(9, 41, 15), "    Logitheque ");
    // The availability fields come from the first two flag digits: "10000" gives O in column 40
    // and N in column 56.
    EXPECT_EQ(text(9, 40, 1), "O");
    EXPECT_EQ(text(9, 56, 1), "N");
    EXPECT_EQ(text(12, 20, 40), pad("Ligne un", 40));
    // Character 196 is the horizontal line of the DOS box-drawing set, so this is a rule 47
    // columns wide and not text.
    EXPECT_EQ(text(5, 16, 47), std::string(47, static_cast<char>(196)));
    EXPECT_EQ(text(24, 2, 46), "<Esc> Quitter │ [F10] Enregistrement │ <↓↑> │ "_cp);
    EXPECT_EQ(p.screen.at(3, 19).attr, 0x60);  // N/GR
    // The form has its own help number, 11; the list uses 1, and the number must be back at 1 once
    // the form is left.
    EXPECT_EQ(a.g.QUELLEAIDE, 11);
    EXPECT_EQ(p.screen.cursorShape(), plat::CursorShape::Big);
}

TEST_F(SoftForm, AvailabilityFieldsAcceptOnlyOOrN) {
    struct Case {
        int typed;
        // An accepted answer moves on to the second availability field in column 56; a refused one
        // leaves the cursor on the first, in column 40. A small o is accepted as well as a capital
        // one, and a blank is refused.
        int col;  // the cursor's column after Enter
    } cases[] = {{'x', 40}, {' ', 40}, {'o', 56}, {'N', 56}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<char>(c.typed));
        a.db.closeAll();
        fromNews();
        term.keys({key::kEnter});
        enters(6);
        term.keys({c.typed, key::kEnter});
        EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
        EXPECT_EQ(p.screen.row(), 9);
        // The field is one character wide, so the cursor may stand on it or just behind it; both
        // columns count as being in the field.
        EXPECT_GE(p.screen.col(), c.col);
        EXPECT_LE(p.screen.col(), c.col + 1);
    }
}

TEST_F(SoftForm, EscWritesNothingAndF10WritesEveryField) {
    // The same typing is ended once by Esc and once by F10, so any difference in the record comes
    // from the ending key alone.
    for (int ending : {key::kEsc, key::kF10}) {
        SCOPED_TRACE(ending);
        a.db.closeAll();
        // Both availability digits start at 0 and the other three at 1. Answering O twice must
        // change the first two digits only: "00111" becomes "11111".
        fromNews("00111");
        term.keys({key::kEnter});
        term.type("PkZip");
        term.keys({key::kEnter});
        // The digits fill the places around the point: 0120 makes 01.20, which is stored as 120.
        term.type("0120");
        term.keys({key::kEnter});
        // Type and archive are typed in small letters and expected back in capitals, while the
        // name keeps its mixed case.
        term.type("utilitaire");
        term.keys({key::kEnter});
        term.type("pkz204g.exe");
        // The first Enter leaves the archive, the next two pass the date and the size untouched,
        // and the cursor is then on the first availability field.
        enters(3);
        term.keys({'o', key::kEnter, 'o', key::kEnter});
        term.type("Nouvelle ligne");
        term.keys({key::kEnter, ending});
        EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
        EXPECT_EQ(a.g.QUELLEAIDE, 1);
        // F10 may be bound only while the form is up. A binding left behind would still act in the
        // list, whichever key closed the form.
        EXPECT_FALSE(p.kbd.isBound(key::kF10));

        plat::db::Area& t = record();
        if (ending == key::kEsc) {
            EXPECT_EQ(t.getC("NOM_SOFT"), pad("", 15));
            EXPECT_EQ(t.getN("VER_SOFT"), 0);
            EXPECT_EQ(t.getC("NOM_ARCHIV"), pad("README.TXT", 12));
            EXPECT_EQ(t.getC("FLAG_SOFT"), "00111");
            EXPECT_EQ(t.getC("COMMENTAI1"), pad("Ligne un", 40));
            continue;
        }
        EXPECT_EQ(t.getC("NOM_SOFT"), pad("PkZip", 15));
        EXPECT_EQ(t.getN("VER_SOFT"), 120);
        EXPECT_EQ(t.getC("TYPE_SOFT"), pad("UTILITAIRE", 15));
        EXPECT_EQ(t.getC("NOM_ARCHIV"), pad("PKZ204G.EXE", 12));
        // Date and size were only passed through, so F10 must write back the values they had.
        EXPECT_EQ(t.getD("DATE_ARC"), Date::of(1994, 3, 15));
        EXPECT_EQ(t.getN("TAILLE_ARC"), 6600);
        EXPECT_EQ(t.getC("FLAG_SOFT"), "11111");  // the mark and 4, 5 kept
        EXPECT_EQ(t.getC("COMMENTAI1"), pad("Nouvelle ligne", 40));
        EXPECT_EQ(t.getC("COMMENTAI2"), pad("Ligne deux", 40));
        // record() left the table open; it is closed here so that the second visit opens it
        // afresh.
        a.db.closeAll();

        // Back in the list: the row shows what was saved, mark included.
        EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
        EXPECT_EQ(text(5, 4, 15), pad("UTILITAIRE", 15));
        EXPECT_EQ(text(5, 22, 15), pad("PkZip", 15));
        EXPECT_EQ(text(5, 39, 5), " 1.20");
        EXPECT_EQ(text(5, 46, 12), pad("PKZ204G.EXE", 12));
        // The list shows the first three flag digits, in columns 71, 73 and 75. The last two
        // digits are kept in the record but have no column here.
        EXPECT_EQ(text(5, 71, 5), "√ √ √"_cp);
    }
}

TEST_F(SoftForm, F10KeepsWhatIsBeingTypedInTheCurrentField) {
    fromNews();
    term.keys({key::kEnter});
    // Eight Enters go from the name to the first comment line. F10 follows the typing with no
    // Enter between, so the save must take in a field that has not been left yet.
    enters(8);
    term.type("Tapee");
    term.keys({key::kF10});
    EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
    EXPECT_EQ(record().getC("COMMENTAI1"), pad("Tapee un", 40));  // typed over "Ligne un"
}

TEST_F(SoftForm, AnErrorInTheFormNamesTheListsUserFunction) {
    fromNews();
    std::string running;
    // The handler notes the procedure name at the moment F1 is pressed, which is after Enter has
    // opened the form. The heading checked below shows that the form was indeed up, although the
    // name expected is that of the list's function.
    p.kbd.bind(key::kF1, [&] { running = a.procName(); });
    term.keys({key::kEnter, key::kF1});
    EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
    EXPECT_EQ(text(3, 19, 13), "Nom Logiciel:");
    EXPECT_EQ(running, "UDFVOIRS");
}

TEST_F(SoftForm, AnUntouchedDateKeepsItsCenturyATypedOneIsRead19yy) {
    struct Case {
        const char* typed;  // over the date field; empty: left alone
        // The field shows only two digits of the year. Reading 15/03/05 back from the screen would
        // turn 2005 into 1905, so an untouched date must keep its stored value. Typing 160305
        // gives 16 March 1905, since a typed year is read as 19yy.
        Date want;
    } cases[] = {{"", Date::of(2005, 3, 15)}, {"160305", Date::of(1905, 3, 16)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        a.db.closeAll();
        makeSoft({{"A.ZIP", "Nom", "TYPE", 120, "10000", 10, Date::of(2005, 3, 15)}});
        term.keys({key::kEnter});
        enters(4);
        term.type(c.typed);
        term.keys({key::kF10});
        EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
        EXPECT_EQ(record().getD("DATE_ARC"), c.want);
    }
}

// The date field on F10 and on leaving it: an impossible date is refused
// with the bell and the cursor back on it, nothing written; a blanked one
// is no date and saves; the stored 29/02/00 (of 2000) may be left as is.
TEST_F(SoftForm, DateFieldRefusesTheImpossibleEvenOnF10) {
    struct Case {
        const char* name;
        Date stored;
        // The keys are queued when this is called, not when the table of cases is built, so each
        // case's typing lands behind the Enter that opens its own form.
        std::function<void()> keys;  // from the software name field on
        Date want;
        int bells;
        long long size;  // TAILLE_ARC afterwards
    } cases[] = {
        {"impossible, then mended", Date::of(1994, 3, 15),
         [&] {
             enters(4);
             term.type("310294");
             term.keys({key::kF10, ' '});  // the space ends the notice
             term.type("010394");          // still in the date field
             term.keys({key::kF10});
         },
         Date::of(1994, 3, 1), 1, 10},
        {"blanked", Date::of(1994, 3, 15),
         [&] {
             enters(4);
             // Eight Dels cover the eight columns of dd/mm/yy, leaving an empty date.
             for (int i = 0; i < 8; ++i) term.keys({key::kDel});
             term.keys({key::kF10});
         },
         Date{}, 0, 10},
        {"29/02/00 left as it is", Date::of(2000, 2, 29),
         [&] {
             // Read as 19yy, 29/02/00 would fall in 1900, which had no 29 February. Passing
             // through the field untouched must therefore not judge the date again. The size typed
             // next shows that the cursor got past it.
             enters(5);  // through the date field to the size
             term.type("77");
             term.keys({key::kF10});
         },
         Date::of(2000, 2, 29), 0, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.db.closeAll();
        makeSoft({{"A.ZIP", "Nom", "TYPE", 120, "10000", 10, c.stored}});
        // The bell counter runs on from one case to the next unless it is reset.
        term.bells = 0;
        term.keys({key::kEnter});
        c.keys();
        EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
        EXPECT_EQ(term.bells, c.bells);
        plat::db::Area& t = record();
        EXPECT_EQ(t.getD("DATE_ARC"), c.want);
        // The stored size of 10 shows whether a later field was written: 77 must replace it whole,
        // and in the other cases it must stay 10.
        EXPECT_EQ(t.getN("TAILLE_ARC"), c.size);
        EXPECT_EQ(t.getC("NOM_SOFT"), pad("Nom", 15));
    }

    // The impossible date alone: F10 writes nothing, says why on row 24
    // and waits on the date, the form's status row back.
    a.db.closeAll();
    makeSoft({{"A.ZIP", "Nom", "TYPE", 120, "10000", 10, Date::of(1994, 3, 15)}});
    // Old frames are dropped so that the search for the notice sees this run only.
    term.frames.clear();
    term.keys({key::kEnter});
    enters(4);
    term.type("310294");
    term.keys({key::kF10});
    EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
    bool said = false;
    // The notice is gone from the final screen, so it is looked for in the frames sent to the
    // terminal during the run.
    for (const plat::Screen& f : term.frames)
        said |= f.rowText(24, 2, 27) == "Date invalide : 31/02/94...";
    EXPECT_TRUE(said);
    EXPECT_EQ(text(24, 2, 46), "<Esc> Quitter │ [F10] Enregistrement │ <↓↑> │ "_cp);
    EXPECT_EQ(p.screen.row(), 7);
    // Row 7, column 24 is the first column of the date, so the cursor is back at its start and not
    // behind the typed digits.
    EXPECT_EQ(p.screen.col(), 24);
    EXPECT_EQ(record().getD("DATE_ARC"), Date::of(1994, 3, 15));
}

TEST_F(SoftForm, ABlankedVersionIsStoredAsZero) {
    makeSoft({{"A.ZIP", "Nom", "TYPE", 120}});
    term.keys({key::kEnter, key::kEnter});
    // The version field is five columns wide, point included, so five Dels blank it completely.
    for (int i = 0; i < 5; ++i) term.keys({key::kDel});
    term.keys({key::kEnter, key::kF10});
    EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
    // After the save the list is back on screen, and a zero version shows there as blanks, not as
    // 00.00.
    EXPECT_EQ(text(5, 39, 5), "     ");
    EXPECT_EQ(record().getN("VER_SOFT"), 0);
}

// The point moves only what was typed in this visit of the field; with
// nothing typed before it, it wipes nothing.
TEST_F(SoftForm, AVersionTypedWithItsPointIsStoredAsTyped) {
    struct Case {
        // Versions are given in hundredths, so 1234 stands for 12.34.
        long long before;
        std::vector<int> keys;
        long long stored;
        std::string listed;
    };
    // With 120 stored, typing 2 and the point must make the 2 the units digit and clear the old
    // decimals: 2.00, not 2.20. In the same way 56 and the point over 12.34 give 56.00. With only
    // a Right before the point nothing has been typed, so 12.34 stays, and a 7 typed after the
    // point replaces just the 3, giving 12.74.
    const Case cases[] = {
        {120, {'2', '.', '4', '1', key::kF10}, 241, " 2.41"},
        {120, {'2', '.', key::kEnter, key::kF10}, 200, " 2.00"},
        {120, {'1', '0', '.', '5', key::kF10}, 1050, "10.50"},
        {1234, {'5', '6', '.', key::kF10}, 5600, "56.00"},
        {250, {'.', key::kF10}, 250, " 2.50"},
        {250, {'.', key::kEnter, key::kF10}, 250, " 2.50"},
        {1234, {key::kRight, '.', key::kF10}, 1234, "12.34"},
        {1234, {key::kRight, '.', '7', key::kF10}, 1274, "12.74"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        a.db.closeAll();
        makeSoft({{"A.ZIP", "Nom", "TYPE", c.before}});
        // The first Enter opens the form and the second leaves the name, so the case's keys start
        // in the version field.
        term.keys({key::kEnter, key::kEnter});
        script(c.keys);
        EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
        EXPECT_EQ(text(5, 39, 5), c.listed);
        EXPECT_EQ(record().getN("VER_SOFT"), c.stored);
    }
}

TEST_F(SoftForm, EnterOnTheLastLineStartsAgainAtTheFirstField) {
    fromNews();
    term.keys({key::kEnter});
    term.type("Abc");
    // Fourteen Enters pass through every field once: eight up to the second availability field,
    // then six comment lines. One field more or less in the form would leave the cursor elsewhere
    // than row 3, column 33.
    enters(14);
    EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
    EXPECT_EQ(p.screen.row(), 3);
    EXPECT_EQ(p.screen.col(), 33);
    EXPECT_EQ(text(3, 33, 3), "Abc");

    a.db.closeAll();
    term.keys({key::kEnter});
    term.type("Abc");
    enters(14);
    // Going round the whole form neither saves nor closes it; F10 still has to be pressed, and the
    // name typed on the first pass must be written.
    term.keys({key::kF10});
    EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
    EXPECT_EQ(record().getC("NOM_SOFT"), pad("Abc", 15));
}

}  // namespace

namespace {

// In the record form, a click on a field goes there as the arrows would and
// a paste is typed into the field under its picture: the record F10 saves
// and the screen are those of the same action by keys.
TEST_F(SoftForm, ClicksAndPastesDoWhatTheKeysDo) {
    auto typed = [](std::vector<int> v, std::string_view text, bool paste) {
        // The bytes are taken as unsigned so that a character above 127 does not become a negative
        // key code. A pasted character gets a code of its own, different from the typed key.
        for (unsigned char c : text) v.push_back(paste ? key::pasted(c) : c);
        return v;
    };
    auto then = [](std::vector<int> v, int k) {
        v.push_back(k);
        return v;
    };
    const int typeField = key::mouse(key::Mouse::Click, 4, 40);
    // The name field starts in column 33, so this click lands two columns into it. The matching
    // key script therefore ends its way back with two Rights.
    const int nameField = key::mouse(key::Mouse::Click, 3, 35);
    struct Case {
        const char* name;
        std::vector<int> mouse;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"click_a_field", then(typed({key::kEnter, typeField}, "jeu", false), key::kF10),
         then(typed({key::kEnter, key::kEnter, key::kEnter}, "jeu", false), key::kF10)},
        {"click_back", then(typed({key::kEnter, typeField, nameField}, "Arj", false), key::kF10),
         then(typed({key::kEnter, key::kEnter, key::kEnter, key::kUp, key::kUp, key::kRight,
                     key::kRight},
                    "Arj", false),
              key::kF10)},
        {"paste_a_field", then(typed({key::kEnter}, "PkZip 2.04g", true), key::kF10),
         then(typed({key::kEnter}, "PkZip 2.04g", false), key::kF10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string records[2], screens[2], untouched;
        for (int i = 0; i < 2; ++i) {
            a.db.closeAll();
            fromNews();
            // The bytes are taken after the record is made and before the form runs, as the state
            // a save has to change.
            untouched = recordsOf(app::kSoftbase);
            // Pass 0 plays the mouse or paste script and pass 1 the plain keys, each on a freshly
            // made record.
            script(i == 0 ? c.mouse : c.keys);
            run([&] { app::VOIRSOFT(a); });
            for (int r = 0; r < plat::Screen::kRows; ++r) screens[i] += p.screen.rowText(r) + "\n";
            a.db.closeAll();
            records[i] = recordsOf(app::kSoftbase);
        }
        EXPECT_EQ(screens[0], screens[1]);
        EXPECT_EQ(records[0], records[1]);
        // Two runs that both saved nothing would also be equal, so the record must differ from its
        // starting state too.
        EXPECT_NE(records[0], untouched) << "nothing was saved";
    }
}

// In the record form the terminal's hidden cursor is left at the start of
// the field being edited (the one in the form's enhanced colour, yellow
// on black), for a screen reader: the focus of every frame.
TEST_F(SoftForm, TheFocusIsTheFieldBeingEdited) {
    fromNews();
    typedApart(
        {key::kEnter, key::kDown, key::kDown, key::kDown, key::kUp, 'x', key::kDown, key::kDown});
    EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
    // The area checked is the form's, rows 3 to 23, and 0x0E is yellow on black. The minimum of 7
    // keeps the check from passing with no highlighted field found at all.
    EXPECT_GE(testing_support::expectFocusOnTheHighlight(term.frames, {3, 0, 23, 79}, 0x0E), 7);
    EXPECT_EQ(p.screen.at(3, 33).attr, 0x6F) << "the first field is no longer the one edited";
}

}  // namespace
