// SPDX-License-Identifier: MIT
#include <sys/stat.h>

#include "platform/core/date.h"
#include "platform/core/files.h"
#include "platform/tables/tables_fixture.h"

namespace {

using plat::db::Date;
namespace files = plat::files;
using tabletest::TablesTest;
namespace fs = std::filesystem;

// Digit groups are read in the order day, month, year, with any other characters between them, so
// "x12y02z94" is 12 February 1994. Fewer than three groups, or a day the month does not have,
// gives the empty date: 29/02/94 fails because 1994 is no leap year, while 29/02/96 passes.
TEST(DateTest, FromTextReadsDayMonthYearGroups) {
    struct Case {
        const char* text;
        // Year * 10000 + month * 100 + day, so 5 April 1994 is 19940405; 0 stands for the empty
        // date.
        int ymd;
    } cases[] = {
        {"12/02/94", 19940212}, {"1/8/93", 19930801},    {"05-04-1994", 19940405},
        {"29/02/96", 19960229}, {"29/02/94", 0},         {"31/04/94", 0},
        {"  /  /  ", 0},        {"12/13/94", 0},         {"abc", 0},
        {"12 02", 0},           {"x12y02z94", 19940212}, {"00/01/94", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Date::fromText(c.text).ymd, c.ymd) << c.text;
}

TEST(DateTest, TextForms) {
    Date d = Date::of(1994, 4, 5);
    EXPECT_EQ(d.dtos(), "19940405");
    EXPECT_EQ(d.dtoc(), "05/04/94");
    // An empty date keeps the eight-character width of a real one in both forms, so columns built
    // from them stay aligned.
    EXPECT_EQ(Date{}.dtos(), "        ");
    EXPECT_EQ(Date{}.dtoc(), "  /  /  ");
    // A century year is a leap year only when 400 divides it: 1900 has no 29 February, 2000 has
    // one.
    EXPECT_TRUE(Date::of(1900, 2, 29).empty());
    EXPECT_FALSE(Date::of(2000, 2, 29).empty());
}

TEST_F(TablesTest, FileLookupIgnoresCaseAndCreatesGivenName) {
    spit("news0315.txt", "x");
    fs::create_directory("bal");
    spit("bal/Msg.Bal", "y");
    EXPECT_TRUE(files::exists("NEWS0315.TXT"));
    EXPECT_EQ(files::resolve("NEWS0315.TXT"), "news0315.txt");
    EXPECT_EQ(files::resolve("BAL\\MSG.BAL"), "bal/Msg.Bal");
    EXPECT_EQ(files::resolve("BAL\\NEW.BAL"), "bal/NEW.BAL");  // not there: spelling kept
    // A path ending in \NUL asks whether the directory before it exists, in whatever case either
    // part is written.
    EXPECT_TRUE(files::exists("BAL\\NUL"));
    EXPECT_TRUE(files::exists("bal\\nul"));
    EXPECT_FALSE(files::exists("NOPE\\NUL"));
    EXPECT_FALSE(files::exists("NEWS0315.TXT\\NUL"));  // a file is no directory
    EXPECT_FALSE(files::exists("BAL"));                // a directory is no file

    // The source is found whatever its case and BAL leads to the existing bal, but the new name is
    // stored as spelled here. The erase below then finds it under a lower-case spelling.
    EXPECT_TRUE(files::rename("news0315.TXT", "BAL\\NEWS0315.TXT"));
    EXPECT_TRUE(fs::exists("bal/NEWS0315.TXT"));
    EXPECT_TRUE(files::erase("BAL\\news0315.txt"));
    EXPECT_FALSE(files::erase("BAL\\news0315.txt"));
    EXPECT_FALSE(files::erase("BAL"));  // never a directory

    // Two names that differ only in case need a case-sensitive file system. Capitals come first in
    // byte order, D being 0x44 and d 0x64, so DUP.TXT wins.
    spit("dup.txt", "lower");
    spit("DUP.TXT", "upper");
    EXPECT_EQ(files::resolve("Dup.Txt"), "DUP.TXT");  // the first in name order
    EXPECT_TRUE(files::makeDirectory("DL"));
    EXPECT_TRUE(files::exists("DL\\NUL"));
    EXPECT_TRUE(files::syncPath("."));
}

// Few letters are looked up by trying their case variants, many by reading
// the directory: both must give the first match in name order.
TEST_F(TablesTest, CaseBlindEntryIsTheFirstMatchInNameOrder) {
    fs::create_directory("sub");
    for (const char* n :
         {"a1.bat", "A1.bat", "readme.txt", "Readme.txt", "sub/x.bal", "sub/X.bal", "only.bat"})
        spit(n, "");
    // The target does not exist, so a check that follows links would miss this entry; the lookup
    // has to go by the name in the directory.
    ASSERT_EQ(::symlink("nowhere", "ln.b"), 0);
    struct Case {
        const char* dir;
        const char* name;
        const char* expected;
    };
    // a1.BAT has four letters and so 16 case variants, README.TXT nine and so 512, which is why
    // the table holds short and long names. A name with no match comes back as it was given.
    const Case cases[] = {
        {"", "a1.BAT", "A1.bat"},     {"", "README.TXT", "Readme.txt"},
        {"sub", "x.BAL", "X.bal"},    {"", "ONLY.BAT", "only.bat"},
        {"", "LN.B", "ln.b"},  // a dangling link is an entry too
        {"", "Gone.Bat", "Gone.Bat"}, {"", "..", ".."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(files::caseBlindEntry(c.dir, c.name), c.expected) << c.dir << " " << c.name;
}

TEST_F(TablesTest, ListMatchesWildcardsInUpperCaseNameOrder) {
    for (const char* n : {"news0402.txt", "NEWS0315.TXT", "News0110.Txt", "NEWS.TXT", "BAL0101.TXT",
                          "NEWSX", "notes.txt"})
        spit(n, "x");
    fs::create_directory("NEWSDIR.TXT");           // directories are not listed
    ASSERT_EQ(::mkfifo("NEWS0501.TXT", 0600), 0);  // nor pipes, which reading would block on
    auto m = files::list("NEWS*.TXT");
    std::vector<std::string> shown, paths;
    for (auto& x : m) {
        shown.push_back(x.display);
        paths.push_back(x.path);
    }
    // The display name is in upper case and sets the order, while the path keeps the spelling on
    // disk for opening the file. NEWS.TXT leads because the dot (0x2E) sorts before the digits
    // (0x30 on).
    EXPECT_EQ(shown, (std::vector<std::string>{"NEWS.TXT", "NEWS0110.TXT", "NEWS0315.TXT",
                                               "NEWS0402.TXT"}));
    EXPECT_EQ(paths[1], "News0110.Txt");
    EXPECT_EQ(paths[3], "news0402.txt");

    // Each ? needs a character here, so NEWS.TXT does not match and the three names with four
    // digits remain.
    EXPECT_EQ(files::list("NEWS????.TXT").size(), 3u);
    EXPECT_EQ(files::list("*.*").size(), 7u);  // names without an extension too
    fs::create_directory("bal");
    spit("bal/00000002.BAL", "");
    spit("bal/00000001.bal", "");
    auto b = files::list("BAL\\*.BAL");
    // Stops the test on a wrong count, since the lines below index both entries.
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].display, "00000001.BAL");
    EXPECT_EQ(b[0].path, "bal/00000001.bal");
    EXPECT_TRUE(files::list("ZZ*.TXT").empty());
}

}  // namespace
