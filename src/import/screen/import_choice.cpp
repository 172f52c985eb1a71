// SPDX-License-Identifier: MIT
#include "import/capture.h"
#include "import/import.h"
#include "import/screen/import_screen.h"
#include "import/screen/import_window.h"
#include "toolkit/messages.h"

namespace app {

// Runs the imports that have captures waiting, news before mail, each reporting to its own window.
void CHOIXIMP(App& a) {
    Proc proc(a, "CHOIXIMP");
    bool news = !capturedFiles("NEWS*.TXT").empty();
    bool mail = !capturedFiles("BAL*.TXT").empty();
    if (!news && !mail) {
        tk::ERREUR24(a.p, "Aucun fichiers NEWSxxx.TXT ou BALxxx.TXT...");
        return;
    }
    // The flags only choose what runs: each import lists its files again.
    if (news) IMPNEWS(a);
    if (mail) IMPBALS(a);
}

void IMPNEWS(App& a) {
    // Draws nothing until the import has found a capture and calls begin().
    ImportWindow window(a);
    importNews(a, window);
}

void IMPBALS(App& a) {
    ImportWindow window(a);
    importMail(a, window);
}

}  // namespace app
