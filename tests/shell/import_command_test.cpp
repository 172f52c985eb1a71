// SPDX-License-Identifier: MIT
// plovbase --import run as a script runs it: the program itself, without a
// terminal (standard input /dev/null, standard output and error pipes).
// What it leaves is what the menu's import leaves on the same captures;
// each case has its lines and its status; a table another copy holds, or a
// journal that is not the user's, stops it with nothing changed; and the
// communication program's batch file can call it after its transfer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/context.h"
#include "catalogue/catalogue.h"
#include "import/screen/import_screen.h"
#include "platform/core/cp437.h"
#include "platform/core/io.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "platform/tables/index_format.h"
#include "shell/commands.h"
#include "shell/plovbase.h"
#include "shell/start.h"
#include "store/makedbf.h"
#include "store/tables.h"
#include "support/env.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/session.h"
#include "support/stop_at_commit.h"

namespace {

namespace fs = std::filesystem;
namespace key = plat::key;
using testing_support::readFile;
using testing_support::writeFile;
using Lines = std::vector<std::string>;
using Tree = std::map<std::string, std::string>;

struct Ran {
    int status = -1;
    Lines out, err;
};

Lines linesOf(const std::string& text) {
    Lines l;
    std::size_t from = 0;
    for (std::size_t nl; (nl = text.find('\n', from)) != std::string::npos; from = nl + 1)
        l.push_back(text.substr(from, nl - from));
    if (from < text.size()) l.push_back(text.substr(from));
    return l;
}

std::string drain(int fd) {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
        s.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return s;
}

// The program with `args`, in UTF-8, its standard input /dev/null; with
// `sizeLimit`, no file can grow past that many bytes (a write error).
Ran program(const std::vector<std::string>& args, rlim_t sizeLimit = RLIM_INFINITY) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        const rlimit size{sizeLimit, sizeLimit};
        if (sizeLimit != RLIM_INFINITY) ::setrlimit(RLIMIT_FSIZE, &size);
        std::vector<std::string> argv{PLOV_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        for (std::string& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        ::execv(PLOV_BINARY, cargv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    Ran r;
    // Small outputs: one pipe read after the other cannot fill the other.
    r.out = linesOf(drain(out[0]));
    r.err = linesOf(drain(err[0]));
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0) {
    }
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return r;
}

// Every file under `dir`, BAL/ included, an index file's tie to the file
// system (its table's times and inode, which differ from one directory to
// another) zeroed.
Tree filesOf(const fs::path& dir) {
    Tree t = testing_support::snapshot(dir);
    namespace dax = plat::db::dax;
    for (auto& [name, bytes] : t)
        if (name.ends_with(".DAX") && bytes.size() >= dax::kInodeAt + 8)
            std::fill(bytes.begin() + dax::kMtimeAt, bytes.begin() + dax::kInodeAt + 8, '\0');
    return t;
}

void sampleCaptures(const fs::path& to) {
    for (const auto& e : fs::directory_iterator(fs::path(PLOV_SOURCE_DIR) / "examples"))
        if (e.path().extension() == ".TXT") fs::copy_file(e.path(), to / e.path().filename());
}

// The menu's import in `dir`: a start, then "Importation de Fichiers".
void menuImport(const fs::path& dir) {
    const fs::path back = fs::current_path();
    fs::current_path(dir);
    {
        plat::HeadlessTerminal term;
        term.recordFrames = false;
        plat::Platform p{term};
        app::App a{p};
        a.db.setDeletedHidden(true);
        app::startUp(a);
        app::CHOIXIMP(a);
        a.db.closeAll();
        a.alt.close();
    }
    fs::current_path(back);
}

class ImportCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(PLOV_BINARY)) GTEST_SKIP() << "no program built";
    }
    testing_support::ScratchDir dir_;
};

TEST_F(ImportCommand, LeavesWhatTheMenusImportLeavesAndSaysWhatItDid) {
    fs::create_directory("cmd");
    fs::create_directory("menu");
    sampleCaptures("cmd");
    sampleCaptures("menu");
    menuImport("menu");

    const Ran r = program({"--import", "cmd"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, (Lines{"NEWS0315.TXT : 7 nouveautés, copie éditoriale BAL/NEWS0315.TXT",
                            "NEWS0322.TXT : 2 nouveautés, copie éditoriale BAL/NEWS0322.TXT",
                            "BAL0316.TXT : 3 messages"}));
    EXPECT_TRUE(r.err.empty()) << r.err[0];
    const Tree menu = filesOf("menu"), cmd = filesOf("cmd");
    EXPECT_EQ(cmd.size(), menu.size());
    for (const auto& [name, bytes] : menu) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(cmd.count(name));
        EXPECT_TRUE(cmd.at(name) == bytes);
    }
    // Sound as a check reads it.
    const Ran checked = program({"--check", "cmd"});
    EXPECT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out, Lines{"ok"});
}

TEST_F(ImportCommand, EachCaseHasItsLinesAndItsStatus) {
    sampleCaptures(".");
    ASSERT_EQ(program({"--import"}).status, 0);

    struct Case {
        const char* what;
        std::function<void()> before;
        int status;
        Lines out, err;
    };
    const std::vector<Case> cases = {
        {"nothing to import", [] {}, 0, {"Aucun fichier NEWSxxx.TXT ou BALxxx.TXT"}, {}},
        {"a news file imported before",
         [] { writeFile("news0315.txt", readFile("BAL/NEWS0315.TXT")); },
         0,
         {"news0315.txt : déjà importé, effacé"},
         {}},
        {"characters without a glyph replaced: imported, and told",
         [] {
             writeFile("NEWS0402.TXT",
                       "PKZ204G.EXE    15/03/94 202574\r\n               L’éditeur\r\n");
         },
         0,
         {"NEWS0402.TXT : 1 nouveauté, copie éditoriale BAL/NEWS0402.TXT"},
         {"NEWS0402.TXT : 1 caractère non affichable remplacé par ?"}},
        {"a twin is left and told",
         [] {
             fs::copy_file(fs::path(PLOV_SOURCE_DIR) / "examples/NEWS0322.TXT", "NEWS0401.TXT");
             fs::copy_file(fs::path(PLOV_SOURCE_DIR) / "examples/NEWS0322.TXT", "news0401.txt");
         },
         1,
         {"NEWS0401.TXT : 2 nouveautés, copie éditoriale BAL/NEWS0401.TXT"},
         {"Fichier en double ignoré : news0401.txt..."}},
        {"an unknown argument",
         [] {},
         2,
         {},
         {"plovbase: argument inconnu : --imports (voir plovbase --help)"}},
        {"two commands at once",
         [] {},
         2,
         {},
         {"plovbase: une seule commande à la fois (voir plovbase --help)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        std::vector<std::string> args{"--import"};
        if (std::string(c.what) == "an unknown argument") args = {"--imports"};
        if (std::string(c.what) == "two commands at once") args = {"--import", "--check"};
        const Ran r = program(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
    }
    EXPECT_TRUE(fs::exists("news0401.txt"));  // the twin is the user's to rename
    EXPECT_FALSE(fs::exists("NEWS0401.TXT"));
}

// Another copy of the program shows the news list, which holds FREEBASE
// open while it waits for a key: an --import started then imports
// nothing, says why, and changes nothing; once the list is left, it works.
TEST_F(ImportCommand, ATableAScreenHoldsStopsItWithNothingChanged) {
    fs::copy_file(fs::path(PLOV_SOURCE_DIR) / "examples/NEWS0315.TXT", "NEWS0315.TXT");
    ASSERT_EQ(program({"--import"}).status, 0);
    sampleCaptures(".");  // NEWS0315.TXT again, NEWS0322.TXT and BAL0316.TXT

    struct WhileTheListWaits : plat::HeadlessTerminal {
        std::optional<Ran> ran;
        Tree before;
        std::optional<int> readKey(int timeoutMs) override {
            if (!ran) {
                before = filesOf(".");
                ran = program({"--import"});
            }
            return HeadlessTerminal::readKey(timeoutMs);
        }
    } term;
    term.recordFrames = false;
    term.keys({key::kEsc});
    {
        plat::Platform p{term};
        app::App a{p};
        a.db.setDeletedHidden(true);
        app::VOIRNEWS(a);
    }
    ASSERT_TRUE(term.ran);
    EXPECT_EQ(term.ran->status, 8);
    EXPECT_TRUE(term.ran->out.empty());
    EXPECT_EQ(term.ran->err, Lines{"plovbase: FREEBASE.DAT : base utilisée par un autre "
                                   "programme ; rien n'a été modifié"});
    EXPECT_EQ(filesOf("."), term.before);
    EXPECT_TRUE(fs::exists("NEWS0322.TXT"));

    const Ran after = program({"--import"});
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(after.out, (Lines{"NEWS0315.TXT : déjà importé, effacé",
                                "NEWS0322.TXT : 2 nouveautés, copie éditoriale BAL/NEWS0322.TXT",
                                "BAL0316.TXT : 3 messages"}));
    EXPECT_FALSE(fs::exists("NEWS0322.TXT"));
}

TEST_F(ImportCommand, AJournalThatIsNotTheUsersStopsItWithNothingChanged) {
    sampleCaptures(".");
    writeFile("PLOVJ001.JNL", "x");
    fs::permissions("PLOVJ001.JNL", fs::perms(0666));
    const Tree before = filesOf(".");
    const Ran r = program({"--import"});
    EXPECT_EQ(r.status, 8);
    EXPECT_TRUE(r.out.empty());
    ASSERT_FALSE(r.err.empty());
    EXPECT_NE(r.err[0].find("PLOVJ001.JNL"), std::string::npos);
    EXPECT_EQ(filesOf("."), before);
    EXPECT_EQ(program({"--import", "no-such-directory"}).status, 8);
}

// A BAL that is not the user's to use (here a file at its name; another
// user's directory or link is the planted-files test's): stopped as the
// start stops, the capture kept and nothing made.
TEST_F(ImportCommand, ABalThatIsNotTheUsersStopsItWithNothingChanged) {
    sampleCaptures(".");
    writeFile("BAL", "not a directory");
    const Tree before = filesOf(".");
    const Ran r = program({"--import"});
    EXPECT_EQ(r.status, 8);
    EXPECT_TRUE(r.out.empty());
    ASSERT_FALSE(r.err.empty());
    EXPECT_NE(r.err[0].find("BAL (à "), std::string::npos) << r.err[0];
    EXPECT_NE(r.err[0].find("n'est pas un répertoire"), std::string::npos) << r.err[0];
    EXPECT_EQ(filesOf("."), before);
}

// The files as a rollback leaves them equal to the ones it put back: a
// table header's change counter (bytes 16 to 19), which an undo moves on
// so that no index file passes for current, zeroed; the rest as it is.
Tree settled(Tree t) {
    for (auto& [name, bytes] : t)
        if (name.ends_with(".DAT") && bytes.size() >= 20) std::fill_n(bytes.begin() + 16, 4, '\0');
    return t;
}

// The first file the two trees hold differently, or empty.
std::string firstDifference(const Tree& got, const Tree& wanted) {
    for (const auto& [name, bytes] : wanted)
        if (!got.count(name) || got.at(name) != bytes) return name;
    for (const auto& [name, bytes] : got)
        if (!wanted.count(name)) return name;
    return {};
}

// A directory with its tables made and the sample captures in it.
void preparedWithCaptures(const fs::path& dir) {
    fs::create_directory(dir);
    ASSERT_EQ(program({"--import", dir.string()}).status, 0);
    sampleCaptures(dir);
}

// Stopped by a write error (no file may grow past a size): the capture at
// hand is undone before the command ends, as the next start would undo
// it, and kept; 8 when nothing was imported, 1 once a capture was, which
// stays.
TEST_F(ImportCommand, EachStopHasItsStatusAndLeavesOnlyWhatWasDone) {
    const std::string writeError =
        "plovbase: write error (APPEND FREEBASE.DAT) : taille de fichier limite atteinte ; la "
        "capture en cours est gardée, rien n'en est importé";
    // The first news file imported, and nothing else.
    fs::create_directory("first");
    ASSERT_EQ(program({"--import", "first"}).status, 0);
    fs::copy_file(fs::path(PLOV_SOURCE_DIR) / "examples/NEWS0315.TXT", "first/NEWS0315.TXT");
    ASSERT_EQ(program({"--import", "first"}).status, 0);
    for (const char* rest : {"NEWS0322.TXT", "BAL0316.TXT"})
        fs::copy_file(fs::path(PLOV_SOURCE_DIR) / "examples" / rest, fs::path("first") / rest);

    struct Case {
        const char* what;
        rlim_t sizeLimit;
        std::function<void()> before;
        int status;
        Lines out;
        std::function<bool(const Lines&)> err;
        const char* leaves;  // the directory whose files it must equal; empty: its own
        int checked;         // the status of --check after it
    };
    const std::vector<Case> cases = {
        {"a write error on the first capture",
         2000,
         [] {},
         8,
         {},
         [&](const Lines& err) { return err == Lines{writeError}; },
         "",
         0},
        {"a write error on the second capture",
         2500,
         [] {},
         1,
         {"NEWS0315.TXT : 7 nouveautés, copie éditoriale BAL/NEWS0315.TXT"},
         [&](const Lines& err) { return err == Lines{writeError}; },
         "first",
         0},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = "case" + std::to_string(++n);
        preparedWithCaptures(dir);
        fs::current_path(dir);
        c.before();
        fs::current_path("..");
        const Tree before = settled(filesOf(dir));
        const Ran r = program({"--import", dir.string()}, c.sizeLimit);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(c.err(r.err)) << (r.err.empty() ? "" : r.err[0]);
        EXPECT_EQ(
            firstDifference(settled(filesOf(dir)), *c.leaves ? settled(filesOf(c.leaves)) : before),
            "");
        EXPECT_EQ(program({"--check", dir.string()}).status, c.checked);
    }
}

// An error past the commit mark (its sync refused): the journal says the
// work stands, and the command finishes it at once, as the next start
// would, and says so: the capture is imported and erased, status 1.
TEST_F(ImportCommand, AnErrorPastTheCommitMarkFinishesTheCapture) {
    const fs::path news = fs::path(PLOV_SOURCE_DIR) / "examples/NEWS0315.TXT";
    for (const char* dir : {"whole", "stopped"}) {
        fs::create_directory(dir);
        ASSERT_EQ(program({"--import", dir}).status, 0);
        fs::copy_file(news, fs::path(dir) / "NEWS0315.TXT");
    }
    ASSERT_EQ(program({"--import", "whole"}).status, 0);

    // The sync of the journal's mark fails, once.
    struct MarkNotSynced : plat::io::Calls {
        bool failed = false;
        int fdatasync(int fd) override {
            char path[4096] = {};
            const std::string link = "/proc/self/fd/" + std::to_string(fd);
            if (!failed && ::readlink(link.c_str(), path, sizeof path - 1) > 0 &&
                std::string_view(path).ends_with(".JNL")) {
                failed = true;
                errno = EIO;
                return -1;
            }
            return plat::io::Calls::fdatasync(fd);
        }
    } calls;
    Lines out, err;
    const app::CommandOutput io{[&](std::string_view l) { out.emplace_back(l); },
                                [&](std::string_view l) { err.emplace_back(l); },
                                {}};
    fs::current_path("stopped");
    plat::io::install(&calls);
    const int status = app::runImport(io);
    plat::io::install(nullptr);
    fs::current_path("..");
    ASSERT_TRUE(calls.failed);
    EXPECT_EQ(status, app::kMended);
    EXPECT_TRUE(out.empty());
    ASSERT_EQ(err.size(), 1u);
    EXPECT_TRUE(err[0].ends_with(plat::utf8ToCp437(" ; la capture en cours est importée")))
        << err[0];
    EXPECT_FALSE(fs::exists("stopped/PLOVJ001.JNL"));
    EXPECT_EQ(firstDifference(settled(filesOf("stopped")), settled(filesOf("whole"))), "");
}

// The program stopped in the menu's import, its journal left (at the
// first sync of its commit): --import undoes it first, as a start does,
// then imports every capture, and leaves what an import never stopped
// leaves.
TEST_F(ImportCommand, AJournalLeftByAStopIsResolvedFirst) {
    fs::create_directory("whole");
    fs::create_directory("stopped");
    sampleCaptures("whole");
    sampleCaptures("stopped");
    ASSERT_EQ(program({"--import", "whole"}).status, 0);

    testing_support::StoppingCalls calls;
    fs::current_path("stopped");
    plat::io::install(&calls);
    try {
        testing_support::Session s;
        s.start();
        app::CHOIXIMP(s.a);
    } catch (const testing_support::StopAtCommit&) {
    }
    plat::io::install(nullptr);
    fs::current_path("..");
    ASSERT_TRUE(calls.stopped);
    ASSERT_TRUE(fs::exists("stopped/PLOVJ001.JNL"));
    ASSERT_NE(settled(filesOf("stopped")).at("FREEBASE.DAT"),
              settled(filesOf("whole")).at("FREEBASE.DAT"));

    const Ran r = program({"--import", "stopped"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, (Lines{"NEWS0315.TXT : 7 nouveautés, copie éditoriale BAL/NEWS0315.TXT",
                            "NEWS0322.TXT : 2 nouveautés, copie éditoriale BAL/NEWS0322.TXT",
                            "BAL0316.TXT : 3 messages"}));
    EXPECT_TRUE(r.err.empty()) << r.err[0];
    EXPECT_EQ(firstDifference(settled(filesOf("stopped")), settled(filesOf("whole"))), "");
}

// Standard error a terminal: the percent of the capture at hand is shown
// there in place, and wiped before the capture's line; standard output
// holds the same lines as without a terminal.
TEST_F(ImportCommand, ThePercentGoesToATerminalOnly) {
    sampleCaptures(".");
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(::open("/dev/null", O_RDONLY), 0);
        ::dup2(out[1], 1);
        ::dup2(slave, 2);
        ::close(master);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        ::execl(PLOV_BINARY, PLOV_BINARY, "--import", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(slave);
    ::close(out[1]);
    const Lines lines = linesOf(drain(out[0]));
    std::string shown;
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
        shown.append(buf, static_cast<std::size_t>(n));
    ::close(master);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(lines.size(), 3u);
    EXPECT_NE(shown.find("\rNEWS0315.TXT "), std::string::npos) << shown;
    EXPECT_NE(shown.find("%"), std::string::npos);
    EXPECT_EQ(shown.find("nouveaut"), std::string::npos);  // the lines are on stdout only
    EXPECT_EQ(shown.substr(shown.size() > 4 ? shown.size() - 4 : 0), "\r\x1b[K");
}

// The batch file runs the import after the transfer: the program has
// closed every table before it runs it, so the import finds none in use.
TEST_F(ImportCommand, TheBatchFileCanImportAfterTheTransfer) {
    testing_support::SavedEnv env{"COMSPEC"};
    ::unsetenv("COMSPEC");
    sampleCaptures(".");
    writeFile("LOGCOMM.BAT", std::string("@ECHO OFF\r\n") + PLOV_BINARY +
                                 " --import > IMPORT.LOG 2>&1; echo $? > STATUS.TXT\r\n");
    plat::HeadlessTerminal term;
    // The news list first (its tables opened and closed), then the launch,
    // then Quitter.
    term.keys({key::kEnter, key::kEsc, key::kDown, key::kDown, key::kDown, key::kDown, key::kDown,
               key::kEnter, key::kUp, key::kEnter, 'x'});
    try {
        app::runPlovbase(term);
    } catch (const plat::ScriptEnd&) {
        ADD_FAILURE() << "the menu still waited";
    }
    EXPECT_EQ(readFile("STATUS.TXT"), "0\n");
    EXPECT_EQ(linesOf(readFile("IMPORT.LOG")).size(), 3u) << readFile("IMPORT.LOG");
    EXPECT_FALSE(fs::exists("NEWS0315.TXT"));
    EXPECT_FALSE(fs::exists("BAL0316.TXT"));
    const Ran checked = program({"--check"});
    EXPECT_EQ(checked.out, Lines{"ok"});
}

}  // namespace
