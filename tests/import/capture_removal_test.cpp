// SPDX-License-Identifier: MIT
// A captured file that cannot be deleted: its import stays, the user is told,
// and the next imports do not take it a second time.
#include <gtest/gtest.h>

#include "import/import_support.h"
#include "import/screen/import_screen.h"
#include "platform/core/cp437.h"

using namespace plat::literals;
using namespace import_test;

namespace {

// The notices shown on row 24 in the frames presented so far.
std::vector<std::string> notices(const plat::HeadlessTerminal& term) {
    std::vector<std::string> out;
    for (const auto& f : term.frames) {
        std::string t = f.rowText(24, 2, 62);
        t = rtrim(t);
        if (t.starts_with("Impossible") && (out.empty() || out.back() != t)) out.push_back(t);
    }
    return out;
}

TEST(CaptureRemoval, UndeletableNewsFileIsImportedOnce) {
    Workdir w;
    w.addFixture("one_entry");
    Undeletable lock(w.dir.path() / "NEWS0315.TXT");
    if (!lock.on) GTEST_SKIP() << "cannot make a file undeletable here";

    app::CHOIXIMP(w.a);
    EXPECT_EQ(notices(w.term), std::vector<std::string>{"Impossible d'effacer NEWS0315.TXT..."});
    EXPECT_EQ(w.term.bells, 1);
    EXPECT_EQ(w.news().size(), 1u);
    EXPECT_EQ(w.bal(), (std::map<std::string, std::string>{{"NEWS0315.TXT", "\x1A"}}));

    app::CHOIXIMP(w.a);  // its copy marks it: not read again, still not deleted
    EXPECT_EQ(w.news().size(), 1u);
    EXPECT_EQ(w.term.bells, 2);  // told again
    EXPECT_EQ(w.captures(), std::vector<std::string>{"NEWS0315.TXT"});

    lock.release();
    app::CHOIXIMP(w.a);
    EXPECT_EQ(w.news().size(), 1u);
    EXPECT_EQ(w.captures(), std::vector<std::string>{});
}

TEST(CaptureRemoval, UndeletableMailboxFileIsImportedOnce) {
    Workdir w;
    w.addFixture("two_messages");
    Undeletable lock(w.dir.path() / "BAL0316.TXT");
    if (!lock.on) GTEST_SKIP() << "cannot make a file undeletable here";

    app::CHOIXIMP(w.a);
    EXPECT_EQ(notices(w.term), std::vector<std::string>{"Impossible d'effacer BAL0316.TXT..."});
    EXPECT_EQ(w.mail().size(), 2u);
    auto bal = w.bal();
    EXPECT_EQ(bal.size(), 3u);
    EXPECT_EQ(bal["BAL0316.TXT.IMP"], testing_support::readFile(w.dir.path() / "BAL0316.TXT"));

    app::CHOIXIMP(w.a);
    EXPECT_EQ(w.mail().size(), 2u);

    lock.release();
    app::CHOIXIMP(w.a);
    EXPECT_EQ(w.mail().size(), 2u);
    EXPECT_EQ(w.captures(), std::vector<std::string>{});
    EXPECT_EQ(w.bal().count("BAL0316.TXT.IMP"), 0u);
}

TEST(CaptureRemoval, AMarkOfOtherBytesDoesNotStopANewCapture) {
    Workdir w;
    w.addFixture("two_messages");
    testing_support::writeFile(w.dir.path() / "BAL" / "BAL0316.TXT.IMP", "an older capture");
    app::CHOIXIMP(w.a);
    EXPECT_EQ(w.mail().size(), 2u);
    EXPECT_EQ(w.captures(), std::vector<std::string>{});
    EXPECT_EQ(w.bal().count("BAL0316.TXT.IMP"), 0u);
}

}  // namespace

namespace {

// The user answers "no" to every retry of a failed open.
struct GiveUpOpens : plat::ErrorHandlers {
    int opens = 0;
    bool open(const plat::RuntimeError&) override {
        ++opens;
        return false;
    }
    bool print(const plat::RuntimeError&) override { return false; }
    [[noreturn]] void fatal(const plat::RuntimeError& e) override { throw plat::FatalError(e); }
};

// A file of BAL\ that cannot be created (a link into a missing directory
// stands in its way) leaves the captured file in place, since it alone still
// holds the text. (A message file takes the next name instead: see the
// links in BAL\.)
TEST(CaptureRemoval, KeptWhenAnOutputFileCouldNotBeCreated) {
    struct Case {
        const char* fixture;
        const char* blocked;  // in BAL\, made a link to nowhere
        const char* capture;
    };
    // The editorial copy is written under its working name first.
    const Case cases[] = {{"one_entry", "NEWS0315.TXT.tmp", "NEWS0315.TXT"}};
    for (const auto& c : cases) {
        Workdir w;
        GiveUpOpens handlers;
        w.p.errors = &handlers;
        w.addFixture(c.fixture);
        fs::create_symlink("../missing/x", w.dir.path() / "BAL" / c.blocked);
        app::CHOIXIMP(w.a);
        EXPECT_EQ(handlers.opens, 1) << c.fixture;
        EXPECT_EQ(w.captures(), std::vector<std::string>{c.capture}) << c.fixture;
        EXPECT_FALSE(fs::exists(w.dir.path() / "BAL" / (std::string(c.capture) + ".IMP")));
    }
}

}  // namespace
