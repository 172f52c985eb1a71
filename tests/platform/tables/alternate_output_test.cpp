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

TEST_F(TablesTest, StagedFileTakesItsNameOnlyWhenClosedWhole) {
    plat::db::AlternateOutput alt(p_);
    spit("NEWS0315.TXT.tmp", "left by a stop");
    alt.redirectStaged("NEWS0315.TXT");
    alt.write("\r\nEdito");
    // Half-written: the name that counts does not exist yet, and nothing
    // has reached the disk (gathered until the file closes).
    EXPECT_FALSE(fs::exists("NEWS0315.TXT"));
    EXPECT_EQ(slurp("NEWS0315.TXT.tmp"), "");
    alt.write(" suite");
    EXPECT_TRUE(alt.close());
    EXPECT_EQ(slurp("NEWS0315.TXT"), "\r\nEdito suite\x1a");
    EXPECT_FALSE(fs::exists("NEWS0315.TXT.tmp"));

    // Closed by the next redirection: the same.
    alt.redirectStaged("NEWS0322.TXT");
    alt.write("x");
    alt.redirect("");
    EXPECT_EQ(slurp("NEWS0322.TXT"), "x\x1a");
}

// Files that must be new are never written through a link, dangling or
// not, nor over a file already there.
TEST_F(TablesTest, NewFilesAreNeverWrittenThroughALink) {
    plat::db::AlternateOutput alt(p_);
    spit("target", "kept");
    fs::create_symlink("target", "LINK.BAL");
    fs::create_symlink("nowhere", "DANGLING.BAL");
    spit("OLD.BAL", "old");
    for (const char* name : {"LINK.BAL", "DANGLING.BAL", "OLD.BAL"}) {
        EXPECT_FALSE(alt.redirectNew(name, name)) << name;
        EXPECT_FALSE(alt.isOpen()) << name;
    }
    EXPECT_EQ(slurp("target"), "kept");
    EXPECT_FALSE(fs::exists("nowhere"));
    EXPECT_EQ(slurp("OLD.BAL"), "old");
    ASSERT_TRUE(alt.redirectNew("NEW.BAL", "NEW.BAL"));
    alt.write("\r\nx");
    alt.close();
    EXPECT_EQ(slurp("NEW.BAL"), "\r\nx\x1a");

    // The working name of a staged file is not replaced when it is a link.
    fs::create_symlink("nowhere", "NEWS0401.TXT.tmp");
    try {
        alt.redirectStaged("NEWS0401.TXT");
        ADD_FAILURE() << "no error";
    } catch (const plat::FatalError& e) {
        EXPECT_EQ(e.error.cls, plat::ErrorClass::Open);
    }
    EXPECT_FALSE(fs::exists("nowhere"));
    // And a plain redirection, which replaces a file, never follows one.
    fs::create_symlink("nowhere", "LOGCOMM.BAT");
    EXPECT_THROW(alt.redirect("LOGCOMM.BAT"), plat::FatalError);
    EXPECT_FALSE(fs::exists("nowhere"));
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
