// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/core/core.h"
#include "platform/core/cp437.h"
#include "store/message_date.h"
#include "store/message_file.h"
#include "support/files.h"
#include "support/scratch_dir.h"

using namespace plat::literals;
using testing_support::ScratchDir;
using testing_support::writeFile;

namespace {

TEST(MOIS2DATE, ReadsDayFrenchMonthAndYear) {
    struct Case {
        std::string_view id;
        int ymd;  // 0: the empty date
    };
    const Case cases[] = {
        {"12 FEV 94", 19940212},
        {"01 AOU 93", 19930801},
        {"01 JUL 93", 19930701},
        {"01 JUIL 93", 19930601},  // "JUI" is tested first
        {"12 DEC 93", 19931212},
        {"12 fev 94", 19940212},  // upper-cased before the comparison
        {"12 FEVR 94", 19940212},
        {"  3 MAI 95  ", 19950503},
        {"5 FEV 94", 19940205},  // one-digit day: month text 'FEV 9'
        {"29 FEV 92", 19920229},
        {"29 FEV 93", 0},
        {"31 FEV 94", 0},     // the day does not exist
        {"12 XYZ 94", 0},     // no month, and no digits for one
        {"12 FÉV 94"_cp, 0},  // accents are not upper-cased letters
        {"", 0},
        {"         ", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::MOIS2DATE(c.id).ymd, c.ymd) << plat::cp437ToUtf8(c.id);
}

TEST(MessageFileName, OnlyEightDigitsAndBal) {
    EXPECT_TRUE(app::isMessageFileName("00000001.BAL"));
    EXPECT_TRUE(app::isMessageFileName("12345678.bal"));
    for (std::string_view bad : {"", "1.BAL", "0000001.BAL", "000000001.BAL", "0000000A.BAL",
                                 "00000001.TXT", "../0001.BAL", "00000001BAL.", "00000001.BAL "})
        EXPECT_FALSE(app::isMessageFileName(bad)) << bad;
}

struct Fixture : ::testing::Test {
    ScratchDir dir;
    plat::Core p;
    app::Store a{p};
    void SetUp() override { std::filesystem::create_directory("BAL"); }
    void touch(const std::string& name) { writeFile("BAL/" + name, "x"); }
};

using UNIQUEFILE = Fixture;

TEST_F(UNIQUEFILE, GivesTheLowestFreeName) {
    struct Case {
        std::vector<std::string> present;
        std::string expected;
    };
    const Case cases[] = {
        {{}, "00000001.BAL"},
        {{"00000001.BAL", "00000003.BAL"}, "00000002.BAL"},
        {{"00000001.bal", "00000002.Bal"}, "00000003.BAL"},  // any case is taken
        // Names that are not message files take no number.
        {{"NEWS0315.TXT", "1.BAL", "0000001.BAL", "0000000A.BAL", "00000001.TXT"}, "00000001.BAL"},
        {{"00000002.BAL", "00000009.BAL"}, "00000001.BAL"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all("BAL");
        std::filesystem::create_directory("BAL");
        for (const auto& f : c.present) touch(f);
        EXPECT_EQ(app::UNIQUEFILE(a), c.expected) << ::testing::PrintToString(c.present);
    }
}

TEST_F(UNIQUEFILE, ReusesANumberFreedSinceTheLastCall) {
    touch("00000001.BAL");
    touch("00000002.BAL");
    EXPECT_EQ(app::UNIQUEFILE(a), "00000003.BAL");
    std::filesystem::remove("BAL/00000001.BAL");
    EXPECT_EQ(app::UNIQUEFILE(a), "00000001.BAL");
}

// Whatever stands at a name takes its number: a dangling link (which a
// file creation would follow out of BAL), a link, a directory.
TEST_F(UNIQUEFILE, ALinkOrADirectoryTakesItsNumber) {
    std::filesystem::create_symlink("../nowhere", "BAL/00000001.BAL");
    std::filesystem::create_symlink("/etc/passwd", "BAL/00000002.bal");
    std::filesystem::create_directory("BAL/00000003.BAL");
    EXPECT_EQ(app::UNIQUEFILE(a), "00000004.BAL");
}

// During an import the directory is read once: the names handed out are
// new to the set as well, without a file being made for them in between.
TEST_F(UNIQUEFILE, DuringAnImportEachNameIsHandedOutOnce) {
    touch("00000002.BAL");
    a.msgNumbers.keep = true;
    std::vector<std::string> got;
    for (int i = 0; i < 3; ++i) got.push_back(app::UNIQUEFILE(a));
    EXPECT_EQ(got, (std::vector<std::string>{"00000001.BAL", "00000003.BAL", "00000004.BAL"}));
}

}  // namespace
