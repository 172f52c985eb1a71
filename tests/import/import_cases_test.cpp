// SPDX-License-Identifier: MIT
// The imports on small captured files: the records they append and the
// exact bytes of every file left in BAL\.
#include <gtest/gtest.h>

#include "import/import_support.h"
#include "import/screen/import_screen.h"
#include "platform/core/cp437.h"

using namespace plat::literals;
using namespace import_test;

namespace {

const std::string D(40, '-');
const std::string kEof = "\x1A";

std::string cp(std::string_view s) {
    return std::string(s);
}

struct Case {
    const char* fixture;
    std::vector<NewsRec> news;
    std::vector<MailRec> mail;
    std::map<std::string, std::string> bal;  // everything in BAL\ afterwards
};

const Case kCases[] = {
    {"one_entry", {{"PKZ110.EXE", 19940315, 123456, kNoDescription}}, {}, {{"NEWS0315.TXT", kEof}}},
    // Lower case upper-cased, names of 13 and 14 characters cut to 12, an
    // impossible date empty, a size that is not a number 0; no editorial line.
    {"entries_only",
     {{"PKZ110.EXE", 19940315, 123456, {"Compresseur de fichiers", "", "", "", "", ""}},
      {"ABCDEFGHI.ZI", 0, 2048, {"Jeu d'aventure", "", "", "", "", ""}},
      {"ABCDEFGHIJ.Z", 19950101, 0, kNoDescription}},
     {},
     {{"NEWS0402.TXT", kEof}}},
    // Six description lines kept, each trimmed and cut to 40; the seventh and
    // eighth are lost and do not reach the copy.
    {"eight_lines",
     {{"DOOMED.ZIP",
       19940502,
       1048576,
       {"Ligne 1", "Ligne 2 bien plus longue que quarante ca", "Ligne 3", "Ligne 4", "Ligne 5",
        "Ligne 6"}}},
     {},
     {{"NEWS0501.TXT", "\r\nFin de la liste." + kEof}}},
    // The test is on the trimmed line, the fields on the columns as stored.
    {"indented_entry",
     {{"PKZ110.EXE", 19090315, 123456, kNoDescription}},
     {},
     {{"NEWS0601.TXT", kEof}}},
    // A run of blank lines (empty, spaces, a tab) gives one empty line, a
    // leading one too; lines are trimmed and cut to 77; a blank line inside a
    // description is part of it.
    {"blank_runs",
     {{"PKZ110.EXE", 19940315, 123456, {"Compresseur", "suite", "", "", "", ""}}},
     {},
     {{"NEWS0701.TXT", "\r\n\r\nBIENVENUE SUR PLOVEN\r\n\r\n" +
                           cp("Texte indenté de la rubrique"_cp) + "\r\n" +
                           std::string("0123456789"
                                       "0123456789"
                                       "0123456789"
                                       "0123456789"
                                       "0123456789"
                                       "0123456789"
                                       "0123456789"
                                       "0123456") +
                           "\r\nFIN" + kEof}}},
    // A description starts at column 16: text at column 15 is not one, it
    // ends the entry and goes to the editorial copy.
    {"description_column",
     {{"PKZ110.EXE", 19940315, 123456, {"Description en colonne 16", "", "", "", "", ""}}},
     {},
     {{"NEWS0801.TXT", "\r\nTexte en colonne 15" + kEof}}},
    // Found whatever their case, imported in name order, each with its copy.
    {"two_files",
     {{"LHA213.EXE", 19940228, 70000, kNoDescription},
      {"ARJ241.EXE", 19940314, 220000, kNoDescription}},
     {},
     {{"NEWS0301.TXT", "\r\nEdito du 1er mars" + kEof},
      {"NEWS0315.TXT", "\r\nEdito du 15 mars" + kEof}}},
    // Its copy exists: deleted without being read.
    {"already_imported", {}, {}, {{"NEWS0315.TXT", "Ancienne copie\r\n" + kEof}}},

    {"two_messages",
     {},
     {{"DUPONT", 19940212, "14:30", "00000001.BAL"}, {"MARTIN", 19930801, "09:05", "00000002.BAL"}},
     {{"00000001.BAL", "\r\nBonjour,\r\n" + cp("ligne indentée\r\n\r\nA bientôt"_cp) + kEof},
      {"00000002.BAL", "\r\nMessage deux" + kEof}}},
    {"empty_body",
     {},
     {{"DUPONT", 19940212, "14:30", "00000001.BAL"}, {"MARTIN", 19930801, "09:05", "00000002.BAL"}},
     {{"00000001.BAL", kEof}, {"00000002.BAL", "\r\nCorps" + kEof}}},
    // An indented separator does not end a body: it and the message after it
    // land in the body before, and that message is not recorded.
    {"indented_separator",
     {},
     {{"ALPHA", 19940101, "08:00", "00000001.BAL"}, {"GAMMA", 19940103, "10:00", "00000002.BAL"}},
     {{"00000001.BAL",
       "\r\nCorps A\r\n" + D + "\r\nBETA            02 JAN 94 09:00\r\nCorps B" + kEof},
      {"00000002.BAL", "\r\nCorps C" + kEof}}},
    // 60 dashes separate as 40 do; a separator followed by a blank line
    // starts nothing, up to the next separator.
    {"long_separator",
     {},
     {{"ALPHA", 19940101, "08:00", "00000001.BAL"}, {"GAMMA", 19940103, "10:00", "00000002.BAL"}},
     {{"00000001.BAL", "\r\nCorps A" + kEof}, {"00000002.BAL", "\r\nCorps C" + kEof}}},
    // A pseudonym cut to 10, an unknown month and a day that does not exist
    // give empty dates, the time trimmed; a body line keeps 100 characters.
    {"header_rules",
     {},
     {{"ABCDEFGHIJ", 0, "9:05", "00000001.BAL"}, {"Toto", 0, "23:59", "00000002.BAL"}},
     {{"00000001.BAL", "\r\n" + std::string(99, 'x') + "Y\r\n" + std::string(100, 'z') + kEof},
      {"00000002.BAL", kEof}}},
    {"two_mail_files",
     {},
     {{"PREMIER", 19940301, "10:00", "00000001.BAL"},
      {"SECOND", 19940316, "10:00", "00000002.BAL"}},
     {{"00000001.BAL", "\r\npremier fichier" + kEof},
      {"00000002.BAL", "\r\n" + cp("deuxième fichier"_cp) + kEof}}},
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.fixture;
}

class ImportCase : public ::testing::TestWithParam<Case> {};

TEST_P(ImportCase, RecordsAndFiles) {
    const Case& c = GetParam();
    Workdir w;
    w.addFixture(c.fixture);
    app::CHOIXIMP(w.a);
    EXPECT_EQ(w.news(), c.news);
    EXPECT_EQ(w.mail(), c.mail);
    auto bal = w.bal();
    EXPECT_EQ(bal, c.bal);
    EXPECT_EQ(w.captures(), std::vector<std::string>{});
}

// Captured on Unix (LF), or with the other line ends a capture may hold:
// every message and entry is imported, and every file of BAL\ holds the
// bytes the CR LF capture gives.
TEST_P(ImportCase, SameWithEveryLineEnd) {
    const Case& c = GetParam();
    for (const char* ends : {"\n", "\r", "\n\r"}) {
        SCOPED_TRACE(::testing::PrintToString(std::string(ends)));
        Workdir w;
        w.addFixture(c.fixture);
        for (const auto& e : fs::directory_iterator(w.dir.path())) {
            std::string n = e.path().filename().string();
            if (!e.is_regular_file() || !(n.ends_with(".TXT") || n.ends_with(".txt"))) continue;
            std::string bytes = testing_support::readFile(e.path()), out;
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                if (bytes.compare(i, 2, "\r\n") == 0) {
                    out += ends;
                    ++i;
                } else {
                    out += bytes[i];
                }
            }
            ASSERT_NE(out, bytes) << n;
            testing_support::writeFile(e.path(), out);
        }
        app::CHOIXIMP(w.a);
        EXPECT_EQ(w.news(), c.news);
        EXPECT_EQ(w.mail(), c.mail);
        EXPECT_EQ(w.bal(), c.bal);
        EXPECT_EQ(w.captures(), std::vector<std::string>{});
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ImportCase, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.fixture); });

TEST(NewsImport, ImportsAgainOnceItsCopyIsGone) {
    Workdir w;
    w.addFixture("one_entry");
    app::CHOIXIMP(w.a);
    w.bal();
    fs::remove(w.dir.path() / "BAL" / "NEWS0315.TXT");
    w.addFixture("one_entry");
    app::CHOIXIMP(w.a);
    NewsRec r{"PKZ110.EXE", 19940315, 123456, kNoDescription};
    EXPECT_EQ(w.news(), (std::vector<NewsRec>{r, r}));
    EXPECT_EQ(w.bal(), (std::map<std::string, std::string>{{"NEWS0315.TXT", kEof}}));
}

TEST(MailImport, SameTextTwiceGivesEveryMessageTwiceWithItsOwnFile) {
    Workdir w;
    w.addFixture("empty_body");
    app::CHOIXIMP(w.a);
    w.addFixture("empty_body");
    app::CHOIXIMP(w.a);
    auto m = w.mail();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[2].file, "00000003.BAL");
    EXPECT_EQ(m[3].file, "00000004.BAL");
    EXPECT_EQ(w.bal().size(), 4u);
}

TEST(MailImport, TakesTheNumberOfADeletedMessageAgain) {
    Workdir w;
    w.addFixture("empty_body");
    app::CHOIXIMP(w.a);
    w.bal();
    fs::remove(w.dir.path() / "BAL" / "00000001.BAL");
    w.addFixture("long_separator");
    app::CHOIXIMP(w.a);
    auto m = w.mail();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[2].file, "00000001.BAL");
    EXPECT_EQ(m[3].file, "00000003.BAL");
}

}  // namespace
