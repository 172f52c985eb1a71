// SPDX-License-Identifier: MIT
// The help windows. Both come up over whatever screen is waiting (they are
// hot-key procedures), so they keep everything they touch (the whole
// screen, the colours, the cursor position and its setting) and give it
// back when the key that closes them is read. Keys are read with INKEY,
// which runs no hot key: F1 inside the help just closes it.
#include "shell/help.h"

#include <span>
#include <string_view>

#include "platform/core/cp437.h"
#include "platform/screen/keyboard.h"
#include "toolkit/messages.h"
#include "toolkit/window.h"

namespace app {

using namespace plat::literals;

namespace {

// One line of a help sheet. The row is an absolute screen row, not an offset into the window, so
// moving a frame means renumbering its pages. The column comes from the Frame the page is written
// into. The text is only a view, which holds because every page is built from string literals that
// live as long as the program.
struct PageLine {
    int row;
    std::string_view text;
};

// Both prompts are plain ASCII, whose bytes are the same in CP437, so they need no _cp; a text
// with accents or arrows does.
constexpr std::string_view kQuitHelp = "Appuyer sur une touche pour quitter l'aide...";
constexpr std::string_view kNextSheet = "Appuyez sur une touche pour suite...";

// Main menu.
constexpr PageLine kPage0[] = {
    {10, "Le menu général vous permet l'accés aux divers"_cp},
    {11, "choix qui vous sont proposés."_cp},
    {12, "Déplacez vous par les Fléches ↑↓ puis validez"_cp},
    {13, "votre sélection par la touche <ENTER>."_cp},
    {15, "      [F2]     DESCRIPTION DU MENU"},
    {16, "      ↑↓       DEPLACEMENT DANS LE MENU"_cp},
    {17, "      <ENTER>  VALIDATION DU CHOIX"},
};

// Software list: what the columns mean, then the keys.
constexpr PageLine kPage1Columns[] = {
    {10, "  TYPE        : Type ou Classement du Logiciels"},
    {11, "  NOM LOGICIEL: Nom Complet du Logiciel"},
    {12, "  VER         : Version du Logiciel"},
    {13, "  NOM ARCHIVE : Nom de l'archive du Logiciel"},
    {14, "  TAILLE      : Taille en octets du Logiciel"},
    {15, "  Flag 'T'    : Flag si Logiciel dispo sur PLOVEN"},
    {16, "  Flag 'L'    : Flag si vous avez ce logiciel"},
    {17, "  Flag 'M'    : Flag de Marquage Téléchargement"_cp},
};
// Second sheet of the software list's help. pageFor never returns it: AIDE writes it itself once
// the columns sheet has been read.
constexpr PageLine kPage1Keys[] = {
    {10, "  <Enter>      INFORMATIONS SUR LE FICHIER"},
    {11, "  <Space>      MARQUE FICHIER POUR TELECHARGEMENT"},
    {12, "  <Touche T>   CLASSEMENT PAR TYPE LOGICIEL"},
    {13, "  <Touche A>   CLASSEMENT PAR NOM DE L'ARCHIVE"},
    {14, "  <Touche L>   CLASSEMENT PAR NOM DU LOGICIEL"},
    {15, "  [F2]         RECHERCHE SUIVANT CLASSEMENT"},
    {16, "  <↑↓>         DEPLACEMENT DANS LA LISTE"_cp},
    {17, "  <Del>        EFFACEMENT DU FICHIER DE LA BASE"},
};

// News list.
constexpr PageLine kPage2[] = {
    {10, "Visualisation des Nouveaux Logiciels disponibles "},
    {11, "Sur le serveur PLOVEN."},
    {12, "  <Enter>      INFORMATIONS SUR LE FICHIER"},
    {13, "  <Touche T>   TRANSFERT VERS BASE LOGICIELS"},
    {14, "  [F2]         LISTE DES EDITO "},
    {15, "  <↑↓>         DEPLACEMENT DANS LA LISTE"_cp},
    {16, "  <PgUp/PgDn>  DEPLACEMENT RAPIDE DANS LA LISTE"},
    {17, "  <Space>      MARQUE FICHIER POUR TELECHARGEMENT"},
};

// Editorial file list.
constexpr PageLine kPage21[] = {
    {10, "Liste des Fichiers Edito Disponibles... "},
    {14, "  <Esc>        RETOURNER A LA LISTE DES LOGICIELS"},
    {15, "  <↑↓>         DEPLACEMENT DANS LA LISTE"_cp},
    {16, "  <PgUp/PgDn>  DEPLACEMENT RAPIDE DANS LA LISTE"},
    {17, "  <Enter>      VISUALISER LE FICHIER EDITO"},
};

// Editorial file viewer.
constexpr PageLine kPage22[] = {
    {10, "Visualisation de l'edito du fichier sélectionné."_cp},
    {14, "  <Esc>        RETOUR A LA LISTE DES EDITO"},
    {15, "  <↑↓>         DEPLACEMENT DANS L'EDITO"_cp},
    {16, "  <PgUp/PgDn>  DEPLACEMENT RAPIDE DANS L'EDITO"},
};

// Message list.
constexpr PageLine kPage4[] = {
    {10, "Liste des Messages BAL de la Base PLOVEN.        "},
    {11, "Les messages que vous avez déja lu sont indiqués."_cp},
    {12, "  <↑↓>          DEPLACEMENT DANS LA LISTE"_cp},
    {13, "  <PgUp/PgDn>   DEPLACEMENT RAPIDE DANS LA LISTE"},
    {14, "  <Del>         EFFACE LE MESSAGE"},
    {15, "  <Enter>       VISUALISE LE MESSAGE"},
    {16, "  < Touche P >  CLASSEMENT PAR PSEUDO"},
    {17, "  < Touche D >  CLASSEMENT PAR DATE/HEURE"},
};

// Message viewer.
constexpr PageLine kPage41[] = {
    {10, "Visualisation des Messages BAL de la Base PLOVEN."},
    {12, "  <↑↓>          DEPLACEMENT DU MESSAGE"_cp},
    {13, "  <PgUp/PgDn>   DEPLACEMENT RAPIDE DU MESSAGE"},
    {14, "  [F2]          IMPRIME LE MESSAGE"},
    {15, "  <Del>         EFFACE LE MESSAGE"},
    {16, "  < Touche + >  MESSAGE SUIVANT"},
    {17, "  < Touche - >  MESSAGE PRECEDENT"},
};

// The main menu's functions, the two it reports as not available included.
constexpr PageLine kMenuPage[] = {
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

// What a help window takes over and must give back.
class Kept {
  public:
    // Takes the copy at construction, so it must be built before the window is opened; built
    // later, it would keep the help itself as the screen to give back.
    explicit Kept(plat::Screen& s)
        : s_(s),
          row_(s.row()),
          col_(s.col()),
          cursorOn_(s.cursorSetting()),
          shape_(s.cursorShape()),
          image_(s.save(0, 0, 24, 80)),
          colours_(s.colourString()) {}

    // Has to be called: there is no destructor doing it, so an exception thrown out of the key
    // wait leaves the help on the screen. The rectangle must stay the one the constructor saved,
    // since the image is laid back by those same coordinates.
    void putBack() {
        s_.restore(0, 0, 24, 80, image_);
        s_.setColour(colours_);
        s_.setCursorOn(cursorOn_);
        if (shape_ == plat::CursorShape::Big) s_.setBigCursor();
        s_.moveCursor(row_, col_);
    }

  private:
    // Held by reference: the screen must outlive this object, as the platform's does in AIDE and
    // AIDE2.
    plat::Screen& s_;
    int row_, col_;
    bool cursorOn_;
    plat::CursorShape shape_;
    std::string image_;
    std::string colours_;
};

// The window's corners and the column where its text starts, all in absolute screen coordinates.
struct Frame {
    int top, left, bottom, right;
    int textCol;
};
// Leaves rows 10 to 17 between top and bottom, which are the rows the context pages use. From
// column 17 to 67 a line has 51 characters before it reaches the right edge at 68.
constexpr Frame kContextFrame{9, 12, 18, 68, 17};
// Leaves rows 7 to 20, all fourteen taken by kMenuPage: one more line there needs a taller frame.
// Text from column 7 to 74 gives 68 characters a line.
constexpr Frame kMenuFrame{6, 5, 21, 75, 7};

// Draws the window together with the closing prompt on row 24. A sheet that has another one after
// it must replace that prompt afterwards.
void openHelp(plat::Platform& p, const Frame& f) {
    tk::OPENWINDOW(p, f.top, f.left, f.bottom, f.right, 4, 1, 0, "W+/GR");
    tk::LIGNE24(p, kQuitHelp);
}

// Nothing is clipped or wrapped here: a line longer than its frame allows would run over the
// border. Rows the page does not list are left as the window drew them, which is how the gaps in
// the sheets are made.
void write(plat::Platform& p, const Frame& f, std::span<const PageLine> page) {
    for (const PageLine& l : page) p.screen.say(l.row, f.textCol, l.text);
}

// The spans point at the constant arrays above, so they stay valid after the return. For 1 only
// the first of the two sheets is given. An empty span makes write draw nothing, while the frame
// and the prompt still appear.
std::span<const PageLine> pageFor(int quelleAide) {
    switch (quelleAide) {
        case 0:
            return kPage0;
        case 1:
            return kPage1Columns;
        case 2:
            return kPage2;
        case 21:
            return kPage21;
        case 22:
            return kPage22;
        case 4:
            return kPage4;
        case 41:
            return kPage41;
        default:
            return {};  // the record form (11) and unknown values: an empty window
    }
}

}  // namespace

// A click closes a sheet as a key does.
constexpr unsigned kClick = plat::Keyboard::kClicks;

// QUELLEAIDE is set beforehand by the screen that is waiting, as the main loop sets 0 before its
// menu. The screen is kept once, before the first sheet, so closing the second returns straight to
// the caller's screen.
void AIDE(App& a) {
    plat::Platform& p = a.p;
    Kept kept(p.screen);
    openHelp(p, kContextFrame);
    write(p, kContextFrame, pageFor(a.g.QUELLEAIDE));
    if (a.g.QUELLEAIDE == 1) {
        // Replaces the closing prompt openHelp has just written, as this key leads to the second
        // sheet.
        tk::LIGNE24(p, kNextSheet);
        p.kbd.inkey(0, kClick);
        // Opening the window again also brings back the closing prompt for the last sheet. No
        // second Kept is taken, as it would hold the first sheet.
        openHelp(p, kContextFrame);
        write(p, kContextFrame, kPage1Keys);
    }
    // Which key or click it was is dropped: whatever ends the wait closes the help.
    p.kbd.inkey(0, kClick);
    kept.putBack();
}

// Follows the same steps as AIDE with a single fixed page, so QUELLEAIDE plays no part. The main
// loop binds it to F2 before the menu and unbinds it once a choice is made, leaving F2 free for
// the screens.
void AIDE2(App& a) {
    plat::Platform& p = a.p;
    Kept kept(p.screen);
    openHelp(p, kMenuFrame);
    write(p, kMenuFrame, kMenuPage);
    p.kbd.inkey(0, kClick);
    kept.putBack();
}

}  // namespace app
