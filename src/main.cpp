// SPDX-License-Identifier: MIT
// plovbase: arguments, the terminal, the program, and the way out.
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/cp437.h"
#include "platform/core/leave_signal.h"
#include "platform/core/os_errors.h"
#include "platform/screen/tty/terminal_guard.h"
#include "platform/screen/tty/tty_terminal.h"
#include "plovbase_version.h"
#include "shell/commands.h"
#include "shell/plovbase.h"

namespace {

using namespace plat::literals;

constexpr std::string_view kHelp =
    "Usage : plovbase [--help | --version]\r\n"
    "        plovbase --import [RÉP] | --check [RÉP] | --repair [RÉP]\r\n"
    "\r\n"
    "PLOVEN-BASE, catalogue des logiciels et boîte aux lettres PLOVEN hors ligne.\r\n"
    "Travaille sur les fichiers du répertoire courant ; se lance sans argument.\r\n"
    "\r\n"
    "Sans terminal, sur les fichiers de RÉP (le répertoire courant sinon) :\r\n"
    "  --import  importe les captures NEWS*.TXT puis BAL*.TXT comme le menu,\r\n"
    "            une ligne par fichier ; crée ce qui manque, comme un démarrage\r\n"
    "  --check   vérifie les tables, leurs index, BAL et un journal laissé ;\r\n"
    "            ne modifie rien ; affiche « ok » ou une ligne par constat\r\n"
    "  --repair  applique un journal laissé comme un démarrage, reconstruit\r\n"
    "            les index abîmés ou absents depuis leur table, signale le reste\r\n"
    "Code de sortie : 0 rien à signaler ; 1 quelque chose a été réparé, ou\r\n"
    "  une capture laissée (la raison sur la sortie d'erreur) ;\r\n"
    "  2 arguments incorrects ; 4 constats restants ; 8 rien n'a pu être fait\r\n"
    "  (table utilisée par une autre copie, journal d'un autre utilisateur,\r\n"
    "  erreur d'écriture) et rien n'a été modifié.\r\n"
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
    "  PLOVBASE_MOUSE=0        pas de souris (sinon molette et clics là où le\r\n"
    "                          terminal les rapporte)\r\n"
    "  PLOVBASE_PRINTER        fichier où les impressions sont ajoutées\r\n"
    "  COMSPEC                 interpréteur qui exécute LOGCOMM.BAT\r\n"
    "  LC_ALL, LC_CTYPE, LANG  jeu de caractères de l'affichage (en UTF-8, tous\r\n"
    "                          ceux du PC) ; les textes restent en français\r\n"_cp;

// CP437 text for `to`, in the locale's character set, lines ending in LF.
void printText(std::string_view cp437, std::FILE* to = stdout) {
    const plat::GlyphSet glyphs = plat::makeGlyphSet(nl_langinfo(CODESET));
    std::string out;
    for (unsigned char c : cp437) {
        if (c == '\r') continue;
        out += c == '\n' ? std::string("\n") : glyphs.out[c];
    }
    std::fwrite(out.data(), 1, out.size(), to);
}

enum class Command { None, Import, Check, Repair };

// A command without a terminal, in `dir` when one is given.
int runCommand(Command command, const char* dir) {
    if (dir && ::chdir(dir) != 0) {
        const int err = errno;
        std::string why = err == ENOENT    ? std::string("répertoire introuvable"_cp)
                          : err == ENOTDIR ? std::string("pas un répertoire"_cp)
                                           : std::string(plat::frenchReason(err));
        if (why.empty()) why = "erreur " + std::to_string(err);
        std::fprintf(stderr, "plovbase: %s : ", dir);
        printText(why + std::string(" ; rien n'a été modifié\n"_cp), stderr);
        return app::kNothingDone;
    }
    app::CommandOutput io;
    io.out = [](std::string_view line) {
        printText(std::string(line) + "\n");
        std::fflush(stdout);
    };
    io.err = [](std::string_view line) {
        std::fflush(stdout);
        printText(std::string(line) + "\n", stderr);
    };
    // The percent only where someone watches it.
    if (::isatty(STDERR_FILENO))
        io.progress = [](std::string_view text) {
            // Back to the start of the row, the text, the rest of the row
            // wiped: the controls as they are, the text in the locale's set.
            std::fputs("\r", stderr);
            printText(text, stderr);
            std::fputs("\x1b[K", stderr);
            std::fflush(stderr);
        };
    switch (command) {
        case Command::Import:
            // A signal to leave stops the import at its next line, which
            // undoes the work under way before the command ends.
            plat::guard::deferLeaving();
            return app::runImport(io);
        case Command::Check:
            return app::runCheck(io);
        default:
            return app::runRepair(io);
    }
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

// What the command line asks for: a command (and its directory), or the
// program on the terminal; `exit` when it is answered already (the help,
// the version, a usage error).
struct Arguments {
    Command command = Command::None;
    const char* dir = nullptr;
    std::optional<int> exit;
};

Arguments readArguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--import" || arg == "--check" || arg == "--repair") {
            if (args.command != Command::None) {
                std::fprintf(stderr,
                             "plovbase: une seule commande à la fois (voir plovbase --help)\n");
                args.exit = app::kUsage;
                return args;
            }
            args.command = arg == "--import"  ? Command::Import
                           : arg == "--check" ? Command::Check
                                              : Command::Repair;
            if (i + 1 < argc && argv[i + 1][0] != '-') args.dir = argv[++i];
            continue;
        }
        if (arg == "--help" || arg == "-h") {
            printText(kHelp);
            args.exit = 0;
            return args;
        }
        if (arg == "--version") {
            std::printf("PLOVEN-BASE %.*s\n", static_cast<int>(app::kVersion.size()),
                        app::kVersion.data());
            args.exit = 0;
            return args;
        }
        std::fprintf(stderr, "plovbase: argument inconnu : %s (voir plovbase --help)\n", argv[i]);
        args.exit = app::kUsage;
        return args;
    }
    return args;
}

// Why the program cannot take this terminal (or this directory), on
// standard error; false when it can.
bool refusedToStart() {
    // Another user's journal is never acted on: stop before anything is
    // opened or the screen is taken, and say what to do.
    if (const std::string refusal = app::startRefusal(); !refusal.empty()) {
        std::fputs(refusal.c_str(), stderr);
        return true;
    }
    const char* term = std::getenv("TERM");
    if (!term || !*term || std::string_view(term) == "dumb") {
        std::fprintf(stderr, "plovbase: terminal inconnu ou sans curseur (TERM=%s)\n",
                     term ? term : "");
        return true;
    }
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        std::fprintf(stderr, "plovbase: l'entrée et la sortie doivent être un terminal\n");
        return true;
    }
    return false;
}

// The program on the real terminal, from its start to the way out that
// gives the terminal back; the exit status.
int runOnTerminal() {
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

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    // A write past the file-size limit (ulimit -f) then fails with EFBIG
    // and takes the write-error path like a full disk, instead of killing
    // the program with the terminal still raw.
    ::signal(SIGXFSZ, SIG_IGN);
    const Arguments args = readArguments(argc, argv);
    if (args.exit) return *args.exit;
    if (args.command != Command::None) return runCommand(args.command, args.dir);
    if (refusedToStart()) return 1;
    return runOnTerminal();
}
