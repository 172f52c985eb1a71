// SPDX-License-Identifier: MIT
//
// The Operation: what it makes of what the caller names. Given up, it
// leaves every table, file and capture as before it; committed, it has
// made its final changes itself; used out of order, it throws before it
// writes anything.
#include "store/operation.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/tables/journal_format.h"
#include "store/context.h"
#include "store/makedbf.h"
#include "store/recovery.h"
#include "store/tables.h"
#include "store/text_fields.h"
#include "support/files.h"
#include "support/outside_writer.h"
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
    EXPECT_EQ(work.commit().how, app::Result::How::Done);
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
    EXPECT_EQ(work.commit().how, app::Result::How::NotErased);
    EXPECT_FALSE(journalLeft());
    EXPECT_EQ(fb.recCount(), 1u);
}

// A disk that refuses the undo's cut of a table.
struct RefusedCut : plat::io::Calls {
    int ftruncate(int, off_t) override {
        errno = EIO;
        return -1;
    }
};

// An undo that fails is the caller's: abandon() throws the database error,
// and an operation dropped, whose destructor must not throw, leaves it owed
// to the program, which the next operation raises before it writes a
// journal. Either way the journal stays, and the next start puts back.
TEST_F(OperationTest, AnUndoThatFailsIsTheCallersAndLeavesTheJournal) {
    for (const bool dropped : {false, true}) {
        SCOPED_TRACE(dropped ? "dropped" : "abandon()");
        plat::db::Area& fb = open(app::kFreebase);
        add(fb, "BEFORE.ZIP");
        RefusedCut refused;
        {
            app::Operation op(a, "test");
            op.changes(fb);
            app::Operation::Begun work = op.begin();
            add(fb, "DURING.ZIP");
            plat::io::install(&refused);
            if (!dropped) {
                try {
                    work.abandon();
                    ADD_FAILURE() << "the failed undo was not reported";
                } catch (const plat::FatalError& e) {
                    EXPECT_EQ(e.error.osError, EIO);
                    EXPECT_EQ(e.error.model, "ROLLBACK FREEBASE.DAT");
                }
            }
        }
        plat::io::install(nullptr);
        EXPECT_TRUE(journalLeft());
        if (dropped) {
            app::Operation next(a, "next");
            EXPECT_THROW((void)next.begin(), plat::FatalError);
            EXPECT_NO_THROW(p.raiseOwed());  // raised once
        }
        EXPECT_TRUE(app::resolveJournals(a).empty());
        EXPECT_FALSE(journalLeft());
        plat::db::Area& back = open(app::kFreebase);
        ASSERT_EQ(back.recCount(), 1u);
        back.goTo(1);
        EXPECT_EQ(back.getC("NOM_ARCHIV").substr(0, 10), "BEFORE.ZIP");
        back.zap();
        a.db.closeAll();
    }
}

// The erase of a final change: a file already gone is no error, any other
// failure is the database error, the journal left with its mark for the
// next start to finish.
TEST_F(OperationTest, AnEraseThatFailsIsAnErrorAndAFileAlreadyGoneIsNot) {
    struct RefusedErase : plat::io::Calls {
        int unlink(const char* path) override {
            if (std::string_view(path).ends_with("00000001.BAL")) {
                errno = EACCES;
                return -1;
            }
            return Calls::unlink(path);
        }
        // A name in BAL is removed through BAL's descriptor.
        int unlinkat(int dirFd, const char* name, int flags) override {
            if (std::string_view(name).ends_with("00000001.BAL")) {
                errno = EACCES;
                return -1;
            }
            return Calls::unlinkat(dirFd, name, flags);
        }
    } refused;
    plat::db::Area& fb = open(app::kFreebase);
    {
        app::Operation op(a, "test");
        op.changes(fb).erasesAfter("BAL\\00000009.BAL");  // never there
        app::Operation::Begun work = op.begin();
        add(fb, "KEPT.ZIP");
        EXPECT_EQ(work.commit().how, app::Result::How::Done);
    }
    EXPECT_FALSE(journalLeft());

    writeFile("BAL/00000001.BAL", "message");
    try {
        app::Operation op(a, "test");
        op.changes(fb).erasesAfter("BAL\\00000001.BAL");
        app::Operation::Begun work = op.begin();
        add(fb, "ALSO.ZIP");
        plat::io::install(&refused);
        work.commit();
        ADD_FAILURE() << "the failed erase was not reported";
    } catch (const plat::FatalError& e) {
        EXPECT_EQ(e.error.osError, EACCES);
        EXPECT_EQ(e.error.model.substr(0, 6), "ERASE ");
    }
    plat::io::install(nullptr);
    EXPECT_TRUE(journalLeft());
    EXPECT_TRUE(fs::exists("BAL/00000001.BAL"));
    a.db.closeAll();
    EXPECT_TRUE(app::resolveJournals(a).empty());
    EXPECT_FALSE(journalLeft());
    EXPECT_FALSE(fs::exists("BAL/00000001.BAL"));
    EXPECT_EQ(open(app::kFreebase).recCount(), 2u);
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

// Another program writes a table of the operation, or the capture it
// reads, while it runs: found before the operation's next write to that
// table or at the latest at the mark, the work is undone around it. The
// table keeps every record of the other program and loses the operation's,
// a record the operation rewrote is put back unless the other program
// rewrote it too, the capture stays, and the areas follow the file.
TEST_F(OperationTest, AnOutsideWriteIsFoundAndTheWorkUndoneAroundIt) {
    using testing_support::OutsideWriter;
    using How = app::Result::How;
    struct Case {
        const char* what;
        bool rewrite;  // a form-save-like rewrite of record 1, not appends
        std::function<void(OutsideWriter&)> outside;
        How how;
        std::vector<std::string> left;  // FREEBASE's archive names afterwards
    };
    const std::vector<Case> cases = {
        {"appended after our records landed",
         false,
         [](OutsideWriter& w) {
             w.append({{"NOM_ARCHIV", "THEIRS.ZIP"}});
         },
         How::TableChanged,
         {"BEFORE1.ZIP", "BEFORE2.ZIP", "THEIRS.ZIP"}},
        {"the file written anew under our name, a record added",
         false,
         [](OutsideWriter& w) {
             w.rewriteWhole([](std::string& t) {
                 std::string rec(OutsideWriter::recordLength(t), ' ');
                 auto [at, width] = OutsideWriter::fieldAt(t, "NOM_ARCHIV");
                 rec.replace(at, 10, "THEIRS.ZIP");
                 const std::size_t hdr = OutsideWriter::headerLength(t);
                 const std::size_t n = (t.size() - hdr) / OutsideWriter::recordLength(t);
                 t.insert(hdr + n * OutsideWriter::recordLength(t), rec);
                 t[4] = static_cast<char>(n + 1);
             });
         },
         How::TableChanged,
         {"BEFORE1.ZIP", "BEFORE2.ZIP", "THEIRS.ZIP"}},
        {"another record rewritten",
         true,
         [](OutsideWriter& w) { w.setField(2, "NOM_ARCHIV", "THEIRS.ZIP"); },
         How::TableChanged,
         {"BEFORE1.ZIP", "THEIRS.ZIP"}},
        {"our rewritten record rewritten",
         true,
         [](OutsideWriter& w) { w.setField(1, "COMMENTAI1", "Leur texte"); },
         How::TableChanged,
         {"OURS.ZIP", "BEFORE2.ZIP"}},
        {"the capture grown",
         false,
         [](OutsideWriter&) { writeFile("NEWS0101.TXT", "capture, and more"); },
         How::InputChanged,
         {"BEFORE1.ZIP", "BEFORE2.ZIP"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ScratchDir in;
        app::MAKEDBF(a);
        fs::create_directories("BAL");
        writeFile("NEWS0101.TXT", "capture");
        plat::db::Area& fb = open(app::kFreebase);
        add(fb, "BEFORE1.ZIP");
        add(fb, "BEFORE2.ZIP");
        OutsideWriter other(plat::files::resolve(app::kFreebase));
        app::Operation op(a, "test");
        op.consumes(capture("NEWS0101.TXT")).changes(fb).createsStaged("BAL\\NEWS0101.TXT");
        if (c.rewrite) op.rewrites(fb, 1);
        app::Operation::Begun work = op.begin();
        writeFile("BAL/NEWS0101.TXT", "the copy");
        app::Result r = work.run([&] {
            if (c.rewrite) {
                fb.goTo(1);
                fb.replaceAll([&] { fb.setC("NOM_ARCHIV", "OURS.ZIP"); });
            } else {
                add(fb, "OURS1.ZIP");
                fb.flush();  // landed, with their count
            }
            c.outside(other);
            if (!c.rewrite) add(fb, "OURS2.ZIP");  // gathered, never written
        });
        EXPECT_EQ(r.how, How::Done) << "nothing written since the other program's write";
        r = work.commit();
        EXPECT_EQ(r.how, c.how);
        EXPECT_TRUE(r.notUndone.empty());
        EXPECT_FALSE(journalLeft());
        EXPECT_TRUE(fs::exists("NEWS0101.TXT")) << "the capture is kept";
        EXPECT_FALSE(fs::exists("BAL/NEWS0101.TXT")) << "the copy made goes";
        // The area open on the table follows it; a later start finds the same.
        for (int pass = 0; pass < 2; ++pass) {
            plat::db::Area& t = pass == 0 ? fb : (a.db.closeAll(), open(app::kFreebase));
            std::vector<std::string> names;
            for (std::uint32_t rec = 1; rec <= t.recCount(); ++rec) {
                t.goTo(rec);
                names.emplace_back(app::trimBlanks(t.getC("NOM_ARCHIV")));
            }
            EXPECT_EQ(names, c.left);
            if (std::string(c.what) == "our rewritten record rewritten") {
                t.goTo(1);
                EXPECT_EQ(t.getC("COMMENTAI1").substr(0, 10), "Leur texte");
            }
        }
        const std::string f = readFile(plat::files::resolve(app::kFreebase));
        EXPECT_EQ(f.size(), OutsideWriter::headerLength(f) +
                                c.left.size() * OutsideWriter::recordLength(f) + 1);
        EXPECT_EQ(f.back(), '\x1A');
        a.db.closeAll();
    }
}

}  // namespace
