// SPDX-License-Identifier: MIT
// Captured files that are not what the service writes: the import goes to
// the end, keeps to its rules and deletes the file.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "import/import_support.h"
#include "import/screen/import_screen.h"
#include "store/message_file.h"

using namespace import_test;
using testing_support::writeFile;

namespace {

// kBad builds some of its byte strings from D at start-up, and the globals of one source file are
// initialised in order of definition, so D must stay above it.
const std::string D(40, '-');
const std::string kEof = "\x1A";

// The standard fixes what mt19937 gives for a seed, so a case that fails does so again on the same
// bytes. Any byte value may come up, CR, LF, NUL and 0x1A included.
std::string noise(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen() & 0xFF);
    return s;
}

// The file name decides which import takes the bytes, NEWS or BAL; `check` runs after the import,
// and `what` also becomes the test's name.
struct BadCase {
    const char* what;
    const char* file;
    std::string bytes;
    std::function<void(Workdir&)> check;
};

// googletest finds this by argument lookup and prints the name alone for a failing case, not the
// object's raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) {
    *os << c.what;
}

// Every record names a message file that exists, and nothing else is in BAL\.
void messagesConsistent(Workdir& w) {
    auto mail = w.mail();
    auto bal = w.bal();
    // The loop below only goes from record to file; this count is what shows a file that no record
    // names.
    EXPECT_EQ(bal.size(), mail.size());
    for (const auto& m : mail) {
        EXPECT_TRUE(app::isMessageFileName(m.file)) << m.file;
        EXPECT_EQ(bal.count(m.file), 1u) << m.file;
    }
}

const BadCase kBad[] = {
    {"empty news file", "NEWS0101.TXT", "",
     [](Workdir& w) {
         EXPECT_EQ(w.news().size(), 0u);
         // An empty capture still leaves its editorial copy, the end mark alone; an empty mailbox
         // leaves no file.
         EXPECT_EQ(w.bal(), (std::map<std::string, std::string>{{"NEWS0101.TXT", kEof}}));
     }},
    {"empty mailbox file", "BAL0101.TXT", "",
     [](Workdir& w) {
         EXPECT_EQ(w.mail().size(), 0u);
         EXPECT_EQ(w.bal().size(), 0u);
     }},
    {"binary news file", "NEWS0102.TXT", noise(64 * 1024, 1),
     [](Workdir& w) {
         // Which entries noise happens to form is not pinned down, so the result is dropped.
         w.news();
         auto bal = w.bal();
         // Stops here if the copy is missing: bal[...] would insert an empty string, and back() on
         // that is undefined.
         ASSERT_EQ(bal.count("NEWS0102.TXT"), 1u);
         EXPECT_EQ(bal["NEWS0102.TXT"].back(), '\x1A');
     }},
    {"binary mailbox file", "BAL0102.TXT", noise(64 * 1024, 2), messagesConsistent},
    {"binary mailbox file with separators", "BAL0103.TXT",
     D + "\r\n" + noise(3000, 3) + "\r\n" + D + "\n" + noise(3000, 4) + "\r" + D + "\r\nX\r\n",
     messagesConsistent},
    {"NUL bytes are skipped", "NEWS0103.TXT",
     std::string("PKZ\0"
                 "110.EXE     15/03/94 12\0"
                 "3456\r\nFin\0\r\n",
                 40),
     [](Workdir& w) {
         // The size comes from "12", a NUL, then "3456". The literal is split after each \0
         // because the digits that follow would join the octal escape, and 40 is its length with
         // the NULs.
         EXPECT_EQ(w.news(),
                   (std::vector<NewsRec>{{"PKZ110.EXE", 19940315, 123456, kNoDescription}}));
         EXPECT_EQ(w.bal(),
                   (std::map<std::string, std::string>{{"NEWS0103.TXT", "\r\nFin" + kEof}}));
     }},
    {"a 10 MB news line without CR", "NEWS0104.TXT", std::string(10 << 20, 'a'),
     [](Workdir& w) {
         EXPECT_EQ(w.news().size(), 0u);
         // The line end goes before each line, not after it, and only 77 characters of the line
         // are kept.
         EXPECT_EQ(w.bal(), (std::map<std::string, std::string>{
                                {"NEWS0104.TXT", "\r\n" + std::string(77, 'a') + kEof}}));
     }},
    {"a 10 MB body line without CR", "BAL0104.TXT",
     D + "\r\nDUPONT          12 FEV 94 14:30\r\n" + std::string(10 << 20, 'b'),
     [](Workdir& w) {
         EXPECT_EQ(w.mail().size(), 1u);
         EXPECT_EQ(w.bal(), (std::map<std::string, std::string>{
                                {"00000001.BAL", "\r\n" + std::string(100, 'b') + kEof}}));
     }},
    {"0x1A ends the file", "NEWS0105.TXT", "Edito\r\n\x1APKZ110.EXE     15/03/94 123456\r\n",
     [](Workdir& w) {
         // The entry after the 0x1A is well formed, so a count of 0 shows that reading stopped
         // there.
         EXPECT_EQ(w.news().size(), 0u);
         EXPECT_EQ(w.bal(),
                   (std::map<std::string, std::string>{{"NEWS0105.TXT", "\r\nEdito" + kEof}}));
     }},
    {"an entry line cut short by the end of the file", "NEWS0106.TXT", "PKZ110.EXE     15/03/94 1",
     [](Workdir& w) {
         EXPECT_EQ(w.news(), (std::vector<NewsRec>{{"PKZ110.EXE", 19940315, 1, kNoDescription}}));
     }},
    {"a size too wide for its field", "NEWS0107.TXT", "BIG.ZIP        15/03/94 123456789012345\r\n",
     [](Workdir& w) {
         // A value that does not fit gives 0, not its first digits, and the entry is kept.
         EXPECT_EQ(w.news(), (std::vector<NewsRec>{{"BIG.ZIP", 19940315, 0, kNoDescription}}));
     }},
    // Zeros in front take no room in the field: only the value must fit.
    {"sizes filled with zeros", "NEWS0108.TXT",
     "ZERO.ZIP       15/03/94 000000000123456\r\n"
     "WIDE.ZIP       15/03/94 009999999999\r\n",
     [](Workdir& w) {
         EXPECT_EQ(w.news(),
                   (std::vector<NewsRec>{{"ZERO.ZIP", 19940315, 123456, kNoDescription},
                                         {"WIDE.ZIP", 19940315, 9999999999, kNoDescription}}));
     }},
    // The line after a separator is a header whatever it holds, so four
    // separators give two messages sent by "----------", with empty bodies.
    {"separators only", "BAL0105.TXT", D + "\r\n" + D + "\r\n" + D + "\r\n" + D + "\r\n",
     [](Workdir& w) {
         // Separators 1 and 3 each open a message; 2 and 4 are read as headers, whose dashes give
         // a 10-character pseudonym, no date and a 5-character time.
         EXPECT_EQ(w.mail(), (std::vector<MailRec>{{"----------", 0, "-----", "00000001.BAL"},
                                                   {"----------", 0, "-----", "00000002.BAL"}}));
         EXPECT_EQ(w.bal(), (std::map<std::string, std::string>{{"00000001.BAL", kEof},
                                                                {"00000002.BAL", kEof}}));
     }},
    {"a separator as the last line", "BAL0106.TXT", "texte\r\n" + D,
     [](Workdir& w) {
         // No header follows the separator, so no message starts, and the text before it belongs
         // to none.
         EXPECT_EQ(w.mail().size(), 0u);
         EXPECT_EQ(w.bal().size(), 0u);
     }},
};

class BadInput : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadInput, ImportsWhatItCanAndDeletesTheFile) {
    const BadCase& c = GetParam();
    Workdir w;
    writeFile(w.dir.path() / c.file, c.bytes);
    ASSERT_NO_THROW(app::CHOIXIMP(w.a));
    // An ASSERT that fails in `check` only leaves that function, so the captures are still
    // compared below.
    c.check(w);
    EXPECT_EQ(w.captures(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Files, BadInput, ::testing::ValuesIn(kBad), [](const auto& info) {
    std::string n = info.param.what;
    // Test names may hold only letters, digits and underscores, and must be unique: two cases
    // whose `what` differs only in punctuation would clash.
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

}  // namespace

namespace {

// A backslash is a directory separator in the program's names: a captured
// file whose own name holds one would be read, copied and deleted as
// another path. It is left alone.
TEST(CaptureName, ANameHoldingABackslashIsLeftAlone) {
    Workdir w;
    const std::string odd = "NEWS\\..\\X.TXT";
    writeFile(w.dir.path() / odd, "PKZ110.EXE     15/03/94 123456\r\n");
    // NEWS must exist for NEWS/../X.TXT to resolve to X.TXT, the decoy that a translated name
    // would reach.
    fs::create_directory(w.dir.path() / "NEWS");
    writeFile(w.dir.path() / "X.TXT", "not a capture");
    w.addFixture("one_entry");
    app::CHOIXIMP(w.a);
    // The one entry comes from the fixture; the odd file holds a valid entry too, so reading it
    // would give 2.
    EXPECT_EQ(w.news().size(), 1u);
    EXPECT_TRUE(fs::exists(w.dir.path() / odd));
    EXPECT_EQ(testing_support::readFile(w.dir.path() / "X.TXT"), "not a capture");
    EXPECT_EQ(w.bal(), (std::map<std::string, std::string>{{"NEWS0315.TXT", kEof}}));
}

}  // namespace
