// SPDX-License-Identifier: MIT
// What the start-up tells of the journals it found: another user's stops
// it with a message naming the file, its owner and what to do; a table an
// interrupted operation could not be undone on is named on row 24.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "app/context.h"
#include "platform/core/cp437.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/platform.h"
#include "platform/tables/journal.h"
#include "platform/tables/journal_trust.h"
#include "store/makedbf.h"
#include "store/recovery.h"
#include "store/tables.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "toolkit/messages.h"

namespace fs = std::filesystem;
using namespace plat::literals;

namespace {

struct Stop {};

struct StartupJournals : ::testing::Test {
    testing_support::ScratchDir dir;
    plat::HeadlessTerminal term;
    plat::Platform p{term};
    app::App a{p};

    void SetUp() override {
        app::MAKEDBF(a);
        a.db.closeAll();
    }
    // A move of the news into SOFTBASE stopped as a kill stops it.
    void stoppedMove() {
        try {
            plat::db::Transaction t(p, "news move");
            t.table(app::kSoftbase);
            t.begin();
            appendOne();
            throw Stop{};
        } catch (Stop&) {
        }
    }
    void appendOne() {
        plat::db::Area* soft = a.db.use(app::kSoftbase);
        soft->appendBlank();
        soft->setC("NOM_ARCHIV", "NEW.ZIP");
        a.db.closeAll();
    }
    bool shownOnRow24(std::string_view text) const {
        for (const plat::Screen& f : term.frames)
            if (f.rowText(24, 0, plat::Screen::kCols).find(text) != std::string::npos) return true;
        return false;
    }
};

TEST_F(StartupJournals, TableNotUndoneIsNamedOnRow24) {
    const std::string backup = testing_support::readFile(app::kSoftbase);
    appendOne();  // used since the backup: its change counter moved on
    stoppedMove();
    testing_support::writeFile(app::kSoftbase, backup);  // the user puts the backup back
    term.keys({'x'});

    const std::vector<std::string> notUndone = app::resolveJournals(a);

    ASSERT_EQ(notUndone.size(), 1u);
    EXPECT_EQ(plat::upperAZ(notUndone[0]), "SOFTBASE.DAT");
    EXPECT_EQ(testing_support::readFile(app::kSoftbase), backup);
    tk::sayNotUndone(p, notUndone[0]);  // as the start tells it
    EXPECT_TRUE(shownOnRow24("Opération interrompue non annulée sur SOFTBASE.DAT"_cp));
}

TEST_F(StartupJournals, TableUndoneAsUsualIsNotMentioned) {
    stoppedMove();
    term.keys({'x'});
    EXPECT_TRUE(app::resolveJournals(a).empty());
    EXPECT_FALSE(shownOnRow24("non annulée"_cp));
    EXPECT_EQ(term.keysLeft(), 1u);  // nothing waited for a key
}

TEST_F(StartupJournals, AnotherUsersJournalIsRefusedWithWhatToDo) {
    if (::geteuid() != 0) GTEST_SKIP() << "root only: the case gives a journal to a second user";
    EXPECT_EQ(app::journalRefusal(), "");
    stoppedMove();
    EXPECT_EQ(app::journalRefusal(), "");  // our own journal is ours to resolve
    ASSERT_EQ(::chown("PLOVJ001.JNL", 65534, -1), 0);
    fs::permissions(".", fs::perms::group_write, fs::perm_options::remove);

    std::string text = app::journalRefusal();
    EXPECT_NE(text.find("PLOVJ001.JNL, journal d'une opération interrompue, appartient à nobody "
                        "et non à root"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Lancez plovbase en tant que nobody"), std::string::npos) << text;
    EXPECT_EQ(text.find("partagé"), std::string::npos) << text;

    // Others may write it (1777) but nobody is not of its group (root's):
    // the owner alone is named.
    fs::permissions(".", fs::perms(01777));
    text = app::journalRefusal();
    EXPECT_EQ(text.find("partagé"), std::string::npos) << text;
    EXPECT_NE(text.find("appartient à nobody"), std::string::npos) << text;

    // A group directory (setgid, group-writable) of nobody's own group.
    ASSERT_EQ(::chown(".", 0, 65534), 0);
    fs::permissions(".", fs::perms(02770));
    text = app::journalRefusal();
    EXPECT_NE(text.find("Ce répertoire est partagé avec le groupe nogroup : un autre membre "
                        "(nobody)"),
              std::string::npos)
        << text;
}

// Membership is the primary group or a supplementary one, nothing else.
TEST(JournalGroup, MembershipIsPrimaryOrSupplementary) {
    const passwd* pw = ::getpwuid(::geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_TRUE(plat::db::journal::inGroup(pw->pw_uid, pw->pw_gid));
    int n = 64;
    std::vector<gid_t> groups(64);
    if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) >= 0) {
        for (int i = 0; i < n; ++i) EXPECT_TRUE(plat::db::journal::inGroup(pw->pw_uid, groups[i]));
    }
    if (::geteuid() == 0 && ::getgrnam("nogroup") && ::getpwnam("nobody")) {
        EXPECT_FALSE(plat::db::journal::inGroup(::getpwnam("nobody")->pw_uid, 0));
        EXPECT_TRUE(plat::db::journal::inGroup(::getpwnam("nobody")->pw_uid,
                                               ::getgrnam("nogroup")->gr_gid));
    }
    EXPECT_FALSE(plat::db::journal::inGroup(424242, pw->pw_gid));  // no such user
}

}  // namespace
