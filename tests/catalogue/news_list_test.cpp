// SPDX-License-Identifier: MIT
#include "catalogue/catalogue.h"
#include "catalogue_fixture.h"
#include "support/focus.h"

using namespace plat::literals;
namespace key = plat::key;
using plat::db::Date;

namespace {

// Runs the news screen on a headless terminal and checks what it draws, writes and moves. A test
// fills the tables, queues keys and calls VOIRNEWS through run(), which gives false when the keys
// run out with the screen still open and true when the screen returned by itself. Afterwards
// p.screen holds the last state drawn, while term.frames keeps the frames presented on the way.
// Both outlive a run, as do open tables, so a test that runs the screen again closes the tables
// first and clears the frames where old ones could answer for new ones.
class NewsList : public cattest::CatalogueTest {
  protected:
    // README.TXT fills all six comment lines and PKZ110.EXE just one, so moving from the first to
    // the second shows whether the pane blanks the lines left over. makeNews empties the table
    // first, so a repeated call still leaves two records.
    void twoNews() {
        makeNews(
            {{"README.TXT",
              6600,
              Date::of(1994, 3, 15),
              "10000",
              {"Ligne un", "Ligne deux", "Ligne trois", "Ligne quatre", "Ligne cinq", "Ligne six"}},
             {"PKZ110.EXE", 100000, Date::of(1994, 3, 16), "10000", {"Compresseur"}}});
    }
    // Looks through the presented frames and not p.screen, so it finds a notice that has already
    // been taken down. It also finds one from an earlier run unless the frames were cleared.
    bool rowHas(int row, std::string_view what) const {
        for (const plat::Screen& s : term.frames)
            if (s.rowText(row).find(what) != std::string::npos) return true;
        return false;
    }
    // The pane's lines are compared over their full 40 columns, so that remains of a longer text
    // show up as a difference.
    std::string pad40(std::string s) const {
        s.resize(40, ' ');
        return s;
    }
    // Holds for a list that starts with README.TXT unmarked and unscrolled: two columns for the
    // mark and its blank, then the name laid out in 8 + 4, 14 in all.
    bool listRunning() const {
        return text(24, 2, 10) == "<Esc> Menu" && text(3, 41, 14) == "  README  .TXT";
    }
};

TEST_F(NewsList, DrawsTheItemsPointerAndPaneBeforeAnyKeyAndFollowsTheHighlight) {
    twoNews();
    // With no key queued the script ends at the first wait, so the checks below see what was drawn
    // before any key.
    EXPECT_FALSE(run([&] { app::VOIRNEWS(a); }));
    EXPECT_EQ(text(3, 41, 14), "  README  .TXT");
    EXPECT_EQ(text(4, 41, 14), "  PKZ110  .EXE");
    EXPECT_EQ(text(3, 37, 3), "┌─→"_cp);
    for (int r = 4; r <= 13; ++r) EXPECT_EQ(text(r, 37, 1), "│"_cp) << r;
    EXPECT_EQ(text(14, 37, 1), "↓"_cp);
    // An attribute is background * 16 + foreground: 0x17 is 1 * 16 + 7, and the pane's 0x2F and
    // 0x2E are 2 * 16 + 15 and 2 * 16 + 14.
    EXPECT_EQ(p.screen.at(3, 37).attr, 0x17);  // W/B
    EXPECT_EQ(text(16, 37, 40), pad40("Ligne un"));
    EXPECT_EQ(text(21, 37, 40), pad40("Ligne six"));
    EXPECT_EQ(p.screen.at(16, 37).attr, 0x2F);  // W+/G
    EXPECT_EQ(text(22, 39, 13), "Date:15/03/94");
    EXPECT_EQ(text(22, 55, 17), "Taille: 6600 Octs");
    EXPECT_EQ(p.screen.at(22, 39).attr, 0x2E);  // GR+/G
    // The hint is one character longer than the status row's 65: its last bar
    // is cut.
    EXPECT_EQ(text(24, 2, 65),
              "<Esc> Menu │ <↓↑> │ <PgUp/PgDn> │ <Space> │ <Enter> │ [F2] │ <T> "_cp);
    EXPECT_EQ(a.g.QUELLEAIDE, 2);

    // One row down: the pointer starts a row lower, the strip above it is
    // background again, and the pane shows the second news with the longer
    // size wiping nothing it should keep.
    a.db.closeAll();
    // A new call starts on the first item again, so a single Down reaches row 4.
    term.keys({key::kDown});
    EXPECT_FALSE(run([&] { app::VOIRNEWS(a); }));
    EXPECT_EQ(text(4, 37, 3), "┌─→"_cp);
    EXPECT_NE(text(3, 37, 3), "┌─→"_cp);
    EXPECT_EQ(text(16, 37, 40), pad40("Compresseur"));
    EXPECT_EQ(text(17, 37, 40), pad40(""));
    EXPECT_EQ(text(22, 55, 19), "Taille: 100000 Octs");
}

// The Minitel times fit 110 bytes a second: 6600 / 110 is 60 seconds, 1m0s, and 100000 / 110 is
// 909.09, shown as 15m9s with the fraction dropped. A size of 0 gives blanks in place of times.
TEST_F(NewsList, TransferBoxShowsTheFiveLineTimesAndGivesTheScreenBack) {
    struct Case {
        std::int64_t size;
        std::vector<std::string> times;  // rows 13 to 17, column 38
    } cases[] = {
        {6600, {"1m0s", "0m28s", "0m6s", "0m4s", "0m3s"}},
        {100000, {"15m9s", "7m14s", "1m45s", "1m14s", "0m54s"}},
        {0, {"     ", "     ", "     ", "     ", "     "}},
    };
    const char* labels[] = {"   Minitel ", "     2400b ", "     9600b ", "    14400b ",
                            "    19200b "};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        a.db.closeAll();
        makeNews({{"ARJ241.EXE", c.size, Date::of(1994, 1, 2), "10000", {"x"}}});
        // With Enter alone the script ends while the box waits for its key, which leaves the box
        // on the screen to be read.
        term.keys({key::kEnter});
        EXPECT_FALSE(run([&] { app::VOIRNEWS(a); }));
        EXPECT_EQ(text(9, 30, 12), "ARJ241.EXE  ");
        EXPECT_EQ(text(10, 30, 8), "02/01/94");
        const std::string size = std::to_string(c.size) + " Octs";
        // The extra blank in the comparison proves that the value ends there, with no stray
        // character behind it.
        EXPECT_EQ(text(11, 30, static_cast<int>(size.size()) + 1), size + " ");
        EXPECT_EQ(text(12, 17, 38), "Temps moyen de Transfert XKT & ZMODEM:");
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(text(13 + i, 25, 11), labels[i]);
            EXPECT_EQ(text(13 + i, 38, static_cast<int>(c.times[i].size()) + 1), c.times[i] + " ");
        }
        EXPECT_EQ(text(24, 2, 25), "Appuyez sur une touche...");

        a.db.closeAll();
        // Wipes the box of the first run, so what is read below was drawn by the second, where 'x'
        // closes the box and the list comes back.
        p.screen.clear();
        term.keys({key::kEnter, 'x'});
        EXPECT_FALSE(run([&] { app::VOIRNEWS(a); }));
        EXPECT_EQ(text(3, 41, 14), "  ARJ241  .EXE");
        EXPECT_NE(text(13, 25, 11), labels[0]);
        EXPECT_EQ(text(24, 2, 10), "<Esc> Menu");
    }
}

// The question depends on Space having been pressed, not on a mark being left: marking and
// unmarking still asks, and a yes then writes an empty file. In the second case PKZ110.EXE is
// marked first, yet README.TXT is written first, because the lines follow the table.
TEST_F(NewsList, MarksDecideTheQuestionAndTheLinesWritten) {
    const int O = 'O';
    struct Case {
        const char* name;
        std::vector<int> keys;
        bool asked;
        bool file;
        std::string bytes;
    } cases[] = {
        {"one mark", {' ', key::kEsc, O}, true, true, "README.TXT\r\n"},
        {"two in table order",
         {key::kDown, ' ', key::kUp, ' ', key::kEsc, 'y'},
         true,
         true,
         "README.TXT\r\nPKZ110.EXE\r\n"},
        {"marked then unmarked", {' ', ' ', key::kEsc, O}, true, true, ""},
        {"answered no", {' ', key::kEsc, 'n'}, true, false, ""},
        {"no space", {key::kEsc}, false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.db.closeAll();
        // The file and the frames of the previous case would otherwise pass for this one's, above
        // all where no file or no question is expected.
        cattest::fs::remove("DOWNLOAD.LST");
        term.frames.clear();
        twoNews();
        for (int k : c.keys) term.keys({k});
        EXPECT_TRUE(run([&] { app::VOIRNEWS(a); }));
        EXPECT_EQ(rowHas(13, "Voulez vous générer un Fichier DOWNLOAD ?"_cp), c.asked);
        EXPECT_EQ(cattest::fs::exists("DOWNLOAD.LST"), c.file);
        if (c.file) {
            EXPECT_EQ(readFile("DOWNLOAD.LST"), c.bytes);
        }
        // Esc leaves both tables as they were.
        EXPECT_EQ(open(app::kFreebase).recCount(), 2u);
    }
}

TEST_F(NewsList, AListThatCannotBeWrittenIsReported) {
    twoNews();
    // A directory of that name makes opening the file for writing fail. The screen must report it
    // and still return.
    cattest::fs::create_directory("DOWNLOAD.LST");
    term.keys({' ', key::kEsc, 'O'});
    EXPECT_TRUE(run([&] { app::VOIRNEWS(a); }));
    EXPECT_TRUE(rowHas(24, "Impossible d'écrire DOWNLOAD.LST..."_cp));
}

TEST_F(NewsList, SpaceShowsTheMarkInTheItem) {
    twoNews();
    // Space marks without moving on: the pointer is still expected on row 3.
    term.keys({' '});
    EXPECT_FALSE(run([&] { app::VOIRNEWS(a); }));
    EXPECT_EQ(text(3, 41, 14), "√ README  .TXT"_cp);
    EXPECT_EQ(text(4, 41, 14), "  PKZ110  .EXE");
    EXPECT_EQ(text(3, 37, 3), "┌─→"_cp);
}

// The list is started again after every Space: it must come back on the
// same item and window row, with the pointer where it was.
TEST_F(NewsList, SpaceOnAScrolledListKeepsTheItemOnItsRow) {
    std::vector<cattest::News> twelve;
    for (int i = 1; i <= 12; ++i)
        twelve.push_back({"F" + std::to_string(100 + i) + ".ZIP", i, Date::of(1994, 3, i)});
    makeNews(twelve);
    // The window shows ten items, rows 3 to 12. Nine Downs reach the bottom row and two more
    // scroll, so F112 stands on row 12 and F103 on row 3.
    for (int i = 0; i < 11; ++i) term.keys({key::kDown});
    term.keys({' '});
    EXPECT_FALSE(run([&] { app::VOIRNEWS(a); }));
    EXPECT_EQ(text(3, 41, 14), "  F103    .ZIP");
    EXPECT_EQ(text(12, 41, 14), "√ F112    .ZIP"_cp);
    EXPECT_EQ(text(12, 37, 3), "┌─→"_cp);
    EXPECT_EQ(text(13, 37, 1), "│"_cp);
    EXPECT_EQ(text(22, 55, 14), "Taille: 12 Oct");
}

TEST_F(NewsList, TMovesEveryNewsIntoTheCatalogueAndEmptiesTheNews) {
    for (int letter : {'T', 't'}) {
        SCOPED_TRACE(static_cast<char>(letter));
        a.db.closeAll();
        std::vector<cattest::News> ten;
        for (int i = 1; i <= 10; ++i)
            ten.push_back({"NEWS" + std::to_string(i) + ".ZIP",
                           1000 * i,
                           Date::of(1994, 3, i),
                           "10000",
                           {"desc " + std::to_string(i)}});
        makeNews(ten);
        // An empty catalogue makes record r the r-th news, which the loop below relies on.
        makeSoft({});
        term.keys({letter});
        // True without a further key: after the move the screen returns by itself.
        EXPECT_TRUE(run([&] { app::VOIRNEWS(a); }));
        EXPECT_FALSE(rowHas(13, "Voulez vous"));
        // The notice reached the terminal while the news were moved.
        EXPECT_EQ(term.frames.back().rowText(24, 2, 41),
                  "Basculement des News dans Liste Globale..");

        EXPECT_EQ(open(app::kFreebase).recCount(), 0u);
        a.db.closeAll();
        plat::db::Area& soft = open(app::kSoftbase);
        ASSERT_EQ(soft.recCount(), 10u);
        for (std::uint32_t r = 1; r <= 10; ++r) {
            soft.goTo(r);
            std::string archive = ten[r - 1].archive;
            archive.resize(12, ' ');
            EXPECT_EQ(soft.getC("NOM_ARCHIV"), archive);
            // The news were filled without a name, type or version, so these must arrive blank or
            // 0.
            EXPECT_EQ(soft.getC("NOM_SOFT"), std::string(15, ' '));
            EXPECT_EQ(soft.getC("TYPE_SOFT"), std::string(15, ' '));
            EXPECT_EQ(soft.getN("VER_SOFT"), 0);
            EXPECT_EQ(soft.getC("FLAG_SOFT"), "10000");
            EXPECT_EQ(soft.getN("TAILLE_ARC"), 1000 * static_cast<int>(r));
            EXPECT_EQ(soft.getD("DATE_ARC"), Date::of(1994, 3, static_cast<int>(r)));
        }
        // The indexes took the new records in.
        soft.setOrder(2);
        // Order 2 is the archive name in capitals, and the seek gives just the start of the key.
        // The point keeps such a prefix to one number, as NEWS1 alone would also fit NEWS10.ZIP.
        EXPECT_TRUE(soft.seek("NEWS7."));
        EXPECT_EQ(soft.recno(), 7u);
        a.db.closeAll();

        // The news table is empty now, so the screen gives its notice and returns with no key
        // queued. Clearing the frames also keeps this round's out of the next letter's checks.
        term.frames.clear();
        EXPECT_TRUE(run([&] { app::VOIRNEWS(a); }));
        EXPECT_TRUE(rowHas(24, "Aucune Nouveautées dans la Base..."_cp));
    }
}

TEST_F(NewsList, TAfterAMarkOffersTheDownloadListFirst) {
    twoNews();
    makeSoft({});
    // The O answers the question that T raises because of the mark. The list gets the marked news
    // alone, while the move takes both.
    term.keys({key::kDown, ' ', 'T', 'O'});
    EXPECT_TRUE(run([&] { app::VOIRNEWS(a); }));
    EXPECT_EQ(readFile("DOWNLOAD.LST"), "PKZ110.EXE\r\n");
    EXPECT_EQ(open(app::kSoftbase).recCount(), 2u);
    a.db.closeAll();
    EXPECT_EQ(open(app::kFreebase).recCount(), 0u);
}

TEST_F(NewsList, EditorialFilesNoneOneOrSeveral) {
    twoNews();

    // None: the notice, then the list as it was.
    term.keys({key::kF2});
    EXPECT_FALSE(run([&] { app::VOIRNEWS(a); }));
    // Searched in the frames, because the notice has gone from row 24 by the time the list is
    // back.
    EXPECT_TRUE(rowHas(24, "Aucun fichier disponible..."));
    EXPECT_TRUE(listRunning());
    EXPECT_EQ(text(3, 37, 3), "┌─→"_cp);

    // One: shown at once, Esc back to the list.
    writeFile("BAL/NEWS0315.TXT", "\r\nEditorial du 15 mars\r\nSuite\r\n");
    a.db.closeAll();
    term.keys({key::kF2});
    EXPECT_FALSE(run([&] { app::VOIRNEWS(a); }));
    // The text begins with an empty line, so its second line is the one expected on row 7.
    EXPECT_NE(p.screen.rowText(7).find("Editorial du 15 mars"), std::string::npos);
    EXPECT_EQ(text(24, 2, 25), "<Esc> Retour Liste Edito ");
    // QUELLEAIDE is 22 in the text, 21 in the list of editorials and 2 in the news list. It is
    // checked again after Esc, since the way back must reset it.
    EXPECT_EQ(a.g.QUELLEAIDE, 22);
    a.db.closeAll();
    term.keys({key::kF2, key::kEsc});
    EXPECT_FALSE(run([&] { app::VOIRNEWS(a); }));
    EXPECT_TRUE(listRunning());
    EXPECT_EQ(a.g.QUELLEAIDE, 2);

    // Several: sorted names whatever their case on disk; the second one
    // shown; back to the list on its first name; Esc back to the news.
    writeFile("BAL/NEWS0420.TXT", "avril\r\n");
    writeFile("BAL/news0105.txt", "janvier\r\n");
    a.db.closeAll();
    // In sorted order the names are 0105, 0315 and 0420, so one Down and Enter open the 15 March
    // text.
    term.keys({key::kF2, key::kDown, key::kEnter});
    EXPECT_FALSE(run([&] { app::VOIRNEWS(a); }));
    EXPECT_NE(p.screen.rowText(7).find("Editorial du 15 mars"), std::string::npos);

    a.db.closeAll();
    term.keys({key::kF2, key::kDown, key::kEnter, key::kEsc});
    EXPECT_FALSE(run([&] { app::VOIRNEWS(a); }));
    EXPECT_EQ(text(8, 11, 12), "NEWS0105.TXT");
    EXPECT_EQ(text(9, 11, 12), "NEWS0315.TXT");
    EXPECT_EQ(text(10, 11, 12), "NEWS0420.TXT");
    EXPECT_NE(p.screen.at(8, 11).attr, p.screen.at(9, 11).attr);  // first one highlighted
    EXPECT_EQ(text(24, 2, 28), "<Esc> Retour Liste Logiciel ");
    EXPECT_EQ(a.g.QUELLEAIDE, 21);

    a.db.closeAll();
    term.keys({key::kF2, key::kEsc});
    EXPECT_FALSE(run([&] { app::VOIRNEWS(a); }));
    EXPECT_TRUE(listRunning());
    EXPECT_EQ(a.g.QUELLEAIDE, 2);
}

// After each key the terminal's hidden cursor is left at the start of the
// highlighted item, for a screen reader: the focus of every frame, in the
// news list and in the editorial list its F2 opens.
TEST_F(NewsList, TheFocusIsTheHighlightedItemAfterEachKey) {
    // Fifteen news in a window of ten rows, so the page keys have to scroll.
    std::vector<cattest::News> news;
    for (int i = 1; i <= 15; ++i)
        news.push_back({"NEWS" + std::to_string(10 + i) + ".ZIP", 100 * i, Date::of(1994, 3, i)});
    makeNews(news);
    typedApart({key::kDown, key::kDown, key::kPgDn, key::kDown, key::kUp, key::kPgUp, key::kUp});
    EXPECT_FALSE(run([&] { app::VOIRNEWS(a); }));
    // At least eight frames: the opening one and one after each of the seven keys. The rectangle
    // is the list's own, rows 3 to 12 and the 14 columns from 41.
    EXPECT_GE(testing_support::expectFocusOnTheHighlight(term.frames, {3, 41, 12, 54}), 8);

    for (const char* name : {"BAL/NEWS0105.TXT", "BAL/NEWS0315.TXT", "BAL/NEWS0420.TXT"})
        writeFile(name, "Editorial\r\n");
    a.db.closeAll();
    term.frames.clear();
    typedApart({key::kF2, key::kDown, key::kDown, key::kUp, key::kDown});
    EXPECT_FALSE(run([&] { app::VOIRNEWS(a); }));
    EXPECT_EQ(text(8, 11, 12), "NEWS0105.TXT");
    // Five frames at least: the editorial list as F2 opens it, then one for each of the four
    // moves.
    EXPECT_GE(testing_support::expectFocusOnTheHighlight(term.frames, {8, 11, 10, 24}), 5);
}

}  // namespace
