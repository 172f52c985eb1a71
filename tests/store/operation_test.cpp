// SPDX-License-Identifier: MIT
//
// The Operation: what it makes of what the caller names. Given up, it
// leaves every table, file and capture as before it; committed, it has
// made its final changes itself; used out of order, it throws before it
// writes anything.
#include "store/operation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/core/core.h"
#include "platform/core/files.h"
#include "platform/tables/journal_format.h"
#include "store/context.h"
#include "store/makedbf.h"
#include "store/tables.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

struct OperationTest : ::testing::Test {
    testing_support::ScratchDir dir;
    plat::Core p;
    app::Store a{p};

    void SetUp() override {
        app::MAKEDBF(a);
        a.db.setDeletedHidden(true);
        fs::create_directories("BAL");
    }
    void TearDown() override { a.db.closeAll(); }

    plat::db::Area& open(const std::string& table, const std::vector<std::string>& indexes = {}) {
        plat::db::Area* t = a.db.use(table, indexes);
        EXPECT_NE(t, nullptr);
        return *t;
    }
    static void add(plat::db::Area& t, const std::string& archive) {
        t.appendBlank();
        t.replaceAll([&] { t.setC("NOM_ARCHIV", archive); });
    }
    static bool journalLeft() {
        for (const auto& e : fs::directory_iterator("."))
            if (plat::db::isJournalName(e.path().filename().string())) return true;
        return false;
    }
    static plat::files::Match capture(const std::string& name) { return {name, name}; }
};

// Records added before the operation are only in memory: the declaration
// writes them out first, so that giving up keeps them and drops only the
// operation's own.
TEST_F(OperationTest, GivenUpItKeepsWhatCameBeforeAndDropsItsOwn) {
    writeFile("NEWS0101.TXT", "capture");
    writeFile("BAL/NEWS0101.TXT", "an older copy");
    plat::db::Area& fb = open(app::kFreebase);
    add(fb, "BEFORE1.ZIP");
    add(fb, "BEFORE2.ZIP");
    {
        app::Operation op(a, "test");
        op.consumes(capture("NEWS0101.TXT")).changes(fb).createsStaged("BAL\\NEWS0101.TXT");
        op.createsStaged("BAL\\NEWS0202.TXT");
        app::Operation::Begun work = op.begin();
        EXPECT_TRUE(journalLeft());
        add(fb, "DURING.ZIP");
        writeFile("BAL/NEWS0202.TXT", "made by the work");
        writeFile("BAL/NEWS0202.TXT.tmp", "its working file");
        writeFile("BAL/00000001.BAL", "not declared: there before the undo runs");
        work.abandon();
    }
    EXPECT_EQ(a.db.current(), nullptr);  // every table closed for the undo
    EXPECT_FALSE(journalLeft());
    plat::db::Area& back = open(app::kFreebase);
    ASSERT_EQ(back.recCount(), 2u);
    back.goTo(2);
    EXPECT_EQ(back.getC("NOM_ARCHIV").substr(0, 11), "BEFORE2.ZIP");
    EXPECT_EQ(readFile("NEWS0101.TXT"), "capture");
    EXPECT_EQ(readFile("BAL/NEWS0101.TXT"), "an older copy");  // its name was not free
    EXPECT_FALSE(fs::exists("BAL/NEWS0202.TXT"));
    EXPECT_FALSE(fs::exists("BAL/NEWS0202.TXT.tmp"));
    EXPECT_TRUE(fs::exists("BAL/00000001.BAL"));
}

// Message files are told apart by the names BAL held at the declaration.
TEST_F(OperationTest, GivenUpItRemovesOnlyTheMessageFilesMadeSince) {
    writeFile("BAL/00000002.BAL", "older");
    plat::db::Area& bb = open(app::kBalbase, app::kBalbaseIndexes);
    {
        app::Operation op(a, "test");
        op.changes(bb, app::kBalbaseIndexes).createsMessageFiles();
        app::Operation::Begun work = op.begin();
        writeFile("BAL/00000001.BAL", "new");
        writeFile("BAL/00000003.BAL", "new");
        // Left in scope without a commit: given up as by abandon().
    }
    EXPECT_FALSE(journalLeft());
    EXPECT_FALSE(fs::exists("BAL/00000001.BAL"));
    EXPECT_FALSE(fs::exists("BAL/00000003.BAL"));
    EXPECT_EQ(readFile("BAL/00000002.BAL"), "older");
}

// The final changes are the ones declared, made by commit in their order:
// the record deleted before the pack is gone, then its message file.
TEST_F(OperationTest, CommitMakesTheDeclaredFinalChanges) {
    writeFile("NEWS0101.TXT", "capture");
    writeFile("BAL/00000001.BAL", "message");
    plat::db::Area& fb = open(app::kFreebase);
    for (const char* n : {"A.ZIP", "B.ZIP", "C.ZIP"}) add(fb, n);
    plat::db::Area& soft = open(app::kSoftbase, app::kSoftbaseIndexes);
    for (const char* n : {"X.ZIP", "Y.ZIP"}) add(soft, n);
    app::Operation op(a, "test");
    op.consumes(capture("NEWS0101.TXT"))
        .changes(fb)
        .changes(soft, app::kSoftbaseIndexes)
        .emptiesAfter(fb)
        .packsAfter(soft)
        .erasesAfter("BAL\\00000001.BAL");
    app::Operation::Begun work = op.begin();
    soft.goTo(1);
    soft.deleteRecord();
    EXPECT_TRUE(work.commit());
    EXPECT_FALSE(journalLeft());
    EXPECT_EQ(fb.recCount(), 0u);
    ASSERT_EQ(soft.recCount(), 1u);
    soft.goTo(1);
    EXPECT_EQ(soft.getC("NOM_ARCHIV").substr(0, 5), "Y.ZIP");
    EXPECT_FALSE(fs::exists("NEWS0101.TXT"));
    EXPECT_FALSE(fs::exists("BAL/00000001.BAL"));
    EXPECT_THROW(work.commit(), std::logic_error);
}

TEST_F(OperationTest, ACaptureThatCannotBeErasedIsTheCommitsAnswer) {
    plat::db::Area& fb = open(app::kFreebase);
    app::Operation op(a, "test");
    op.consumes(capture("GONE0101.TXT")).changes(fb);
    app::Operation::Begun work = op.begin();
    add(fb, "KEPT.ZIP");
    EXPECT_FALSE(work.commit());
    EXPECT_FALSE(journalLeft());
    EXPECT_EQ(fb.recCount(), 1u);
}

// Out of order: thrown before the journal or any table is touched.
TEST_F(OperationTest, OutOfOrderItThrowsAndWritesNothing) {
    plat::db::Area& fb = open(app::kFreebase);
    plat::db::Area& soft = open(app::kSoftbase, app::kSoftbaseIndexes);
    add(fb, "ONE.ZIP");

    app::Operation undeclared(a, "test");
    EXPECT_THROW(undeclared.rewrites(soft, 1), std::logic_error);
    EXPECT_THROW(undeclared.packsAfter(soft), std::logic_error);
    EXPECT_THROW(undeclared.emptiesAfter(fb), std::logic_error);

    app::Operation twice(a, "test");
    twice.consumes(capture("A.TXT")).changes(soft);
    EXPECT_THROW(twice.consumes(capture("B.TXT")), std::logic_error);
    EXPECT_THROW(twice.changes(soft), std::logic_error);

    {
        app::Operation op(a, "test");
        op.changes(fb).emptiesAfter(fb);
        app::Operation::Begun work = op.begin();
        EXPECT_THROW(op.changes(soft), std::logic_error);
        EXPECT_THROW(static_cast<void>(op.begin()), std::logic_error);
        EXPECT_THROW(work.close(fb), std::logic_error);  // its final change is still to come
        add(fb, "TWO.ZIP");
        a.db.select("FREEBASE");
        a.db.closeCurrent();
        EXPECT_THROW(work.commit(), std::logic_error);
        EXPECT_TRUE(journalLeft());  // no mark: the work is still undone below
    }
    EXPECT_FALSE(journalLeft());
    plat::db::Area& back = open(app::kFreebase);
    ASSERT_EQ(back.recCount(), 1u);
    EXPECT_EQ(back.getC("NOM_ARCHIV").substr(0, 7), "ONE.ZIP");
}

}  // namespace
