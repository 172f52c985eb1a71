// SPDX-License-Identifier: MIT
// PLOVBASE: the main loop. Every turn rebuilds the desktop from nothing and
// re-applies every setting, so the screens it calls may leave anything
// behind them.
#include "shell/plovbase.h"

#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

#include "app/context.h"
#include "catalogue/catalogue.h"
#include "import/screen/import_screen.h"
#include "mailbox/mailbox.h"
#include "platform/core/closing.h"
#include "platform/core/cp437.h"
#include "platform/core/memory.h"
#include "platform/core/run.h"
#include "platform/screen/keys.h"
#include "platform/screen/menu.h"
#include "platform/tables/table_identity.h"
#include "shell/error_windows.h"
#include "shell/help.h"
#include "shell/start.h"
#include "store/recovery.h"
#include "toolkit/background.h"
#include "toolkit/messages.h"
#include "toolkit/window.h"

namespace app {

using namespace plat::literals;

namespace {

// The main menu's items in the order they are drawn; menuTo numbers them
// from 1 and gives 0 for Esc.
enum class MainMenuItem : int {
    Escaped = 0,
    NewsList,
    SoftwareList,
    MultiSearch,  // not available
    Mailbox,
    Connection,  // not available
    LaunchCommunication,
    Import,
    Quit,
};

std::string twoDigits(int n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", n);
    return buf;
}

// "dd/mm/yy │ hh:mm │ [F2] │", at the time of drawing.
std::string statusText(plat::Terminal& term) {
    std::time_t t = plat::Clock::to_time_t(term.now());
    std::tm tm{};
    localtime_r(&t, &tm);
    std::string s =
        twoDigits(tm.tm_mday) + "/" + twoDigits(tm.tm_mon + 1) + "/" + twoDigits(tm.tm_year % 100);
    s += " │ "_cp;
    s += twoDigits(tm.tm_hour) + ":" + twoDigits(tm.tm_min);
    s += " │ [F2] │"_cp;
    return s;
}

std::vector<plat::MenuItem> mainMenu() {
    return {
        {4, 4, std::string("   Liste des nouveautées   "_cp), ""},
        {5, 4, std::string(" Liste totale de logiciels "_cp), ""},
        {6, 4, std::string(" Recherche Multi-critéres  "_cp), ""},
        {8, 4, std::string(" Boite aux Lettres (B.A.L) "_cp), ""},
        {10, 4, std::string("   Automate de Connexion   "_cp), ""},
        {11, 4, std::string("  Lancement logiciel Comm. "_cp), ""},
        {12, 4, std::string("  Importation de Fichiers  "_cp), ""},
        {14, 4, std::string("   Quitter PLOVEN-BASE     "_cp), ""},
    };
}

// One turn of the loop up to the choice: settings, desktop, menu.
int drawDesktopAndChoose(App& a) {
    plat::Platform& p = a.p;
    p.screen.setCursorOn(false);
    // Dates are always dd/mm/yy here; there is no other format to select.
    p.settings.scoreboard = false;
    p.settings.menuWrap = true;
    p.settings.messageRow = 24;
    a.db.setDeletedHidden(true);

    tk::FOND(p, a.g.VERSDUSOFT);
    tk::LIGNE24(p, statusText(p.term));
    tk::OPENWINDOW(p, 3, 3, 15, 31, 3, 1, 0, "N/BG,W/N,N/BG");
    tk::VUDINFO(p);
    a.g.QUELLEAIDE = 0;
    p.kbd.bind(plat::key::kF1, [&a] { AIDE(a); });
    p.kbd.bind(plat::key::kF2, [&a] { AIDE2(a); });
    p.screen.setColour("N/BG,W/N");

    const std::string_view separator = "╟───────────────────────────╢"_cp;
    for (int row : {7, 9, 13}) p.screen.say(row, 3, separator);
    int choice = plat::menuTo(p, mainMenu(), a.g.CHOIXMENU.value_or(0));
    a.g.CHOIXMENU = choice;
    p.kbd.bind(plat::key::kF2, {});
    return choice;
}

// Nothing of this run survives the communication program, and LOGCOMM.BAT,
// if it was written at this start-up, is completed before it runs.
void launchCommunication(App& a) {
    a.g = Globals{};
    a.db.closeAll();
    a.alt.close();
    const std::string refused = plat::runCommand(a.p, "COMMAND /CLOGCOMM.BAT");
    if (!refused.empty()) tk::ERREUR24(a.p, refused);
}

ExitResult quit(App& a) {
    plat::Screen& s = a.p.screen;
    s.setColour("");
    s.clear();
    tk::LOGOFIN(a.p);
    s.setCursorOn(true);
    s.clear();
    ExitResult r;
    if (a.g.INITSCREEN) {
        s.restore(0, 0, 24, 80, *a.g.INITSCREEN);
        const CursorAt at = a.g.INITLIGCOL.value_or(CursorAt(0, 0));
        s.moveCursor(at.row(), at.col());
        r.kind = ExitKind::Restored;
    } else {
        r.kind = ExitKind::Cleared;
    }
    r.finalScreen = s;
    return r;
}

// A screen of the menu. A table whose layout another program changed while
// the screen held it closes the screen (its tables closed on the way out,
// nothing written with the old layout) and the user is told; opening the
// screen again takes the new layout.
template <class Screen>
void runScreen(App& a, Screen screen) {
    try {
        screen(a);
    } catch (const plat::db::LayoutChanged&) {
        a.db.closeAll();
        tk::sayLayoutChanged(a.p);
    }
}

ExitResult PLOVBASE(App& a) {
    Proc proc(a, "PLOVBASE");
    plat::Screen& s = a.p.screen;
    a.g.INITSCREEN = s.save(0, 0, 24, 80);
    a.g.INITLIGCOL = CursorAt(s.row(), s.col());
    startUp(a);
    for (;;) {
        // The files the start or the last screen replaced are freed while
        // the menu waits.
        plat::files::freeLetGo();
        switch (static_cast<MainMenuItem>(drawDesktopAndChoose(a))) {
            case MainMenuItem::Escaped:
                a.g.CHOIXMENU = static_cast<int>(MainMenuItem::Quit);
                break;
            case MainMenuItem::NewsList:
                runScreen(a, VOIRNEWS);
                break;
            case MainMenuItem::SoftwareList:
                runScreen(a, VOIRSOFT);
                break;
            case MainMenuItem::MultiSearch:
            case MainMenuItem::Connection:
                tk::ERREUR24(a.p, "Non Disponible...");
                break;
            case MainMenuItem::Mailbox:
                runScreen(a, VOIRBAL);
                break;
            case MainMenuItem::LaunchCommunication:
                launchCommunication(a);
                break;
            case MainMenuItem::Import:
                runScreen(a, CHOIXIMP);
                break;
            case MainMenuItem::Quit:
                return quit(a);
        }
        // What the screen built lived while it ran: its freed memory goes
        // back before the menu waits again.
        plat::handBackFreedMemory();
    }
}

// Closes every file on every way out, the fatal ones included. Closing can
// fail too (the end mark of the alternate file on a full disk): called in
// the open, that failure gets its error window like any other; from the
// destructor, on the way out of an error, it must not throw again.
struct CloseAll {
    App& a;
    // Both closed whatever the first does; the first failure is thrown.
    void now() {
        std::exception_ptr failed;
        try {
            a.db.closeAll();
        } catch (...) {
            failed = std::current_exception();
        }
        try {
            a.alt.close();
        } catch (...) {
            if (!failed) failed = std::current_exception();
        }
        if (failed) std::rethrow_exception(failed);
    }
    // After an error: a failure here has had its own say and must not
    // throw again.
    void quietly() {
        try {
            now();
        } catch (const plat::ProgramExit&) {
        } catch (const plat::FatalError&) {
        } catch (const plat::LeaveRequested&) {
            // A second signal while closing: the first one is leaving.
        }
    }
    ~CloseAll() { quietly(); }
};

}  // namespace

ExitResult runPlovbase(plat::Terminal& term, const plat::Screen* userScreen) {
    plat::Platform p(term);
    if (userScreen) p.screen = *userScreen;
    App a(p);
    ErrorWindows windows(a);
    p.errors = &windows;
    CloseAll closer{a};
    try {
        ExitResult r = PLOVBASE(a);
        closer.now();
        return r;
    } catch (const plat::ProgramExit& e) {
        // The files are closed before the screen is taken: a close that
        // fails now ("multiple errors") must be on what the user is left with.
        closer.quietly();
        ExitResult r;
        r.kind = ExitKind::ErrorWindow;
        r.finalScreen = p.screen;
        r.status = e.status;
        return r;
    } catch (const plat::LeaveRequested& e) {
        // Left from the terminal-too-small notice, or for a signal taken at a
        // safe point: the files are closed on the way out of here (an
        // operation not committed stays in its journal, which the next start
        // rolls back), and the user gets the shell's screen back at once.
        ExitResult r;
        r.kind = ExitKind::Restored;
        r.status = e.status;
        return r;
    }
}

std::string startRefusal() {
    return journalRefusal() + openMessageDirectory();
}

}  // namespace app
