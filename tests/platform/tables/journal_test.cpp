// SPDX-License-Identifier: MIT
// The rollback journal: each operation stopped before its commit point comes
// back as it was, stopped after it comes back done, and a journal that is
// torn, hostile or still held by a running copy changes nothing.
//
// A stop is an exception thrown through the transaction's scope: the
// journal stays as a kill would leave it, with every write already made.
#include "platform/tables/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <utility>

#include "platform/core/io.h"
#include "platform/tables/index.h"
#include "platform/tables/journal_format.h"
#include "platform/tables/journal_recovery.h"
#include "platform/tables/le_bytes.h"
#include "tables_fixture.h"

namespace {

using plat::db::Transaction;
using tabletest::fs::exists;

struct Stop {};

const std::vector<std::string> kOurTables = {"BALBASE.DAT", "SOFTBASE.DAT", "FREEBASE.DAT"};

class JournalTest : public tabletest::TablesTest {
  public:
    // BALBASE-like table with an index on the sender and `names` as records.
    void makeMail(const std::vector<std::string>& names) {
        db().create("BALBASE.DAT", mailFields());
        plat::db::Area* a = db().use("BALBASE.DAT");
        a->indexOn("UPPER(NOM_MSG)", "BALBASE2.DAX");
        for (std::size_t i = 0; i < names.size(); ++i) addMessage(*a, names[i], i + 1);
        db().closeCurrent();
    }
    static void addMessage(plat::db::Area& a, const std::string& name, std::size_t file) {
        a.appendBlank();
        char fic[32];
        std::snprintf(fic, sizeof fic, "%08zu.BAL", file);
        a.replaceAll([&] {
            a.setC("NOM_MSG", name);
            a.setC("FIC_MSG", fic);
        });
    }
    plat::db::Area* openMail() { return db().use("BALBASE.DAT", {"BALBASE2.DAX"}); }

    // The senders in index order, read through a fresh open.
    std::vector<std::string> senders() {
        plat::db::Area* a = openMail();
        std::vector<std::string> out;
        for (a->goTop(); !a->eof(); a->skip()) out.push_back(trim(a->getC("NOM_MSG")));
        db().closeCurrent();
        return out;
    }
    static std::string trim(std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
    // Header count, file length and the closing 0x1A agree on `count`.
    static void expectSound(const std::string& path, std::uint32_t count) {
        std::string b = slurp(path);
        ASSERT_GE(b.size(), 32u);
        auto* h = reinterpret_cast<const unsigned char*>(b.data());
        EXPECT_EQ(plat::db::le32(h + 4), count);
        EXPECT_EQ(b.size(), plat::db::le16(h + 8) + count * plat::db::le16(h + 10) + 1u);
        EXPECT_EQ(b.back(), '\x1A');
    }
    plat::db::RecoveryReport recover() {
        areas_.reset();
        return plat::db::recoverJournals(p_, kOurTables);
    }
    // Stopped before its commit point, after it rewrote record 3 of the
    // mailbox (ZED), appended record 4 (DAN) and created a copy.
    void stopMidRewrite() {
        try {
            Transaction t(p_, "message deletion");
            t.table("BALBASE.DAT", {"BALBASE2.DAX"});
            t.beforeImage("BALBASE.DAT", 3);
            tabletest::fs::create_directory("BAL");
            t.creates("BAL/COPY.TXT");
            t.begin();
            spit("BAL/COPY.TXT", "copy");
            plat::db::Area* a = openMail();
            a->goTo(3);
            a->replaceAll([&] { a->setC("NOM_MSG", "ZED"); });
            addMessage(*a, "DAN", 4);
            db().closeCurrent();
            throw Stop{};
        } catch (Stop&) {
        }
    }
    // A start whose rollback meets `failing`: it ends on the database error
    // naming `named` and the reason, and leaves the journal.
    void startMeeting(plat::io::Calls& failing, const char* named) {
        plat::io::install(&failing);
        try {
            recover();
            ADD_FAILURE() << "the failure was not reported";
        } catch (const plat::FatalError& e) {
            EXPECT_EQ(e.error.cls, plat::ErrorClass::Db);
            EXPECT_EQ(e.error.osError, EIO);
            EXPECT_NE(e.error.arg1.find(named), std::string::npos) << e.error.arg1;
        }
        plat::io::install(nullptr);
        EXPECT_TRUE(anyJournal());
    }
    // The next start, the disk mended, finishes the rollback of
    // stopMidRewrite(): the mailbox holds the bytes it held `before`, but for
    // the change counter a rollback moves on, so that no index file passes
    // for current.
    void expectNextStartPutsBack(const std::string& before) {
        EXPECT_EQ(recover().rolledBack, 1);
        EXPECT_FALSE(anyJournal());
        const std::string after = slurp("BALBASE.DAT");
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(after.substr(0, 16), before.substr(0, 16));
        EXPECT_EQ(after.substr(20), before.substr(20));
        auto counter = [](const std::string& b) {
            return plat::db::le32(reinterpret_cast<const unsigned char*>(b.data()) + 16);
        };
        EXPECT_GT(counter(after), counter(before));
        EXPECT_EQ(senders(), (std::vector<std::string>{"ANNE", "BOB", "CLEO"}));
        EXPECT_FALSE(exists("BAL/COPY.TXT"));
        for (const char* f : {"BALBASE.DAT", "BALBASE2.DAX"}) std::remove(f);
    }
    static bool anyJournal() {
        for (const auto& e : tabletest::fs::directory_iterator("."))
            if (plat::db::isJournalName(e.path().filename().string())) return true;
        return false;
    }
};

TEST_F(JournalTest, ImportStoppedBeforeItsCommitComesBackWithItsCapture) {
    makeMail({"ANNE", "BOB"});
    tabletest::fs::create_directory("BAL");
    spit("BAL/00000001.BAL", "old");
    spit("BAL/00000003.BAL", "old");
    spit("BAL/NOTES.TXT", "user's");
    spit("BAL0316.TXT", "capture");
    const std::string before = slurp("BALBASE.DAT");
    try {
        Transaction t(p_, "mailbox import");
        t.capture("BAL0316.TXT");
        t.table("BALBASE.DAT", {"BALBASE2.DAX"});
        t.namesBefore("BAL", {"00000001.BAL", "00000003.BAL", "NOTES.TXT"});
        t.begin();
        plat::db::Area* a = openMail();
        addMessage(*a, "ZOE", 2);
        addMessage(*a, "ALF", 4);
        spit("BAL/00000002.BAL", "new");
        spit("BAL/00000004.BAL", "new");
        throw Stop{};
    } catch (Stop&) {
    }
    EXPECT_TRUE(anyJournal());
    plat::db::RecoveryReport r = recover();
    EXPECT_EQ(r.rolledBack, 1);
    EXPECT_FALSE(anyJournal());
    expectSound("BALBASE.DAT", 2);
    // Only the change counter moved in the header: the old index is stale.
    std::string after = slurp("BALBASE.DAT");
    EXPECT_EQ(after.substr(32), before.substr(32));
    EXPECT_EQ(senders(), (std::vector<std::string>{"ANNE", "BOB"}));
    EXPECT_TRUE(exists("BAL0316.TXT"));
    EXPECT_TRUE(exists("BAL/00000001.BAL"));
    EXPECT_TRUE(exists("BAL/00000003.BAL"));
    EXPECT_TRUE(exists("BAL/NOTES.TXT"));
    EXPECT_FALSE(exists("BAL/00000002.BAL"));
    EXPECT_FALSE(exists("BAL/00000004.BAL"));
}

// Another program moved the change counter on after the journal read it:
// the rollback's counter is past both, so that no index file tied to
// either passes for current.
TEST_F(JournalTest, ARollbackMovesTheCounterPastTheFilesAndTheJournals) {
    makeMail({"ANNE"});
    auto counter = [](const std::string& b) {
        return plat::db::le32(reinterpret_cast<const unsigned char*>(b.data()) + 16);
    };
    const std::uint32_t journaled = counter(slurp("BALBASE.DAT"));
    const std::uint32_t bumped = journaled + 50;
    try {
        Transaction t(p_, "mailbox import");
        t.table("BALBASE.DAT", {"BALBASE2.DAX"});
        t.begin();
        plat::db::Area* a = openMail();
        addMessage(*a, "ZOE", 2);
        db().closeCurrent();
        std::string file = slurp("BALBASE.DAT");
        plat::db::put32(reinterpret_cast<unsigned char*>(file.data()) + 16, bumped);
        spit("BALBASE.DAT", file);
        throw Stop{};
    } catch (Stop&) {
    }
    EXPECT_EQ(recover().rolledBack, 1);
    const std::uint32_t after = counter(slurp("BALBASE.DAT"));
    EXPECT_GT(after, journaled);
    EXPECT_GT(after, bumped);
    EXPECT_EQ(senders(), (std::vector<std::string>{"ANNE"}));
}

TEST_F(JournalTest, EditorialCopyDeclaredAsCreatedIsRemovedOnRollbackOnly) {
    db().create("FREEBASE.DAT", mailFields());
    tabletest::fs::create_directory("BAL");
    spit("NEWS0315.TXT", "capture");
    spit("BAL/NEWS0101.TXT", "an older copy");
    try {
        Transaction t(p_, "news import");
        t.capture("NEWS0315.TXT");
        t.table("FREEBASE.DAT");
        t.creates("BAL/NEWS0315.TXT");
        t.creates("BAL/NEWS0101.TXT");  // already there: never the operation's
        t.begin();
        plat::db::Area* a = db().use("FREEBASE.DAT");
        addMessage(*a, "X", 1);
        db().closeCurrent();
        spit("BAL/NEWS0315.TXT", "\r\ncopy\x1A");
        throw Stop{};
    } catch (Stop&) {
    }
    EXPECT_EQ(recover().rolledBack, 1);
    expectSound("FREEBASE.DAT", 0);
    EXPECT_FALSE(exists("BAL/NEWS0315.TXT"));
    EXPECT_TRUE(exists("BAL/NEWS0101.TXT"));
    EXPECT_TRUE(exists("NEWS0315.TXT"));
}

// The final change stopped half way (after the commit mark) is finished by
// recovery, whatever it is.
TEST_F(JournalTest, StopAfterTheCommitMarkIsFinishedForward) {
    struct Case {
        const char* name;
        std::function<void(Transaction&)> declare;
        std::function<void(JournalTest&)> check;
    };
    const std::vector<Case> cases = {
        {"capture erased", [](Transaction& t) { t.capture("BAL0316.TXT"); },
         [](JournalTest& j) {
             EXPECT_FALSE(exists("BAL0316.TXT"));
             j.expectSound("BALBASE.DAT", 3);
         }},
        {"table emptied", [](Transaction& t) { t.zapAfter("BALBASE.DAT"); },
         [](JournalTest& j) {
             j.expectSound("BALBASE.DAT", 0);
             EXPECT_TRUE(j.senders().empty());
         }},
        {"deletion packed and its file erased",
         [](Transaction& t) {
             t.packAfter("BALBASE.DAT");
             t.eraseAfter("BAL/00000001.BAL");
         },
         [](JournalTest& j) {
             j.expectSound("BALBASE.DAT", 2);
             EXPECT_EQ(j.senders(), (std::vector<std::string>{"BOB", "CLEO"}));
             EXPECT_FALSE(exists("BAL/00000001.BAL"));
             EXPECT_TRUE(exists("BAL/00000002.BAL"));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeMail({"ANNE", "BOB"});
        tabletest::fs::create_directories("BAL");
        spit("BAL/00000001.BAL", "m1");
        spit("BAL/00000002.BAL", "m2");
        spit("BAL0316.TXT", "capture");
        try {
            Transaction t(p_, c.name);
            t.table("BALBASE.DAT", {"BALBASE2.DAX"});
            c.declare(t);
            t.begin();
            plat::db::Area* a = openMail();
            addMessage(*a, "CLEO", 3);
            a->goTo(1);  // ANNE
            a->deleteRecord();
            db().closeCurrent();
            t.commit([] { throw Stop{}; });
        } catch (Stop&) {
        }
        plat::db::RecoveryReport r = recover();
        EXPECT_EQ(r.rolledForward, 1);
        EXPECT_FALSE(anyJournal());
        c.check(*this);
        tabletest::fs::remove_all("BAL");
        for (const char* f : {"BALBASE.DAT", "BALBASE2.DAX", "BAL0316.TXT"}) std::remove(f);
    }
}

// The record rewritten is the first, one in the middle, or the last of
// the table: each is put back.
TEST_F(JournalTest, FormSaveStoppedPutsTheBeforeImageBack) {
    const std::vector<std::string> names = {"ANNE", "BOB", "CLEO"};
    for (std::uint32_t recno : {1u, 2u, 3u}) {
        SCOPED_TRACE("record " + std::to_string(recno));
        makeMail(names);
        const std::string before = slurp("BALBASE.DAT");
        try {
            Transaction t(p_, "form save");
            t.table("BALBASE.DAT", {"BALBASE2.DAX"});
            t.beforeImage("BALBASE.DAT", recno);
            t.begin();
            plat::db::Area* a = openMail();
            a->goTo(recno);
            a->replaceAll([&] { a->setC("NOM_MSG", "ZED"); });
            throw Stop{};
        } catch (Stop&) {
        }
        EXPECT_EQ(recover().rolledBack, 1);
        EXPECT_EQ(slurp("BALBASE.DAT").substr(32), before.substr(32));
        EXPECT_EQ(senders(), names);
        plat::db::Area* a = openMail();
        EXPECT_TRUE(a->seek(names[recno - 1]));
        EXPECT_FALSE(a->seek("ZED"));
        db().closeCurrent();
        for (const char* f : {"BALBASE.DAT", "BALBASE2.DAX"}) std::remove(f);
    }
}

TEST_F(JournalTest, CommittedOperationLeavesNoJournalAndMakesItsFinalChange) {
    makeMail({"ANNE"});
    spit("BAL0316.TXT", "capture");
    {
        Transaction t(p_, "mailbox import");
        t.capture("BAL0316.TXT");
        t.table("BALBASE.DAT", {"BALBASE2.DAX"});
        t.begin();
        EXPECT_TRUE(anyJournal());
        plat::db::Area* a = openMail();
        addMessage(*a, "BOB", 2);
        db().closeCurrent();
        t.commit([] { std::remove("BAL0316.TXT"); });
    }
    EXPECT_FALSE(anyJournal());
    EXPECT_FALSE(exists("BAL0316.TXT"));
    EXPECT_EQ(senders(), (std::vector<std::string>{"ANNE", "BOB"}));
}

TEST_F(JournalTest, LeavingTheScopeWithoutCommitUndoesAtOnce) {
    makeMail({"ANNE"});
    {
        Transaction t(p_, "given up");
        t.table("BALBASE.DAT", {"BALBASE2.DAX"});
        t.begin();
        plat::db::Area* a = openMail();
        addMessage(*a, "BOB", 2);
        db().closeCurrent();
    }
    EXPECT_FALSE(anyJournal());
    expectSound("BALBASE.DAT", 1);
    EXPECT_EQ(senders(), (std::vector<std::string>{"ANNE"}));
}

// A journal cut off while it was written means the operation never began.
TEST_F(JournalTest, TornOrGarbageJournalIsRemovedAndChangesNothing) {
    makeMail({"ANNE", "BOB"});
    spit("BAL0316.TXT", "capture");
    std::string journal;
    {
        Transaction t(p_, "mailbox import");
        t.capture("BAL0316.TXT");
        t.table("BALBASE.DAT", {"BALBASE2.DAX"});
        t.begin();
        journal = slurp(t.journalPath());
        t.commit([] {});
    }
    // A second record past the count that a torn journal must not cut away.
    plat::db::Area* a = openMail();
    addMessage(*a, "CLEO", 3);
    db().closeCurrent();
    const std::string table = slurp("BALBASE.DAT");
    const std::vector<std::string> bad = {
        journal.substr(0, journal.size() - 1),  // checksum cut
        journal.substr(0, 12),                  // body missing
        "",                                     // created, nothing written
        std::string(journal.size(), 'x'),       // garbage
        [&] {
            std::string s = journal;
            s[20] ^= 0x55;  // one byte changed in the body
            return s;
        }(),
    };
    for (const std::string& j : bad) {
        spit("PLOVJ001.JNL", j);
        plat::db::RecoveryReport r = recover();
        EXPECT_EQ(r.discarded, 1);
        EXPECT_FALSE(anyJournal());
        EXPECT_EQ(slurp("BALBASE.DAT"), table);
        EXPECT_TRUE(exists("BAL0316.TXT"));
    }
}

// Names that are not the program's own are refused before anything is cut
// or erased.
TEST_F(JournalTest, JournalNamingFilesThatAreNotOursIsRemovedUnused) {
    db().create("OTHER.DAT", mailFields());
    plat::db::Area* o = db().use("OTHER.DAT");
    addMessage(*o, "KEEP", 1);
    db().closeCurrent();
    tabletest::fs::create_directory("BAL");
    spit("victim", "precious");
    spit("BAL/00000001.BAL", "message");
    const std::string other = slurp("OTHER.DAT");
    const std::vector<std::function<void(Transaction&)>> hostile = {
        [](Transaction& t) { t.table("OTHER.DAT"); },
        [](Transaction& t) { t.creates("BAL/../victim2"); },
        [](Transaction& t) { t.eraseAfter("victim"); },
        [](Transaction& t) { t.eraseAfter("BAL/../BAL/00000001.BAL"); },
        [](Transaction& t) { t.capture("victim"); },
    };
    for (std::size_t i = 0; i < hostile.size(); ++i) {
        SCOPED_TRACE(i);
        try {
            Transaction t(p_, "hostile");
            hostile[i](t);
            t.begin();
            t.commit([] { throw Stop{}; });
        } catch (Stop&) {
        }
        EXPECT_EQ(recover().discarded, 1);
        EXPECT_FALSE(anyJournal());
        EXPECT_EQ(slurp("OTHER.DAT"), other);
        EXPECT_TRUE(exists("victim"));
        EXPECT_TRUE(exists("BAL/00000001.BAL"));
    }

    // What a declaration cannot say, crafted: one journal for each rule of
    // the names, from a sound one that would roll the mailbox back. Each is
    // discarded, the record past its count kept.
    makeMail({"ANNE"});
    spit("BAL0316.TXT", "capture");
    plat::db::journal::Contents sound;
    {
        Transaction t(p_, "mailbox import");
        t.capture("BAL0316.TXT");
        t.table("BALBASE.DAT", {"BALBASE2.DAX"});
        t.beforeImage("BALBASE.DAT", 1);
        t.namesBefore("BAL", {"00000001.BAL"});
        t.creates("BAL/NEWS0316.TXT");
        t.begin();
        ASSERT_NE(plat::db::journal::unframe(slurp(t.journalPath()), sound),
                  plat::db::journal::Framed::Torn);
        t.commit([] {});
    }
    plat::db::Area* m = openMail();
    addMessage(*m, "ZOE", 2);
    db().closeCurrent();
    const std::string mail = slurp("BALBASE.DAT");
    using Final = plat::db::journal::Final;
    using Contents = plat::db::journal::Contents;
    // The capture and its erase together, so that only the capture's rule
    // can refuse it.
    auto capture = [](Contents& c, const std::string& name) {
        for (auto& f : c.finals)
            if (f.kind == Final::Erase && f.path == c.capture) f.path = name;
        c.capture = name;
    };
    const std::vector<std::pair<const char*, std::function<void(Contents&)>>> rules = {
        {"capture in a directory", [&](Contents& c) { capture(c, "BAL/X.TXT"); }},
        {"capture not a capture", [&](Contents& c) { capture(c, "victim"); }},
        {"table not ours", [](Contents& c) { c.tables[0].path = "OTHER.DAT"; }},
        {"header too short",
         [](Contents& c) {
             c.tables[0].header.resize(64);
             c.tables[0].headerLength = 64;
         }},
        {"index in a directory", [](Contents& c) { c.tables[0].indexes = {"BAL/X.DAX"}; }},
        {"index not an index", [](Contents& c) { c.tables[0].indexes = {"victim"}; }},
        {"image of a table not declared", [](Contents& c) { c.images[0].table = "OTHER.DAT"; }},
        {"image of record 0", [](Contents& c) { c.images[0].recno = 0; }},
        {"names of another directory", [](Contents& c) { c.namesDir = "KEEP"; }},
        {"created outside BAL", [](Contents& c) { c.created = {"victim"}; }},
        {"erase of neither the capture nor a message",
         [](Contents& c) {
             c.finals.push_back({Final::Erase, "victim"});
         }},
        {"pack of a table not declared",
         [](Contents& c) {
             c.finals.push_back({Final::Pack, "OTHER.DAT"});
         }},
    };
    for (const auto& [what, breaks] : rules) {
        SCOPED_TRACE(what);
        Contents c = sound;
        breaks(c);
        spit("PLOVJ001.JNL", plat::db::journal::frame(c));
        EXPECT_EQ(recover().discarded, 1);
        EXPECT_FALSE(anyJournal());
        EXPECT_EQ(slurp("BALBASE.DAT"), mail);
        EXPECT_EQ(slurp("OTHER.DAT"), other);
        EXPECT_TRUE(exists("victim"));
        EXPECT_TRUE(exists("BAL0316.TXT"));
    }
    // The sound one itself is acted on.
    spit("PLOVJ001.JNL", plat::db::journal::frame(sound));
    EXPECT_EQ(recover().rolledBack, 1);
    EXPECT_EQ(senders(), (std::vector<std::string>{"ANNE"}));
}

// The seeds of the journal fuzz target, framed as it frames them (the first
// byte: the mark, the format), with the checksum's constants written out
// as the journals on disk have them: each decodes, to the state its mark
// says.
TEST_F(JournalTest, TheFuzzCorpusSeedJournalsDecode) {
    const tabletest::fs::path seeds =
        tabletest::fs::path(PLOV_SOURCE_DIR) / "tests/fuzz/corpus/journal";
    int decoded = 0;
    for (const auto& e : tabletest::fs::directory_iterator(seeds)) {
        SCOPED_TRACE(e.path().filename().string());
        const std::string seed = slurp(e.path().string());
        ASSERT_FALSE(seed.empty());
        const std::string body = seed.substr(1);
        std::string file = "PLVJNL1\n";
        file[6] = (seed[0] & 2) ? '2' : '1';
        auto put32 = [&](std::uint32_t v) {
            for (int i = 0; i < 4; ++i) file.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        };
        put32(static_cast<std::uint32_t>(body.size()));
        file += body;
        std::uint64_t h = 1469598103934665603ull;  // FNV-1a 64 over the body
        for (unsigned char ch : body) {
            h ^= ch;
            h *= 1099511628211ull;
        }
        put32(static_cast<std::uint32_t>(h));
        put32(static_cast<std::uint32_t>(h >> 32));
        if (seed[0] & 1) file += "PLVJCMT\n";
        plat::db::journal::Contents c;
        const auto framed = plat::db::journal::unframe(file, c);
        EXPECT_EQ(framed, (seed[0] & 1) ? plat::db::journal::Framed::Committed
                                        : plat::db::journal::Framed::Pending);
        EXPECT_FALSE(c.operation.empty());
        ++decoded;
    }
    EXPECT_GE(decoded, 2);
}

// A running copy holds the journal or a table it names: recovery keeps out.
TEST_F(JournalTest, JournalOrTableHeldByARunningCopyIsLeftAlone) {
    makeMail({"ANNE"});
    for (bool holdTable : {false, true}) {
        SCOPED_TRACE(holdTable);
        std::string path;
        try {
            Transaction t(p_, "mailbox import");
            t.table("BALBASE.DAT", {"BALBASE2.DAX"});
            t.begin();
            path = t.journalPath();
            plat::db::Area* a = openMail();
            addMessage(*a, "BOB", 2);
            db().closeCurrent();
            throw Stop{};
        } catch (Stop&) {
        }
        int fd = ::open(holdTable ? "BALBASE.DAT" : path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        plat::db::RecoveryReport r = recover();
        EXPECT_EQ(r.leftInUse, 1);
        EXPECT_TRUE(exists(path));
        expectSound("BALBASE.DAT", 2);
        ::close(fd);
        EXPECT_EQ(recover().rolledBack, 1);
        expectSound("BALBASE.DAT", 1);
    }

    // The work given up while another copy holds the table: not undone now,
    // which is the database error, the journal left for the next start.
    std::string path;
    {
        Transaction t(p_, "mailbox import");
        t.table("BALBASE.DAT", {"BALBASE2.DAX"});
        t.begin();
        path = t.journalPath();
        plat::db::Area* a = openMail();
        addMessage(*a, "BOB", 2);
        db().closeCurrent();
        const int fd = ::open("BALBASE.DAT", O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
        try {
            t.rollback();
            ADD_FAILURE() << "a rollback that could not be made passed for one";
        } catch (const plat::FatalError& e) {
            EXPECT_EQ(e.error.osError, EWOULDBLOCK);
        }
        ::close(fd);
    }
    EXPECT_TRUE(exists(path));
    EXPECT_EQ(recover().rolledBack, 1);
    expectSound("BALBASE.DAT", 1);
}

}  // namespace

namespace {

// The system's calls, but the chosen call fails with EIO while `armed`:
// on the file named `path` (a suffix of the open file's path), or for
// syncfs on any; a pwrite only at offset `at` when that is set.
struct FailingCalls : plat::io::Calls {
    std::string call, path;
    off_t at = -1;
    bool armed = true;
    int failures = 0;
    bool hits(const char* c, int fd) {
        if (!armed || call != c) return false;
        if (fd >= 0 && !path.empty()) {
            char link[64], target[4096];
            std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            const ssize_t k = ::readlink(link, target, sizeof target - 1);
            if (k <= 0) return false;
            const std::string p(target, static_cast<std::size_t>(k));
            if (p.size() < path.size() || p.compare(p.size() - path.size(), path.size(), path) != 0)
                return false;
        }
        ++failures;
        errno = EIO;
        return true;
    }
    ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t at) override {
        const bool there = this->at < 0 || this->at == at;
        return there && hits("pwrite", fd) ? -1 : Calls::pwrite(fd, buf, n, at);
    }
    int ftruncate(int fd, off_t length) override {
        return hits("ftruncate", fd) ? -1 : Calls::ftruncate(fd, length);
    }
    int fsync(int fd) override { return hits("fsync", fd) ? -1 : Calls::fsync(fd); }
    int syncfs(int fd) override { return hits("syncfs", -1) ? -1 : Calls::syncfs(fd); }
    int unlinkat(int dirFd, const char* name, int flags) override {
        if (armed && call == "unlinkat" && std::string(name).find(path) != std::string::npos) {
            ++failures;
            errno = EIO;
            return -1;
        }
        return Calls::unlinkat(dirFd, name, flags);
    }
    int unlink(const char* p) override {
        if (armed && call == "unlink" && std::string(p).find(path) != std::string::npos) {
            ++failures;
            errno = EIO;
            return -1;
        }
        return Calls::unlink(p);
    }
};

// A rollback that meets a write error stops there: the journal, the only
// record that can finish it, stays; the error names the table (or the
// journal) and the reason; the next start puts everything back.
TEST_F(JournalTest, RollbackThatCannotWriteKeepsItsJournalForTheNextStart) {
    struct Case {
        const char* call;
        const char* path;
        const char* named;  // what the error names
    };
    const Case cases[] = {
        {"pwrite", "/BALBASE.DAT", "BALBASE.DAT"},  // the before-image, the header
        {"ftruncate", "/BALBASE.DAT", "BALBASE.DAT"},
        {"fsync", "/BALBASE.DAT", "BALBASE.DAT"},
        {"syncfs", "", "PLOVJ"},  // before the journal goes
        {"unlink", "PLOVJ", "PLOVJ"},
        {"unlinkat", "COPY.TXT", "BAL/COPY.TXT"},  // a file it created
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.call) + " " + k.path);
        makeMail({"ANNE", "BOB", "CLEO"});
        const std::string before = slurp("BALBASE.DAT");
        stopMidRewrite();
        FailingCalls failing;
        failing.call = k.call;
        failing.path = k.path;
        startMeeting(failing, k.named);
        EXPECT_GT(failing.failures, 0);
        expectNextStartPutsBack(before);
    }
}

// Each write of the rollback failing alone, every other one going through:
// a later write that succeeds must not hide the one that failed.
TEST_F(JournalTest, OneFailedWriteAloneKeepsTheJournalAndTheNextStartFinishes) {
    using Offset = off_t (*)(off_t headerLength, off_t recordLength);
    struct Case {
        const char* write;
        const char* path;
        Offset at;
        const char* named;  // what the error names
    };
    const Case cases[] = {
        {"before-image of record 3", "/BALBASE.DAT",
         [](off_t hl, off_t rl) -> off_t { return hl + 2 * rl; }, "BALBASE.DAT"},
        {"0x1A after record 3", "/BALBASE.DAT",
         [](off_t hl, off_t rl) -> off_t { return hl + 3 * rl; }, "BALBASE.DAT"},
        {"table header", "/BALBASE.DAT", [](off_t, off_t) -> off_t { return 0; }, "BALBASE.DAT"},
        {"rebuilt index pages", "/BALBASE2.DAX.new",
         [](off_t, off_t) -> off_t { return plat::db::Index::kPage; }, "BALBASE2.DAX"},
        {"rebuilt index header", "/BALBASE2.DAX.new", [](off_t, off_t) -> off_t { return 0; },
         "BALBASE2.DAX"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.write);
        makeMail({"ANNE", "BOB", "CLEO"});
        const std::string before = slurp("BALBASE.DAT");
        auto* h = reinterpret_cast<const unsigned char*>(before.data());
        stopMidRewrite();
        FailingCalls failing;
        failing.call = "pwrite";
        failing.path = k.path;
        failing.at = k.at(plat::db::le16(h + 8), plat::db::le16(h + 10));
        startMeeting(failing, k.named);
        EXPECT_EQ(failing.failures, 1);
        expectNextStartPutsBack(before);
    }
}

// Finished forward, a capture that cannot be erased would be imported
// again: the journal stays until it is gone.
TEST_F(JournalTest, RollForwardThatCannotEraseTheCaptureKeepsItsJournal) {
    makeMail({"ANNE"});
    spit("BAL0316.TXT", "capture");
    FailingCalls failing;
    failing.call = "syncfs";
    failing.armed = false;
    plat::io::install(&failing);
    try {
        Transaction t(p_, "mailbox import");
        t.capture("BAL0316.TXT");
        t.table("BALBASE.DAT", {"BALBASE2.DAX"});
        t.eraseAfter("BAL0316.TXT");
        t.begin();
        plat::db::Area* a = openMail();
        addMessage(*a, "BOB", 2);
        db().closeCurrent();
        t.commit([&] { failing.armed = true; });  // stopped after the mark
    } catch (const plat::FatalError&) {
    }
    failing.call = "unlinkat";
    failing.path = "BAL0316.TXT";
    try {
        recover();
        ADD_FAILURE() << "the failure was not reported";
    } catch (const plat::FatalError& e) {
        EXPECT_EQ(e.error.osError, EIO);
        EXPECT_NE(e.error.model.find("BAL0316.TXT"), std::string::npos) << e.error.model;
    }
    plat::io::install(nullptr);
    EXPECT_TRUE(anyJournal());
    EXPECT_TRUE(exists("BAL0316.TXT"));
    EXPECT_EQ(recover().rolledForward, 1);
    EXPECT_FALSE(anyJournal());
    EXPECT_FALSE(exists("BAL0316.TXT"));
    EXPECT_EQ(senders(), (std::vector<std::string>{"ANNE", "BOB"}));
}

// The commit's second flush and the journal's removal: when either fails
// the journal stays, and the next start finishes the operation forward.
TEST_F(JournalTest, CommitThatCannotRemoveItsJournalLeavesItToBeFinished) {
    for (const char* call : {"syncfs", "unlink"}) {
        SCOPED_TRACE(call);
        makeMail({"ANNE"});
        spit("BAL0316.TXT", "capture");
        FailingCalls failing;
        failing.call = call;
        failing.path = "PLOVJ";
        failing.armed = false;
        try {
            Transaction t(p_, "mailbox import");
            t.capture("BAL0316.TXT");
            t.table("BALBASE.DAT", {"BALBASE2.DAX"});
            t.eraseAfter("BAL0316.TXT");
            t.begin();
            plat::db::Area* a = openMail();
            addMessage(*a, "BOB", 2);
            db().closeCurrent();
            plat::io::install(&failing);
            t.commit([&] {
                // The first syncfs, before the mark, went through.
                failing.armed = true;
            });
            ADD_FAILURE() << "the failure was not reported";
        } catch (const plat::FatalError& e) {
            EXPECT_EQ(e.error.osError, EIO);
            EXPECT_NE(e.error.arg1.find("PLOVJ"), std::string::npos) << e.error.arg1;
        }
        plat::io::install(nullptr);
        EXPECT_EQ(failing.failures, 1);
        EXPECT_TRUE(anyJournal());
        EXPECT_EQ(recover().rolledForward, 1);
        EXPECT_FALSE(anyJournal());
        EXPECT_FALSE(exists("BAL0316.TXT"));
        EXPECT_EQ(senders(), (std::vector<std::string>{"ANNE", "BOB"}));
        for (const char* f : {"BALBASE.DAT", "BALBASE2.DAX"}) std::remove(f);
    }
}

}  // namespace
