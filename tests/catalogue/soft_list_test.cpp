// SPDX-License-Identifier: MIT
#include "catalogue/catalogue.h"
#include "catalogue_fixture.h"
#include "support/focus.h"

using namespace plat::literals;
namespace key = plat::key;

namespace {

// Table fields come back padded to full width, so "B.ZIP" has to be compared as 12 characters.
std::string pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
}

// Each test makes a table, queues keys, runs VOIRSOFT and looks at the final screen, the recorded
// frames, the table or DOWNLOAD.LST. run is expected true when the list ends by itself, after Esc
// or on an empty table, and false when the keys run out with the list or a form still open. In the
// latter case the areas must be closed before the table is read or made again.
class SoftList : public cattest::CatalogueTest {
  protected:
    // Archives A001.ZIP... so that archive order is record order.
    void numbered(int n, const std::string& flags = "10000") {
        std::vector<cattest::Soft> rows;
        for (int i = 1; i <= n; ++i) {
            char name[16];
            // The leading zeros make text order agree with number order: without them A10 would
            // sort before A2. This holds up to 999, and "A001.ZIP" fits easily in the 16 bytes.
            std::snprintf(name, sizeof name, "A%03d.ZIP", i);
            rows.push_back({name, "Logiciel " + std::to_string(i), "TYPE", 100, flags, 10 * i});
        }
        makeSoft(rows);
    }
    // Notices and questions are often gone by the end of a run, so the recorded frames are
    // searched before the final screen. The frames add up over several runs, and a case that looks
    // for a text, or for its absence, must clear them first if an earlier run could have shown it.
    bool rowHas(int row, std::string_view what) const {
        for (const plat::Screen& s : term.frames)
            if (s.rowText(row).find(what) != std::string::npos) return true;
        return p.screen.rowText(row).find(what) != std::string::npos;
    }
    // Order 2 is the archive order, and the seek matches a prefix, so "A001" finds "A001.ZIP". A
    // record that is gone gives "missing", which equals no flag string. Everything is closed on
    // return, leaving the table free for the next run.
    std::string flagsOf(std::string_view archive) {
        plat::db::Area& t = open(app::kSoftbase);
        t.setOrder(2);
        std::string f = t.seek(archive) ? t.getC("FLAG_SOFT") : "missing";
        a.db.closeAll();
        return f;
    }
    void script(const std::vector<int>& keys) {
        for (int k : keys) term.keys({k});
    }
    // The archive of the current record, as the form shows it.
    std::string formArchive() const { return text(6, 40, 12); }
};

TEST_F(SoftList, OpensInArchiveOrderWithTheRowLaidOutUnderItsHeadings) {
    // The records are made in the order C, A, B and expected as A, B, C, so the order cannot
    // simply be that of the record numbers.
    makeSoft({{"C.ZIP", "Gamma", "JEU", 5},
              {"A.ZIP", "Zip2", "UTILITAIRE", 120, "11100", 1234},
              {"B.ZIP", "Beta", "EDITEUR", 1005, "01000", 99}});
    EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
    // Character 251 is the check mark in the DOS character set.
    const std::string check(1, static_cast<char>(251));
    // The pieces add up to the 74 columns read. They put the type in column 4, the name in 22, the
    // version in 39, the archive in 46, the size in 59 to 68 and the marks in 71, 73 and 75.
    EXPECT_EQ(text(5, 3, 74), " " + pad("UTILITAIRE", 15) + "   " + pad("Zip2", 15) + "  " +
                                  " 1.20" + "  " + pad("A.ZIP", 12) + " " + "      1234" + "  " +
                                  check + " " + check + " " + check + " ");
    EXPECT_EQ(text(6, 46, 5), "B.ZIP");
    EXPECT_EQ(text(6, 39, 5), "10.05");
    // The first three flag digits fill the three mark columns in turn, so "01000" sets only the
    // middle one.
    EXPECT_EQ(text(6, 71, 5), "  " + check + "  ");
    EXPECT_EQ(text(7, 46, 5), "C.ZIP");
    // Leading zeros are blanked even behind the point, so 5 hundredths show as "  . 5", while 1005
    // keeps its inner zeros as 10.05.
    EXPECT_EQ(text(7, 39, 5), "  . 5");
    EXPECT_EQ(text(8, 46, 5), "     ");
    EXPECT_EQ(text(4, 3, 6), " Type ");
    EXPECT_EQ(text(4, 22, 14), " Nom Logiciel ");
    EXPECT_EQ(text(4, 39, 5), " Ver ");
    EXPECT_EQ(text(4, 45, 9), " Archive ");
    EXPECT_EQ(text(4, 61, 8), " Taille ");
    EXPECT_EQ(text(4, 70, 7), " T L M ");
    EXPECT_EQ(p.screen.at(4, 3).attr, 0x70);  // N/W
    EXPECT_EQ(text(24, 2, 57), "<Esc> Menu │ <Enter> │ <Space> │ <Del> │ <T/A/L> │ [F2] │"_cp);
    EXPECT_EQ(a.g.QUELLEAIDE, 1);
}

TEST_F(SoftList, AnEmptyTableGivesTheNotice) {
    makeSoft({});
    // No key is queued: with nothing to list, the visit ends by itself.
    EXPECT_TRUE(run([&] { app::VOIRSOFT(a); }));
    EXPECT_TRUE(rowHas(24, "Aucun logiciels dans la base..."));
}

TEST_F(SoftList, ChangingTheOrderKeepsTheCurrentRecord) {
    // Types sort C, B, A; names sort B, A, C; archives A, B, C.
    struct Case {
        std::vector<int> keys;
        const char* rows;  // the archives' first letters on rows 5 to 7
    } cases[] = {
        {{key::kDown, 't'}, "CBA"},
        {{key::kDown, 'T'}, "CBA"},
        {{key::kDown, 'l'}, "BAC"},
        {{key::kDown, 'l', 'a'}, "ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys.size());
        a.db.closeAll();
        // Down goes from A.ZIP to B.ZIP in archive order, and B.ZIP must stay current through each
        // change of order. In name order it comes first, so an implementation that kept the row
        // instead of the record would end on A.ZIP.
        makeSoft({{"C.ZIP", "Gamma", "AAA"}, {"A.ZIP", "Beta", "CCC"}, {"B.ZIP", "Alpha", "BBB"}});
        script(c.keys);
        EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
        EXPECT_EQ(text(5, 46, 1) + text(6, 46, 1) + text(7, 46, 1), c.rows);

        // The first run shows only the order of the rows. The second repeats the keys and opens
        // the form to find out which record is current; the table need not be made again, as
        // changing the order writes nothing to it.
        a.db.closeAll();
        script(c.keys);
        term.keys({key::kEnter});
        EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
        EXPECT_EQ(formArchive(), pad("B.ZIP", 12));
    }
}

TEST_F(SoftList, PrefixSearchInTheCurrentOrder) {
    struct Case {
        std::vector<int> before;  // order key and a move off the first row
        const char* typed;
        const char* prompt;
        // In name order "  zip" finds Zip2 before zipper, which shows that leading blanks and case
        // are ignored. An empty or unmatched text leaves the current record alone: after one Down
        // that is B.ZIP.
        const char* archive;  // current record afterwards
    } cases[] = {
        {{'l'}, "  zip", "Recherche Nom Logiciel :", "D.ZIP"},
        {{'L'}, "pk", "Recherche Nom Logiciel :", "A.ZIP"},
        {{}, "c", "Recherche Nom Archive  :", "C.ZIP"},
        {{'t'}, "jeu", "Recherche Type Logiciel:", "B.ZIP"},
        {{key::kDown}, "", "Recherche Nom Archive  :", "B.ZIP"},
        {{key::kDown}, "qqq", "Recherche Nom Archive  :", "B.ZIP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + "/" + c.archive);
        a.db.closeAll();
        term.frames.clear();
        makeSoft({{"A.ZIP", "PKZIP", "ARCHIVEUR"},
                  {"B.ZIP", "arj", "JEU"},
                  {"C.ZIP", "zipper", "ARCHIVEUR"},
                  {"D.ZIP", "Zip2", "UTILITAIRE"}});
        script(c.before);
        term.keys({key::kF2});
        term.type(c.typed);
        // The first Enter ends the search entry and the second opens the form, where the archive
        // tells which record was found.
        term.keys({key::kEnter, key::kEnter});
        EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
        EXPECT_TRUE(rowHas(9, c.prompt));
        EXPECT_EQ(formArchive(), pad(c.archive, 12));
        // The setting must be on after the visit, so a search that switched it off without
        // restoring it would be caught.
        EXPECT_TRUE(p.settings.confirm);
    }
}

TEST_F(SoftList, MarksAreWrittenMostRecentFirstThenByRecordNumber) {
    numbered(10);
    // Records 3, 9 and 5, in that order.
    script({key::kDown, key::kDown, ' ', key::kDown, key::kDown, key::kDown, key::kDown, key::kDown,
            key::kDown, ' ', key::kUp, key::kUp, key::kUp, key::kUp, ' ', key::kEsc, 'O'});
    EXPECT_TRUE(run([&] { app::VOIRSOFT(a); }));
    EXPECT_TRUE(rowHas(12, "3 Fichiers ont été Marqués."_cp));
    EXPECT_TRUE(rowHas(13, "Voulez vous générer un Fichier DOWNLOAD ?"_cp));
    // Record 5 was marked last and so comes first; 3 and 9 follow by record number. Each name ends
    // in CR LF, the last one included.
    EXPECT_EQ(readFile("DOWNLOAD.LST"), "A005.ZIP\r\nA003.ZIP\r\nA009.ZIP\r\n");
    // Writing the list takes the marks off again: the third flag digit is back at 0 in the table.
    for (const char* arc : {"A003", "A005", "A009"}) EXPECT_EQ(flagsOf(arc), "10000") << arc;

    // The marks are gone in the next visit too.
    EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
    for (int r = 5; r <= 14; ++r) EXPECT_EQ(text(r, 75, 1), " ") << r;
}

TEST_F(SoftList, AnsweringNoKeepsTheMarksInTheTable) {
    numbered(3);
    script({' ', key::kDown, ' ', key::kEsc, 'N'});
    EXPECT_TRUE(run([&] { app::VOIRSOFT(a); }));
    EXPECT_FALSE(cattest::fs::exists("DOWNLOAD.LST"));
    // The third flag digit is the mark. Answering N leaves it at 1 and writes no list, so the next
    // visit shows these rows as marked.
    EXPECT_EQ(flagsOf("A001"), "10100");
    EXPECT_EQ(flagsOf("A002"), "10100");
    EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
    EXPECT_EQ(text(5, 75, 1), "√"_cp);
    EXPECT_EQ(text(7, 75, 1), " ");
}

TEST_F(SoftList, TogglesThatCancelOutAskNothing) {
    struct Case {
        const char* name;
        const char* before1;  // record 1 may come marked from an earlier visit
        std::vector<int> keys;
        const char* flags1;
        // Both cases come to a net count of 0, one mark made and one taken off, so Esc leaves
        // without the question. In the second case the new mark on record 2 stays in the table all
        // the same.
        const char* flags2;
    } cases[] = {
        {"mark then unmark", "10000", {' ', ' ', key::kEsc}, "10000", "10000"},
        {"old mark off, new mark on", "10100", {' ', key::kDown, ' ', key::kEsc}, "10000", "10100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.db.closeAll();
        // The check that no question came reads every recorded frame, so those of the case before
        // must go.
        term.frames.clear();
        makeSoft({{"A001.ZIP", "Un", "T", 0, c.before1}, {"A002.ZIP", "Deux", "T"}});
        script(c.keys);
        EXPECT_TRUE(run([&] { app::VOIRSOFT(a); }));
        EXPECT_FALSE(rowHas(13, "Voulez vous"));
        EXPECT_FALSE(cattest::fs::exists("DOWNLOAD.LST"));
        EXPECT_EQ(flagsOf("A001"), c.flags1);
        EXPECT_EQ(flagsOf("A002"), c.flags2);
    }
}

TEST_F(SoftList, SpaceShowsTheMarkAtOnceAndKeepsTheOtherFlags) {
    makeSoft({{"A001.ZIP", "Un", "T", 0, "01011"}});
    // There is no Esc: the run stops with the list still open, so the check mark and the stored
    // digit must both come from the Space itself.
    script({' '});
    EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
    EXPECT_EQ(text(5, 71, 5), "  √ √"_cp);
    a.db.closeAll();
    // Only the third digit may change, from "01011" to "01111"; the last two are not on the screen
    // and are checked here in the table.
    EXPECT_EQ(flagsOf("A001"), "01111");
}

TEST_F(SoftList, DelHidesTheRecordAndEscRemovesItForGood) {
    numbered(3);
    // The keys stop right after Del, so the row must leave the screen before the list is closed.
    script({key::kDel});
    EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
    EXPECT_EQ(text(5, 46, 4), "A002");
    EXPECT_EQ(text(6, 46, 4), "A003");
    EXPECT_EQ(text(7, 46, 4), "    ");

    a.db.closeAll();
    numbered(3);
    // With Esc added the visit ends and the table is packed, which brings the record count from 3
    // down to 2. No mark was made, so there is no question.
    script({key::kDel, key::kEsc});
    EXPECT_TRUE(run([&] { app::VOIRSOFT(a); }));
    EXPECT_FALSE(rowHas(13, "Voulez vous"));
    EXPECT_EQ(open(app::kSoftbase).recCount(), 2u);
    // The notice reached the terminal while the table was packed.
    bool shown = false;
    for (const auto& f : term.frames)
        shown = shown || f.rowText(24, 2, 33) == "Filtrage des logiciels Effacés..."_cp;
    EXPECT_TRUE(shown);
}

TEST_F(SoftList, MarksNameTheSameRecordsAfterThePack) {
    numbered(5);
    // Marks on 4, then 2; record 1, in front of both, deleted.
    script({key::kDown, key::kDown, key::kDown, ' ', key::kUp, key::kUp, ' ', key::kUp, key::kDel,
            key::kEsc, 'O'});
    EXPECT_TRUE(run([&] { app::VOIRSOFT(a); }));
    EXPECT_TRUE(rowHas(12, "2 Fichiers ont été Marqués."_cp));
    // Record 2 was marked last, so its name comes first. Packing out record 1 turns records 2 and
    // 4 into 1 and 3; marks kept under the old numbers would name A003 and A005.
    EXPECT_EQ(readFile("DOWNLOAD.LST"), "A002.ZIP\r\nA004.ZIP\r\n");
    plat::db::Area& t = open(app::kSoftbase);
    ASSERT_EQ(t.recCount(), 4u);
    for (std::uint32_t r = 1; r <= 4; ++r) {
        t.goTo(r);
        // After the pack each record has moved down by one, so record r holds archive r + 1.
        EXPECT_EQ(t.getC("NOM_ARCHIV"), pad("A00" + std::to_string(r + 1) + ".ZIP", 12));
        EXPECT_EQ(t.getC("FLAG_SOFT"), "10000") << r;
    }
}

// The question comes when this visit's count of marks made less marks taken
// off is above 0, and counts the names it would write: a mark of an earlier
// visit taken off is not among them, nor a marked record deleted in the
// same visit.
TEST_F(SoftList, TheQuestionComesOnThisVisitsCountAndCountsWhatItWrites) {
    struct Case {
        const char* name;
        const char* before1;  // record 1 may come marked from an earlier visit
        std::vector<int> keys;
        // The number shown is that of names to write, not the net count that brings up the
        // question. With one old mark off and two new ones on, the net count is 1 but 2 names are
        // written. With a record marked and then deleted, the net count is 1 and the question
        // still comes, showing 0.
        std::string_view shown;
        std::string written;
    } cases[] = {
        {"old mark off, two new marks on",
         "10100",
         {' ', key::kDown, ' ', key::kDown, ' ', key::kEsc, 'O'},
         "2 Fichiers ont été Marqués."_cp,
         "A003.ZIP\r\nA002.ZIP\r\n"},
        {"marked, then deleted",
         "10000",
         {key::kDown, ' ', key::kDel, key::kEsc, 'O'},
         "0 Fichiers ont été Marqués."_cp,
         ""},
        {"one of two marked deleted",
         "10000",
         {' ', key::kDown, ' ', key::kDel, key::kEsc, 'O'},
         "1 Fichiers ont été Marqués."_cp,
         "A001.ZIP\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.db.closeAll();
        term.frames.clear();
        // A list left by the case before would be read as the result of this one.
        cattest::fs::remove("DOWNLOAD.LST");
        makeSoft({{"A001.ZIP", "Un", "T", 0, c.before1},
                  {"A002.ZIP", "Deux", "T"},
                  {"A003.ZIP", "Trois", "T"}});
        script(c.keys);
        EXPECT_TRUE(run([&] { app::VOIRSOFT(a); }));
        EXPECT_TRUE(rowHas(12, c.shown));
        EXPECT_TRUE(rowHas(13, "Voulez vous générer un Fichier DOWNLOAD ?"_cp));
        EXPECT_EQ(readFile("DOWNLOAD.LST"), c.written);
        // A deleted record comes back from flagsOf as "missing", which also passes as different
        // from "10100".
        for (const char* arc : {"A001", "A002", "A003"})
            EXPECT_NE(flagsOf(arc), "10100") << arc;  // every mark written or deleted
    }
}

TEST_F(SoftList, AHundredAndFirstMarkIsRefused) {
    numbered(101);
    // Every record gets a Space and then a Down, so records 1 to 100 fill the list and the Space
    // on record 101 is the one refused.
    for (int i = 0; i < 101; ++i) script({' ', key::kDown});
    term.keyAfter(4000, key::kEsc);
    term.keys({'O'});
    EXPECT_TRUE(run([&] { app::VOIRSOFT(a); }));
    EXPECT_TRUE(rowHas(24, "Liste de marquage pleine (100 fichiers)..."));
    EXPECT_TRUE(rowHas(12, "100 Fichiers ont été Marqués."_cp));
    const std::string list = readFile("DOWNLOAD.LST");
    // One line feed ends each name, so counting them counts the names.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 100);
    EXPECT_EQ(list.find("A101"), std::string::npos);
    // The refused mark must not be in the table either, while A050 had its mark set and then
    // cleared by the writing.
    EXPECT_EQ(flagsOf("A101"), "10000");
    EXPECT_EQ(flagsOf("A050"), "10000");
}

TEST_F(SoftList, AFailedWritingSaysSoAndKeepsTheMarks) {
    numbered(2);
    // A directory of that name cannot be opened as a file for writing, which makes the writing
    // fail.
    cattest::fs::create_directory("DOWNLOAD.LST");
    script({' ', key::kEsc, 'O'});
    EXPECT_TRUE(run([&] { app::VOIRSOFT(a); }));
    EXPECT_TRUE(rowHas(24, "Impossible d'écrire DOWNLOAD.LST..."_cp));
    // The marks may be cleared only once the list is written; after a failure they must stay, so
    // that the next visit can try again.
    EXPECT_EQ(flagsOf("A001"), "10100");
}

}  // namespace

namespace {

int click(int row, int col) {
    return key::mouse(key::Mouse::Click, row, col);
}
std::vector<int> pasted(std::string_view text) {
    std::vector<int> v;
    // Going through unsigned char keeps a byte above 127 from becoming a negative code.
    for (unsigned char c : text) v.push_back(key::pasted(c));
    return v;
}

// The mouse and pastes in the software list, each against the same action
// made by keys on the same table: the screen at the end, the form it
// opened (if any) and the table's bytes are the same. A paste of "d", "D"
// and Del is nothing at all (the decoder drops the Del and the CR, tested
// there; what is left reaches the list as pasted text, never keys).
TEST_F(SoftList, TheMouseAndPastesDoWhatTheKeysDo) {
    const int wheelDown = key::mouse(key::Mouse::WheelDown, 0, 0);
    struct Case {
        const char* name;
        std::vector<int> mouse;
        std::vector<int> keys;
    };
    std::vector<int> deletions = pasted("dDtl d a");  // Del, T, L and A keys would act
    // This Esc is a real key, not a pasted one, so it does end the list. The run must then match
    // one where Esc was the only key.
    deletions.push_back(key::kEsc);
    // The list starts on row 5, so a click on row 7 takes the third record, like two Downs, and a
    // second click on that row opens it like Enter. After three wheel steps row 8 is already
    // current, so one click opens it. Five records reach down to row 9, so the click on row 12
    // hits nothing and Enter opens the first record.
    const Case cases[] = {
        {"click_a_row_then_again",
         {click(7, 20), click(7, 60)},
         {key::kDown, key::kDown, key::kEnter}},
        {"wheel_then_click",
         {wheelDown, wheelDown, wheelDown, click(8, 4)},
         {key::kDown, key::kDown, key::kDown, key::kEnter}},
        {"a_paste_deletes_nothing", deletions, {key::kEsc}},
        {"f2_search_pasted",
         {key::kF2, key::pasted('a'), key::pasted('0'), key::pasted('0'), key::pasted('4'),
          key::kEnter, key::kEnter},
         {key::kF2, 'a', '0', '0', '4', key::kEnter, key::kEnter}},
        {"click_on_a_blank_row", {click(12, 20), key::kEnter}, {key::kEnter}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes[2], screens[2], forms[2];
        for (int i = 0; i < 2; ++i) {
            a.db.closeAll();
            // The table is made again for each pass, so that a change by the mouse script cannot
            // reach the key script.
            numbered(5);
            term.frames.clear();
            script(i == 0 ? c.mouse : c.keys);
            run([&] { app::VOIRSOFT(a); });
            for (int r = 0; r < plat::Screen::kRows; ++r) screens[i] += p.screen.rowText(r) + "\n";
            // If no form was opened, this reads whatever the list has in those columns; the
            // comparison still holds, since both passes must end on the same screen.
            forms[i] = formArchive();
            a.db.closeAll();
            bytes[i] = recordsOf(app::kSoftbase);
        }
        // Two blank screens would be equal too, so at least one archive name must be showing.
        EXPECT_NE(screens[0].find("A00"), std::string::npos);
        EXPECT_EQ(screens[0], screens[1]);
        EXPECT_EQ(forms[0], forms[1]);
        EXPECT_EQ(bytes[0], bytes[1]);
    }
}

// After each key the terminal's hidden cursor is left at the start of the
// highlighted row, for a screen reader: the focus of every frame.
TEST_F(SoftList, TheFocusIsTheHighlightedRowAfterEachKey) {
    numbered(30);
    typedApart({key::kDown, key::kDown, key::kPgDn, key::kDown, key::kUp, key::kPgUp,
                key::kCtrlPgDn, key::kUp});
    EXPECT_FALSE(run([&] { app::VOIRSOFT(a); }));
    // Rows 5 to 20 are the list's area. The opening screen and one frame for each of the eight
    // keys make the 9 expected at least, so a key that left no highlighted row to check would be
    // noticed.
    EXPECT_GE(testing_support::expectFocusOnTheHighlight(term.frames, {5, 3, 20, 76}), 9);
}

}  // namespace
