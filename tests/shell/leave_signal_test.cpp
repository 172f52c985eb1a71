// SPDX-License-Identifier: MIT
// SIGTERM, SIGHUP and SIGINT while the program runs: it leaves at the next
// key wait or progress step, through the way out that closes every file,
// and then still dies of the signal. Each case runs the program in a forked
// child with the signals deferred, as the real program has them.
#include "platform/core/leave_signal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "platform/screen/tty/terminal_guard.h"
#include "shell/plovbase.h"
#include "support/env.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;
namespace key = plat::key;

namespace {

// How the child ended when it did not die of a signal.
constexpr int kScriptRanOut = 20;  // nothing made it leave
constexpr int kReturned = 21;      // left, but with no signal to die of
constexpr int kThrew = 22;

// The program's terminal, which sends `sig` to its own process once a frame
// for which `due` holds is presented: as from outside, while it works.
struct SignalledTerminal : plat::HeadlessTerminal {
    int sig = 0;
    std::function<bool(const plat::Screen&)> due;
    bool sent = false;
    void present(const plat::Screen& s) override {
        plat::HeadlessTerminal::present(s);
        if (!sent && due(s)) {
            sent = true;
            ::kill(::getpid(), sig);
        }
    }
};

// Runs the program in a child on `t`; returns its wait status.
int runInChild(SignalledTerminal& t) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Far: what is tested is the safe way out, never the deadline's.
        plat::leave::setDeadline(600);
        plat::guard::deferLeaving();
        int code = kThrew;
        try {
            app::runPlovbase(t);
            code = kReturned;
        } catch (const plat::ScriptEnd&) {
            code = kScriptRanOut;
        } catch (...) {
        }
        if (const int s = plat::leave::reason()) plat::guard::dieOf(s);
        ::_exit(code);
    }
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0) {
    }
    return st;
}

struct DbfHeader {
    std::uint32_t count = 0;
    std::uint32_t headerLength = 0;
    std::uint32_t recordLength = 0;
};

DbfHeader header(const std::string& bytes) {
    auto u = [&](std::size_t at) { return static_cast<std::uint8_t>(bytes.at(at)); };
    return {u(4) | u(5) << 8 | u(6) << 16 | static_cast<std::uint32_t>(u(7)) << 24,
            u(8) | static_cast<std::uint32_t>(u(9)) << 8,
            u(10) | static_cast<std::uint32_t>(u(11)) << 8};
}

// The count in the header covers every record in the file: what a table
// closed as it should looks like, whatever the operation was doing.
void expectClosedWithItsCount(const std::string& path) {
    SCOPED_TRACE(path);
    const std::string bytes = testing_support::readFile(path);
    ASSERT_GE(bytes.size(), 12u);
    const DbfHeader h = header(bytes);
    ASSERT_GT(h.recordLength, 0u);
    const std::size_t records = h.headerLength + std::size_t{h.count} * h.recordLength;
    EXPECT_GE(bytes.size(), records);
    EXPECT_LE(bytes.size(), records + 1);  // the end mark
}

bool hasJournal() {
    for (const auto& e : fs::directory_iterator("."))
        if (e.path().extension() == ".JNL") return true;
    return false;
}

class LeaveSignal : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override { unsetenv("COMSPEC"); }
    testing_support::ScratchDir dir_;
    testing_support::SavedEnv env_{"COMSPEC"};
};

// At the menu, after the start-up wrote LOGCOMM.BAT: the key read is where
// it leaves (the keys still scripted are never acted on), LOGCOMM.BAT gets
// its end mark, and the process dies of the signal.
TEST_P(LeaveSignal, AtTheMenuClosesEveryFileThenDiesOfIt) {
    SignalledTerminal t;
    t.sig = GetParam();
    t.due = [](const plat::Screen& s) {
        return s.rowText(14, 4, 27).find("Quitter") != std::string::npos;
    };
    t.keys({key::kDown, key::kDown, key::kEnter});
    const int st = runInChild(t);
    ASSERT_TRUE(WIFSIGNALED(st)) << "exit " << WEXITSTATUS(st);
    EXPECT_EQ(WTERMSIG(st), GetParam());
    const std::string logcomm = testing_support::readFile("LOGCOMM.BAT");
    ASSERT_FALSE(logcomm.empty());
    EXPECT_EQ(logcomm.back(), '\x1a');
    for (const char* table : {"FREEBASE.DAT", "SOFTBASE.DAT", "BALBASE.DAT"})
        expectClosedWithItsCount(table);
}

// Half-way through a news import: the next line's progress step leaves. The
// import is not committed, so its journal stays and the capture with it;
// what it had written is closed whole (the editorial copy with its 0x1A,
// FREEBASE with its count). The next start rolls it back and the user's
// repeat imports every entry once.
TEST_P(LeaveSignal, DuringAnImportLeavesItForTheNextStartToRollBack) {
    constexpr int kEntries = 300;
    std::string news;
    for (int i = 0; i < kEntries; ++i) {
        char entry[64];
        std::snprintf(entry, sizeof entry, "F%07d.ZIP   15/03/94 %d\r\n", i, 1000 + i);
        news +=
            std::string(entry) + "               Ligne 1\r\nEdito " + std::to_string(i) + "\r\n";
    }
    testing_support::writeFile("NEWS0315.TXT", news);
    const auto toImport = {key::kDown, key::kDown, key::kDown, key::kDown,
                           key::kDown, key::kDown, key::kEnter};

    SignalledTerminal t;
    t.sig = GetParam();
    t.due = [](const plat::Screen& s) {
        return s.rowText(21, 21, 27) == "Analyse des Informations..." &&
               s.rowText(21, 60, 3) == "40%";
    };
    t.keys(toImport);
    const int st = runInChild(t);
    ASSERT_TRUE(WIFSIGNALED(st)) << "exit " << WEXITSTATUS(st);
    EXPECT_EQ(WTERMSIG(st), GetParam());

    EXPECT_TRUE(hasJournal());
    EXPECT_TRUE(fs::exists("NEWS0315.TXT"));
    expectClosedWithItsCount("FREEBASE.DAT");
    const std::uint32_t partial = header(testing_support::readFile("FREEBASE.DAT")).count;
    EXPECT_GT(partial, 0u);
    EXPECT_LT(partial, static_cast<std::uint32_t>(kEntries));
    const std::string copy = testing_support::readFile("BAL/NEWS0315.TXT");
    ASSERT_FALSE(copy.empty());
    EXPECT_EQ(copy.back(), '\x1a');
    EXPECT_EQ(testing_support::readFile("LOGCOMM.BAT").back(), '\x1a');

    {
        plat::HeadlessTerminal again;
        again.keys(toImport);
        try {
            app::runPlovbase(again);
        } catch (const plat::ScriptEnd&) {
        }
    }
    EXPECT_FALSE(hasJournal());
    EXPECT_FALSE(fs::exists("NEWS0315.TXT"));
    EXPECT_EQ(header(testing_support::readFile("FREEBASE.DAT")).count,
              static_cast<std::uint32_t>(kEntries));
    const std::string copyAgain = testing_support::readFile("BAL/NEWS0315.TXT");
    EXPECT_EQ(copyAgain.find("Edito 0\r\n"), copyAgain.rfind("Edito 0\r\n"));
}

// While the communication program runs, it is the one the signal concerns:
// the batch goes on to its end, and only then the program leaves, at the
// menu's key wait. SIGINT is the child's alone, as under a shell.
TEST_P(LeaveSignal, DuringTheCommunicationProgramLeavesAfterIt) {
    testing_support::writeFile("LOGCOMM.BAT", "@ECHO OFF\r\nkill -" +
                                                  std::string(sigabbrev_np(GetParam())) +
                                                  " $PPID\r\necho ran > AFTER.TXT\r\n");
    SignalledTerminal t;
    t.due = [](const plat::Screen&) { return false; };
    t.keys({key::kDown, key::kDown, key::kDown, key::kDown, key::kDown, key::kEnter});
    const int st = runInChild(t);
    EXPECT_TRUE(fs::exists("AFTER.TXT"));
    if (GetParam() == SIGINT) {
        ASSERT_TRUE(WIFEXITED(st)) << st;
        EXPECT_EQ(WEXITSTATUS(st), kScriptRanOut);
        return;
    }
    ASSERT_TRUE(WIFSIGNALED(st)) << "exit " << WEXITSTATUS(st);
    EXPECT_EQ(WTERMSIG(st), GetParam());
}

// A second signal while the first waits for its safe point changes
// nothing: the program leaves for the first, and dies of it. In a child,
// since what is recorded is the process's.
TEST(LeaveSignalRecord, ASecondSignalWhileTheFirstIsDeferredKeepsTheFirstsReason) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        plat::leave::setDeadline(600);
        plat::leave::record(SIGTERM);
        plat::leave::record(SIGHUP);
        int wrong = 0;
        if (plat::leave::pending() != SIGTERM) wrong |= 1;
        if (plat::leave::reason() != SIGTERM) wrong |= 2;
        if (plat::leave::take() != SIGTERM) wrong |= 4;
        if (plat::leave::pending() != 0 || plat::leave::reason() != SIGTERM) wrong |= 8;
        ::_exit(wrong);
    }
    int st = 0;
    while (::waitpid(pid, &st, 0) < 0) {
    }
    ASSERT_TRUE(WIFEXITED(st)) << st;
    EXPECT_EQ(WEXITSTATUS(st), 0) << "1: pending, 2: reason, 4: taken, 8: after the take";
}

INSTANTIATE_TEST_SUITE_P(Signals, LeaveSignal, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
