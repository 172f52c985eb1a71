// SPDX-License-Identifier: MIT
// plovbase: arguments, the terminal, the program, and the way out.
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "platform/core/cp437.h"
#include "platform/core/leave_signal.h"
#include "platform/screen/tty/terminal_guard.h"
#include "platform/screen/tty/tty_terminal.h"
#include "plovbase_version.h"
#include "shell/plovbase.h"

namespace {

using namespace plat::literals;

constexpr std::string_view kHelp =
    "Usage : plovbase [--help | --version]\r\n"
    "\r\n"
    "PLOVEN-BASE, catalogue des logiciels et boîte aux lettres PLOVEN hors ligne.\r\n"
    "Travaille sur les fichiers du répertoire courant ; se lance sans argument.\r\n"
    "\r\n"
    "Touches : F1 aide de l'écran (page vide dans la fiche d'un logiciel),\r\n"
    "Echap retour. Ctrl-C agit comme PgDn et Ctrl-Z comme Ctrl-Gauche, comme\r\n"
    "sur le PC : ce sont des touches, ni interruption ni suspension (sous l'avis\r\n"
    "de taille, Ctrl-C quitte) ; kill -TSTP suspend le programme.\r\n"
    "\r\n"
    "Environnement :\r\n"
    "  PLOVBASE_COLOURS=exact  palette d'origine du PC en couleurs 24 bits\r\n"
    "                          (16, 8 ou mono imposent un autre mode)\r\n"
    "  NO_COLOR                affichage monochrome\r\n"
    "  ESCDELAY                attente en millisecondes avant qu'Echap seul\r\n"
    "                          compte (25 par défaut)\r\n"
    "  PLOVBASE_PRINTER        fichier où les impressions sont ajoutées\r\n"
    "  COMSPEC                 interpréteur qui exécute LOGCOMM.BAT\r\n"
    "  LC_ALL, LC_CTYPE, LANG  jeu de caractères de l'affichage (en UTF-8, tous\r\n"
    "                          ceux du PC) ; les textes restent en français\r\n"_cp;

// CP437 text for stdout, in the locale's character set, lines ending in LF.
void printText(std::string_view cp437) {
    const plat::GlyphSet glyphs = plat::makeGlyphSet(nl_langinfo(CODESET));
    std::string out;
    for (unsigned char c : cp437) {
        if (c == '\r') continue;
        out += c == '\n' ? std::string("\n") : glyphs.out[c];
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

plat::TtyTerminal::Leave leaveFor(app::ExitKind kind) {
    switch (kind) {
        case app::ExitKind::Restored:
            return plat::TtyTerminal::Leave::Restore;
        case app::ExitKind::Cleared:
            return plat::TtyTerminal::Leave::Clear;
        case app::ExitKind::ErrorWindow:
            return plat::TtyTerminal::Leave::LeaveScreen;
    }
    return plat::TtyTerminal::Leave::Restore;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // A write past the file-size limit (ulimit -f) then fails with EFBIG
    // and takes the write-error path like a full disk, instead of killing
    // the program with the terminal still raw.
    ::signal(SIGXFSZ, SIG_IGN);
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            printText(kHelp);
            return 0;
        }
        if (arg == "--version") {
            std::printf("PLOVEN-BASE %.*s\n", static_cast<int>(app::kVersion.size()),
                        app::kVersion.data());
            return 0;
        }
        std::fprintf(stderr, "plovbase: argument inconnu : %s (voir plovbase --help)\n", argv[i]);
        return 2;
    }

    // Another user's journal is never acted on: stop before anything is
    // opened or the screen is taken, and say what to do.
    if (const std::string refusal = app::startRefusal(); !refusal.empty()) {
        std::fputs(refusal.c_str(), stderr);
        return 1;
    }

    const char* term = std::getenv("TERM");
    if (!term || !*term || std::string_view(term) == "dumb") {
        std::fprintf(stderr, "plovbase: terminal inconnu ou sans curseur (TERM=%s)\n",
                     term ? term : "");
        return 1;
    }
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "plovbase: l'entrée et la sortie doivent être un terminal\n");
        return 1;
    }

    plat::TtyConfig config = plat::TtyConfig::fromEnvironment(
        [](const char* name) -> const char* { return std::getenv(name); });
    config.codeset = nl_langinfo(CODESET);
    // A signal to leave closes the files first, then the terminal, and the
    // process still dies of it so that its parent sees the real cause.
    plat::guard::deferLeaving();
    try {
        plat::TtyTerminal tty(std::move(config));
        try {
            app::ExitResult result = app::runPlovbase(tty);
            tty.leave(leaveFor(result.kind), &result.finalScreen);
            if (const int sig = plat::leave::reason()) plat::guard::dieOf(sig);
            return result.status;
        } catch (const std::exception& e) {
            tty.leave(plat::TtyTerminal::Leave::Restore);
            std::fprintf(stderr, "plovbase: %s\n", e.what());
            if (const int sig = plat::leave::reason()) plat::guard::dieOf(sig);
            return 1;
        } catch (...) {
            tty.leave(plat::TtyTerminal::Leave::Restore);
            std::fprintf(stderr, "plovbase: erreur interne\n");
            if (const int sig = plat::leave::reason()) plat::guard::dieOf(sig);
            return 1;
        }
    } catch (const plat::TtyError& e) {
        std::fprintf(stderr, "plovbase: terminal inutilisable : %s\n", e.what());
        return 1;
    }
}
