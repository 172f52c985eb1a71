// SPDX-License-Identifier: MIT
// The real terminal on a pseudo-terminal, in a forked child: raw mode, keys,
// resizing, and the terminal given back on every way out, signals included.
#include "platform/screen/tty/tty_terminal.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "platform/core/cp437.h"
#include "platform/core/leave_signal.h"
#include "platform/screen/keys.h"
#include "platform/screen/tty/terminal_guard.h"

namespace {

using namespace plat::literals;
using plat::Screen;
using plat::TtyConfig;
using plat::TtyTerminal;

constexpr const char* kRestore = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";
// The start's last question, and a terminal's answer to it.
constexpr const char* kAskAttributes = "\x1b[c";
constexpr const char* kAttributes = "\x1b[?62;22c";
// The margins, the mouse's reports and bracketed paste, all confirmed.
constexpr const char* kModesConfirmed = "\x1b[?69;2$y\x1b[?1006;2$y\x1b[?2004;2$y\x1b[?62;22c";

struct Spawn {
    bool jobControl = false;
    const char* codeset = "UTF-8";
    const char* term = "xterm";
    unsigned short rows = 25;
    // Waits after the start-up line, before any frame.
    bool stopAfterPrelude = false;
    // SIGINT, SIGTERM and SIGHUP left for a safe point, as the program has
    // them, with this deadline in seconds.
    bool deferLeaving = false;
    unsigned deadline = plat::leave::kDeadlineSeconds;
    // The terminal shrinks to 70 x 20 the moment the program has first asked
    // its size: a resize that lands while the program is starting.
    bool shrinkAtFirstLook = false;
    // What the terminal answers once the start asked for its attributes;
    // null: the test answers itself (or nothing is asked).
    const char* answer = kAttributes;
    bool mouse = true;  // PLOVBASE_MOUSE=0 makes it false
    unsigned short cols = 80;
};

// Leaving from the notice of a terminal too small.
constexpr int kLeftFromNotice = 4;

// The program in the child: a start-up line, then "PRET" on its screen
// (and "TITRE" on its title row), then each key code on the next row. 'q'
// quits, 'e' leaves an error screen, 's' faults, 'a' aborts, 't' waits 50 ms
// for a key, 'r' gives the tty away and takes it back, 'd' says "BUSY" and
// waits for five typed bytes before it empties the type-ahead, 'm' shows a
// list beside a menu and moves the list up one row, then says "LISTE;", 'w'
// draws a line of 40 box-drawing glyphs and says "LIGNE;".
TtyConfig configFor(const Spawn& how) {
    TtyConfig cfg;
    cfg.codeset = how.codeset;
    cfg.caps = plat::builtinCaps(how.term);
    cfg.mouse = how.mouse;
    if (how.shrinkAtFirstLook) {
        cfg.size = [looked = false]() mutable {
            winsize ws{};
            ioctl(1, TIOCGWINSZ, &ws);
            if (!looked) {
                looked = true;
                winsize small{20, 70, 0, 0};
                ioctl(1, TIOCSWINSZ, &small);  // SIGWINCH, here and now
            }
            return plat::TermSize{ws.ws_row, ws.ws_col};
        };
    }
    return cfg;
}

// The next key; nothing when the wait ended for a signal to leave, which
// the frame presented then acts on. Leaving, the child ends here.
std::optional<int> keyOrLeave(TtyTerminal& term, const Screen& s) {
    try {
        std::optional<int> k = term.readKey(-1);
        if (!k) term.present(s);
        return k;
    } catch (const plat::LeaveRequested&) {
        if (const int sig = plat::leave::reason()) {
            [[maybe_unused]] auto n = write(1, "[SAFE]", 6);
            term.leave(TtyTerminal::Leave::Restore);
            plat::guard::dieOf(sig);
        }
        term.leave(TtyTerminal::Leave::Restore);
        _exit(kLeftFromNotice);
    }
}

// 'r': as around RUN, the tty handed to another program, then taken back.
void giveAwayAndBack(TtyTerminal& term, const Screen& s) {
    term.suspend();
    termios t{};
    tcgetattr(0, &t);
    const char* said = (t.c_lflag & ICANON) ? "[COOKED]" : "[RAW]";
    [[maybe_unused]] auto n = write(1, said, std::strlen(said));
    term.resume();
    term.present(s);
}

// 'd': keys typed while the program is busy, then a question that empties
// the type-ahead first.
void dropTypeAhead(TtyTerminal& term, Screen& s, int row) {
    [[maybe_unused]] auto n = write(1, "BUSY", 4);
    int queued = 0;
    for (;;) {
        ioctl(0, FIONREAD, &queued);
        if (queued >= 5) break;
        usleep(1000);
    }
    term.discardTypeAhead();
    s.say(row, 0, "DROPPED;");
    term.present(s);
}

// 'm': a list beside a menu, moved up one row.
void scrollList(TtyTerminal& term) {
    static int first = 0;
    auto list = [](int top) {
        Screen l;
        l.setCursorOn(false);
        for (int r = 3; r <= 15; ++r) l.say(r, 3, "Menu " + std::to_string(r * 17));
        for (int i = 0; i < 16; ++i)
            l.say(5 + i, 40, "Ligne " + std::to_string((top + i) * 7919 % 1000003));
        return l;
    };
    term.present(list(first));
    Screen next = list(++first);
    next.say(23, 0, "LISTE;");
    term.present(next);
}

// What key `k` does (see childProgram), on row `row` of `s`.
void actOn(TtyTerminal& term, Screen& s, int row, int k) {
    switch (k) {
        case 'q':
            term.leave(TtyTerminal::Leave::Restore);
            _exit(0);
        case 'e':
            s.say(24, 0, "ERREUR");
            term.leave(TtyTerminal::Leave::LeaveScreen, &s);
            _exit(3);
        case 's': {
            // A real fault, on a page that cannot be written.
            void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            *static_cast<volatile int*>(page) = 1;
            break;
        }
        case 'a':
            std::abort();
        case 'r':
            giveAwayAndBack(term, s);
            return;
        case 'd':
            dropTypeAhead(term, s, row);
            return;
        case 'm':
            scrollList(term);
            return;
        case 'w':
            s.fill(row, 0, row, 39, 0xC4, 0x07);
            s.say(row, 40, "LIGNE;");
            term.present(s);
            return;
        case 't': {
            auto t = term.readKey(50);
            s.say(row, 0, t ? "T:" + std::to_string(*t) + ";" : std::string("T:none;"));
            term.present(s);
            return;
        }
        default:
            break;
    }
    s.fill(row, 0, row, 79, ' ', 0x07);
    s.say(row, 0, "KEY " + std::to_string(k) + ";");
    term.present(s);
}

[[noreturn]] void childProgram(const Spawn& how) {
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    if (how.deferLeaving) {
        plat::leave::setDeadline(how.deadline);
        plat::guard::deferLeaving();
    }
    TtyTerminal term(configFor(how));
    term.preludeWrite("\r\nCréation Structure FREEBASE..."_cp);
    if (how.stopAfterPrelude)
        for (;;) pause();
    Screen s;
    s.setCursorOn(false);
    s.say(0, 40, "TITRE");
    s.say(1, 0, "PRET");
    term.present(s);
    for (int row = 2;; row = row % 22 + 2)
        if (std::optional<int> k = keyOrLeave(term, s)) actOn(term, s, row, *k);
}

struct Child {
    pid_t pid = -1;  // the process that runs the terminal
    pid_t waitable = -1;
    int master = -1;
    std::string out;
    std::size_t seen = 0;  // what the last readUntil consumed
    termios before{};      // the modes before the program started

    // Reads until `needle` appears after what was already matched. The
    // bound only ends a run that went wrong; nothing relies on it.
    bool readUntil(const std::string& needle, int timeoutMs = 60000) {
        for (int waited = 0; waited < timeoutMs;) {
            auto at = out.find(needle, seen);
            if (at != std::string::npos) {
                seen = at + needle.size();
                return true;
            }
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                waited += 50;
                continue;
            }
            char buf[4096];
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return out.find(needle, seen) != std::string::npos;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return false;
    }
    void readToEnd() { readUntil("\x01never\x02", 3000); }
    void send(const std::string& bytes) {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    int wait() {
        int st = 0;
        waitpid(waitable, &st, 0);
        return st;
    }
    termios modes() const {
        termios t{};
        tcgetattr(master, &t);
        return t;
    }
};

// With `jobControl`, the terminal runs in its own process group under a
// session leader, as under a shell, so that a stop signal really stops it.

Child spawn(Spawn how = {}) {
    const bool jobControl = how.jobControl;
    Child c;
    winsize ws{how.rows, how.cols, 0, 0};
    int slave = -1;
    EXPECT_EQ(openpty(&c.master, &slave, nullptr, nullptr, &ws), 0);
    tcgetattr(slave, &c.before);
    int pidPipe[2];
    EXPECT_EQ(pipe(pidPipe), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(c.master);
        close(pidPipe[0]);
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, 0);
        dup2(slave, 1);
        dup2(slave, 2);
        if (slave > 2) close(slave);
        if (!jobControl) {
            pid_t self = getpid();
            [[maybe_unused]] auto n = write(pidPipe[1], &self, sizeof self);
            childProgram(how);
        }
        pid_t inner = fork();
        if (inner == 0) {
            setpgid(0, 0);
            signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(0, getpid());
            signal(SIGTTOU, SIG_DFL);
            pid_t self = getpid();
            [[maybe_unused]] auto n = write(pidPipe[1], &self, sizeof self);
            childProgram(how);
        }
        int st = 0;
        while (waitpid(inner, &st, 0) < 0 && errno == EINTR) {
        }
        _exit(WIFEXITED(st) ? WEXITSTATUS(st) : 100 + WTERMSIG(st));
    }
    close(slave);
    close(pidPipe[1]);
    c.waitable = pid;
    EXPECT_EQ(read(pidPipe[0], &c.pid, sizeof c.pid), static_cast<ssize_t>(sizeof c.pid));
    close(pidPipe[0]);
    if (how.answer) {
        EXPECT_TRUE(c.readUntil(kAskAttributes));
        c.send(how.answer);
    }
    return c;
}

char processState(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(f, line);
    auto p = line.rfind(')');
    return p == std::string::npos || p + 2 >= line.size() ? '?' : line[p + 2];
}

// The bytes the process has read so far (rchar), or -1.
long bytesRead(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/io");
    std::string name;
    long value = -1;
    while (f >> name >> value)
        if (name == "rchar:") return value;
    return -1;
}

// Until the process has read more than `before` and sleeps again: it has
// taken what was typed and done with it whatever it does.
bool readAndWaiting(pid_t pid, long before) {
    for (int i = 0; i < 60000; ++i) {
        if (bytesRead(pid) > before && processState(pid) == 'S') return true;
        usleep(1000);
    }
    return false;
}

TEST(TtyTerminal, DiscardedTypeAheadCannotAnswerTheNextQuestion) {
    Child c = spawn();
    ASSERT_TRUE(c.readUntil("PRET"));
    c.send("d");
    ASSERT_TRUE(c.readUntil("BUSY"));
    c.send("xy\x1b[A");  // typed before the question
    ASSERT_TRUE(c.readUntil("DROPPED;"));
    c.send("k");
    ASSERT_TRUE(c.readUntil("KEY 107;"));
    EXPECT_EQ(c.out.find("KEY 120;"), std::string::npos);
    EXPECT_EQ(c.out.find("KEY 5;"), std::string::npos);
    c.send("q");
    c.wait();
    close(c.master);
}

TEST(TtyTerminal, RawModeAltScreenKeysAndNormalExit) {
    Child c = spawn();
    const termios before = c.before;
    // Start-up lines on the program's own screen, where they scroll nothing
    // of the user's.
    ASSERT_TRUE(c.readUntil("\x1b[?1049h\x1b[H\x1b[2J\r\nCréation Structure FREEBASE..."));
    ASSERT_TRUE(c.readUntil("PRET"));
    termios raw = c.modes();
    EXPECT_FALSE(raw.c_lflag & (ICANON | ECHO | ISIG));
    c.send("\x1b[1;5D");
    EXPECT_TRUE(c.readUntil("KEY 26;"));
    c.send("\xc3\xa9");
    EXPECT_TRUE(c.readUntil("KEY 130;"));
    c.send("\x03");  // Ctrl-C is a key here, PgDn
    EXPECT_TRUE(c.readUntil("KEY 3;"));
    c.send("\x1b");
    EXPECT_TRUE(c.readUntil("KEY 27;"));
    // Esc then Down in one read (tmux send-keys Escape Down): both keys.
    c.send("\x1b\x1bOB");
    EXPECT_TRUE(c.readUntil("KEY 27;"));
    EXPECT_TRUE(c.readUntil("KEY 24;"));
    c.send("t");
    EXPECT_TRUE(c.readUntil("T:none;"));
    c.send("q");
    // Leaving the alternate screen is all it takes: the user's screen was
    // never written on.
    EXPECT_TRUE(c.readUntil(kRestore));
    int st = c.wait();
    c.readToEnd();
    EXPECT_EQ(c.out.substr(c.seen), "");
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
    termios after = c.modes();
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG));
    close(c.master);
}

struct SignalCase {
    const char* name;
    int sig;
    const char* key;  // sent to make the child raise it; null: killed from outside
};

// A case shows as its name in the test's listing and its failures.
void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class DiesOfItsSignal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(DiesOfItsSignal, AfterGivingTheTerminalBack) {
    const auto& p = GetParam();
    Child c = spawn();
    const termios before = c.before;
    ASSERT_TRUE(c.readUntil("PRET"));
    if (p.key)
        c.send(p.key);
    else
        kill(c.pid, p.sig);
    EXPECT_TRUE(c.readUntil(kRestore)) << c.out.substr(c.seen);
    int st = c.wait();
    ASSERT_TRUE(WIFSIGNALED(st)) << st;
    EXPECT_EQ(WTERMSIG(st), p.sig);
    termios after = c.modes();
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), before.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(after.c_iflag & ICRNL, before.c_iflag & ICRNL);
    close(c.master);
}

INSTANTIATE_TEST_SUITE_P(
    Signals, DiesOfItsSignal,
    ::testing::Values(SignalCase{"term", SIGTERM, nullptr}, SignalCase{"int", SIGINT, nullptr},
                      SignalCase{"hup", SIGHUP, nullptr}, SignalCase{"quit", SIGQUIT, nullptr},
                      SignalCase{"segv", SIGSEGV, "s"}, SignalCase{"abrt", SIGABRT, "a"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TtyTerminal, StopGivesTheTerminalBackAndContinueRedraws) {
    Child c = spawn({.jobControl = true});
    ASSERT_TRUE(c.readUntil("PRET"));
    kill(c.pid, SIGTSTP);
    EXPECT_TRUE(c.readUntil(kRestore));
    char state = '?';
    for (int i = 0; i < 3000 && state != 'T'; ++i) {
        usleep(20000);
        state = processState(c.pid);
    }
    EXPECT_EQ(state, 'T');
    EXPECT_TRUE(c.modes().c_lflag & ICANON);
    kill(c.pid, SIGCONT);
    EXPECT_TRUE(c.readUntil("\x1b[?1049h"));
    EXPECT_TRUE(c.readUntil("\x1b[2J"));
    EXPECT_TRUE(c.readUntil("PRET"));
    EXPECT_FALSE(c.modes().c_lflag & ICANON);
    c.send("x");
    EXPECT_TRUE(c.readUntil("KEY 120;"));
    c.send("q");
    int st = c.wait();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    close(c.master);
}

TEST(TtyTerminal, ResizeShowsTheNoticeThenCentres) {
    Child c = spawn();
    ASSERT_TRUE(c.readUntil("PRET"));
    winsize small{20, 70, 0, 0};
    ioctl(c.master, TIOCSWINSZ, &small);
    EXPECT_TRUE(c.readUntil("Agrandissez le terminal à 80 x 24 au moins"));
    const long readBefore = bytesRead(c.pid);
    c.send("x");  // typed blind: dropped
    ASSERT_TRUE(readAndWaiting(c.pid, readBefore));
    winsize big{30, 100, 0, 0};
    ioctl(c.master, TIOCSWINSZ, &big);
    EXPECT_TRUE(c.readUntil("\x1b[3;11H"));
    EXPECT_TRUE(c.readUntil("PRET"));
    c.send("y");
    EXPECT_TRUE(c.readUntil("KEY 121;"));
    EXPECT_EQ(c.out.find("KEY 120;"), std::string::npos);
    c.send("q");
    c.wait();
    close(c.master);
}

TEST(TtyTerminal, SuspendAndResumeAroundAnotherProgram) {
    Child c = spawn();
    ASSERT_TRUE(c.readUntil("PRET"));
    c.send("r");
    EXPECT_TRUE(c.readUntil(std::string(kRestore) + "[COOKED]\x1b[?1049h"));
    EXPECT_TRUE(c.readUntil("\x1b[2J"));  // everything drawn again
    EXPECT_TRUE(c.readUntil("PRET"));
    c.send("k");
    EXPECT_TRUE(c.readUntil("KEY 107;"));
    c.send("q");
    int st = c.wait();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    close(c.master);
}

TEST(TtyTerminal, Latin1TerminalGetsItsOwnBytes) {
    Child c = spawn({.codeset = "ISO-8859-1"});
    ASSERT_TRUE(
        c.readUntil("Cr\xe9"
                    "ation Structure"));
    ASSERT_TRUE(c.readUntil("PRET"));
    c.send("\xe9");
    EXPECT_TRUE(c.readUntil("KEY 130;"));
    c.send("q");
    int st = c.wait();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    close(c.master);
}

TEST(TtyTerminal, ErrorExitLeavesTheScreenBehind) {
    Child c = spawn();
    ASSERT_TRUE(c.readUntil("PRET"));
    c.send("e");
    EXPECT_TRUE(c.readUntil(kRestore));
    EXPECT_TRUE(c.readUntil("\x1b[H\x1b[2J"));
    EXPECT_TRUE(c.readUntil("PRET"));
    EXPECT_TRUE(c.readUntil("ERREUR"));
    EXPECT_TRUE(c.readUntil("\x1b[25H"));
    int st = c.wait();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 3) << st;
    EXPECT_TRUE(c.modes().c_lflag & ICANON);
    close(c.master);
}

// A terminal of 24 rows shows rows 1 to 24 of the screen, the title row
// left out, and everything works there as on 25.
TEST(TtyTerminal, TwentyFourRowsShowAllButTheTitleRow) {
    Child c = spawn({.rows = 24});
    ASSERT_TRUE(c.readUntil("PRET"));
    EXPECT_EQ(c.out.find("Agrandissez"), std::string::npos);
    EXPECT_EQ(c.out.find("TITRE"), std::string::npos);
    c.send("k");
    // Row 2 of the screen is the terminal's second row.
    EXPECT_TRUE(c.readUntil("\x1b[2HKEY 107;"));
    c.send("q");
    int st = c.wait();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
    close(c.master);
}

// Below 24 rows, the notice says how to leave, and only Esc and Ctrl-C act:
// the program ends at once with the user's screen back.
TEST(TtyTerminal, EscOrCtrlCLeaveFromTheNotice) {
    struct Case {
        const char* name;
        std::string keys;  // the last one leaves
    };
    const Case cases[] = {
        {"esc", "x\x1b[6~\x1b"},  // a letter and PgDn are dropped
        {"ctrl-c", "\x1b[6~\x03"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        Child c = spawn({.rows = 23});
        ASSERT_TRUE(c.readUntil("Agrandissez le terminal à 80 x 24 au moins"));
        ASSERT_TRUE(c.readUntil("Echap ou Ctrl-C pour quitter"));
        c.send(k.keys);
        EXPECT_TRUE(c.readUntil(kRestore));
        int st = c.wait();
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == kLeftFromNotice) << st;
        EXPECT_EQ(c.out.find("KEY "), std::string::npos);
        EXPECT_TRUE(c.modes().c_lflag & ICANON);
        close(c.master);
    }
}

// A resize while the program starts is not lost: its first frame is for the
// size the terminal has by then.
TEST(TtyTerminal, ResizeDuringStartIsSeen) {
    Child c = spawn({.shrinkAtFirstLook = true});
    ASSERT_TRUE(c.readUntil("Agrandissez le terminal à 80 x 24 au moins"));
    c.send("\x1b");
    EXPECT_TRUE(c.readUntil(kRestore));
    int st = c.wait();
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == kLeftFromNotice) << st;
    EXPECT_EQ(c.out.find("PRET"), std::string::npos);
    close(c.master);
}

// The Linux console has no alternate screen: the program draws on the one
// screen there is and clears it on the way out, a fatal signal included.
TEST(TtyTerminal, NoAlternateScreenLeavesAClearedOne) {
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "quit");
        Child c = spawn({.term = "linux", .answer = nullptr});
        ASSERT_TRUE(c.readUntil("PRET"));
        if (killed)
            kill(c.pid, SIGTERM);
        else
            c.send("q");
        EXPECT_TRUE(c.readUntil("\x1b[0m\x1b[0 q\x1b[?25h\x1b[H\x1b[2J"));
        c.wait();
        c.readToEnd();
        EXPECT_EQ(c.out.find("\x1b[?1049"), std::string::npos);
        EXPECT_EQ(c.out.substr(c.seen), "");
        close(c.master);
    }
}

// Killed while the start-up lines show: they were on the program's own
// screen, which goes with the rest, so none is left beside the shell's
// message.
TEST(TtyTerminal, KilledDuringStartUpLinesLeavesNoneBehind) {
    Child c = spawn({.stopAfterPrelude = true});
    ASSERT_TRUE(c.readUntil("Création Structure FREEBASE..."));
    kill(c.pid, SIGTERM);
    EXPECT_TRUE(c.readUntil(kRestore));
    int st = c.wait();
    EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGTERM) << st;
    close(c.master);
}

// With the signals to leave deferred: waiting for a key, the wait ends at
// once and the next frame leaves, so the program gets to close its files
// ("[SAFE]") before it gives the terminal back and dies of the signal (its
// deadline set far, so that only the safe point can end it). A program
// that never reaches a safe point (here it waits in pause()) is still ended
// by the deadline. SIGQUIT never waits for either.
TEST(TtyTerminal, DeferredSignalLeavesAtASafePointOrByTheDeadline) {
    for (bool safePoint : {true, false})
        for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
            SCOPED_TRACE(std::string(sigabbrev_np(sig)) + (safePoint ? " at a key" : " in pause"));
            Child c = spawn({.stopAfterPrelude = !safePoint,
                             .deferLeaving = true,
                             .deadline = safePoint ? 600u : 1u});
            ASSERT_TRUE(c.readUntil(safePoint ? "PRET" : "Création Structure FREEBASE..."));
            kill(c.pid, sig);
            EXPECT_TRUE(c.readUntil(kRestore));
            int st = c.wait();
            EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == sig) << st;
            EXPECT_EQ(c.out.find("[SAFE]") != std::string::npos, safePoint && sig != SIGQUIT);
            close(c.master);
        }
}

}  // namespace

namespace {

// A key typed now is the first the program took: no answer went to the
// keys. Then the program quits.
void expectNoAnswerTakenForKeys(Child& c) {
    c.send("k");
    ASSERT_TRUE(c.readUntil("KEY 107;"));
    EXPECT_EQ(c.out.find("KEY "), c.out.find("KEY 107;")) << "an answer was taken for keys";
    c.send("q");
    c.wait();
    close(c.master);
}

// Left and right margins only once the terminal says it has them: the
// start asks (DECRQM for mode 69, then the attributes) and a list beside a
// menu is moved inside margins after an answer of set or reset, never after
// "not recognised" or "permanently reset", nor where the terminal answers
// only the attributes, or nothing (the start then goes on after its wait).
// An answer is no key, nor is a report that comes later, whole or split.
TEST(TtyTerminal, MarginsOnlyOnceTheTerminalConfirmsThem) {
    struct Case {
        const char* name;
        const char* answer;  // before the attributes; null: nothing at all
        bool margins;
    };
    for (const Case& k :
         {Case{"reset", "\x1b[?69;2$y", true}, Case{"set", "\x1b[?69;1$y", true},
          Case{"unknown", "\x1b[?69;0$y", false}, Case{"always_reset", "\x1b[?69;4$y", false},
          Case{"attributes_only", "", false}, Case{"silent", nullptr, false}}) {
        SCOPED_TRACE(k.name);
        const std::string answer = k.answer ? std::string(k.answer) + kAttributes : "";
        Child c = spawn({.answer = k.answer ? answer.c_str() : nullptr});
        if (!k.answer) {
            ASSERT_TRUE(c.readUntil(kAskAttributes));
        }
        ASSERT_TRUE(c.readUntil("PRET"));
        EXPECT_NE(c.out.find("\x1b[?69$p\x1b[?2026$p\x1b[?1006$p\x1b[?2004$p\x1b[>q\x1b[c"),
                  std::string::npos)
            << "no question asked";
        const std::size_t before = c.out.size();
        c.send("m");
        ASSERT_TRUE(c.readUntil("LISTE;"));
        const std::string after = c.out.substr(before);
        EXPECT_EQ(c.out.find("\x1b[?69h") != std::string::npos, k.margins) << after.size();
        // Without margins, a scroll of the whole width would move the menu.
        EXPECT_EQ(after.find("\x1b[r") != std::string::npos, k.margins) << after.size();
        // Reports that come later: whole, and split after their CSI ?.
        c.send("\x1b[?69;2$y");
        c.send("\x1b[?6");
        usleep(100000);
        c.send("9;2$y");
        usleep(100000);
        expectNoAnswerTakenForKeys(c);
    }
    // A terminal without margins in its entry is not asked, nor its name
    // without the repeat.
    Spawn screen;
    screen.term = "screen";
    Child c = spawn(screen);
    ASSERT_TRUE(c.readUntil("PRET"));
    EXPECT_EQ(c.out.find("\x1b[?69$p"), std::string::npos);
    EXPECT_EQ(c.out.find("\x1b[>q"), std::string::npos);
    c.send("q");
    c.wait();
    close(c.master);
}

}  // namespace

namespace {

// The terminal's name is asked where its entry has the repeat, with the
// other questions; xterm's answer, whole or split, in time or after the
// first frame went without it, has the repeat used after glyphs of more
// than one byte as well; tmux's has the box lines sent through the
// line-drawing set and repeated there; another name, or none, keeps the
// repeat to ASCII and the lines to UTF-8. The answer is never taken for
// keys.
TEST(TtyTerminal, RepeatsAnyGlyphOnlyOnceTheTerminalSaysItIsXterm) {
    const std::string line = "\xe2\x94\x80";  // ─
    struct Case {
        const char* name;
        std::vector<std::string> answer;  // in pieces, before the attributes
        bool late;                        // sent once the first frame is out
        std::string run;                  // what the row of 40 ─ goes as
    };
    const std::string xterm = "\x1bP>|XTerm(390)\x1b\\";
    const std::string any = line + "\x1b[39b", inSet = "\x1b(0q\x1b[39b\x1b(B",
                      each = line + line + line;
    for (const Case& k : {Case{"xterm", {xterm}, false, any},
                          Case{"xterm_split", {"\x1bP", ">|XTe", "rm(390)\x1b", "\\"}, false, any},
                          Case{"xterm_late", {xterm}, true, any},
                          Case{"tmux", {"\x1bP>|tmux 3.3a\x1b\\"}, false, inSet},
                          Case{"tmux_late", {"\x1bP>|tmux 3.3a\x1b\\"}, true, inSet},
                          Case{"other_name", {"\x1bP>|foot(1.13.1)\x1b\\"}, false, each},
                          Case{"no_name", {}, false, each}}) {
        SCOPED_TRACE(k.name);
        Child c = spawn({.answer = nullptr});
        ASSERT_TRUE(c.readUntil("\x1b[>q\x1b[c"));
        if (k.late) {
            ASSERT_TRUE(c.readUntil("PRET"));
        }
        for (const std::string& piece : k.answer) {
            c.send(piece);
            usleep(20000);
        }
        c.send(kAttributes);
        if (!k.late) {
            ASSERT_TRUE(c.readUntil("PRET"));
        }
        const std::size_t before = c.out.size();
        c.send("w");
        ASSERT_TRUE(c.readUntil("LIGNE;"));
        const std::string after = c.out.substr(before);
        EXPECT_NE(after.find(k.run), std::string::npos) << after;
        if (k.run != any) {
            EXPECT_EQ(after.find(any), std::string::npos) << after;
        }
        if (k.run != inSet) {
            EXPECT_EQ(after.find("\x1b(0"), std::string::npos) << after;
        }
        expectNoAnswerTakenForKeys(c);
    }
    // A terminal whose entry has no repeat is not asked: see the margins'
    // test below.
}

// Once the terminal has confirmed its margins (and the mouse's reports and
// bracketed paste), their modes are set at once
// and stays on between frames; every way out leaves it, before the screen
// is given back, and a way back (resume, continue) sets it again before it
// is needed.
TEST(TtyTerminal, MarginModeIsLeftOnEveryWayOut) {
    struct Case {
        const char* name;
        const char* key;  // what the program is sent; null: the signal
        int sig;
        bool comesBack;  // the program takes the terminal again afterwards
    };
    const std::string left = std::string("\x1b[?69l\x1b[?1006l\x1b[?1000l\x1b[?2004l") + kRestore;
    for (const Case& k :
         {Case{"quit", "q", 0, false}, Case{"error_exit", "e", 0, false},
          Case{"term", nullptr, SIGTERM, false}, Case{"quit_signal", nullptr, SIGQUIT, false},
          Case{"fault", "s", 0, false}, Case{"run", "r", 0, true},
          Case{"stop", nullptr, SIGTSTP, true}}) {
        SCOPED_TRACE(k.name);
        Child c = spawn({.jobControl = k.sig == SIGTSTP, .answer = kModesConfirmed});
        // Confirmed at the start: the modes are set with the first frame.
        ASSERT_TRUE(c.readUntil("\x1b[?69h\x1b[?1000h\x1b[?1006h\x1b[?2004h"));
        ASSERT_TRUE(c.readUntil("PRET"));
        c.send("m");
        ASSERT_TRUE(c.readUntil("LISTE;"));
        const std::size_t listed = c.out.size();
        EXPECT_NE(c.out.find("\x1b[r", listed - 200), std::string::npos) << "no scroll";
        // Set once: the scroll did not set it again, nor leave it.
        EXPECT_EQ(c.out.find("\x1b[?69", c.out.find("\x1b[?69h") + 1), std::string::npos);
        if (k.key)
            c.send(k.key);
        else
            kill(c.pid, k.sig);
        EXPECT_TRUE(c.readUntil(left)) << c.out.substr(listed);
        if (!k.comesBack) {
            c.wait();
            close(c.master);
            continue;
        }
        if (k.sig == SIGTSTP) {
            char state = '?';
            for (int i = 0; i < 3000 && state != 'T'; ++i) {
                usleep(20000);
                state = processState(c.pid);
            }
            EXPECT_EQ(state, 'T');
            kill(c.pid, SIGCONT);
        }
        // Back: the modes again, with the redraw, before the next scroll.
        ASSERT_TRUE(c.readUntil("\x1b[?69h\x1b[?1000h\x1b[?1006h\x1b[?2004h"));
        ASSERT_TRUE(c.readUntil("\x1b[2J"));
        // The frame drawn again is the last one: the list after a stop.
        ASSERT_TRUE(c.readUntil(k.sig == SIGTSTP ? "LISTE;" : "PRET"));
        c.send("m");
        ASSERT_TRUE(c.readUntil("LISTE;"));
        c.send("q");
        EXPECT_TRUE(c.readUntil(left));
        int st = c.wait();
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
        close(c.master);
    }
}

}  // namespace

namespace {

// The start's answers read whole however a slow link splits them (the ESC
// 10 ms, 50 ms or 600 ms before the rest, a split inside a report or the
// attributes), with nothing of them read as keys: the keys typed meanwhile
// come in their order, an Esc typed before the answers included.
TEST(TtyTerminal, SplitAnswersAreReadWholeAndTypedKeysKeptInOrder) {
    struct Case {
        const char* name;
        std::string first;
        int gapMs;
        std::string rest;
        std::vector<std::string> keys;
    };
    const std::vector<std::string> xyz = {"KEY 120;", "KEY 121;", "KEY 122;"};
    const Case cases[] = {
        {"esc_10ms", "x\x1b", 10, "[?69;2$yy\x1b[?62;22cz", xyz},
        {"esc_50ms", "x\x1b", 50, "[?69;2$yy\x1b[?62;22cz", xyz},
        {"esc_600ms", "x\x1b", 600, "[?69;2$yy\x1b[?62;22cz", xyz},
        {"inside_report", "x\x1b[?69;", 600, "2$yy\x1b[?62;22cz", xyz},
        {"attributes_esc", "x\x1b[?69;2$yy\x1b", 600, "[?62;22cz", xyz},
        {"inside_attributes", "x\x1b[?69;2$yy\x1b[?62", 50, ";22cz", xyz},
        {"esc_key_first", "\x1b", 50, "\x1b[?69;2$y\x1b[?62;22c", {"KEY 27;"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Child c = spawn({.answer = nullptr});
        ASSERT_TRUE(c.readUntil(kAskAttributes));
        c.send(k.first);
        usleep(static_cast<useconds_t>(k.gapMs) * 1000);
        c.send(k.rest);
        for (const std::string& key : k.keys) ASSERT_TRUE(c.readUntil(key));
        c.send("m");
        ASSERT_TRUE(c.readUntil("LISTE;"));
        // Each key once, and nothing else taken for one.
        std::size_t keys = 0;
        for (auto at = c.out.find("KEY "); at != std::string::npos; at = c.out.find("KEY ", at + 1))
            ++keys;
        EXPECT_EQ(keys, k.keys.size());
        EXPECT_NE(c.out.find("\x1b[?69h"), std::string::npos) << "the report was lost";
        c.send("q");
        c.wait();
        close(c.master);
    }
}

}  // namespace

namespace {

// A terminal that answers nothing does not hold the first frame for the
// whole of the answers' wait: the frame comes while an ESC that may begin
// an answer is still held, and the rest of that answer, sent only once
// the frame is up, is still taken whole (its margins set at once), never
// as keys. A lone Esc typed there is Esc once the wait is over.
TEST(TtyTerminal, ASilentTerminalGetsItsFirstFrameBeforeTheAnswersWaitEnds) {
    {
        Child c = spawn({.answer = nullptr});
        ASSERT_TRUE(c.readUntil(kAskAttributes));
        c.send("x\x1b");
        ASSERT_TRUE(c.readUntil("PRET"));
        ASSERT_TRUE(c.readUntil("KEY 120;"));
        c.send("[?69;2$y\x1b[?62;22ck");
        ASSERT_TRUE(c.readUntil("KEY 107;"));
        std::size_t keys = 0;
        for (auto at = c.out.find("KEY "); at != std::string::npos; at = c.out.find("KEY ", at + 1))
            ++keys;
        EXPECT_EQ(keys, 2u) << "an answer was taken for keys";
        EXPECT_NE(c.out.find("\x1b[?69h"), std::string::npos) << "the late report was lost";
        c.send("q");
        c.wait();
        close(c.master);
    }
    {
        Child c = spawn({.answer = nullptr});
        ASSERT_TRUE(c.readUntil(kAskAttributes));
        ASSERT_TRUE(c.readUntil("PRET"));
        c.send("\x1b");
        ASSERT_TRUE(c.readUntil("KEY 27;"));
        c.send("q");
        c.wait();
        close(c.master);
    }
}

}  // namespace

namespace {

// Synchronized output only where the terminal confirms it: each frame then
// comes whole between the two marks, and a way out by a signal ends a
// frame it cut short before anything else. Elsewhere, not a byte of it.
// The Linux console is not asked.
TEST(TtyTerminal, SynchronizedFramesOnlyWhereConfirmed) {
    struct Case {
        const char* name;
        const char* answer;
        bool synchronized;
    };
    const std::string reset = std::string("\x1b[?2026;2$y") + kAttributes;
    const std::string unknown = std::string("\x1b[?2026;0$y") + kAttributes;
    for (const Case& k :
         {Case{"confirmed", reset.c_str(), true}, Case{"not_recognised", unknown.c_str(), false},
          Case{"attributes_only", kAttributes, false}}) {
        SCOPED_TRACE(k.name);
        Child c = spawn({.answer = k.answer});
        ASSERT_TRUE(c.readUntil("PRET"));
        c.send("k");
        ASSERT_TRUE(c.readUntil("KEY 107;"));
        const std::size_t key = c.out.find("KEY 107;");
        const std::size_t begin = c.out.rfind("\x1b[?2026h", key);
        const std::size_t end = c.out.find("\x1b[?2026l", key);
        if (k.synchronized) {
            ASSERT_NE(begin, std::string::npos);
            ASSERT_TRUE(c.readUntil("\x1b[?2026l"));
            // The first frame too, and nothing of the frame outside.
            EXPECT_LT(c.out.find("\x1b[?2026h"), c.out.find("PRET"));
            EXPECT_EQ(c.out.find("\x1b[?2026", begin + 1), c.out.find("\x1b[?2026l", key));
        } else {
            EXPECT_EQ(begin, std::string::npos);
            EXPECT_EQ(end, std::string::npos);
        }
        kill(c.pid, SIGTERM);
        EXPECT_TRUE(c.readUntil(k.synchronized ? std::string("\x1b[?2026l") + kRestore
                                               : std::string(kRestore)));
        c.wait();
        EXPECT_EQ(c.out.find("\x1b[?2026h") != std::string::npos, k.synchronized);
        close(c.master);
    }
    Child c = spawn({.term = "linux", .answer = nullptr});
    ASSERT_TRUE(c.readUntil("PRET"));
    EXPECT_EQ(c.out.find("$p"), std::string::npos);
    c.send("q");
    c.wait();
    close(c.master);
}

}  // namespace

namespace {

// Mouse reports once the terminal confirms their SGR form: each comes as a
// key at the screen's cell (here on a terminal of 100 x 30, which shows
// the screen centred), never as letters; a release, one with the Shift
// bit, one off the screen and the old X10 form are nothing. With the mouse
// turned off (PLOVBASE_MOUSE=0) nothing is asked nor set. Without the
// confirmation, nothing is set either.
TEST(TtyTerminal, MouseReportsComeAtTheScreensCell) {
    const std::string mouseConfirmed = std::string("\x1b[?1006;1$y") + kAttributes;
    Child c = spawn({.rows = 30, .answer = mouseConfirmed.c_str(), .cols = 100});
    ASSERT_TRUE(c.readUntil("\x1b[?1000h\x1b[?1006h"));
    ASSERT_TRUE(c.readUntil("PRET"));
    EXPECT_EQ(c.out.find("\x1b[?2004h"), std::string::npos) << "paste was not confirmed";
    // Terminal column 20, row 8 (1-based): the screen's row 5, column 9.
    c.send("\x1b[<0;20;8m\x1b[<4;20;8M\x1b[<0;5;8M\x1b[<0;20;29M\x1b[M !!\x1b[<0;20;8M");
    const int code = plat::key::mouse(plat::key::Mouse::Click, 5, 9);
    ASSERT_TRUE(c.readUntil("KEY " + std::to_string(code) + ";"));
    c.send("\x1b[<65;11;3M");
    ASSERT_TRUE(c.readUntil(
        "KEY " + std::to_string(plat::key::mouse(plat::key::Mouse::WheelDown, 0, 0)) + ";"));
    c.send("k");
    ASSERT_TRUE(c.readUntil("KEY 107;"));
    std::size_t keys = 0;
    for (auto at = c.out.find("KEY "); at != std::string::npos; at = c.out.find("KEY ", at + 1))
        ++keys;
    EXPECT_EQ(keys, 3u);
    c.send("q");
    EXPECT_TRUE(c.readUntil(std::string("\x1b[?1006l\x1b[?1000l") + kRestore));
    c.wait();
    close(c.master);

    for (bool mouse : {false, true}) {
        SCOPED_TRACE(mouse ? "not confirmed" : "PLOVBASE_MOUSE=0");
        Child off = spawn({.answer = mouse ? kAttributes : mouseConfirmed.c_str(), .mouse = mouse});
        ASSERT_TRUE(off.readUntil("PRET"));
        EXPECT_EQ(off.out.find("\x1b[?1006$p") != std::string::npos, mouse);
        EXPECT_EQ(off.out.find("\x1b[?1000"), std::string::npos);
        off.send("q");
        off.wait();
        close(off.master);
    }
}

}  // namespace

namespace {

// PLOVBASE_MOUSE=0 turns the mouse off; any other value, or none, leaves
// it to the terminal.
TEST(TtyConfig, PlovbaseMouseZeroTurnsTheMouseOff) {
    for (const char* value : {"0", "1", "", "non", static_cast<const char*>(nullptr)}) {
        const TtyConfig c = TtyConfig::fromEnvironment([&](const char* name) -> const char* {
            if (std::string_view(name) == "PLOVBASE_MOUSE") return value;
            if (std::string_view(name) == "TERM") return "xterm";
            return nullptr;
        });
        EXPECT_EQ(c.mouse, !(value && std::string_view(value) == "0")) << (value ? value : "unset");
    }
}

}  // namespace
