// SPDX-License-Identifier: MIT
#include "catalogue/editorial.h"

#include <vector>

#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/screen/achoice.h"
#include "platform/screen/memoedit.h"
#include "toolkit/messages.h"
#include "toolkit/window.h"

using namespace plat::literals;

namespace app {

// Lists the news texts in BAL and hands the chosen name to AFFEDITO, which reads and shows that
// file, then returns here. With several files the pick list comes back after each text until
// nothing is picked. Each function saves the whole screen on entry and restores it on leaving.
void LISTEDITO(App& a) {
    Proc proc(a, "LISTEDITO");
    plat::Platform& p = a.p;
    const std::string oldScreen = p.screen.save(0, 0, 24, 79);
    const std::string oldColour = p.screen.colourString();

    const std::vector<plat::files::Match> found = plat::files::list("BAL\\NEWS*.TXT");
    if (found.empty()) {
        tk::ERREUR24(p, "Aucun fichier disponible...");
    } else if (found.size() == 1) {
        AFFEDITO(a, found.front().display);
    } else {
        std::vector<std::string> LSTEDITO;
        for (const auto& m : found) LSTEDITO.push_back(m.display);
        tk::OPENWINDOW(p, 7, 10, 17, 25, 1, 1, 0, "W+/GR");
        plat::asort(LSTEDITO);
        for (;;) {
            // Set on each pass, since AFFEDITO leaves the help page at 22.
            a.g.QUELLEAIDE = 21;
            tk::LIGNE24(p, "<Esc> Retour Liste Logiciel │ <↓↑> │ <PgUp/PgDn> │"_cp);
            const int choice = plat::achoiceRun(p, 8, 11, 16, 24, LSTEDITO);
            // Choices count from 1: 0 or less ends the loop, and 3 opens LSTEDITO[2].
            if (choice <= 0 || choice > static_cast<int>(LSTEDITO.size())) break;
            AFFEDITO(a, LSTEDITO[static_cast<std::size_t>(choice - 1)]);
        }
    }

    // Back to the news list's help page, whichever branch ran.
    a.g.QUELLEAIDE = 2;
    p.screen.setColour(oldColour);
    p.screen.restore(0, 0, 24, 79, oldScreen);
}

void AFFEDITO(App& a, const std::string& name) {
    Proc proc(a, "AFFEDITO");
    plat::Platform& p = a.p;
    const std::string oldScreen = p.screen.save(0, 0, 24, 79);
    tk::LIGNE24(p, "<Esc> Retour Liste Edito │ <↓↑> │ <PgUp/PgDn> │"_cp);
    tk::OPENWINDOW(p, 5, 0, 21, 79, 1, 0, 0, "W+/GR");
    a.g.QUELLEAIDE = 22;
    // The name comes from the directory listing of BAL, so it cannot lead
    // outside it; a file removed since reads as an empty text.
    const std::string text = plat::memoread(plat::files::resolve("BAL\\" + name));
    // The text area sits one cell inside the window on every side.
    plat::memoView(p, text, 6, 1, 20, 78, nullptr, 77, 4);
    p.screen.restore(0, 0, 24, 79, oldScreen);
}

}  // namespace app
