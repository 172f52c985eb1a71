// SPDX-License-Identifier: MIT
#include "catalogue/download.h"

#include <sys/stat.h>

#include "catalogue_fixture.h"

namespace {

using cattest::CatalogueTest;

// Checks appendDownloadList through its return value and the bytes it leaves on disk. Each test
// runs in the fixture's fresh directory, so the relative file names cannot meet leftovers of
// another test.
class DownloadList : public CatalogueTest {};

TEST_F(DownloadList, EachWritingAppendsItsLinesAndAnEmptyOneStillCreatesTheFile) {
    ASSERT_TRUE(app::appendDownloadList(""));
    EXPECT_TRUE(cattest::fs::exists("DOWNLOAD.LST"));
    EXPECT_EQ(readFile("DOWNLOAD.LST"), "");

    ASSERT_TRUE(app::appendDownloadList("A.ZIP\r\nB.ARJ\r\n"));
    ASSERT_TRUE(app::appendDownloadList("C.EXE\r\n"));
    EXPECT_EQ(readFile("DOWNLOAD.LST"), "A.ZIP\r\nB.ARJ\r\nC.EXE\r\n");
}

TEST_F(DownloadList, ALowerCaseFileLeftByAnotherProgramIsAppendedTo) {
    writeFile("download.lst", "OLD.ZIP\r\n");
    ASSERT_TRUE(app::appendDownloadList("NEW.ZIP\r\n"));
    EXPECT_EQ(readFile("download.lst"), "OLD.ZIP\r\nNEW.ZIP\r\n");
    // Where file names ignore case, both names exist but are one file, so the test fails only on a
    // second, separate file.
    EXPECT_FALSE(cattest::fs::exists("DOWNLOAD.LST") &&
                 !cattest::fs::equivalent("DOWNLOAD.LST", "download.lst"));
}

TEST_F(DownloadList, AFileThatCannotBeOpenedReportsFailure) {
    // A directory refuses to be opened for writing even for root, which a permission change would
    // not ensure.
    cattest::fs::create_directory("DOWNLOAD.LST");
    EXPECT_FALSE(app::appendDownloadList("A.ZIP\r\n"));
}

// Only ever a regular file of this directory: a link there is not written
// through, a named pipe does not hold the program in its open.
TEST_F(DownloadList, ALinkOrAPipeAtItsNameIsRefusedAndNothingIsWritten) {
    writeFile("elsewhere", "KEPT\r\n");
    cattest::fs::create_symlink("elsewhere", "DOWNLOAD.LST");
    EXPECT_FALSE(app::appendDownloadList("A.ZIP\r\n"));
    // The target is read too, since a false result alone would not show that it was left
    // untouched.
    EXPECT_EQ(readFile("elsewhere"), "KEPT\r\n");
    cattest::fs::remove("DOWNLOAD.LST");
    // Opening a pipe for writing normally waits for a reader, so a regression here would hang the
    // test rather than fail an expectation.
    ASSERT_EQ(::mkfifo("DOWNLOAD.LST", 0666), 0);
    EXPECT_FALSE(app::appendDownloadList("A.ZIP\r\n"));
}

}  // namespace
