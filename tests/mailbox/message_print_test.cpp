// SPDX-License-Identifier: MIT
#include <cstdlib>

#include "mailbox_fixture.h"
#include "support/env.h"

using namespace mailtest;
using plat::db::Date;
namespace key = plat::key;

class PrintTest : public MailboxTest {
  protected:
    void SetUp() override {
        MailboxTest::SetUp();
        out_ = (fs::current_path() / "printer.out").string();
        setenv("PLOVBASE_PRINTER", out_.c_str(), 1);
    }
    std::string printed() { return readFile(out_); }

    std::string out_;
    testing_support::SavedEnv env_{"PLOVBASE_PRINTER"};
};

TEST_F(PrintTest, F2PrintsTheHeaderAndTheTrimmedLines) {
    const std::string l60(60, 'S');
    std::string l120;
    for (int i = 0; i < 12; ++i) l120 += "0123456789";
    makeMailbox({{"ALICE",
                  Date::of(1994, 4, 5),
                  "14:30",
                  "00000001.BAL",
                  0,
                  {"   Bonjour   ", l60, "", l120}}});
    run({key::kEnter, key::kF2, key::kEsc});

    const std::string eq(40, '='), dash(40, '-');
    const std::string expected =
        "\r\n"
        "\r\n" +
        eq +
        "\r\n Message de: ALICE     "
        "\r\n En Date du 05/04/94 a 14:30"
        "\r\n" +
        dash +
        "\r\n"  // the file's own first, empty line
        "\r\nBonjour"
        "\r\n" +
        l60 +
        "\r\n"
        "\r\n" +
        l120.substr(0, 100) + "\r\n" + eq + "\r\n";
    EXPECT_EQ(printed(), expected);

    // The 60-character line is one line in the count and two rows on screen.
    EXPECT_EQ(row(5, 55, 10), "(6 Lignes)");
    EXPECT_EQ(row(9, 36, 40), l60.substr(0, 40));
    EXPECT_EQ(row(10, 36, 40), l60.substr(40) + std::string(20, ' '));

    // The notice was on the terminal while the job was made.
    bool noticed = false;
    for (const auto& f : term.frames) noticed |= f.rowText(24, 2, 24) == "Impression du Message...";
    EXPECT_TRUE(noticed);

    // Nothing reached the screen, the viewer's status is back, the work
    // table is empty again and the console is as before.
    EXPECT_EQ(row(24, 0, 80),
              statusRow("<Esc> Quitter │ <↓↑> │ <PgUp/PgDn> │ <+/-> │ <Del> │ [F2] │"_cp));
    EXPECT_TRUE(p.console.consoleOn);
    EXPECT_FALSE(p.console.printerOn);
    plat::db::Area* imp = a.db.use("IMPORT.DAT");
    ASSERT_NE(imp, nullptr);
    EXPECT_EQ(imp->recCount(), 0u);
    a.db.closeCurrent();
}

TEST_F(PrintTest, TamperedFileNamePrintsAnEmptyBody) {
    writeFile("LOGCOMM.BAT", "\r\n@ECHO OFF\r\n");
    makeMailbox({{"EVE", Date::of(1994, 4, 5), "14:30", "..\\LOGCOMM.BAT", 0, {}}});
    run({key::kEnter, key::kF2, key::kEsc});
    EXPECT_EQ(printed(), "\r\n\r\n" + std::string(40, '=') +
                             "\r\n Message de: EVE       \r\n En Date du 05/04/94 a 14:30\r\n" +
                             std::string(40, '-') + "\r\n" + std::string(40, '=') + "\r\n");
}

// Answers every refused print with "give up" and counts the calls.
struct GiveUpPrinting : plat::ThrowingErrorHandlers {
    bool print(const plat::RuntimeError&) override {
        ++calls;
        return false;
    }
    int calls = 0;
};

TEST_F(PrintTest, RefusedJobGoesToThePrintErrorAndTheViewerCarriesOn) {
    unsetenv("PLOVBASE_PRINTER");
    setenv("PLOVBASE_PRINTER", (fs::current_path() / "no-such-dir" / "out").c_str(), 1);
    GiveUpPrinting handlers;
    p.errors = &handlers;
    makeMailbox(dated(2));
    run({key::kEnter, key::kF2, '+', key::kEsc});
    p.errors = &p.defaultHandlers;

    EXPECT_EQ(handlers.calls, 1);
    EXPECT_EQ(shownName(), "MSG02");
    EXPECT_TRUE(p.console.consoleOn);
    EXPECT_FALSE(p.console.printerOn);
}

// Past a window's worth of lines no line-up key comes between F2 and the
// idle call that follows it.
TEST_F(PrintTest, F2PrintsALongMessageOnce) {
    std::vector<std::string> text;
    for (int i = 1; i <= 30; ++i) text.push_back("ligne " + std::to_string(i));
    makeMailbox({{"ALICE", Date::of(1994, 4, 5), "14:30", "00000001.BAL", 0, text}});
    run({key::kEnter, key::kF2, key::kEsc});
    const std::string job = printed();
    EXPECT_NE(job.find("\r\nligne 30\r\n"), std::string::npos);
    EXPECT_EQ(job.find(" Message de:"), job.rfind(" Message de:"));
}
