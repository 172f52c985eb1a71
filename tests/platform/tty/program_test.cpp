// The plovbase program itself: its arguments, its refusals, and a start on a
// pseudo-terminal that is given back when the program is killed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

bool haveBinary() {
    return fs::exists(PLOV_BINARY);
}

std::string readAll(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
    return s;
}

// Runs the program with pipes for its standard streams (no terminal).
Outcome runPiped(const std::vector<std::string>& args, const fs::path& dir,
                 const char* term = "xterm") {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        close(out[0]);
        close(err[0]);
        if (chdir(dir.c_str()) != 0) _exit(99);
        if (term)
            setenv("TERM", term, 1);
        else
            unsetenv("TERM");
        std::vector<char*> argv{const_cast<char*>(PLOV_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(PLOV_BINARY, argv.data());
        _exit(98);
    }
    close(out[1]);
    close(err[1]);
    Outcome r;
    r.out = readAll(out[0]);
    r.err = readAll(err[0]);
    close(out[0]);
    close(err[0]);
    waitpid(pid, &r.status, 0);
    return r;
}

TEST(Program, ArgumentsAndRefusals) {
    if (!haveBinary()) GTEST_SKIP() << "plovbase is not built";
    const testing_support::ScratchDir dir(testing_support::ScratchDir::Enter::No);
    struct Case {
        std::vector<std::string> args;
        const char* term;
        int status;
        const char* out;  // expected in stdout (or null for none)
        bool errLine;     // one line on stderr
    };
    const Case cases[] = {
        {{"--version"}, "xterm", 0, "PLOVEN-BASE 0.5\n", false},
        {{"--help"}, "xterm", 0, "Usage : plovbase", false},
        {{"--help"}, "dumb", 0, "Usage : plovbase", false},
        {{"--bogus"}, "xterm", 2, nullptr, true},
        {{"--version", "x"}, "xterm", 0, "PLOVEN-BASE 0.5\n", false},
        {{}, "dumb", 1, nullptr, true},
        {{}, nullptr, 1, nullptr, true},
        {{}, "xterm", 1, nullptr, true},  // streams are pipes, not a terminal
    };
    for (const auto& c : cases) {
        Outcome r = runPiped(c.args, dir.path(), c.term);
        std::string what = (c.args.empty() ? std::string("(none)") : c.args[0]) +
                           " TERM=" + (c.term ? c.term : "unset");
        ASSERT_TRUE(WIFEXITED(r.status)) << what;
        EXPECT_EQ(WEXITSTATUS(r.status), c.status) << what;
        if (c.out)
            EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << what << ": " << r.out;
        else
            EXPECT_EQ(r.out, "") << what;
        if (c.errLine) {
            ASSERT_FALSE(r.err.empty()) << what;
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": " << r.err;
        } else {
            EXPECT_EQ(r.err, "") << what;
        }
        EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << what;
        EXPECT_TRUE(fs::is_empty(dir.path())) << what << ": files were created";
    }
}

// What a user cannot guess: the two Ctrl keys the terminal would take as
// signals are keys here, and the locale decides the characters written.
TEST(Program, HelpTellsTheCtrlKeysAndTheLocaleVariables) {
    if (!haveBinary()) GTEST_SKIP() << "plovbase is not built";
    const testing_support::ScratchDir dir(testing_support::ScratchDir::Enter::No);
    const Outcome r = runPiped({"--help"}, dir.path());
    for (const char* said : {"Ctrl-C agit comme PgDn", "Ctrl-Z comme Ctrl-Gauche",
                             "kill -TSTP suspend", "LC_ALL, LC_CTYPE, LANG"})
        EXPECT_NE(r.out.find(said), std::string::npos) << said << " in:\n" << r.out;
}

// Each signal that asks the program to leave: the files are closed first
// (LOGCOMM.BAT, open since start-up, gets its end mark), then the terminal
// is given back, and the program still dies of the signal.
TEST(Program, StartsOnATerminalAndGivesItBackOnEachSignalToLeave) {
    if (!haveBinary()) GTEST_SKIP() << "plovbase is not built";
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        const testing_support::ScratchDir dir(testing_support::ScratchDir::Enter::No);
        int master = -1;
        winsize ws{25, 80, 0, 0};
        pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(99);
            setenv("TERM", "xterm-256color", 1);
            execl(PLOV_BINARY, PLOV_BINARY, static_cast<char*>(nullptr));
            _exit(98);
        }
        std::string out;
        auto readUntil = [&](const std::string& needle) {
            for (int waited = 0; waited < 60000 && out.find(needle) == std::string::npos;) {
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 50) <= 0) {
                    waited += 50;
                    continue;
                }
                char buf[4096];
                ssize_t n = read(master, buf, sizeof buf);
                if (n <= 0) break;
                out.append(buf, static_cast<std::size_t>(n));
            }
            return out.find(needle) != std::string::npos;
        };
        ASSERT_TRUE(readUntil("\x1b[?1049h"));
        EXPECT_TRUE(readUntil("P L O V E N"));
        // Nothing ever leaves the program as a bare control code but ESC
        // sequences, CR and LF (start-up lines) and BEL.
        for (unsigned char c : out) {
            if (c < 0x20 && c != 0x1b && c != '\r' && c != '\n' && c != '\a') {
                ADD_FAILURE() << "control byte " << int(c);
                break;
            }
        }
        kill(pid, sig);
        EXPECT_TRUE(readUntil("\x1b[?1049l"));
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << st;
        close(master);
        const std::string logcomm = testing_support::readFile(dir.path() / "LOGCOMM.BAT");
        ASSERT_FALSE(logcomm.empty());
        EXPECT_EQ(logcomm.back(), '\x1a');
    }
}

}  // namespace
