// SPDX-License-Identifier: MIT
#include "shell/plovbase.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/core/cp437.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "support/env.h"
#include "support/files.h"
#include "support/scratch_dir.h"

using namespace plat::literals;
namespace fs = std::filesystem;
namespace key = plat::key;

namespace {

constexpr std::uint8_t kShade = 176;

// Each run starts in a fresh directory (the program creates its tables
// there) with no COMSPEC, so that RUN goes through the batch interpreter.
class Plovbase : public ::testing::Test {
  protected:
    void SetUp() override { unsetenv("COMSPEC"); }

    // Runs the program until it returns or the key script runs out.
    std::optional<app::ExitResult> run(const plat::Screen* userScreen = nullptr) {
        try {
            return app::runPlovbase(term, userScreen);
        } catch (const plat::ScriptEnd&) {
            return std::nullopt;
        }
    }
    const plat::Screen& last() const { return term.frames.back(); }

    static bool in(int r, int c, int top, int left, int bottom, int right) {
        return r >= top && r <= bottom && c >= left && c <= right;
    }
    // The row of the highlighted item of the main menu, -1 when none is.
    static int highlightedRow(const plat::Screen& s) {
        int found = -1;
        for (int r : {4, 5, 6, 8, 10, 11, 12, 14})
            if (s.at(r, 4).attr == 0x07) {
                if (found >= 0) return -2;
                found = r;
            }
        return found;
    }

    testing_support::ScratchDir dir_;
    testing_support::SavedEnv env_{"COMSPEC"};
    plat::HeadlessTerminal term;
};

// A shell prompt under a listing, in two colours, the cursor after the
// prompt: what the program must give back on the way out.
plat::Screen userScreen() {
    plat::Screen s;
    s.sayAttr(21, 0, "LOGCOMM  BAT        95 22/12/26 14:04", 0x07);
    s.sayAttr(22, 0, "          1 fichier(s)", 0x0E);
    s.sayAttr(23, 0, "C:\\PLOVEN>", 0x07);
    s.moveCursor(23, 10);
    return s;
}

std::string statusRow(std::string_view text) {
    std::string s("│ "_cp);
    s += text;
    s.resize(67, ' ');
    s += "│ [F1]:AIDE │"_cp;
    return s;
}

// Esc or Ctrl-C under the notice of a terminal too small: the program ends
// at once, without its exit screen, the user's screen given back, and every
// file closed as on any way out: LOGCOMM.BAT, still open on the alternate
// output since start-up, gets its end mark.
TEST_F(Plovbase, LeavingFromTheSizeNoticeClosesEveryFile) {
    struct LeavesAtTheMenu : plat::HeadlessTerminal {
        std::optional<int> readKey(int) override { throw plat::LeaveRequested{}; }
    } t;
    app::ExitResult r = app::runPlovbase(t);
    EXPECT_EQ(r.kind, app::ExitKind::Restored);
    EXPECT_EQ(r.status, 0);
    for (const auto& f : t.frames)
        for (int row = 0; row < plat::Screen::kRows; ++row)
            ASSERT_EQ(f.rowText(row, 0, 80).find("Appuyez sur une touche"), std::string::npos);
    const std::string bytes = testing_support::readFile("LOGCOMM.BAT");
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.back(), '\x1a');
}

}  // namespace

TEST_F(Plovbase, DrawsTheDesktopAndWaitsInTheMenu) {
    EXPECT_FALSE(run());
    ASSERT_FALSE(term.frames.empty());
    const plat::Screen& s = last();

    EXPECT_EQ(s.rowText(0, 3, 21), "P L O V E N - B A S E");
    EXPECT_EQ(s.rowText(24), statusRow("22/12/26 │ 14:05 │ [F2] │"_cp));
    for (int c = 0; c < 80; ++c) ASSERT_EQ(s.at(24, c).attr, 0x71) << c;

    // The menu window, frame style 3, with its items and separators.
    EXPECT_EQ(s.rowText(3, 3, 29), "\xD6" + std::string(27, '\xC4') + "\xB7");
    EXPECT_EQ(s.rowText(15, 3, 29), "\xD3" + std::string(27, '\xC4') + "\xBD");
    for (int r : {7, 9, 13})
        EXPECT_EQ(s.rowText(r, 3, 29), std::string("╟───────────────────────────╢"_cp)) << r;
    EXPECT_EQ(s.rowText(4, 4, 27), std::string("   Liste des nouveautées   "_cp));
    EXPECT_EQ(s.rowText(11, 4, 27), "  Lancement logiciel Comm. ");
    EXPECT_EQ(s.rowText(14, 4, 27), "   Quitter PLOVEN-BASE     ");
    EXPECT_EQ(highlightedRow(s), 4);
    for (int c = 4; c <= 30; ++c) EXPECT_EQ(s.at(5, c).attr, 0x30) << c;

    EXPECT_EQ(s.rowText(20, 4, 12), "Pseudo : VUD");
    EXPECT_EQ(s.cursorShape(), plat::CursorShape::Hidden);

    // Everywhere else: the background, or the shadows over it.
    for (int r = 1; r <= 23; ++r)
        for (int c = 0; c < 80; ++c) {
            if (in(r, c, 3, 3, 15, 31) || in(r, c, 19, 3, 21, 27)) continue;
            bool shadow = in(r, c, 4, 32, 15, 33) || in(r, c, 16, 5, 16, 33) ||
                          in(r, c, 20, 28, 21, 29) || in(r, c, 22, 5, 22, 29);
            ASSERT_EQ(s.at(r, c),
                      (plat::Cell{kShade, shadow ? std::uint8_t{0x07} : std::uint8_t{0x17}}))
                << r << "," << c;
        }

    // The tables were made before the desktop.
    EXPECT_TRUE(fs::exists("SOFTBASE.DAT"));
    EXPECT_TRUE(fs::exists("LOGCOMM.BAT"));
}

TEST_F(Plovbase, MenuWrapsFromTheFirstItemToTheLast) {
    term.keys({key::kUp});
    EXPECT_FALSE(run());
    EXPECT_EQ(highlightedRow(last()), 14);
}

TEST_F(Plovbase, EscMovesToQuitAndEnterShowsTheExitScreen) {
    term.keys({key::kEsc});
    EXPECT_FALSE(run());
    EXPECT_EQ(highlightedRow(last()), 14);

    term.frames.clear();
    term.keys({key::kEsc, key::kEnter});
    EXPECT_FALSE(run());
    EXPECT_EQ(last().rowText(24, 0, 25), "Appuyez sur une touche...");
    EXPECT_EQ(last().rowText(6, 10, 1), "\xC9");
}

TEST_F(Plovbase, QuittingGivesTheStartScreenBack) {
    const plat::Screen user = userScreen();
    term.keys({key::kEsc, key::kEnter, 'x'});
    auto r = run(&user);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, app::ExitKind::Restored);
    // Every cell as the user had it, and the cursor after the prompt, shown
    // again; the start-up lines of the table creation are gone with the rest.
    EXPECT_EQ(r->finalScreen, user);
    EXPECT_EQ(r->finalScreen.row(), 23);
    EXPECT_EQ(r->finalScreen.col(), 10);
    EXPECT_EQ(r->finalScreen.cursorShape(), plat::CursorShape::Normal);
    EXPECT_EQ(term.keysLeft(), 0u);
}

TEST_F(Plovbase, UnavailableItemsSayItThenTheMenuComesBackOnThem) {
    // Two seconds before the minute changes: the three-second notice ends
    // after it, and the redrawn status row tells the new time.
    term.setNow(term.now() + std::chrono::seconds(58));
    term.keys({key::kDown, key::kDown, key::kEnter});
    EXPECT_FALSE(run());
    bool noticeShown = false;
    for (const auto& f : term.frames)
        noticeShown = noticeShown || f.rowText(24, 2, 17) == "Non Disponible...";
    EXPECT_TRUE(noticeShown);
    EXPECT_EQ(term.frames.front().rowText(24, 13, 5), "14:05");
    EXPECT_EQ(last().rowText(24), statusRow("22/12/26 │ 14:06 │ [F2] │"_cp));
    EXPECT_EQ(highlightedRow(last()), 6);
}

TEST_F(Plovbase, F2ShowsTheMenuDescription) {
    term.keys({key::kF2});
    EXPECT_FALSE(run());
    EXPECT_EQ(last().rowText(7, 7, 21), "LISTE DES NOUVEAUTEES");
    EXPECT_EQ(last().rowText(24, 2, 45), "Appuyer sur une touche pour quitter l'aide...");
}

TEST_F(Plovbase, LaunchRunsTheBatchFileAndForgetsEverything) {
    testing_support::writeFile("LOGCOMM.BAT", "@ECHO OFF\r\necho ran > RAN.TXT\r\n");
    // Item 6, then Up: from item 1 (the menu position was released) that
    // wraps to Quitter; from item 6 it would reach an unavailable item.
    term.keys({key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter, key::kUp,
               key::kEnter, 'x'});
    const plat::Screen user = userScreen();
    auto r = run(&user);
    ASSERT_TRUE(r);
    EXPECT_TRUE(fs::exists("RAN.TXT"));
    EXPECT_EQ(term.suspends, 1);
    EXPECT_EQ(term.pauses, 0);  // nothing failed, nothing to read
    EXPECT_EQ(r->kind, app::ExitKind::Cleared);
    // The user's screen went with the other globals: a cleared one instead.
    for (int row = 0; row < 25; ++row)
        EXPECT_EQ(r->finalScreen.rowText(row), std::string(80, ' ')) << row;
    EXPECT_EQ(r->finalScreen.row(), 0);
    EXPECT_EQ(r->finalScreen.col(), 0);
}

// The batch file as the start-up writes it names a communication program
// the user may not have: its message stays until a key, then the menu.
TEST_F(Plovbase, AFailingBatchLineIsReadBeforeTheMenuComesBack) {
    term.keys({key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter});
    EXPECT_FALSE(run());
    EXPECT_EQ(term.suspends, 1);
    EXPECT_EQ(term.pauses, 1);
    EXPECT_EQ(highlightedRow(last()), 4);  // back in the menu, its position released
}

TEST_F(Plovbase, AFatalErrorLeavesItsWindow) {
    setenv("COMSPEC", (dir_ / "no-such-shell").c_str(), 1);
    term.keys({key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter, 'x'});
    auto r = run();
    unsetenv("COMSPEC");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, app::ExitKind::ErrorWindow);
    EXPECT_NE(r->status, 0);
    EXPECT_EQ(r->finalScreen.rowText(9, 32, 15), "< E R R E U R >");
    EXPECT_EQ(r->finalScreen.rowText(11, 25, 19), "Procedure: PLOVBASE");
    EXPECT_EQ(r->finalScreen.rowText(13, 25, 20), "Type Err : RUN error");
}

// Waits for a child that ran a case and exits 0 when it held.
void expectChildSucceeded(pid_t pid) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// LOGCOMM.BAT, written at start-up, is still open on the alternate output
// when the user quits; its end mark cannot be written (no room left for
// it). That is one more error window, not a crash on the way out. In a
// child, since the file size limit is the whole process's.
TEST_F(Plovbase, AFileThatFailsToCloseOnTheWayOutGetsItsWindow) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct NoRoomAfterStart : plat::HeadlessTerminal {
            std::optional<int> readKey(int timeoutMs) override {
                if (!limited) {
                    limited = true;
                    rlim_t size = static_cast<rlim_t>(fs::file_size("LOGCOMM.BAT"));
                    rlimit lim{size, size};
                    setrlimit(RLIMIT_FSIZE, &lim);
                }
                return HeadlessTerminal::readKey(timeoutMs);
            }
            bool limited = false;
        } t;
        t.keys({key::kEsc, key::kEnter, 'x', 'y'});
        int status = 3;
        try {
            app::ExitResult r = app::runPlovbase(t);
            bool shown = r.finalScreen.rowText(13, 25, 22) == "Type Err : write error";
            status = r.kind == app::ExitKind::ErrorWindow && shown && t.keysLeft() == 0 ? 0 : 4;
        } catch (...) {
            status = 5;
        }
        _exit(status);
    }
    expectChildSucceeded(pid);
}

// The one real way to "multiple errors": a fatal error while LOGCOMM.BAT,
// written at this start-up, is still open, then no room for its end mark
// as the files close on the way out. The line must be on the screen the
// program leaves behind. In a child, for the file size limit.
TEST_F(Plovbase, MultipleErrorsOnTheWayOutReachTheScreenLeftBehind) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        int status = 3;
        try {
            // A first run imports a message; without its batch file the
            // next start-up writes one again and keeps it open.
            fs::copy_file(fs::path(PLOV_SOURCE_DIR) / "examples/BAL0316.TXT", "BAL0316.TXT");
            plat::HeadlessTerminal first;
            first.keys({key::kUp, key::kUp, key::kEnter, key::kEsc, key::kEnter, 'x'});
            app::runPlovbase(first);
            fs::remove("LOGCOMM.BAT");

            struct NoRoomAfterStart : plat::HeadlessTerminal {
                std::optional<int> readKey(int timeoutMs) override {
                    if (!limited) {
                        limited = true;
                        rlimit lim{1, 1};
                        setrlimit(RLIMIT_FSIZE, &lim);
                    }
                    return HeadlessTerminal::readKey(timeoutMs);
                }
                bool limited = false;
            } t;
            // The mailbox, the first message: its read count cannot be
            // written. A key for the window, and out.
            t.keys({key::kDown, key::kDown, key::kDown, key::kEnter, key::kEnter, 'x', 'n'});
            app::ExitResult r = app::runPlovbase(t);
            bool window = r.finalScreen.rowText(9, 32, 15) == "< E R R E U R >";
            bool multiple = r.finalScreen.rowText(24, 0, 15) == "multiple errors";
            status = r.kind != app::ExitKind::ErrorWindow ? 4 : !window ? 5 : !multiple ? 6 : 0;
        } catch (const plat::ScriptEnd&) {
            status = 7;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            status = 8;
        }
        _exit(status);
    }
    expectChildSucceeded(pid);
}

namespace {

// After each key the terminal's hidden cursor goes to the highlighted item
// (the frame writer takes it from the focus): the focus of every frame is
// the start of the highlighted menu item.
TEST_F(Plovbase, TheFocusIsTheMenusHighlightAfterEachKey) {
    term.keys({key::kDown, key::kDown, key::kDown, key::kUp, key::kEnd, key::kEsc});
    EXPECT_FALSE(run());
    ASSERT_GE(term.frames.size(), 6u);
    for (std::size_t i = 0; i < term.frames.size(); ++i) {
        const plat::Screen& f = term.frames[i];
        if (highlightedRow(f) < 0) continue;  // before the menu is drawn
        EXPECT_EQ(f.focusRow(), highlightedRow(f)) << i;
        EXPECT_EQ(f.focusCol(), 4) << i;
    }
    EXPECT_EQ(last().focusRow(), 14);
}

// The wheel and clicks in the main menu end where the same keys do: a
// click highlights, a click on the highlight opens the item.
TEST_F(Plovbase, TheMouseInTheMainMenuDoesWhatTheKeysDo) {
    const int wheelDown = key::mouse(key::Mouse::WheelDown, 10, 10);
    const int wheelUp = key::mouse(key::Mouse::WheelUp, 10, 10);
    term.keys({wheelDown, wheelDown, wheelUp, key::mouse(key::Mouse::Click, 12, 20)});
    EXPECT_FALSE(run());
    const plat::Screen byMouse = last();
    EXPECT_EQ(highlightedRow(byMouse), 12);

    term.frames.clear();
    term.keys({key::kDown, key::kDown, key::kUp, key::kDown, key::kDown, key::kDown, key::kDown,
               key::kDown});
    EXPECT_FALSE(run());
    EXPECT_TRUE(last() == byMouse);
}

}  // namespace
