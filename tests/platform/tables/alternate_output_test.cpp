// SPDX-License-Identifier: MIT
#include "platform/tables/alternate_output.h"

#include <cerrno>
#include <stdexcept>

#include "platform/core/io.h"
#include "platform/screen/off_screen_writer.h"
#include "support/disk_faults.h"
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

// The lines LOGCOMM.BAT is made of, written with the console switched by
// hand: what every writer must leave in a file, byte for byte.
const char* const kLogcommLines[] = {"@ECHO OFF", "@CLS", "@XKTPRO", ""};

std::string writtenByHand(plat::Platform& p, plat::db::AlternateOutput& alt, const char* name) {
    alt.redirect(name);
    p.console.consoleOn = false;
    p.console.alternateOn = true;
    for (const char* line : kLogcommLines) p.console.lineOut(line);
    p.console.alternateOn = false;
    p.console.consoleOn = true;
    alt.close();
    return testing_support::readFile(name);
}

TEST_F(TablesTest, OffScreenWriterPutsTheConsoleBackWhenItsWorkThrows) {
    plat::db::AlternateOutput alt(p_);
    const std::string want = writtenByHand(p_, alt, "BYHAND.BAT");
    ASSERT_EQ(want, "\r\n@ECHO OFF\r\n@CLS\r\n@XKTPRO\r\n\x1a");

    // Two lines, then a failure while the file is on.
    alt.redirect("LOGCOMM.BAT");
    EXPECT_THROW(
        {
            plat::OffScreenWriter w(p_.console, plat::OffScreenWriter::To::Alternate);
            EXPECT_FALSE(p_.console.consoleOn);
            EXPECT_TRUE(p_.console.alternateOn);
            w.line(kLogcommLines[0]);
            w.line(kLogcommLines[1]);
            throw std::runtime_error("disk gone");
        },
        std::runtime_error);
    EXPECT_TRUE(p_.console.consoleOn);
    EXPECT_FALSE(p_.console.alternateOn);
    // What follows shows on the screen and stays out of the file, which is
    // still open for the rest of its lines.
    p_.screen.moveCursor(3, 0);
    p_.console.lineOut("on the screen");
    EXPECT_EQ(p_.screen.rowText(4, 0, 13), "on the screen");
    {
        plat::OffScreenWriter w(p_.console, plat::OffScreenWriter::To::Alternate);
        w.line(kLogcommLines[2]);
        w.line(kLogcommLines[3]);
    }
    EXPECT_TRUE(alt.isOpen()) << "the writer leaves the file to its redirection";
    alt.close();
    EXPECT_EQ(slurp("LOGCOMM.BAT"), want);
}

TEST_F(TablesTest, OffScreenWriterSetsTheSwitchesBackAsTheyWere) {
    struct Sink : plat::TextSink {
        std::string bytes;
        void write(std::string_view b) override { bytes += b; }
    } printer;
    plat::Console& con = p_.console;
    con.printer = &printer;
    for (bool consoleWas : {true, false}) {
        for (bool printerWas : {true, false}) {
            SCOPED_TRACE(testing::Message() << consoleWas << printerWas);
            printer.bytes.clear();
            con.consoleOn = consoleWas;
            con.printerOn = printerWas;
            con.alternateOn = false;
            try {
                plat::OffScreenWriter w(con, plat::OffScreenWriter::To::Printer);
                w.line("one");
                throw 1;
            } catch (int) {
            }
            EXPECT_EQ(printer.bytes, "\r\none");
            EXPECT_EQ(con.consoleOn, consoleWas);
            EXPECT_EQ(con.printerOn, printerWas);
            EXPECT_FALSE(con.alternateOn);
        }
    }
    con.consoleOn = true;
    con.printerOn = false;
    con.printer = nullptr;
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

// An alternate file whose end (its 0x1A, its close) the disk refuses as the
// output goes out of scope: the destructor cannot throw, and owes the write
// error to the program, which raises it next.
TEST_F(TablesTest, AnEndTheDiskRefusesInTheDestructorIsOwedToTheProgram) {
    testing_support::FullDisk full;
    plat::io::install(&full);
    {
        plat::db::AlternateOutput scoped(p_);
        scoped.redirect("END.TXT");
        scoped.write("abc");
        full.armed = true;
    }
    plat::io::install(nullptr);
    EXPECT_EQ(slurp("END.TXT"), "abc");
    EXPECT_EQ(p_.alternate, nullptr);
    try {
        p_.raiseOwed();
        ADD_FAILURE() << "nothing owed";
    } catch (const plat::FatalError& e) {
        EXPECT_EQ(e.error.info, "write error");
        EXPECT_EQ(e.error.osError, ENOSPC);
        EXPECT_NE(e.error.arg1.find("END.TXT"), std::string::npos) << e.error.arg1;
    }
}
