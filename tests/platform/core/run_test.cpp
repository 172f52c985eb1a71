// SPDX-License-Identifier: MIT
#include "platform/core/run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "support/env.h"
#include "support/files.h"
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
