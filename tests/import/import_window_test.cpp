// SPDX-License-Identifier: MIT
// The import window as the user sees it while a file is read and once the
// import is over.
#include <gtest/gtest.h>

#include "import/import_support.h"
#include "import/screen/import_screen.h"
#include "platform/core/cp437.h"
#include "toolkit/messages.h"

using namespace plat::literals;
using namespace import_test;

namespace {

constexpr std::uint8_t kLabel = 0x30;   // N/BG
constexpr std::uint8_t kTitle = 0x70;   // N/W
constexpr std::uint8_t kName = 0x3F;    // W+/BG
constexpr std::uint8_t kAction = 0x3E;  // GR+/BG

std::string statusRow(std::string_view text) {
    std::string t(text);
    t.resize(65, ' ');
    return std::string("│ "_cp) + t + std::string("│ [F1]:AIDE │"_cp);
}

void expectFrame(const plat::Screen& s) {
    EXPECT_EQ(s.rowText(18, 10, 61),
              std::string("┌── IMPORTATION "_cp) + std::string(44, '\xC4') + std::string("┐"_cp));
    EXPECT_EQ(s.rowText(22, 10, 61),
              std::string("└"_cp) + std::string(59, '\xC4') + std::string("┘"_cp));
    for (int r = 19; r <= 21; ++r) {
        EXPECT_EQ(s.rowText(r, 10, 1), "│"_cp) << r;
        EXPECT_EQ(s.rowText(r, 70, 1), "│"_cp) << r;
    }
    EXPECT_EQ(s.at(18, 13).attr, kTitle);
    EXPECT_EQ(s.rowText(19, 12, 9), "FICHIER: ");
    EXPECT_EQ(s.rowText(19, 36, 13), "DESIGNATION: ");
    EXPECT_EQ(s.rowText(21, 12, 9), "ACTION : ");
    EXPECT_EQ(s.at(19, 12).attr, kLabel);
    EXPECT_EQ(s.at(21, 12).attr, kLabel);
}

TEST(ImportWindow, ShowsTheFileTheStepAndTheProgressWhileReading) {
    Workdir w;
    // Four lines, the last three taken by the entry: the progress was last
    // written on line 1 of 4.
    testing_support::writeFile(w.dir.path() / "news0315.txt",
                               "PKZ110.EXE     15/03/94 123456\r\n"
                               "               un\r\n               deux\r\n"
                               "               trois\r\n");
    // Frames are presented only when something waits: an undeletable file
    // makes the import wait on its notice, the window as it stands then.
    Undeletable lock(w.dir.path() / "news0315.txt");
    if (!lock.on) GTEST_SKIP() << "cannot make a file undeletable here";
    app::CHOIXIMP(w.a);
    ASSERT_FALSE(w.term.frames.empty());
    const plat::Screen& s = w.term.frames.back();

    expectFrame(s);
    EXPECT_EQ(s.rowText(19, 21, 12), "NEWS0315.TXT");
    EXPECT_EQ(s.at(19, 21).attr, kName);
    EXPECT_EQ(s.rowText(19, 49, 20), "Nouveautées du 15/03"_cp);
    EXPECT_EQ(s.at(19, 49).attr, kName);
    std::string action = "Analyse des Informations...";
    action.resize(39, ' ');
    EXPECT_EQ(s.rowText(21, 21, 47), action + "25%" + std::string(5, ' '));
    EXPECT_EQ(s.at(21, 21).attr, kAction);
    EXPECT_EQ(s.at(21, 60).attr, kAction);
    EXPECT_EQ(rtrim(s.rowText(24, 2, 62)), "Impossible d'effacer NEWS0315.TXT...");
    // Once the notice is over, the status row is back.
    EXPECT_EQ(w.p.screen.rowText(24), statusRow("Traitement Importation de fichier..."));
}

TEST(ImportWindow, AfterTheNewsAndTheMailbox) {
    Workdir w;
    w.addFixture("one_entry");
    w.addFixture("two_messages");
    app::CHOIXIMP(w.a);
    const plat::Screen& s = w.p.screen;

    expectFrame(s);
    // The mailbox import opened the window again over the news file's name.
    EXPECT_EQ(s.rowText(19, 21, 15), "BAL0316.TXT    ");
    EXPECT_EQ(s.at(19, 21).attr, kName);
    EXPECT_EQ(s.rowText(19, 49, 21), "BAL Ploven du 16/03  ");
    std::string action = "Analyse des Informations...";
    action.resize(39, ' ');
    // Ten lines; the scan last stood on line 8, the separator before the
    // last message, whose header and body it then read through.
    EXPECT_EQ(s.rowText(21, 21, 47), action + "80%" + std::string(5, ' '));
    EXPECT_EQ(s.rowText(24), statusRow("Traitement Importation de fichier..."));
    EXPECT_EQ(s.colourString().substr(0, 7), "GR+/BG,");  // the colour is not restored
}

TEST(ImportWindow, NothingToImportIsANoticeAndNoWindow) {
    Workdir w;
    tk::LIGNE24(w.p, "Touches du menu");
    plat::Screen before = w.p.screen;
    app::CHOIXIMP(w.a);
    ASSERT_FALSE(w.term.frames.empty());
    EXPECT_EQ(rtrim(w.term.frames.back().rowText(24, 2, 62)),
              "Aucun fichiers NEWSxxx.TXT ou BALxxx.TXT...");
    EXPECT_EQ(w.term.bells, 1);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(w.p.screen.rowText(r), before.rowText(r)) << r;
    for (int c = 0; c < 80; ++c) EXPECT_EQ(w.p.screen.at(24, c).attr, before.at(24, c).attr) << c;
}

}  // namespace
