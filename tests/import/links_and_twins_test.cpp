// SPDX-License-Identifier: MIT
// What a Unix directory may hold that a DOS one could not: captures whose
// names differ only in case, and links in BAL\.
#include <gtest/gtest.h>
#include <sys/file.h>

#include "import/import_support.h"
#include "import/screen/import_screen.h"
#include "platform/core/cp437.h"

using namespace plat::literals;
using namespace import_test;

namespace {

// The distinct notices of row 24 in the frames presented so far.
std::vector<std::string> notices(const plat::HeadlessTerminal& term, std::string_view lead) {
    std::vector<std::string> out;
    for (const auto& f : term.frames) {
        std::string t = f.rowText(24, 2, 76);
        t = t.substr(0, t.find("...") + 3);
        if (t.starts_with(lead) && (out.empty() || out.back() != t)) out.push_back(t);
    }
    return out;
}

// news0315.txt beside NEWS0315.TXT is another capture: it is kept unread,
// never deleted as "already imported", and the user is told once.
TEST(CaseTwins, TheSecondIsKeptWithANotice) {
    Workdir w;
    w.addFixture("one_entry");
    testing_support::writeFile(w.dir.path() / "news0315.txt", "ARJ241.EXE     14/03/94 220000\r\n");
    testing_support::writeFile(w.dir.path() / "News0315.Txt", "LHA213.EXE     28/02/94 70000\r\n");
    app::CHOIXIMP(w.a);
    EXPECT_EQ(w.news(), (std::vector<NewsRec>{{"PKZ110.EXE", 19940315, 123456, kNoDescription}}));
    EXPECT_EQ(w.captures(), (std::vector<std::string>{"News0315.Txt", "news0315.txt"}));
    EXPECT_EQ(
        notices(w.term, "Fichier en double"),
        std::vector<std::string>{std::string("Fichier en double ignoré : News0315.Txt..."_cp)});

    // Renamed by the user, it is imported like any other.
    fs::rename(w.dir.path() / "news0315.txt", w.dir.path() / "NEWS0316.TXT");
    fs::remove(w.dir.path() / "News0315.Txt");
    app::CHOIXIMP(w.a);
    EXPECT_EQ(w.news().size(), 2u);
    EXPECT_EQ(w.captures(), std::vector<std::string>{});
}

// A link planted in BAL\ is never written through: a dangling link at the
// first message file's name counts as taken, and a link at the name of an
// editorial copy is no copy: the capture stays, and the user is told.
TEST(LinksInBal, NothingIsCreatedOutsideTheDirectory) {
    Workdir w;
    w.addFixture("two_messages");
    w.addFixture("one_entry");
    fs::path outside = w.dir.path() / "outside";
    fs::create_symlink(outside / "planted", w.dir.path() / "BAL" / "00000001.BAL");
    fs::create_symlink(outside / "copy", w.dir.path() / "BAL" / "NEWS0315.TXT");
    app::CHOIXIMP(w.a);

    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(fs::is_symlink(w.dir.path() / "BAL" / "00000001.BAL"));
    auto mail = w.mail();
    ASSERT_EQ(mail.size(), 2u);
    EXPECT_EQ(mail[0].file, "00000002.BAL");
    EXPECT_EQ(mail[1].file, "00000003.BAL");
    auto bal = w.bal();
    EXPECT_EQ(bal["00000003.BAL"], "\r\nMessage deux\x1A");
    EXPECT_EQ(w.news().size(), 0u);
    EXPECT_EQ(w.captures(), std::vector<std::string>{"NEWS0315.TXT"});
    EXPECT_EQ(notices(w.term, "Copie"),
              std::vector<std::string>{
                  std::string("Copie BAL\\NEWS0315.TXT non valide : fichier gardé..."_cp)});
}

}  // namespace

namespace {

// A second copy of the program holds the table: the capture is kept, and
// the user is told once instead of the import looking done.
TEST(InUse, ACaptureSkippedForATableInUseIsSaidOnce) {
    struct Case {
        const char* fixture;
        const char* table;
        const char* capture;
    };
    const Case cases[] = {{"one_entry", "FREEBASE.DAT", "NEWS0315.TXT"},
                          {"two_messages", "BALBASE.DAT", "BAL0316.TXT"}};
    for (const auto& c : cases) {
        Workdir w;
        w.addFixture(c.fixture);
        int fd = ::open((w.dir.path() / c.table).c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        app::CHOIXIMP(w.a);
        ::close(fd);
        EXPECT_EQ(
            notices(w.term, "Base"),
            std::vector<std::string>{std::string("Base utilisée par un autre programme..."_cp)})
            << c.fixture;
        EXPECT_EQ(w.captures(), std::vector<std::string>{c.capture});
        EXPECT_EQ(w.news().size() + w.mail().size(), 0u);
    }
}

}  // namespace
