#include "shell/help.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/cp437.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"

namespace {

using namespace plat::literals;

struct Row {
    int row;
    std::string_view text;
};

constexpr std::string_view kQuit = "Appuyer sur une touche pour quitter l'aide...";
constexpr std::string_view kMore = "Appuyez sur une touche pour suite...";

// A screen to draw help over: every cell different enough that a cell the
// help forgot to give back shows.
void paintDesk(plat::Screen& s) {
    for (int r = 0; r < plat::Screen::kRows; ++r)
        for (int c = 0; c < plat::Screen::kCols; ++c)
            s.put(r, c, static_cast<std::uint8_t>('!' + (r * 7 + c) % 90),
                  static_cast<std::uint8_t>(0x10 + (r + c) % 0x60));
    s.setColour("GR+/B,W/R,N/BG,,BG/N");
    s.moveCursor(3, 44);
}

struct HelpFixture : ::testing::Test {
    plat::HeadlessTerminal term;
    plat::Platform p{term};
    app::App a{p};

    void SetUp() override { paintDesk(p.screen); }

    // The inside of the context window as shown at the last wait: 55
    // columns from 13, each page line standing at column 17.
    static std::string inner(const plat::Screen& s, int row) { return s.rowText(row, 13, 55); }
    static std::string at17(std::string_view text) {
        std::string line = "    " + std::string(text);
        line.resize(55, ' ');
        return line;
    }
    // Every inner row 10-17 of `s` holds `page`'s text or blanks.
    static void expectSheet(const plat::Screen& s, const std::vector<Row>& page) {
        for (int r = 10; r <= 17; ++r) {
            std::string_view want;
            for (const Row& l : page)
                if (l.row == r) want = l.text;
            EXPECT_EQ(inner(s, r), at17(want)) << "row " << r;
        }
    }
    static void expectStatus(const plat::Screen& s, std::string_view text) {
        EXPECT_EQ(s.rowText(24, 0, 2), "│ "_cp);
        EXPECT_EQ(s.rowText(24, 2, static_cast<int>(text.size())), text);
    }
};

struct PageCase {
    int page;
    std::vector<Row> rows;
};

TEST_F(HelpFixture, EachPageStandsAtColumn17AndTheScreenComesBackWhole) {
    const std::vector<PageCase> cases = {
        {0,
         {{10, "Le menu général vous permet l'accés aux divers"_cp},
          {11, "choix qui vous sont proposés."_cp},
          {12, "Déplacez vous par les Fléches ↑↓ puis validez"_cp},
          {13, "votre sélection par la touche <ENTER>."_cp},
          {15, "      [F2]     DESCRIPTION DU MENU"},
          {16, "      \x18\x19       DEPLACEMENT DANS LE MENU"},
          {17, "      <ENTER>  VALIDATION DU CHOIX"}}},
        {2,
         {{10, "Visualisation des Nouveaux Logiciels disponibles "},
          {11, "Sur le serveur PLOVEN."},
          {12, "  <Enter>      INFORMATIONS SUR LE FICHIER"},
          {13, "  <Touche T>   TRANSFERT VERS BASE LOGICIELS"},
          {14, "  [F2]         LISTE DES EDITO "},
          {15, "  <↑↓>         DEPLACEMENT DANS LA LISTE"_cp},
          {16, "  <PgUp/PgDn>  DEPLACEMENT RAPIDE DANS LA LISTE"},
          {17, "  <Space>      MARQUE FICHIER POUR TELECHARGEMENT"}}},
        {21,
         {{10, "Liste des Fichiers Edito Disponibles... "},
          {14, "  <Esc>        RETOURNER A LA LISTE DES LOGICIELS"},
          {15, "  <↑↓>         DEPLACEMENT DANS LA LISTE"_cp},
          {16, "  <PgUp/PgDn>  DEPLACEMENT RAPIDE DANS LA LISTE"},
          {17, "  <Enter>      VISUALISER LE FICHIER EDITO"}}},
        {22,
         {{10, "Visualisation de l'edito du fichier sélectionné."_cp},
          {14, "  <Esc>        RETOUR A LA LISTE DES EDITO"},
          {15, "  <↑↓>         DEPLACEMENT DANS L'EDITO"_cp},
          {16, "  <PgUp/PgDn>  DEPLACEMENT RAPIDE DANS L'EDITO"}}},
        {4,
         {{10, "Liste des Messages BAL de la Base PLOVEN.        "},
          {11, "Les messages que vous avez déja lu sont indiqués."_cp},
          {12, "  <↑↓>          DEPLACEMENT DANS LA LISTE"_cp},
          {13, "  <PgUp/PgDn>   DEPLACEMENT RAPIDE DANS LA LISTE"},
          {14, "  <Del>         EFFACE LE MESSAGE"},
          {15, "  <Enter>       VISUALISE LE MESSAGE"},
          {16, "  < Touche P >  CLASSEMENT PAR PSEUDO"},
          {17, "  < Touche D >  CLASSEMENT PAR DATE/HEURE"}}},
        {41,
         {{10, "Visualisation des Messages BAL de la Base PLOVEN."},
          {12, "  <↑↓>          DEPLACEMENT DU MESSAGE"_cp},
          {13, "  <PgUp/PgDn>   DEPLACEMENT RAPIDE DU MESSAGE"},
          {14, "  [F2]          IMPRIME LE MESSAGE"},
          {15, "  <Del>         EFFACE LE MESSAGE"},
          {16, "  < Touche + >  MESSAGE SUIVANT"},
          {17, "  < Touche - >  MESSAGE PRECEDENT"}}},
    };
    for (const PageCase& c : cases) {
        SCOPED_TRACE("page " + std::to_string(c.page));
        paintDesk(p.screen);
        term.frames.clear();
        const plat::Screen before = p.screen;
        const std::string colours = p.screen.colourString();
        a.g.QUELLEAIDE = c.page;
        term.keys({'x'});

        EXPECT_EQ(app::AIDE(a), "");

        ASSERT_FALSE(term.frames.empty());
        const plat::Screen& shown = term.frames.back();  // while the key was awaited
        expectSheet(shown, c.rows);
        expectStatus(shown, kQuit);
        EXPECT_EQ(shown.at(9, 12).ch, 219);
        EXPECT_EQ(shown.at(18, 68).ch, 219);
        EXPECT_EQ(shown.at(12, 17).attr, 0x6F);  // bright white on brown
        EXPECT_EQ(term.keysLeft(), 0u);

        EXPECT_TRUE(p.screen == before);
        EXPECT_EQ(p.screen.colourString(), colours);
        EXPECT_TRUE(p.screen.cursorSetting());
        EXPECT_EQ(a.g.QUELLEAIDE, c.page);
    }
}

TEST_F(HelpFixture, SoftwareListPageShowsItsTwoSheetsOneKeyEach) {
    a.g.QUELLEAIDE = 1;
    const plat::Screen before = p.screen;
    term.keys({'a', 'b', 'c'});

    app::AIDE(a);

    // Two waits, two keys; the third is left for the screen below.
    EXPECT_EQ(term.keysLeft(), 1u);
    std::vector<const plat::Screen*> waits;
    for (const plat::Screen& f : term.frames)
        if (f.at(9, 12).ch == 219) waits.push_back(&f);
    ASSERT_GE(waits.size(), 2u);
    const plat::Screen& first = *waits.front();
    const plat::Screen& second = *waits.back();

    expectStatus(first, kMore);
    expectSheet(first, {{10, "  TYPE        : Type ou Classement du Logiciels"},
                        {11, "  NOM LOGICIEL: Nom Complet du Logiciel"},
                        {12, "  VER         : Version du Logiciel"},
                        {13, "  NOM ARCHIVE : Nom de l'archive du Logiciel"},
                        {14, "  TAILLE      : Taille en octets du Logiciel"},
                        {15, "  Flag 'T'    : Flag si Logiciel dispo sur PLOVEN"},
                        {16, "  Flag 'L'    : Flag si vous avez ce logiciel"},
                        {17, "  Flag 'M'    : Flag de Marquage Téléchargement"_cp}});
    // The second sheet is written into a cleared window: nothing of the
    // longer lines of the first one survives.
    expectStatus(second, kQuit);
    expectSheet(second, {{10, "  <Enter>      INFORMATIONS SUR LE FICHIER"},
                         {11, "  <Space>      MARQUE FICHIER POUR TELECHARGEMENT"},
                         {12, "  <Touche T>   CLASSEMENT PAR TYPE LOGICIEL"},
                         {13, "  <Touche A>   CLASSEMENT PAR NOM DE L'ARCHIVE"},
                         {14, "  <Touche L>   CLASSEMENT PAR NOM DU LOGICIEL"},
                         {15, "  [F2]         RECHERCHE SUIVANT CLASSEMENT"},
                         {16, "  <↑↓>         DEPLACEMENT DANS LA LISTE"_cp},
                         {17, "  <Del>        EFFACEMENT DU FICHIER DE LA BASE"}});
    EXPECT_TRUE(p.screen == before);
    EXPECT_EQ(a.g.QUELLEAIDE, 1);
}

TEST_F(HelpFixture, FormAndUnknownPagesOpenEmptyAndF1InsideJustCloses) {
    // The record form waits with F1 bound to the help itself; a second F1
    // inside the help must close it, not open another one.
    int nested = 0;
    p.kbd.bind(plat::key::kF1, [&] { ++nested; });
    p.screen.setCursorOn(false);
    for (int page : {11, 99, -3}) {
        SCOPED_TRACE("page " + std::to_string(page));
        a.g.QUELLEAIDE = page;
        term.frames.clear();
        const plat::Screen before = p.screen;
        term.keys({plat::key::kF1});

        app::AIDE(a);

        ASSERT_FALSE(term.frames.empty());
        expectSheet(term.frames.back(), {});
        expectStatus(term.frames.back(), kQuit);
        EXPECT_EQ(term.keysLeft(), 0u);
        EXPECT_TRUE(p.screen == before);
        EXPECT_FALSE(p.screen.cursorSetting());
    }
    EXPECT_EQ(nested, 0);
}

TEST_F(HelpFixture, MenuDescriptionStandsAtColumn7AndTheBigCursorComesBack) {
    p.screen.setBigCursor();
    const plat::Screen before = p.screen;
    const std::string colours = p.screen.colourString();
    term.keys({plat::key::kEnter});

    app::AIDE2(a);

    const std::vector<Row> page = {
        {7, "LISTE DES NOUVEAUTEES     : Affiche la Liste des nouveaux"},
        {8, "                            Fichiers de PLOVEN"},
        {9, "LISTE TOTALE DES LOGICIELS: Gestion Personnelle de Logiciels"},
        {10, "RECHERCHE MULTI-CRITERES  : Requetes sur la Liste totale des"},
        {11, "                            Logiciels de la Base."},
        {12, "BOITE AUX LETTRES (B.A.L) : Gestion des Messages de votre BAL"},
        {13, "                            sur PLOVEN"},
        {14, "AUTOMATE DE CONNEXION     : Automatisation de connexion pour"},
        {15, "                            la recuperation des Fichiers NEWS"},
        {16, "                            et des Fichiers BAL sur le serveur"},
        {17, "LANCEMENT LOG. DE COMMUNIC: Lancement de votre logiciel de "},
        {18, "                            Communication."},
        {19, "IMPORTATION DE FICHIERS   : Importation des Fichiers NEWSxxxx.TXT"},
        {20, "                            et BALxxxx.TXT récupérés du serveur"_cp},
    };
    ASSERT_FALSE(term.frames.empty());
    const plat::Screen& shown = term.frames.back();
    for (const Row& l : page) {
        // 69 inner columns from 6, the text from 7.
        std::string want = " " + std::string(l.text);
        want.resize(69, ' ');
        EXPECT_EQ(shown.rowText(l.row, 6, 69), want) << "row " << l.row;
    }
    EXPECT_EQ(shown.at(6, 5).ch, 219);
    EXPECT_EQ(shown.at(21, 75).ch, 219);
    expectStatus(shown, kQuit);
    EXPECT_EQ(term.keysLeft(), 0u);

    EXPECT_TRUE(p.screen == before);
    EXPECT_EQ(p.screen.cursorShape(), plat::CursorShape::Big);
    EXPECT_EQ(p.screen.colourString(), colours);
}

}  // namespace
