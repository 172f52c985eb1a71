// SPDX-License-Identifier: MIT
#include "import/capture.h"
#include "import/import.h"
#include "toolkit/messages.h"

namespace app {

// Looks for both kinds of capture before running either import, news first.
std::string CHOIXIMP(App& a) {
    Proc proc(a, "CHOIXIMP");
    bool news = !capturedFiles("NEWS*.TXT").empty();
    bool mail = !capturedFiles("BAL*.TXT").empty();
    if (!news && !mail) {
        tk::ERREUR24(a.p, "Aucun fichiers NEWSxxx.TXT ou BALxxx.TXT...");
        return {};
    }
    // The result is ignored, so a news import that gives up does not hold back the mail.
    if (news) IMPNEWS(a);
    if (mail) IMPBALS(a);
    return {};
}

}  // namespace app
