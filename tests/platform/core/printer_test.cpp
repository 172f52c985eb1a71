// SPDX-License-Identifier: MIT
#include "platform/core/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "platform/core/core.h"
#include "platform/core/cp437.h"
#include "support/env.h"
#include "support/files.h"
#include "support/link_swap.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::readFile;

class PrintAnswers : public plat::ErrorHandlers {
  public:
    bool open(const plat::RuntimeError&) override { return false; }
    bool print(const plat::RuntimeError& e) override {
        seen.push_back(e);
        return answer(static_cast<int>(seen.size()));
    }
    [[noreturn]] void fatal(const plat::RuntimeError& e) override { throw plat::FatalError(e); }

    std::function<bool(int call)> answer = [](int) { return false; };
    std::vector<plat::RuntimeError> seen;
};

// A scratch directory and the environment of one test, put back after it.
class PrinterTest : public ::testing::Test {
  protected:
    void SetUp() override { p.errors = &answers; }
    // An `lp` of our own, first on PATH.
    void fakeSpooler(const std::string& body) {
        fs::path lp = dir / "lp";
        std::ofstream(lp) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(lp, fs::perms::owner_all);
        setenv("PATH", (dir.string() + ":/usr/bin:/bin").c_str(), 1);
        unsetenv("PLOVBASE_PRINTER");
    }

    testing_support::ScratchDir scratch{testing_support::ScratchDir::Enter::No};
    const fs::path dir = scratch.path();
    testing_support::SavedEnv env_{"PATH", "PLOVBASE_PRINTER"};
    plat::Core p;
    PrintAnswers answers;
    plat::Printer printer{p};
};

TEST_F(PrinterTest, FileNamedInTheEnvironmentCollectsTheJobs) {
    fs::path out = dir / "prn.txt";
    setenv("PLOVBASE_PRINTER", out.c_str(), 1);
    EXPECT_TRUE(printer.endJob());  // nothing written: nothing sent
    EXPECT_FALSE(fs::exists(out));
    printer.write("\r\n====\r\n");
    printer.write(" Message de: ABC\x82");
    EXPECT_TRUE(printer.endJob());
    printer.write("\r\nsecond");
    EXPECT_TRUE(printer.endJob());
    EXPECT_EQ(readFile(out), "\r\n====\r\n Message de: ABC\x82\r\nsecond");
    EXPECT_TRUE(answers.seen.empty());

    setenv("PLOVBASE_PRINTER", dir.c_str(), 1);  // a file that cannot be written
    printer.write("lost");
    EXPECT_FALSE(printer.endJob());
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(answers.seen[0].arg1,
              "fichier d'impression : c'est un r\x82pertoire (" + dir.string() + ")");
}

TEST_F(PrinterTest, SpoolerGetsTheJobInUtf8OnItsInputWithFixedArguments) {
    fakeSpooler("d=$(dirname \"$0\"); printf '%s|' \"$@\" > \"$d/args\"; cat > \"$d/job\"");
    // Accents and box lines as characters; CR, LF, form feed, the end mark
    // and DEL as the control codes they are, not the screen's glyphs.
    printer.write("\r\nline '$(touch x)' `y`; \"z\"\r\n\x82t\x82 \x85 \xC4\xC4\f\x1A\x7F\t.");
    EXPECT_TRUE(printer.endJob());
    EXPECT_EQ(readFile(dir / "args"), "-s|");
    EXPECT_EQ(readFile(dir / "job"),
              "\r\nline '$(touch x)' `y`; \"z\"\r\n\xC3\xA9t\xC3\xA9 \xC3\xA0 "
              "\xE2\x94\x80\xE2\x94\x80\f\x1A\x7F\t.");
}

// Whatever keeps the job from going out, the handler hears why in French,
// followed by the spooler's own words; a missing spooler, which package
// gives it.
TEST_F(PrinterTest, EveryRefusalCarriesItsReason) {
    fakeSpooler(
        "echo 'lp: Erreur - pas de destination par d\xC3\xA9"
        "faut' >&2; echo suite >&2; exit 1");
    printer.write("x");
    EXPECT_FALSE(printer.endJob());

    fakeSpooler("exit 3");  // refused without a word
    printer.write("x");
    EXPECT_FALSE(printer.endJob());

    fs::create_directories(dir / "empty");
    setenv("PATH", (dir / "empty").c_str(), 1);  // no spooler at all
    printer.write("x");
    EXPECT_FALSE(printer.endJob());

    ASSERT_EQ(answers.seen.size(), 3u);
    EXPECT_EQ(answers.seen[0].arg1,
              "impression refus\x82"
              "e : lp: Erreur - pas de destination par d\x82"
              "faut");
    EXPECT_EQ(answers.seen[1].arg1,
              "impression refus\x82"
              "e : lp a rendu le code 3");
    EXPECT_EQ(answers.seen[2].arg1, "commande lp absente : paquet cups-client");
}

// A file that fills up during the job, then has room again at the retry:
// the job is in it once and whole. In a child, for the file size limit.
TEST_F(PrinterTest, RetryAfterAFullFileLeavesOneWholeJob) {
    const fs::path out = dir / "prn.txt";
    testing_support::writeFile(out, "before\r\n");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        setenv("PLOVBASE_PRINTER", out.c_str(), 1);
        rlimit room{20, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &room);
        answers.answer = [](int) {
            rlimit more{RLIM_INFINITY, RLIM_INFINITY};
            setrlimit(RLIMIT_FSIZE, &more);
            return true;
        };
        printer.write(std::string(30, 'J') + "\r\n");
        const bool sent = printer.endJob();
        _exit(sent && answers.seen.size() == 1 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(out), "before\r\n" + std::string(30, 'J') + "\r\n");
}

TEST_F(PrinterTest, MissingSpoolerRaisesThePrintErrorUntilTheUserGivesUp) {
    fs::create_directories(dir / "empty");
    setenv("PATH", (dir / "empty").c_str(), 1);
    unsetenv("PLOVBASE_PRINTER");
    answers.answer = [](int call) { return call < 3; };
    printer.write("text");
    EXPECT_FALSE(printer.endJob());
    ASSERT_EQ(answers.seen.size(), 3u);
    EXPECT_EQ(answers.seen[0].cls, plat::ErrorClass::Print);
    EXPECT_EQ(answers.seen[0].info, "printer error");
    EXPECT_TRUE(printer.endJob());  // the job given up was dropped
    EXPECT_EQ(answers.seen.size(), 3u);
}

TEST_F(PrinterTest, RefusedJobIsSentAgainOnceThePrinterIsReady) {
    fakeSpooler("d=$(dirname \"$0\"); [ -e \"$d/ready\" ] || exit 1; cat > \"$d/job\"");
    answers.answer = [&](int call) {
        if (call == 2) std::ofstream(dir / "ready") << "";
        return true;
    };
    printer.write("whole job");
    EXPECT_TRUE(printer.endJob());
    EXPECT_EQ(answers.seen.size(), 2u);
    EXPECT_EQ(readFile(dir / "job"), "whole job");
}

}  // namespace

namespace {

// What stands at the printer file's name: only a regular file or a
// character device is written, through no link but the user's own; the
// rest is a printer that is not ready, with its reason, and never a hang.
TEST_F(PrinterTest, PrinterFileIsAFileOrADeviceReachedThroughNoOtherUsersLink) {
    const fs::path prn = dir / "PRN.TXT";
    const fs::path target = dir / "target";
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void()> plant;
        const char* reason;  // "" when the job is written
        fs::path written;    // where it then is
    };
    const std::vector<Case> cases = {
        {"nothing there: created", false, [] {}, "", prn},
        {"our link to our file", false,
         [&] {
             testing_support::writeFile(target, "");
             fs::create_symlink(target, prn);
         },
         "", target},
        {"our link to a device", false, [&] { fs::create_symlink("/dev/null", prn); }, "", {}},
        {"another user's link",
         true,
         [&] {
             testing_support::writeFile(target, "");
             fs::create_symlink(target, prn);
             ASSERT_EQ(::lchown(prn.c_str(), 65534, -1), 0);
         },
         "lien d'un autre utilisateur (nobody)",
         {}},
        {"another user's file",
         true,
         [&] {
             testing_support::writeFile(prn, "");
             ASSERT_EQ(::chown(prn.c_str(), 65534, -1), 0);
         },
         "fichier d'un autre utilisateur (nobody)",
         {}},
        {"our link to another user's file",
         true,
         [&] {
             testing_support::writeFile(target, "");
             ASSERT_EQ(::chown(target.c_str(), 65534, -1), 0);
             fs::create_symlink(target, prn);
         },
         "fichier d'un autre utilisateur (nobody)",
         {}},
        {"a named pipe without a reader",
         false,
         [&] { ASSERT_EQ(::mkfifo(prn.c_str(), 0600), 0); },
         "ni un fichier ni un p\x82riph\x82rique",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;
        fs::remove(prn);
        fs::remove(target);
        answers.seen.clear();
        c.plant();
        setenv("PLOVBASE_PRINTER", prn.c_str(), 1);
        printer.write("job");
        const bool sent = printer.endJob();
        EXPECT_EQ(sent, std::string_view(c.reason).empty());
        if (sent) {
            if (!c.written.empty()) {
                EXPECT_EQ(readFile(c.written), "job");
            }
        } else {
            ASSERT_EQ(answers.seen.size(), 1u);
            EXPECT_EQ(answers.seen[0].arg1, "fichier d'impression : " + std::string(c.reason) +
                                                " (" + prn.string() + ")");
            if (fs::exists(target)) {
                EXPECT_EQ(readFile(target), "");
            }
            if (fs::is_regular_file(fs::symlink_status(prn))) {
                EXPECT_EQ(readFile(prn), "");
            }
        }
    }
}

// The user's own link at the printer file's name, moved aside for the open
// and put back, another link in its place meanwhile: the printout goes to
// neither file, and the reason is given.
TEST_F(PrinterTest, TheUsersLinkMovedAsideForTheOpenIsNotWrittenThrough) {
    const fs::path prn = dir / "PRN.TXT";
    const fs::path target = dir / "target";
    const fs::path decoy = dir / "decoy";
    testing_support::writeFile(target, "");
    testing_support::writeFile(decoy, "");
    fs::create_symlink(target, prn);
    setenv("PLOVBASE_PRINTER", prn.c_str(), 1);
    {
        testing_support::LinkSwapForOpen swap("PRN.TXT", decoy.string());
        printer.write("job");
        EXPECT_FALSE(printer.endJob());
        EXPECT_TRUE(swap.swapped);
    }
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_EQ(plat::cp437ToUtf8(answers.seen[0].arg1),
              "fichier d'impression : lien remplacé pendant l'ouverture (" + prn.string() + ")");
    EXPECT_EQ(readFile(decoy), "");
    EXPECT_EQ(readFile(target), "");
    EXPECT_TRUE(fs::is_symlink(prn));
}

// A named pipe that has a reader is no printer either: nothing is written
// to it, and the reader gets nothing.
TEST_F(PrinterTest, NamedPipeWithAReaderIsNotWritten) {
    const fs::path prn = dir / "PRN.TXT";
    ASSERT_EQ(::mkfifo(prn.c_str(), 0600), 0);
    const int reader = ::open(prn.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    setenv("PLOVBASE_PRINTER", prn.c_str(), 1);
    printer.write("job");
    EXPECT_FALSE(printer.endJob());
    ASSERT_EQ(answers.seen.size(), 1u);
    EXPECT_NE(answers.seen[0].arg1.find("ni un fichier ni un p\x82riph\x82rique"),
              std::string::npos);
    char c;
    EXPECT_EQ(::read(reader, &c, 1), 0);  // no writer left, and nothing written
    ::close(reader);
}

}  // namespace
