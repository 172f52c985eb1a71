// SPDX-License-Identifier: MIT
#include "platform/core/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/core.h"
#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/core/io.h"
#include "support/env.h"
#include "support/files.h"
#include "support/link_swap.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// A fresh working directory, with COMSPEC cleared, for the time of a test.
class RunInTempDir : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("COMSPEC");
        p.terminal.suspend = [this] { ++suspends; };
        p.terminal.resume = [this] { ++resumes; };
        p.terminal.pause = [this](std::string_view prompt) {
            pauses.emplace_back(prompt);
            EXPECT_EQ(suspends, resumes + 1);  // on the child's screen, not ours
        };
    }
    static void write(const std::string& name, const std::string& bytes) {
        testing_support::writeFile(name, bytes);
    }
    static std::string read(const std::string& name) { return testing_support::readFile(name); }

    testing_support::ScratchDir dir_;
    testing_support::SavedEnv env_{"COMSPEC"};
    // The terminal hooks count the hand-overs to the child.
    int suspends = 0, resumes = 0;
    std::vector<std::string> pauses;  // the prompts of the pauses asked for
    plat::Core p;
};

}  // namespace

TEST_F(RunInTempDir, InterpretsTheBatchFileFoundWhateverItsCase) {
    // As the program writes it: an empty first line, CR LF, a final 0x1A.
    write("logcomm.bat",
          "\r\n@ECHO OFF\r\nREM creates nothing: touch rem.txt\r\n\r\n"
          "echo un > out.txt\r\necho deux >> out.txt\r\nMD SUB> NUL\r\nMD SUB> NUL\r\n"
          "echo trois >> out.txt\r\n\x1a");
    plat::runCommand(p, "COMMAND /CLOGCOMM.BAT");
    EXPECT_EQ(read("out.txt"), "un\ndeux\ntrois\n");
    EXPECT_FALSE(fs::exists("rem.txt"));
    EXPECT_TRUE(fs::is_directory("SUB"));
    EXPECT_FALSE(fs::exists("NUL"));
    EXPECT_EQ(suspends, 1);
    EXPECT_EQ(resumes, 1);
}

TEST_F(RunInTempDir, StopsAtTheEndOfFileMarkAndChainsToANamedBatch) {
    write("FIRST.BAT", "echo a > a.txt\r\nsecond.bat\r\necho never > never.txt\r\n");
    write("SECOND.BAT", "echo b > b.txt\x1a echo c > c.txt\r\n");
    plat::runCommand(p, "COMMAND /C FIRST.BAT");
    EXPECT_TRUE(fs::exists("a.txt"));
    EXPECT_TRUE(fs::exists("b.txt"));
    EXPECT_FALSE(fs::exists("c.txt"));
    EXPECT_FALSE(fs::exists("never.txt"));
}

TEST_F(RunInTempDir, ComspecGetsTheLineAsOneArgument) {
    write("comspec.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > args.txt\n");
    ::chmod("comspec.sh", 0755);
    setenv("COMSPEC", (dir_.path() / "comspec.sh").c_str(), 1);
    plat::runCommand(p, "COMMAND /CLOGCOMM.BAT; touch injected");
    EXPECT_EQ(read("args.txt"), "/c|COMMAND /CLOGCOMM.BAT; touch injected|");
    EXPECT_FALSE(fs::exists("injected"));
}

TEST_F(RunInTempDir, ACommandProcessorThatCannotStartIsARunError) {
    setenv("COMSPEC", (dir_.path() / "no-such-program").c_str(), 1);
    try {
        plat::runCommand(p, "COMMAND /CLOGCOMM.BAT");
        FAIL() << "no error raised";
    } catch (const plat::FatalError& e) {
        EXPECT_EQ(e.error.cls, plat::ErrorClass::Misc);
        EXPECT_EQ(e.error.info, "RUN error");
        EXPECT_EQ(e.error.model, "RUN");
        EXPECT_EQ(e.error.arg1, "COMMAND /CLOGCOMM.BAT");
    }
    EXPECT_EQ(suspends, 1);
    EXPECT_EQ(resumes, 1);
}

TEST_F(RunInTempDir, EchoesCommandsUntilEchoOffAndClearsTheTtyOnCls) {
    write("T.BAT",
          "ECHO Bonjour\r\n@echo tout bas\r\ntrue\r\nCLS\r\nECHO OFF\r\nfalse\r\nECHO Fin\r\n");
    // What the batch file writes to the tty, caught in a file.
    std::fflush(stdout);
    int saved = ::dup(STDOUT_FILENO);
    int fd = ::open("tty.out", O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    plat::runCommand(p, "T.BAT");
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    EXPECT_EQ(read("tty.out"),
              "ECHO Bonjour\r\nBonjour\r\ntout bas\r\ntrue\r\nCLS\r\n\x1b[H\x1b[2JFin\r\n");
}

// A line that fails leaves its message readable: one pause, after the whole
// batch, which goes on past the failure since each line runs on its own.
TEST_F(RunInTempDir, AFailedLineKeepsItsOutputUntilAKey) {
    struct Case {
        const char* batch;
        bool pauses;
    } cases[] = {
        {"@ECHO OFF\r\n@true\r\n@echo ok > after.txt\r\n", false},
        {"@ECHO OFF\r\n@XKTPRO\r\n@echo ok > after.txt\r\n", true},
        {"@ECHO OFF\r\nfalse\r\nfalse\r\n@echo ok > after.txt\r\n", true},
        {"@ECHO OFF\r\nMD NO\\SUCH\\PLACE\r\n@echo ok > after.txt\r\n", true},
        {"@ECHO OFF\r\nMD NO\\SUCH\\PLACE > NUL\r\n@echo ok > after.txt\r\n", false},
        {"@ECHO OFF\r\nNOWHERE.BAT\r\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.batch);
        fs::remove("after.txt");
        pauses.clear();
        write("LOGCOMM.BAT", c.batch);
        std::fflush(stdout);  // the shell's messages must not mix with ours
        plat::runCommand(p, "COMMAND /CLOGCOMM.BAT");
        EXPECT_EQ(pauses, c.pauses ? std::vector<std::string>{"Appuyez sur une touche..."}
                                   : std::vector<std::string>{});
        if (std::string_view(c.batch).find("after.txt") != std::string_view::npos) {
            EXPECT_TRUE(fs::exists("after.txt"));
        }
    }

    // The user's own command processor, by its status.
    write("ok.sh", "#!/bin/sh\nexit 0\n");
    write("ko.sh", "#!/bin/sh\nexit 1\n");
    ::chmod("ok.sh", 0755);
    ::chmod("ko.sh", 0755);
    for (const char* comspec : {"ok.sh", "ko.sh"}) {
        pauses.clear();
        setenv("COMSPEC", (dir_.path() / comspec).c_str(), 1);
        plat::runCommand(p, "COMMAND /CLOGCOMM.BAT");
        EXPECT_EQ(pauses.size(), std::string_view(comspec) == "ko.sh" ? 1u : 0u) << comspec;
    }
}

// A program the shell cannot find (status 127): the shell's message is in
// English, so the user is told in French which program is missing and
// which batch file to edit, before the pause. Other failures add nothing.
TEST_F(RunInTempDir, AMissingProgramIsNamedWithTheBatchFileToEdit) {
    const std::string edit = "Modifiez " + (fs::current_path() / "LOGCOMM.BAT").string() +
                             " pour qu'il lance votre logiciel de communication.\r\n";
    struct Case {
        const char* line;  // the batch file's line, or the command line itself
        bool batch;
        std::string told;
    } cases[] = {
        {"@XKTPRO", true, "Programme introuvable : XKTPRO\r\n" + edit},
        {"@PORT=2 XKTPRO -s 9600 > NUL 2>&1", true, "Programme introuvable : XKTPRO\r\n" + edit},
        {"@true && XKTPRO", true,
         "Programme introuvable dans la ligne : true && XKTPRO\r\n" + edit},
        {"@./xktpro.sh", true, "Programme introuvable : ./xktpro.sh\r\n" + edit},
        {"XKTPRO", false, "Programme introuvable : XKTPRO\r\n"},
        {"@false", true, ""},
        {"@exit 126", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        pauses.clear();
        write("LOGCOMM.BAT", std::string("@ECHO OFF\r\n") + c.line + "\r\n");
        std::fflush(stdout);
        int saved = ::dup(STDOUT_FILENO);
        int fd = ::open("tty.out", O_CREAT | O_WRONLY | O_TRUNC, 0644);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
        plat::runCommand(p, c.batch ? "COMMAND /CLOGCOMM.BAT" : c.line);
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        EXPECT_EQ(read("tty.out"), c.told);
        EXPECT_EQ(pauses, std::vector<std::string>{"Appuyez sur une touche..."});
    }
}

// Whose batch file runs: the owner, the mode, the type and the owner of a
// link at its name, one case each. A case that gives a file to another
// user needs root; the others run as anyone.
TEST_F(RunInTempDir, OnlyTheUsersOwnBatchFileWritableByThemAloneRuns) {
    using plat::BatchTrust;
    constexpr uid_t kNobody = 65534;
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void()> plant;  // LOGCOMM.BAT (or its case variant)
        BatchTrust trust;
        const char* notice;  // part of the row-24 notice
    };
    auto batch = [](const char* name, mode_t mode, uid_t owner) {
        testing_support::writeFile(name, "@echo ran > RAN.TXT\r\n");
        ASSERT_EQ(::chmod(name, mode), 0);
        if (owner != ::geteuid()) {
            ASSERT_EQ(::chown(name, owner, -1), 0);
        }
    };
    const uid_t me = ::geteuid();
    const std::vector<Case> cases = {
        {"ours, 0644", false, [&] { batch("LOGCOMM.BAT", 0644, me); }, BatchTrust::Run, ""},
        {"ours, 0600", false, [&] { batch("LOGCOMM.BAT", 0600, me); }, BatchTrust::Run, ""},
        {"ours, group may write", false, [&] { batch("LOGCOMM.BAT", 0664, me); },
         BatchTrust::WritableByOthers, ", 0664) non lancé : chmod go-w LOGCOMM.BAT"},
        {"ours, others may write", false, [&] { batch("LOGCOMM.BAT", 0646, me); },
         BatchTrust::WritableByOthers, "chmod go-w LOGCOMM.BAT"},
        {"nobody's, 0644", true, [&] { batch("LOGCOMM.BAT", 0644, kNobody); },
         BatchTrust::OtherOwner, "LOGCOMM.BAT (nobody, 0644) non lancé : supprimez-le"},
        {"nobody's, other case, 0666", true, [&] { batch("logcomm.bat", 0666, kNobody); },
         BatchTrust::OtherOwner, "logcomm.bat (nobody, 0666) non lancé : supprimez-le"},
        {"a named pipe", false, [] { ASSERT_EQ(::mkfifo("LOGCOMM.BAT", 0600), 0); },
         BatchTrust::NotRegular, "pas un fichier) non lancé : supprimez-le"},
        {"a directory", false, [] { fs::create_directory("LOGCOMM.BAT"); }, BatchTrust::NotRegular,
         "supprimez-le"},
        {"our link to our file", false,
         [&] {
             batch("REAL.BAT", 0644, me);
             fs::create_symlink("REAL.BAT", "LOGCOMM.BAT");
         },
         BatchTrust::Run, ""},
        {"nobody's link to our file", true,
         [&] {
             batch("REAL.BAT", 0644, me);
             fs::create_symlink("REAL.BAT", "LOGCOMM.BAT");
             ASSERT_EQ(::lchown("LOGCOMM.BAT", kNobody, -1), 0);
         },
         BatchTrust::OthersLink, "LOGCOMM.BAT (lien de nobody) non lancé"},
        {"our link to nobody's file", true,
         [&] {
             batch("REAL.BAT", 0644, kNobody);
             fs::create_symlink("REAL.BAT", "LOGCOMM.BAT");
         },
         BatchTrust::OtherOwner, "(nobody, 0644) non lancé"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) continue;
        for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
        c.plant();
        suspends = resumes = 0;
        pauses.clear();
        const std::string path = plat::files::caseBlindEntry("", "LOGCOMM.BAT");

        std::string text, notice;
        EXPECT_EQ(plat::readBatch(path, text, notice), c.trust);
        std::fflush(stdout);
        const std::string shown = plat::runCommand(p, "COMMAND /CLOGCOMM.BAT");

        if (c.trust == BatchTrust::Run) {
            EXPECT_EQ(shown, "");
            EXPECT_TRUE(fs::exists("RAN.TXT"));
            EXPECT_EQ(suspends, 1);
        } else {
            EXPECT_EQ(plat::cp437ToUtf8(shown), plat::cp437ToUtf8(notice));
            EXPECT_NE(plat::cp437ToUtf8(shown).find(c.notice), std::string::npos)
                << plat::cp437ToUtf8(shown);
            EXPECT_FALSE(fs::exists("RAN.TXT"));
            EXPECT_EQ(suspends, 0);  // nothing spawned, the screen never left
        }
    }
}

// A link put at the batch file's name between its judging and its opening
// (a directory others may write) is not followed: what was judged a file
// is opened through no link. As root the link is nobody's, and named.
TEST_F(RunInTempDir, ALinkPutAtTheBatchFilesNameOnceJudgedIsNotFollowed) {
    using plat::BatchTrust;
    const bool root = ::geteuid() == 0;
    struct Swapping : plat::io::Calls {
        int open(const char* path, int flags, mode_t mode) override {
            if (!swapped && std::string_view(path).ends_with("LOGCOMM.BAT")) {
                swapped = true;
                EXPECT_EQ(::rename("SWAP.LNK", path), 0);
            }
            return Calls::open(path, flags, mode);
        }
        bool swapped = false;
    } swapping;
    write("LOGCOMM.BAT", "@echo judged\r\n");
    ::chmod("LOGCOMM.BAT", 0644);
    write("REAL.BAT", "@echo ran > RAN.TXT\r\n");
    ::chmod("REAL.BAT", 0644);
    fs::create_symlink("REAL.BAT", "SWAP.LNK");
    if (root) {
        ASSERT_EQ(::lchown("SWAP.LNK", 65534, -1), 0);
    }
    std::string text, notice;
    plat::io::install(&swapping);
    const BatchTrust trust = plat::readBatch("LOGCOMM.BAT", text, notice);
    plat::io::install(nullptr);
    EXPECT_TRUE(swapping.swapped);
    EXPECT_EQ(trust, root ? BatchTrust::OthersLink : BatchTrust::Unreadable);
    EXPECT_EQ(text, "");
    EXPECT_EQ(plat::cp437ToUtf8(notice),
              root ? "LOGCOMM.BAT (lien de nobody) non lancé : supprimez-le"
                   : "LOGCOMM.BAT illisible : non lancé");
}

// The user's own link at the batch file's name, moved aside for the open
// and put back, a link to another file in its place meanwhile: what was
// opened is not what the user's link leads to, and nothing of it is read.
TEST_F(RunInTempDir, TheUsersLinkMovedAsideForTheOpenIsNotFollowed) {
    write("REAL.BAT", "@echo judged\r\n");
    write("DECOY.BAT", "@echo ran > RAN.TXT\r\n");
    ::chmod("REAL.BAT", 0644);
    ::chmod("DECOY.BAT", 0644);
    fs::create_symlink("REAL.BAT", "LOGCOMM.BAT");
    std::string text, notice;
    plat::BatchTrust trust;
    {
        testing_support::LinkSwapForOpen swap("LOGCOMM.BAT", "DECOY.BAT");
        trust = plat::readBatch("LOGCOMM.BAT", text, notice);
        EXPECT_TRUE(swap.swapped);
    }
    EXPECT_EQ(trust, plat::BatchTrust::Unreadable);
    EXPECT_EQ(text, "");
    EXPECT_EQ(plat::cp437ToUtf8(notice), "LOGCOMM.BAT illisible : non lancé");
    // Unmoved, the same link is the user's and runs.
    EXPECT_EQ(plat::readBatch("LOGCOMM.BAT", text, notice), plat::BatchTrust::Run);
    EXPECT_EQ(text, "@echo judged\r\n");
}

// The user's own command processor is not judged, but the batch file the
// line names is, before it is handed over.
TEST_F(RunInTempDir, ComspecIsNotHandedABatchFileOthersMayWrite) {
    write("comspec.sh", "#!/bin/sh\ntouch ran.txt\n");
    ::chmod("comspec.sh", 0755);
    setenv("COMSPEC", (dir_.path() / "comspec.sh").c_str(), 1);
    write("LOGCOMM.BAT", "@echo hi\r\n");
    ::chmod("LOGCOMM.BAT", 0666);
    EXPECT_EQ(plat::cp437ToUtf8(plat::runCommand(p, "COMMAND /CLOGCOMM.BAT")),
              "LOGCOMM.BAT (" + plat::files::userName(::geteuid()) +
                  ", 0666) non lancé : chmod go-w LOGCOMM.BAT");
    EXPECT_FALSE(fs::exists("ran.txt"));
    EXPECT_EQ(suspends, 0);
    ::chmod("LOGCOMM.BAT", 0644);
    EXPECT_EQ(plat::runCommand(p, "COMMAND /CLOGCOMM.BAT"), "");
    EXPECT_TRUE(fs::exists("ran.txt"));
}

// A batch file the user's own hands over to another user's: nothing of the
// second runs; the first's output stays until a key, and row 24 is told.
TEST_F(RunInTempDir, ABatchHandedOverToAnotherUsersRunsNothingOfIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "root only: the case gives a file to a second user";
    write("LOGCOMM.BAT", "@echo first > FIRST.TXT\r\nsecond.bat\r\n");
    write("SECOND.BAT", "@echo ran > RAN.TXT\r\n");
    ASSERT_EQ(::chown("SECOND.BAT", 65534, -1), 0);
    std::fflush(stdout);
    const std::string shown = plat::runCommand(p, "COMMAND /CLOGCOMM.BAT");
    EXPECT_TRUE(fs::exists("FIRST.TXT"));
    EXPECT_FALSE(fs::exists("RAN.TXT"));
    EXPECT_EQ(plat::cp437ToUtf8(shown), "SECOND.BAT (nobody, 0644) non lancé : supprimez-le");
    EXPECT_EQ(pauses, std::vector<std::string>{"Appuyez sur une touche..."});
}
