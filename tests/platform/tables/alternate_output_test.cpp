#include "platform/tables/alternate_output.h"

#include "tables_fixture.h"

namespace {

using tabletest::TablesTest;
namespace fs = std::filesystem;

TEST_F(TablesTest, AlternateOutputWritesLinesAndEndsWithOneMark) {
    plat::db::AlternateOutput alt(p_);
    alt.redirect("LOGCOMM.BAT");
    EXPECT_EQ(p_.alternate, &alt);
    EXPECT_TRUE(alt.isOpen());
    EXPECT_EQ(slurp("LOGCOMM.BAT"), "");  // created empty at once
    p_.console.consoleOn = false;
    p_.console.alternateOn = true;
    p_.console.lineOut("@ECHO OFF");
    EXPECT_EQ(slurp("LOGCOMM.BAT"), "\r\n@ECHO OFF");  // no buffering
    p_.console.lineOut("@CLS");
    p_.console.itemOut("x");

    // A new redirection ends the old file first; the new one replaces
    // whatever had that name, found regardless of case.
    spit("bal.txt", "old contents");
    alt.redirect("BAL.TXT");
    EXPECT_EQ(slurp("LOGCOMM.BAT"), "\r\n@ECHO OFF\r\n@CLSx\x1a");
    EXPECT_EQ(slurp("bal.txt"), "");
    p_.console.lineOut("Caf\x82");
    alt.redirect("");
    EXPECT_FALSE(alt.isOpen());
    EXPECT_EQ(slurp("bal.txt"), "\r\nCaf\x82\x1a");
    alt.close();  // closing twice adds nothing
    EXPECT_EQ(slurp("bal.txt"), "\r\nCaf\x82\x1a");
    p_.console.lineOut("nowhere");  // no file: nothing written, nothing raised

    {
        plat::db::AlternateOutput scoped(p_);
        scoped.redirect("END.TXT");
        scoped.write("abc");
    }
    EXPECT_EQ(slurp("END.TXT"), "abc\x1a");
    EXPECT_EQ(p_.alternate, nullptr);  // no dangling sink
}

TEST_F(TablesTest, StagedFileTakesItsNameOnlyWhenPublishedOrClosed) {
    plat::db::AlternateOutput alt(p_);
    alt.redirectStaged("NEWS0315.TXT");
    alt.write("\r\nEdito");
    // Half-written: the name that counts does not exist yet.
    EXPECT_FALSE(fs::exists("NEWS0315.TXT"));
    EXPECT_TRUE(alt.publish());
    EXPECT_EQ(slurp("NEWS0315.TXT"), "\r\nEdito");
    alt.write(" suite");
    alt.close();  // the mark goes to the published file
    EXPECT_EQ(slurp("NEWS0315.TXT"), "\r\nEdito suite\x1a");
    EXPECT_FALSE(fs::exists("NEWS0315.TXT.tmp"));

    // Closed without publishing: the file is whole, so it takes its name.
    alt.redirectStaged("NEWS0322.TXT");
    alt.write("x");
    alt.redirect("");
    EXPECT_EQ(slurp("NEWS0322.TXT"), "x\x1a");
}

TEST_F(TablesTest, AlternateOutputThatCannotBeCreatedIsAnOpenError) {
    plat::db::AlternateOutput alt(p_);
    try {
        alt.redirect("NODIR\\X.TXT");
        ADD_FAILURE() << "no error";
    } catch (const plat::FatalError& e) {
        EXPECT_EQ(e.error.cls, plat::ErrorClass::Open);
        EXPECT_EQ(e.error.arg1, "NODIR\\X.TXT");
    }
    EXPECT_FALSE(alt.isOpen());
}

}  // namespace
