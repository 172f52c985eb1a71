// SPDX-License-Identifier: MIT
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
#include <functional>
#include <string>
#include <vector>

#include "platform/screen/tty/terminal_caps.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "vt_model.h"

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
                             "kill -TSTP suspend", "LC_ALL, LC_CTYPE, LANG", "PLOVBASE_MOUSE=0"})
        EXPECT_NE(r.out.find(said), std::string::npos) << said << " in:\n" << r.out;
}

// Each signal that asks the program to leave: the files are closed first
// (LOGCOMM.BAT, open since start-up, gets its end mark), then the terminal
// is given back, its margin mode left, and the program still dies of the
// signal.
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
        // The terminal confirms its left and right margins, in its answers
        // to the start's questions: their mode is set with the first frame,
        // and the way out leaves it before the screen.
        ASSERT_TRUE(readUntil("\x1b[?69$p\x1b[?2026$p\x1b[c"));
        const std::string answer = "\x1b[?69;2$y\x1b[?1;2c";
        ASSERT_EQ(write(master, answer.data(), answer.size()), static_cast<ssize_t>(answer.size()));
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
        EXPECT_TRUE(readUntil("\x1b[?69h"));
        const std::size_t modeSet = out.find("\x1b[?69h");
        kill(pid, sig);
        EXPECT_TRUE(readUntil("\x1b[?1049l"));
        EXPECT_NE(out.find("\x1b[?69l", modeSet), std::string::npos) << "the margin mode stayed";
        EXPECT_LT(out.find("\x1b[?69l", modeSet), out.rfind("\x1b[?1049l"));
        int st = 0;
        waitpid(pid, &st, 0);
        EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << st;
        close(master);
        const std::string logcomm = testing_support::readFile(dir.path() / "LOGCOMM.BAT");
        ASSERT_FALSE(logcomm.empty());
        EXPECT_EQ(logcomm.back(), '\x1a');
    }
}

// A terminal whose entry gives F10 as ESC O x, which the built-in sequences
// take for the keypad's 8 (vt100): the record form is saved with that key.
// Each step waits until the screen, as a terminal shows what the program
// wrote, is the one the next key is for.
TEST(Program, Vt100SavesTheFormWithTheF10OfItsEntry) {
    if (!haveBinary()) GTEST_SKIP() << "plovbase is not built";
    if (!plat::terminfoCaps("vt100")) GTEST_SKIP() << "no terminfo in this build, or no vt100";
    const testing_support::ScratchDir dir(testing_support::ScratchDir::Enter::No);
    testing_support::writeFile(dir.path() / "NEWS0101.TXT",
                               "\r\nARJ241A.EXE    28/02/94 227012\r\n"
                               "               Archiveur, version 2.41a.\r\n");
    int master = -1;
    winsize ws{25, 80, 0, 0};
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(99);
        setenv("TERM", "vt100", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("COLORTERM");
        execl(PLOV_BINARY, PLOV_BINARY, static_cast<char*>(nullptr));
        _exit(98);
    }
    vt::Terminal screen(25, 80);
    auto row = [&](int r) {
        std::string s;
        for (int c = 0; c < 80; ++c) s += screen.at(r, c).glyph;
        return s;
    };
    auto has = [&](int r, const std::string& text) {
        return row(r).find(text) != std::string::npos;
    };
    // A guard against a program that hangs, not a measure of its speed.
    auto waitFor = [&](const std::function<bool()>& ready) {
        for (int idle = 0; idle < 1200 && !ready();) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                ++idle;
                continue;
            }
            char buf[4096];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            screen.apply(std::string(buf, static_cast<std::size_t>(n)));
        }
        return ready();
    };
    auto send = [&](const std::string& keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    };
    const std::string kUp = "\x1bOA", kDown = "\x1bOB", kF10 = "\x1bOx";
    auto menu = [&] { return has(24, "│ [F2] │") && has(24, "/") && !has(24, "<Esc>"); };

    ASSERT_TRUE(waitFor([&] { return has(0, "P L O V E N") && menu(); })) << row(24);
    send(kUp + kUp + "\r");  // the import
    ASSERT_TRUE(waitFor([&] { return !fs::exists(dir.path() / "NEWS0101.TXT") && menu(); }));
    send(kDown + kDown + "\r");  // the news list
    ASSERT_TRUE(waitFor([&] { return has(24, "<Space>") && has(24, "<T>"); })) << row(24);
    send("t");  // into the software list
    ASSERT_TRUE(waitFor(menu)) << row(24);
    send(kDown + "\r");
    ASSERT_TRUE(waitFor([&] { return has(24, "<T/A/L>") && has(5, "ARJ241A"); })) << row(24);
    send("\r");  // the form
    ASSERT_TRUE(waitFor([&] { return has(24, "[F10] Enregistrement") && has(7, "28/02/94"); }))
        << row(24);
    send("\r\r\r\r010394" + kF10);
    EXPECT_TRUE(waitFor([&] { return has(24, "<T/A/L>"); })) << "the form stayed: " << row(24);
    EXPECT_NE(testing_support::readFile(dir.path() / "SOFTBASE.DAT").find("19940301"),
              std::string::npos)
        << "the new date was not saved";
    kill(pid, SIGTERM);
    int st = 0;
    waitpid(pid, &st, 0);
    close(master);
}

}  // namespace
