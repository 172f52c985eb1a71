// SPDX-License-Identifier: MIT
// What recovery believes of a journal: only a regular file of this user's,
// writable by them alone, is acted on; what it names is reached through no
// link; a table put back from elsewhere since is left as it is; and a
// journal of the previous format is still resolved.
#include "platform/tables/journal_trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/tables/journal.h"
#include "platform/tables/journal_recovery.h"
#include "platform/tables/le_bytes.h"
#include "tables_fixture.h"

namespace {

using plat::db::Transaction;
using plat::db::journal::Distrust;
namespace fs = std::filesystem;

struct Stop {};

const std::vector<std::string> kTables = {"T.DAT"};
constexpr uid_t kNobody = 65534;

class JournalTrust : public tabletest::TablesTest {
  protected:
    // T.DAT with `n` records A, B, C...
    void makeTable(int n) {
        db().create("T.DAT", {{"NOM", 'C', 10, 0}});
        plat::db::Area* a = db().use("T.DAT");
        for (int i = 0; i < n; ++i) append(*a, std::string(1, static_cast<char>('A' + i)));
        db().closeAll();
    }
    static void append(plat::db::Area& a, const std::string& name) {
        a.appendBlank();
        a.setC("NOM", name);
    }
    // An import into T.DAT stopped as a kill would stop it: `extra` records
    // appended after begin(), the journal left. `declare` adds to it.
    void stoppedImport(int extra, const std::function<void(Transaction&)>& declare = {}) {
        try {
            Transaction t(p_, "import");
            t.table("T.DAT");
            if (declare) declare(t);
            t.begin();
            plat::db::Area* a = db().use("T.DAT");
            for (int i = 0; i < extra; ++i) append(*a, "NEW");
            db().closeAll();
            throw Stop{};
        } catch (Stop&) {
        }
    }
    plat::db::RecoveryReport recover() {
        areas_.reset();
        return plat::db::recoverJournals(p_, kTables);
    }
    static std::uint32_t count(const std::string& path) {
        const std::string b = slurp(path);
        return b.size() < 8 ? 0 : plat::db::le32(reinterpret_cast<const unsigned char*>(&b[4]));
    }
    // Everything but the change counter (bytes 16-19), which rollback moves.
    static std::string withoutCounter(std::string b) {
        if (b.size() >= 20) b.replace(16, 4, 4, '\0');
        return b;
    }
};

TEST_F(JournalTrust, OnlyARegularJournalOfOursWritableByUsAloneIsActedOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "root only: the case gives a journal to a second user";
    struct Case {
        const char* what;
        std::function<void()> plant;
        Distrust why;
    };
    const std::vector<Case> cases = {
        {"another user's", [] { ASSERT_EQ(::chown("PLOVJ001.JNL", kNobody, -1), 0); },
         Distrust::OtherOwner},
        {"writable by all", [] { fs::permissions("PLOVJ001.JNL", fs::perms(0666)); },
         Distrust::WritableByOthers},
        {"writable by the group", [] { fs::permissions("PLOVJ001.JNL", fs::perms(0620)); },
         Distrust::WritableByOthers},
        {"a link to a journal",
         [] {
             fs::rename("PLOVJ001.JNL", "elsewhere.jnl");
             fs::create_symlink("elsewhere.jnl", "PLOVJ001.JNL");
         },
         Distrust::NotRegular},
        {"a named pipe",
         [] {
             fs::remove("PLOVJ001.JNL");
             ASSERT_EQ(::mkfifo("PLOVJ001.JNL", 0600), 0);
         },
         Distrust::NotRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        makeTable(2);
        stoppedImport(1);
        c.plant();
        const std::string table = slurp("T.DAT");

        const auto refused = plat::db::journal::refusedJournals();
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].name, "PLOVJ001.JNL");
        EXPECT_EQ(refused[0].why, c.why);
        const plat::db::RecoveryReport r = recover();  // a pipe would hold it here

        EXPECT_EQ(r.refused, 1);
        EXPECT_EQ(r.rolledBack + r.rolledForward + r.discarded, 0);
        EXPECT_EQ(slurp("T.DAT"), table);
        EXPECT_TRUE(fs::exists(fs::symlink_status("PLOVJ001.JNL")));
    }
}

TEST_F(JournalTrust, JournalIsForItsUserAloneWhateverTheUmask) {
    makeTable(1);
    for (mode_t mask : {0000, 0022, 0277}) {
        SCOPED_TRACE(mask);
        const mode_t old = ::umask(mask);
        Transaction t(p_, "import");
        t.table("T.DAT");
        t.begin();
        ::umask(old);
        struct stat st;
        ASSERT_EQ(::stat(t.journalPath().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        EXPECT_TRUE(plat::db::journal::refusedJournals().empty());
        t.commit([] {});
    }
}

// A journal of ours (or one the user copied in) may still name a directory
// that another user replaced with a link, or names that lead out of it:
// nothing outside the working directory is ever removed. A link at BAL is
// followed only when it and the directory it names are both ours.
TEST_F(JournalTrust, NamesLeadingOutOfTheDirectoryRemoveNothingThere) {
    testing_support::ScratchDir outside(testing_support::ScratchDir::Enter::No);
    const fs::path out = outside.path();
    const bool root = ::geteuid() == 0;
    enum class Link { None, Nobodys, ToNobodys };
    struct Case {
        const char* what;
        Link link;
        std::function<void(Transaction&)> declare;
    };
    const std::vector<Case> cases = {
        {"BAL nobody's link, new message files", Link::Nobodys,
         [](Transaction& t) { t.namesBefore("BAL", {}); }},
        {"bal nobody's link, other case", Link::Nobodys,
         [](Transaction& t) { t.namesBefore("bal", {}); }},
        {"created file through nobody's link", Link::Nobodys,
         [](Transaction& t) { t.creates("BAL/00000010.BAL"); }},
        {"erased message file through nobody's link", Link::Nobodys,
         [](Transaction& t) { t.eraseAfter("bal/00000001.BAL"); }},
        {"our link to nobody's directory", Link::ToNobodys,
         [](Transaction& t) { t.namesBefore("BAL", {}); }},
        {"dot-dot", Link::None, [](Transaction& t) { t.creates("BAL/../../victim"); }},
        {"absolute", Link::None,
         [&](Transaction& t) { t.creates((out / "00000001.BAL").string()); }},
        {"backslashes", Link::None, [](Transaction& t) { t.creates("BAL\\..\\..\\victim"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.link != Link::None && !root) continue;  // another user's needs root
        SetUp();
        for (const auto& e : fs::directory_iterator(out)) fs::remove(e.path());
        ASSERT_EQ(::chown(out.c_str(), ::geteuid(), -1), 0);
        makeTable(2);
        if (c.link != Link::None) {
            fs::create_directory_symlink(out, "BAL");
            fs::create_directory_symlink(out, "bal");
        }
        stoppedImport(1, c.declare);
        for (const char* name : {"00000001.BAL", "00000010.BAL", "victim"})
            spit((out / name).string(), "not ours");
        if (c.link == Link::Nobodys) {
            ASSERT_EQ(::lchown("BAL", kNobody, -1), 0);
            ASSERT_EQ(::lchown("bal", kNobody, -1), 0);
        }
        if (c.link == Link::ToNobodys) {
            ASSERT_EQ(::chown(out.c_str(), kNobody, -1), 0);
        }
        const auto sentinel = testing_support::snapshot(out);

        recover();

        EXPECT_EQ(testing_support::snapshot(out), sentinel);
        if (c.link != Link::None) {
            EXPECT_TRUE(fs::is_symlink("BAL"));
        }
    }
    ASSERT_EQ(::chown(out.c_str(), ::geteuid(), -1), 0);
}

// BAL moved to another disk, a link of ours to a directory of ours in its
// place: the rollback removes the message files the import made there.
TEST_F(JournalTrust, OurOwnLinkAtBalIsFollowed) {
    testing_support::ScratchDir elsewhere(testing_support::ScratchDir::Enter::No);
    const fs::path moved = elsewhere.path();
    makeTable(2);
    spit((moved / "00000001.BAL").string(), "older");
    fs::create_directory_symlink(moved, "BAL");
    stoppedImport(1, [](Transaction& t) { t.namesBefore("BAL", {"00000001.BAL"}); });
    spit((moved / "00000002.BAL").string(), "made by the import");

    recover();

    EXPECT_TRUE(fs::exists(moved / "00000001.BAL"));
    EXPECT_FALSE(fs::exists(moved / "00000002.BAL"));
}

// The move of the news stopped; the user then put back an older SOFTBASE
// from a backup. The journal's count is not that table's: it stays whole.
TEST_F(JournalTrust, OlderCopyPutBackIsLeftAsItIsAndNamed) {
    makeTable(3);
    const std::string backup = slurp("T.DAT");
    plat::db::Area* a = db().use("T.DAT");
    append(*a, "D");  // the counter moves past the backup's
    db().closeAll();
    stoppedImport(2);
    spit("T.DAT", backup);

    const plat::db::RecoveryReport r = recover();

    EXPECT_EQ(slurp("T.DAT"), backup);
    EXPECT_EQ(r.notUndone, std::vector<std::string>{"T.DAT"});
}

// A pack stopped after its commit mark, then an older copy put back: it is
// not packed on the word of a journal that never saw it.
TEST_F(JournalTrust, OlderCopyIsNotFinishedForwardEither) {
    makeTable(3);
    plat::db::Area* a = db().use("T.DAT");
    a->goTo(2);
    a->deleteRecord();
    db().closeAll();
    const std::string backup = slurp("T.DAT");
    a = db().use("T.DAT");
    append(*a, "D");
    db().closeAll();
    try {
        Transaction t(p_, "pack");
        t.table("T.DAT");
        t.packAfter("T.DAT");
        t.begin();
        t.commit([] { throw Stop{}; });  // the mark is on disk, the pack not made
    } catch (Stop&) {
    }
    spit("T.DAT", backup);

    const plat::db::RecoveryReport r = recover();

    EXPECT_EQ(r.rolledForward, 1);
    EXPECT_EQ(slurp("T.DAT"), backup);
    EXPECT_EQ(r.notUndone, std::vector<std::string>{"T.DAT"});
}

// Copied whole with its journal (cp -a, rsync, a snapshot): new inodes, the
// same counters. The interrupted import is undone there as anywhere.
TEST_F(JournalTrust, DirectoryCopiedWholeWithItsJournalIsStillRolledBack) {
    makeTable(3);
    const std::string before = slurp("T.DAT");
    stoppedImport(2);
    testing_support::ScratchDir copy(testing_support::ScratchDir::Enter::No);
    for (const auto& e : fs::directory_iterator("."))
        fs::copy(e.path(), copy.path() / e.path().filename());
    fs::current_path(copy.path());

    const plat::db::RecoveryReport r = recover();

    EXPECT_EQ(r.rolledBack, 1);
    EXPECT_TRUE(r.notUndone.empty());
    EXPECT_EQ(withoutCounter(slurp("T.DAT")), withoutCounter(before));
}

// A journal of the previous format, left by the version before at a stop,
// is resolved; it has no identity, so the record count alone protects a
// table with fewer records than it counts.
TEST_F(JournalTrust, JournalOfThePreviousFormatIsStillResolved) {
    struct Case {
        const char* what;
        int recordsNow;  // in T.DAT when recovery runs
        bool undone;
    };
    for (const Case& c :
         {Case{"records appended since", 5, true}, Case{"fewer records than counted", 2, false}}) {
        SCOPED_TRACE(c.what);
        SetUp();
        makeTable(3);
        plat::db::journal::Contents contents;
        contents.operation = "import";
        plat::db::journal::TableEntry t;
        const std::string bytes = slurp("T.DAT");
        t.path = "T.DAT";
        t.headerLength = plat::db::le16(reinterpret_cast<const unsigned char*>(&bytes[8]));
        t.recordLength = plat::db::le16(reinterpret_cast<const unsigned char*>(&bytes[10]));
        t.header = bytes.substr(0, t.headerLength);
        t.count = 3;
        contents.tables.push_back(t);
        const std::string journal = plat::db::journal::frame(contents, 1);
        ASSERT_EQ(journal.substr(0, 8), std::string("PLVJNL1\n"));
        areas_.reset();
        fs::remove("T.DAT");
        makeTable(c.recordsNow);
        const std::string now = slurp("T.DAT");
        spit("PLOVJ001.JNL", journal);
        fs::permissions("PLOVJ001.JNL", fs::perms(0600));

        const plat::db::RecoveryReport r = recover();

        EXPECT_EQ(r.rolledBack, 1);
        EXPECT_FALSE(fs::exists("PLOVJ001.JNL"));
        if (c.undone) {
            EXPECT_EQ(count("T.DAT"), 3u);
            EXPECT_TRUE(r.notUndone.empty());
        } else {
            EXPECT_EQ(slurp("T.DAT"), now);
            EXPECT_EQ(r.notUndone, std::vector<std::string>{"T.DAT"});
        }
    }
}

}  // namespace
