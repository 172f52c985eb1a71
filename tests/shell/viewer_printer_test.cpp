// SPDX-License-Identifier: MIT
// F2 in the message viewer with a printer that is not ready, through the
// real error window: the key that answers "IMPRIMANTE NON PRETE !" belongs
// to the window, never to the viewer behind it.
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "mailbox/mailbox_fixture.h"
#include "shell/error_windows.h"
#include "support/env.h"

using namespace mailtest;
using plat::db::Date;
namespace key = plat::key;

namespace {

class ViewerPrinterTest : public MailboxTest {
  protected:
    void SetUp() override {
        MailboxTest::SetUp();
        p.errors = &windows_;
        // A spooler that refuses its first job and takes every later one,
        // each into a file of its own.
        fs::create_directory("bin");
        std::ofstream("bin/lp")
            << "#!/bin/sh\n"
               "d=$(dirname \"$0\")\n"
               "if [ ! -e \"$d/down-once\" ]; then\n"
               "  : > \"$d/down-once\"; echo 'lp: imprimante absente' >&2; exit 1\n"
               "fi\n"
               "cat >> \"$d/jobs\"\n";
        fs::permissions("bin/lp", fs::perms::owner_all);
        setenv("PATH", (fs::absolute("bin").string() + ":/usr/bin:/bin").c_str(), 1);
        unsetenv("PLOVBASE_PRINTER");
    }
    void TearDown() override {
        p.errors = &p.defaultHandlers;
        MailboxTest::TearDown();
    }
    std::string jobs() { return readFile("bin/jobs"); }
    static std::size_t count(const std::string& hay, std::string_view needle) {
        std::size_t n = 0;
        for (auto at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
            ++n;
        return n;
    }

  private:
    app::ErrorWindows windows_{a};
    testing_support::SavedEnv env_{"PATH", "PLOVBASE_PRINTER"};
};

TEST_F(ViewerPrinterTest, KeyOfThePrinterWindowIsNotActedOnByTheViewer) {
    struct Case {
        int windowKey;
        std::size_t printed;  // jobs that reached the spooler
    } cases[] = {
        {key::kDel, 1},  // the retry prints; nothing is deleted
        {'+', 1},        // nor moved to the next message
        {'-', 1},        // nor to the one before
        {key::kEsc, 0},  // printing given up; the viewer stays
    };
    // A short message queues a line-up key on every call of the viewer's
    // function, a long one does not: neither may reach the window.
    for (int lines : {1, 30})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.windowKey) + " in a message of " + std::to_string(lines));
            fs::remove("bin/down-once");
            fs::remove("bin/jobs");
            std::vector<Msg> msgs = dated(3);
            msgs[1].lines.resize(static_cast<std::size_t>(lines), "ligne");
            makeMailbox(msgs);
            term.frames.clear();
            // The second message, F2, the window's key, then Esc for the
            // viewer.
            EXPECT_TRUE(run({key::kDown, key::kEnter, key::kF2, c.windowKey, key::kEsc}));
            EXPECT_EQ(term.keysLeft(), 0u);  // the last Esc was the viewer's
            EXPECT_EQ(shownName(), "MSG02");
            EXPECT_EQ(records(), (std::vector<std::pair<std::string, int>>{
                                     {"MSG01", 0}, {"MSG02", 1}, {"MSG03", 0}}));
            EXPECT_TRUE(fs::exists("BAL/00000002.BAL"));
            EXPECT_EQ(count(jobs(), " Message de: MSG02"), c.printed);
            // The window waited with the reason, the spooler's words, on the
            // notice row; the viewer's row 24 came back with the viewer.
            const std::string reason(
                std::string_view("impression refusée : lp: imprimante absente"_cp));
            const auto& frames = term.frames;
            auto window = std::find_if(frames.begin(), frames.end(), [](const plat::Screen& f) {
                return f.rowText(12, 29, 22) == "IMPRIMANTE NON PRETE !";
            });
            ASSERT_NE(window, frames.end());
            EXPECT_EQ(window->rowText(24, 2, static_cast<int>(reason.size())), reason);
            ASSERT_NE(window + 1, frames.end());
            EXPECT_EQ((window + 1)->rowText(24, 0, 80),
                      statusRow("<Esc> Quitter │ <↓↑> │ <PgUp/PgDn> │ <+/-> │ <Del> │ [F2] │"_cp));
        }
}

}  // namespace
