// SPDX-License-Identifier: MIT
// What a Unix directory may hold that a DOS one could not: captures whose
// names differ only in case, and links in BAL\.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "import/capture.h"
#include "import/capture_lines.h"
#include "import/import_support.h"
#include "import/report.h"
#include "import/screen/import_screen.h"
#include "platform/core/cp437.h"
#include "support/link_swap.h"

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

namespace {

struct Notices : app::ImportReport {
    void begin() override {}
    void file(std::string_view, std::string_view) override {}
    void action(std::string_view) override {}
    void progress(std::uint32_t, std::uint32_t) override {}
    void notice(std::string_view text) override { told.emplace_back(text); }
    void inUse() override {}
    std::vector<std::string> told;
};

// A capture at whose name another user put a link is never followed: it
// is skipped with a notice and left in place, and nothing of the file it
// names reaches BAL. The user's own link is a capture like any other.
TEST(CaptureLinks, AnotherUsersLinkIsNeverFollowed) {
    if (::geteuid() != 0) GTEST_SKIP() << "root only: the case gives a link to a second user";
    struct Case {
        const char* what;
        uid_t linkOwner;
        bool imported;
    };
    for (const Case& c : {Case{"nobody's link", 65534, false}, Case{"our own link", 0, true}}) {
        SCOPED_TRACE(c.what);
        Workdir w;
        testing_support::ScratchDir outside(testing_support::ScratchDir::Enter::No);
        const fs::path secret = outside.path() / "secret.txt";
        testing_support::writeFile(secret, "PKZ110.EXE     15/03/94 123456\r\nSecret line\r\n");
        fs::permissions(secret, fs::perms(0600));
        const fs::path link = w.dir.path() / "NEWS0101.TXT";
        fs::create_symlink(secret, link);
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, -1), 0);
        app::CHOIXIMP(w.a);
        EXPECT_EQ(w.news().size(), c.imported ? 1u : 0u);
        EXPECT_EQ(fs::exists(w.dir.path() / "BAL" / "NEWS0101.TXT"), c.imported);
        EXPECT_EQ(fs::is_symlink(link), !c.imported);
        EXPECT_TRUE(fs::exists(secret));
        const std::string told("NEWS0101.TXT ignoré : lien de nobody, laissé en place"_cp);
        bool shown = false;
        for (const auto& f : w.term.frames) shown |= f.rowText(24).find(told) != std::string::npos;
        EXPECT_EQ(shown, !c.imported);
    }
}

// Whether a capture may be read: the link's owner, the file's owner, a
// sticky directory and who runs the program, one case each. A file the
// user could not erase once imported is not read, so never imported twice.
TEST(CaptureLinks, ACaptureTheUserCouldNotEraseIsNotRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "root only: the case acts as a second user";
    constexpr uid_t kNobody = 65534;
    struct Case {
        const char* what;
        mode_t dirMode;
        uid_t fileOwner;
        uid_t runAs;
        bool may;
        const char* told;
    };
    const Case cases[] = {
        {"ours, sticky directory", 01777, kNobody, kNobody, true, ""},
        {"root's, sticky directory, run by nobody", 01777, 0, kNobody, false,
         "NEWS0101.TXT ignoré : à root, ne peut être effacé"},
        {"root's, plain directory, run by nobody", 0777, 0, kNobody, true, ""},
        {"nobody's, sticky directory, run by root", 01777, kNobody, 0, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ScratchDir dir;
        fs::permissions(dir.path(), fs::perms(c.dirMode));
        testing_support::writeFile("NEWS0101.TXT", "x\r\n");
        ASSERT_EQ(::chown("NEWS0101.TXT", c.fileOwner, -1), 0);
        const plat::files::Match capture{"NEWS0101.TXT", "NEWS0101.TXT"};
        Notices report;
        ASSERT_EQ(::seteuid(c.runAs), 0);
        const bool may = app::mayImport(report, capture);
        ASSERT_EQ(::seteuid(0), 0);
        EXPECT_EQ(may, c.may);
        if (c.may) {
            EXPECT_TRUE(report.told.empty());
        } else {
            EXPECT_EQ(report.told, std::vector<std::string>{plat::utf8ToCp437(c.told)});
        }
        EXPECT_TRUE(fs::exists("NEWS0101.TXT"));
    }
}

// The copies of a capture (the editorial copy, the message files) are
// never more readable than the capture.
TEST(CaptureCopies, AreNeverMoreReadableThanTheCapture) {
    for (mode_t captureMode : {0600, 0640, 0644}) {
        SCOPED_TRACE(captureMode);
        Workdir w;
        w.addFixture("one_entry");
        w.addFixture("two_messages");
        for (const char* name : {"NEWS0315.TXT", "BAL0316.TXT"})
            fs::permissions(w.dir.path() / name, fs::perms(captureMode));
        const mode_t old = ::umask(022);
        app::CHOIXIMP(w.a);
        ::umask(old);
        for (const char* copy : {"NEWS0315.TXT", "00000001.BAL", "00000002.BAL"}) {
            struct stat st;
            ASSERT_EQ(::stat((w.dir.path() / "BAL" / copy).c_str(), &st), 0) << copy;
            EXPECT_EQ(st.st_mode & 0777, captureMode) << copy;
        }
    }
}

}  // namespace

namespace {

// Whether the read of the capture at `link` is refused, the open error
// being the link's (ELOOP) when it is raised.
bool refusedAsLink(Workdir& w, const fs::path& link) {
    app::CaptureLines lines;
    try {
        return !lines.open(w.a, {"NEWS0101.TXT", link.string()});
    } catch (const plat::FatalError& e) {
        return e.error.osError == ELOOP;
    }
}

// A link another user put at a capture's name after it was judged (the
// directory is theirs to change) is not followed by the read either: the
// open is refused, nothing of the file it names is read.
TEST(CaptureLinks, ALinkPutAtTheNameSinceIsNotFollowedByTheRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "root only: the case gives a link to a second user";
    Workdir w;
    testing_support::ScratchDir outside(testing_support::ScratchDir::Enter::No);
    const fs::path secret = outside.path() / "secret.txt";
    testing_support::writeFile(secret, "PKZ110.EXE     15/03/94 123456\r\n");
    const fs::path link = w.dir.path() / "NEWS0101.TXT";
    fs::create_symlink(secret, link);
    ASSERT_EQ(::lchown(link.c_str(), 65534, -1), 0);
    EXPECT_TRUE(refusedAsLink(w, link));
}

// The user's own link at a capture's name, moved aside for the open and
// put back, a link to another file in its place meanwhile: nothing of that
// file is read; unmoved, the user's link is read as before.
TEST(CaptureLinks, TheUsersLinkMovedAsideForTheOpenIsNotRead) {
    Workdir w;
    testing_support::ScratchDir outside(testing_support::ScratchDir::Enter::No);
    const fs::path capture = outside.path() / "capture.txt";
    const fs::path decoy = outside.path() / "decoy.txt";
    testing_support::writeFile(capture, "PKZ110.EXE     15/03/94 123456\r\n");
    testing_support::writeFile(decoy, "SECRET.EXE     15/03/94 654321\r\n");
    const fs::path link = w.dir.path() / "NEWS0101.TXT";
    fs::create_symlink(capture, link);
    {
        testing_support::LinkSwapForOpen swap("NEWS0101.TXT", decoy.string());
        EXPECT_TRUE(refusedAsLink(w, link));
        EXPECT_TRUE(swap.swapped);
    }
    app::CaptureLines lines;
    ASSERT_TRUE(lines.open(w.a, {"NEWS0101.TXT", link.string()}));
    EXPECT_EQ(lines.line().substr(0, 10), "PKZ110.EXE");
}

}  // namespace
