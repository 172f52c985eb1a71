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

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/screen/tty/terminal_caps.h"
#include "platform/tables/index_format.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "vt_model.h"

namespace {

namespace fs = std::filesystem;
namespace dax = plat::db::dax;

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
        // (The terminal's name is asked too where its entry has the
        // repeat, as the installed one may.)
        ASSERT_TRUE(readUntil("\x1b[c"));
        ASSERT_NE(out.find("\x1b[?69$p\x1b[?2026$p"), std::string::npos) << out;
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

// The program on a pseudo-terminal of 80 x 25 in `dir`, and what a
// terminal shows of what it wrote (the model), with every byte of it.
struct OnPty {
    int master = -1;
    pid_t pid = -1;
    vt::Terminal screen{25, 80};
    std::string raw;
    std::string pending;  // bytes of a character not yet whole

    OnPty(const fs::path& dir, const char* term) {
        winsize ws{25, 80, 0, 0};
        pid = forkpty(&master, nullptr, nullptr, &ws);
        if (pid == 0) {
            if (chdir(dir.c_str()) != 0) _exit(99);
            setenv("TERM", term, 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            unsetenv("COLORTERM");
            execl(PLOV_BINARY, PLOV_BINARY, static_cast<char*>(nullptr));
            _exit(98);
        }
        EXPECT_GT(pid, 0);
    }
    ~OnPty() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int st = 0;
            waitpid(pid, &st, 0);
        }
        close(master);
    }
    OnPty(const OnPty&) = delete;
    OnPty& operator=(const OnPty&) = delete;

    std::string row(int r) const {
        std::string s;
        for (int c = 0; c < 80; ++c) s += screen.at(r, c).glyph;
        return s;
    }
    bool has(int r, const std::string& text) const {
        return row(r).find(text) != std::string::npos;
    }
    // A guard against a program that hangs, not a measure of its speed.
    bool waitFor(const std::function<bool()>& ready) {
        for (int idle = 0; idle < 1200 && !ready();) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) {
                ++idle;
                continue;
            }
            char buf[4096];
            const ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) break;
            raw.append(buf, static_cast<std::size_t>(n));
            // A character cut between two reads waits for its other bytes.
            pending.append(buf, static_cast<std::size_t>(n));
            std::size_t whole = pending.size();
            for (std::size_t back = 1; back <= 3 && back <= pending.size(); ++back) {
                const auto c = static_cast<unsigned char>(pending[pending.size() - back]);
                if (c < 0x80) break;
                if (c >= 0xc0) {
                    const std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : 2;
                    if (back < len) whole = pending.size() - back;
                    break;
                }
            }
            // So does a sequence cut so: the model takes each one whole.
            if (const std::size_t esc = pending.rfind('\x1b', whole);
                esc != std::string::npos && whole - esc <= 64) {
                std::size_t j = esc + 1;
                bool cut = j >= whole;
                if (!cut && pending[j] == '[') {
                    ++j;
                    while (j < whole && static_cast<unsigned char>(pending[j]) >= 0x20 &&
                           static_cast<unsigned char>(pending[j]) <= 0x3F)
                        ++j;
                    cut = j >= whole;
                } else if (!cut && (pending[j] == '(' || pending[j] == ')')) {
                    cut = j + 1 >= whole;
                }
                if (cut) whole = esc;
            }
            screen.apply(pending.substr(0, whole));
            pending.erase(0, whole);
        }
        return ready();
    }
    void send(const std::string& keys) {
        ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }
};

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
    OnPty t(dir.path(), "vt100");
    auto has = [&](int r, const std::string& text) { return t.has(r, text); };
    auto row = [&](int r) { return t.row(r); };
    auto waitFor = [&](const std::function<bool()>& ready) { return t.waitFor(ready); };
    auto send = [&](const std::string& keys) { t.send(keys); };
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
}

// On a terminal whose entry names the mouse and bracketed paste: their
// modes are set, the wheel moves the main menu's highlight as Down does, a
// paste of CR, Del (both as a byte and as the key's sequence), "d" and line
// ends into the software list changes nothing (the table's bytes after
// leaving it are those before), a click turns and closes the help's
// sheets, a paste into the F2 search is typed there and never submits it,
// and the way out leaves the modes.
TEST(Program, TheMouseAndPastesOnATerminalThatHasThem) {
    if (!haveBinary()) GTEST_SKIP() << "plovbase is not built";
    const auto caps = plat::terminfoCaps("xterm-256color");
    if (!caps || !caps->mouse || !caps->bracketedPaste)
        GTEST_SKIP() << "no terminfo in this build, or an entry without kmous and BE";
    const testing_support::ScratchDir dir(testing_support::ScratchDir::Enter::No);
    testing_support::writeFile(dir.path() / "NEWS0101.TXT",
                               "\r\nARJ241A.EXE    28/02/94 227012\r\n"
                               "               Archiveur, version 2.41a.\r\n");
    OnPty t(dir.path(), "xterm-256color");
    // The terminal answers the start's questions: the attributes alone.
    ASSERT_TRUE(t.waitFor([&] { return t.raw.find("\x1b[c") != std::string::npos; }));
    t.send("\x1b[?1;2c");
    const std::string kUp = "\x1b[A", kDown = "\x1b[B", kF1 = "\x1bOP", kF2 = "\x1bOQ";
    const std::string kWheelDown = "\x1b[<65;40;12M", kClick = "\x1b[<0;40;12M";
    auto menu = [&] { return t.has(24, "│ [F2] │") && t.has(24, "/") && !t.has(24, "<Esc>"); };
    auto list = [&] { return t.has(24, "<T/A/L>") && t.has(5, "ARJ241A"); };
    const fs::path table = dir.path() / "SOFTBASE.DAT";

    ASSERT_TRUE(t.waitFor([&] { return t.has(0, "P L O V E N") && menu(); })) << t.row(24);
    EXPECT_NE(t.raw.find("\x1b[?1000h\x1b[?1006h\x1b[?2004h"), std::string::npos);
    t.send(kUp + kUp + "\r");  // the import
    ASSERT_TRUE(t.waitFor([&] { return !fs::exists(dir.path() / "NEWS0101.TXT") && menu(); }));
    t.send(kWheelDown + kWheelDown + "\r");  // the news list, two notches down
    ASSERT_TRUE(t.waitFor([&] { return t.has(24, "<Space>") && t.has(24, "<T>"); })) << t.row(24);
    t.send("t");  // into the software list
    ASSERT_TRUE(t.waitFor(menu)) << t.row(24);
    t.send(kDown + "\r");
    ASSERT_TRUE(t.waitFor(list)) << t.row(24);

    const std::string before = testing_support::readFile(table);
    t.send("\x1b[200~d\r\x7f\x1b[3~dD\r\n\x1b[201~");
    // The help shows only once the paste was read; a click turns its first
    // sheet, another closes it.
    t.send(kF1);
    ASSERT_TRUE(t.waitFor([&] { return !t.has(24, "<T/A/L>"); })) << t.row(24);
    const std::string firstSheet = t.row(10);
    t.send(kClick);
    ASSERT_TRUE(t.waitFor([&] { return t.row(10) != firstSheet; })) << t.row(10);
    t.send(kClick);
    ASSERT_TRUE(t.waitFor(list)) << t.row(24);
    // The F2 search takes the paste, its line ends dropped: still waiting.
    t.send(kF2);
    ASSERT_TRUE(t.waitFor([&] { return t.has(9, "Recherche Nom Archive"); })) << t.row(9);
    t.send("\x1b[200~ARJ\r\n\x1b[201~");
    ASSERT_TRUE(t.waitFor([&] { return t.has(9, "ARJ"); })) << t.row(9);
    t.send("\r");
    ASSERT_TRUE(t.waitFor(list)) << t.row(24);
    EXPECT_TRUE(t.has(9, "ARJ")) << "the paste submitted the search";
    t.send("\x1b");  // out of the list: a Del would now be for good
    ASSERT_TRUE(t.waitFor(menu)) << t.row(24);
    EXPECT_EQ(testing_support::readFile(table), before);

    kill(t.pid, SIGTERM);
    ASSERT_TRUE(t.waitFor([&] { return t.raw.find("\x1b[?1049l") != std::string::npos; }));
    EXPECT_NE(t.raw.find("\x1b[?1006l\x1b[?1000l\x1b[?2004l"), std::string::npos);
}

// The mouse and pastes against the keys, on every screen that waits for
// them: each case is run twice from the same captures, once with the
// reports or the paste and once with the keys they stand for (none where
// they must be ignored), then the same closing keys; the two screens and
// every byte of every file left behind must be equal. A Shift report and a
// release alone are no keys; a paste is typed only into a form field and
// the F2 search, with its line ends dropped, and a click or a paste never
// answers a question.
constexpr int kMouseCases = 28;
class MouseAndPastes : public ::testing::TestWithParam<int> {};

TEST_P(MouseAndPastes, DoWhatTheirKeysDoOnEachScreen) {
    if (!haveBinary()) GTEST_SKIP() << "plovbase is not built";
    const auto caps = plat::terminfoCaps("xterm-256color");
    if (!caps || !caps->mouse || !caps->bracketedPaste)
        GTEST_SKIP() << "no terminfo in this build, or an entry without kmous and BE";
    const std::string kUp = "\x1b[A", kDown = "\x1b[B", kF2 = "\x1bOQ", kF10 = "\x1b[21~";
    const std::string kDel = "\x1b[3~", kWheelUp = "\x1b[<64;1;1M", kWheelDown = "\x1b[<65;1;1M";
    auto click = [](int row, int col) {  // a press and its release, on a cell counted from 0
        const std::string at = std::to_string(col + 1) + ";" + std::to_string(row + 1);
        return "\x1b[<0;" + at + "M\x1b[<0;" + at + "m";
    };
    // What must never be a key: Shift with a press, a release and the wheel,
    // a release alone.
    auto shifted = [](int row, int col) {
        const std::string at = std::to_string(col + 1) + ";" + std::to_string(row + 1);
        return "\x1b[<4;" + at + "M\x1b[<4;" + at + "m\x1b[<69;" + at + "M\x1b[<68;" + at +
               "M\x1b[<0;" + at + "m";
    };
    auto paste = [](const std::string& text) { return "\x1b[200~" + text + "\x1b[201~"; };
    const std::string harmful = paste("d\r" + std::string("\x7f") + "\x1b[3~dD\r\n");

    struct Step {
        std::string keys;
        int row;
        std::string text;  // shown on `row` once the keys are read
    };
    const Step menu{"", 24, "│ [F2] │"}, news{kDown + kDown + "\r", 24, "<Space>"};
    const Step edito{kF2, 24, "Retour Liste Logiciel"}, moved{"t", 24, "│ [F2] │      "};
    const Step soft{kDown + "\r", 24, "<T/A/L>"}, form{"\r", 24, "[F10] Enregistrement"};
    const Step search{kF2, 9, "Recherche Nom Archive"};
    const Step bal{kDown + kDown + kDown + kDown + kDown + "\r", 24, "<D/P>"};
    const Step question{" \x1b", 13, "Voulez vous générer un Fichier DOWNLOAD ?"};
    struct Case {
        const char* name;
        std::vector<Step> to;  // from the menu after the import
        std::string mouse, keys;
        std::string then;      // sent in both runs, before the screens are compared
        Step end{"", 24, ""};  // shown once they were read, before the closing F1
    };
    const Case cases[] = {
        {"menu wheel", {menu}, kWheelDown + kWheelDown + kWheelUp, kDown + kDown + kUp, ""},
        {"menu click, click again",
         {menu},
         click(4, 10) + click(4, 10),
         kDown + kDown + "\r",
         "",
         news},
        {"menu Shift and release", {menu}, shifted(5, 10), "", ""},
        {"menu paste", {menu}, harmful, "", ""},
        {"news wheel", {news}, kWheelDown + kWheelDown + kWheelUp, kDown + kDown + kUp, ""},
        {"news click, click again", {news}, click(4, 45) + click(4, 45), kDown + "\r", "\x1b"},
        {"news Shift and release", {news}, shifted(4, 45), "", ""},
        {"news paste", {news}, harmful, "", ""},
        {"edito wheel", {news, edito}, kWheelDown + kWheelDown + kWheelUp, kDown + kDown + kUp, ""},
        {"edito click, click again", {news, edito}, click(9, 15) + click(9, 15), kDown + "\r", ""},
        {"edito Shift and release", {news, edito}, shifted(9, 15), "", ""},
        {"edito paste", {news, edito}, harmful, "", ""},
        {"software wheel",
         {news, moved, soft},
         kWheelDown + kWheelDown + kWheelUp,
         kDown + kDown + kUp,
         ""},
        {"software click, click again",
         {news, moved, soft},
         click(6, 50) + click(6, 50),
         kDown + "\r",
         ""},
        {"software Shift and release", {news, moved, soft}, shifted(6, 50), "", ""},
        {"software paste", {news, moved, soft}, harmful, "", "\x1b"},
        {"mailbox wheel", {bal}, kWheelDown + kWheelDown + kWheelUp, kDown + kDown + kUp, ""},
        {"mailbox click, click again", {bal}, click(7, 50) + click(7, 50), kDown + "\r", ""},
        {"mailbox Shift and release", {bal}, shifted(7, 50), "", ""},
        {"mailbox paste", {bal}, harmful, "", "\x1b"},
        // The form waits for clicks and pastes, never the wheel.
        {"form wheel", {news, moved, soft, form}, kWheelDown + kWheelUp, "", "X" + kF10},
        {"form click on a field", {news, moved, soft, form}, click(3, 56), kDown, "12" + kF10},
        {"form Shift and release", {news, moved, soft, form}, shifted(4, 42), "", "X" + kF10},
        {"form paste", {news, moved, soft, form}, paste("Pro\r\nX"), "ProX", kF10},
        {"search paste", {news, moved, soft, search}, paste("ARJ\r\n"), "ARJ", "\r"},
        {"search Shift and release", {news, moved, soft, search}, shifted(9, 30), "", "ARJ\r"},
        {"question click and paste",
         {news, question},
         click(13, 30) + paste("n") + shifted(13, 30),
         "",
         "o"},
        {"question wheel", {news, question}, kWheelDown + kWheelUp, "", "o"},
    };

    struct Left {
        std::vector<std::string> rows;
        std::vector<std::pair<std::string, std::string>> files;  // name, bytes
    };
    auto run = [&](const Case& c, const std::string& action, const Left* like) {
        Left left;
        const testing_support::ScratchDir dir(testing_support::ScratchDir::Enter::No);
        for (const char* f : {"NEWS0315.TXT", "NEWS0322.TXT", "BAL0316.TXT"})
            fs::copy_file(fs::path(PLOV_SOURCE_DIR) / "examples" / f, dir.path() / f);
        {
            OnPty t(dir.path(), "xterm-256color");
            EXPECT_TRUE(t.waitFor([&] { return t.raw.find("\x1b[c") != std::string::npos; }));
            t.send("\x1b[?1;2c");
            EXPECT_TRUE(t.waitFor([&] { return t.has(24, "│ [F2] │"); })) << t.row(24);
            t.send(kUp + kUp + "\r");  // the import
            EXPECT_TRUE(t.waitFor(
                [&] { return !fs::exists(dir.path() / "BAL0316.TXT") && t.has(24, "│ [F2] │"); }));
            for (const Step& s : c.to) {
                t.send(s.keys);
                EXPECT_TRUE(t.waitFor([&] { return t.has(s.row, s.text); }))
                    << c.name << ": " << s.text << " not on row " << s.row;
            }
            t.send(action + c.then);
            EXPECT_TRUE(t.waitFor([&] { return t.has(c.end.row, c.end.text); })) << c.name;
            // F1 after the rest: once its help shows, all before it was read.
            t.send("\x1bOP");
            EXPECT_TRUE(t.waitFor([&] { return t.has(24, "sur une touche pour"); }))
                << c.name << ": " << t.row(24);
            if (t.has(24, "pour suite")) {  // a help of two sheets
                t.send("x");
                EXPECT_TRUE(t.waitFor([&] { return t.has(24, "quitter l'aide"); })) << c.name;
            }
            t.send("x");
            auto rows = [&] {
                std::vector<std::string> r;
                for (int i = 0; i < 25; ++i) r.push_back(t.row(i));
                // The clock of the bottom row is not the action's.
                for (char& ch : r[24])
                    if (ch >= '0' && ch <= '9') ch = '#';
                return r;
            };
            if (like)
                EXPECT_TRUE(t.waitFor([&] { return rows() == like->rows; })) << c.name;
            else
                EXPECT_TRUE(t.waitFor([&] { return !t.has(24, "quitter l'aide"); })) << c.name;
            left.rows = rows();
            kill(t.pid, SIGTERM);
            int st = 0;
            waitpid(t.pid, &st, 0);
            t.pid = -1;
        }
        // Two runs of the same keys tie their index files to tables of
        // other times and inodes: those header bytes are left out.
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
            if (!e.is_regular_file()) continue;
            std::string bytes = testing_support::readFile(e.path());
            if (e.path().extension() == ".DAX" && bytes.size() >= dax::kPage)
                std::fill(bytes.begin() + dax::kMtimeAt, bytes.begin() + dax::kInodeAt + 8, '#');
            left.files.emplace_back(fs::relative(e.path(), dir.path()).string(), bytes);
        }
        std::sort(left.files.begin(), left.files.end());
        return left;
    };
    ASSERT_EQ(std::size(cases), std::size_t{kMouseCases});
    {
        const Case& c = cases[GetParam()];
        SCOPED_TRACE(c.name);
        const Left byKeys = run(c, c.keys, nullptr);
        const Left byMouse = run(c, c.mouse, &byKeys);
        for (std::size_t i = 0; i < byKeys.rows.size(); ++i)
            EXPECT_EQ(byMouse.rows[i], byKeys.rows[i]) << c.name << ", row " << i;
        ASSERT_EQ(byMouse.files.size(), byKeys.files.size()) << c.name;
        for (std::size_t i = 0; i < byKeys.files.size(); ++i) {
            EXPECT_EQ(byMouse.files[i].first, byKeys.files[i].first) << c.name;
            EXPECT_TRUE(byMouse.files[i].second == byKeys.files[i].second)
                << c.name << ": " << byKeys.files[i].first << " differs";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Program, MouseAndPastes, ::testing::Range(0, kMouseCases));

}  // namespace
