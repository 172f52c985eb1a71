// SPDX-License-Identifier: MIT
#include "platform/tables/index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "platform/tables/dbf_table.h"
#include "platform/tables/index_format.h"
#include "support/outside_writer.h"
#include "tables_fixture.h"

namespace {

using plat::ErrorClass;
using plat::FatalError;
using plat::db::Area;
using plat::db::Date;
using plat::db::FieldDef;
using tabletest::OpenLog;
using tabletest::TablesTest;
namespace fs = std::filesystem;

const char* const kBal1 = "VAL(DtoS(DATE_MSG)+LEFT(HEURE_MSG,2)+RIGHT(HEURE_MSG,2))";

std::vector<FieldDef> softFields() {
    return {{"NOM_ARCHIV", 'C', 12, 0}, {"NOM_SOFT", 'C', 15, 0},  {"VER_SOFT", 'N', 4, 0},
            {"FLAG_SOFT", 'C', 5, 0},   {"TYPE_SOFT", 'C', 15, 0}, {"TAILLE_ARC", 'N', 10, 0},
            {"DATE_ARC", 'D', 8, 0}};
}

class IndexTest : public TablesTest {
  protected:
    // SOFTBASE with its three indexes, records (archive, software, type).
    Area* soft(const std::vector<std::array<const char*, 3>>& rows) {
        db().create("SOFTBASE.DAT", softFields());
        Area* a = db().use("SOFTBASE.DAT");
        a->indexOn("UPPER(NOM_SOFT)", "SOFTBAS1.DAX");
        a->indexOn("UPPER(NOM_ARCHIV)", "SOFTBAS2.DAX");
        a->indexOn("UPPER(TYPE_SOFT)", "SOFTBAS3.DAX");
        db().closeAll();
        a = db().use("SOFTBASE.DAT", {"SOFTBAS1.DAX", "SOFTBAS2.DAX", "SOFTBAS3.DAX"});
        for (auto& r : rows) {
            a->appendBlank();
            a->setC("NOM_ARCHIV", r[0]);
            a->setC("NOM_SOFT", r[1]);
            a->setC("TYPE_SOFT", r[2]);
        }
        return a;
    }
    // The record numbers in the current order, from the top.
    static std::vector<std::uint32_t> walk(Area* a) {
        std::vector<std::uint32_t> r;
        for (a->goTop(); !a->eof(); a->skip()) r.push_back(a->recno());
        return r;
    }
    static std::vector<std::uint32_t> walkBack(Area* a) {
        std::vector<std::uint32_t> r;
        a->goBottom();
        while (!a->eof()) {
            r.insert(r.begin(), a->recno());
            a->skip(-1);
            if (a->bof()) break;
        }
        return r;
    }
    const std::vector<std::array<const char*, 3>> rows_ = {
        {"ZIP.ZIP", "zeta", "UTIL"}, {"ARJ.ARJ", "Alpha", "JEU"}, {"LHA.LZH", "mu", "UTIL"},
        {"ACE.ACE", "alpha", "EDU"}, {"BOB.ZIP", "Beta", "JEU"},
    };
};

TEST_F(IndexTest, OrdersFollowTheirKeysWithTiesByRecordNumber) {
    Area* a = soft(rows_);
    EXPECT_EQ(a->order(), 1);
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 4, 5, 3, 1}));  // case-blind, ties by recno
    EXPECT_EQ(walkBack(a), walk(a));
    a->setOrder(2);
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{4, 2, 5, 3, 1}));
    a->setOrder(3);
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{4, 2, 5, 1, 3}));
    a->setOrder(4);  // above the count: unchanged
    EXPECT_EQ(a->order(), 3);
    a->setOrder(0);
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    a->closeIndexes();
    EXPECT_EQ(a->order(), 0);
    a->setOrder(1);  // no index open: unchanged
    EXPECT_EQ(a->order(), 0);
}

TEST_F(IndexTest, ChangingTheOrderKeepsTheCurrentRecord) {
    Area* a = soft(rows_);
    a->goTo(3);  // "mu": in order 1 between Beta and zeta
    a->setOrder(2);
    EXPECT_EQ(a->recno(), 3u);
    a->skip();  // in archive order LHA comes before ZIP
    EXPECT_EQ(a->recno(), 1u);
    a->setOrder(1);
    EXPECT_EQ(a->recno(), 1u);
    a->skip(-1);
    EXPECT_EQ(a->recno(), 3u);
    a->skip(-1);
    EXPECT_EQ(a->recno(), 5u);
    a->skip();
    a->skip();
    a->skip();
    EXPECT_TRUE(a->eof());
    EXPECT_EQ(a->recno(), 6u);
    a->skip(-1);
    EXPECT_EQ(a->recno(), 1u);  // the last in this order
}

TEST_F(IndexTest, AssignmentsMoveTheRecordInEveryIndex) {
    Area* a = soft(rows_);
    a->setOrder(1);
    a->goTo(1);  // zeta -> aardvark: moves to the top of order 1
    a->setC("NOM_SOFT", "aardvark");
    EXPECT_EQ(a->recno(), 1u);
    a->skip();
    EXPECT_EQ(a->recno(), 2u);
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{1, 2, 4, 5, 3}));
    a->goTo(4);
    a->setC("NOM_ARCHIV", "ZZZ.ZIP");
    a->setOrder(2);
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 5, 3, 1, 4}));
    a->setOrder(3);
    a->goTo(5);
    a->setC("TYPE_SOFT", "AAA");
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{5, 4, 2, 1, 3}));
    // Reopened, the files agree with what the area showed.
    db().closeAll();
    a = db().use("SOFTBASE.DAT", {"SOFTBAS1.DAX", "SOFTBAS2.DAX", "SOFTBAS3.DAX"});
    a->setOrder(3);
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{5, 4, 2, 1, 3}));
}

TEST_F(IndexTest, SeekFindsTheFirstKeyWithThePrefix) {
    Area* a = soft(rows_);
    EXPECT_TRUE(a->seek("ALPHA"));
    EXPECT_TRUE(a->found());
    EXPECT_EQ(a->recno(), 2u);
    a->skip();
    EXPECT_EQ(a->recno(), 4u);  // the tie follows
    EXPECT_TRUE(a->seek("B"));
    EXPECT_EQ(a->recno(), 5u);
    EXPECT_TRUE(a->seek(""));
    EXPECT_EQ(a->recno(), 2u);
    EXPECT_TRUE(a->seek("ZETA           "));  // the whole key
    EXPECT_EQ(a->recno(), 1u);
    EXPECT_FALSE(a->seek("ZETA            X"));  // longer than the key
    EXPECT_TRUE(a->eof());
    for (const char* miss : {"C", "alpha", "ZETB", "\xff"}) {
        EXPECT_FALSE(a->seek(miss)) << miss;  // keys are upper case: "alpha" is no prefix
        EXPECT_FALSE(a->found());
        EXPECT_TRUE(a->eof());
        EXPECT_EQ(a->recno(), 6u);
    }
    a->setOrder(2);
    EXPECT_TRUE(a->seek("L"));
    EXPECT_EQ(a->recno(), 3u);

    // Hidden deleted records are not found.
    db().setDeletedHidden(true);
    a->setOrder(1);
    a->goTo(2);
    a->deleteRecord();
    EXPECT_TRUE(a->seek("ALPHA"));
    EXPECT_EQ(a->recno(), 4u);
    a->goTo(4);
    a->deleteRecord();
    EXPECT_FALSE(a->seek("ALPHA"));
    EXPECT_TRUE(a->eof());
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{5, 3, 1}));
    a->setOrder(0);
    EXPECT_FALSE(a->seek("ALPHA"));  // no order: nothing to seek in
}

// A numeric key orders by value, the negative ones first, whatever their
// bytes.
TEST_F(IndexTest, NumericKeysOrderNegativesBeforeZeroAndPositives) {
    db().create("N.DAT", {{"V", 'N', 10, 0}});
    Area* a = db().use("N.DAT");
    for (std::int64_t v : {3, -1, 0, -20, 15, -3, 1}) {
        a->appendBlank();
        a->setN("V", v);
    }
    a->indexOn("V", "N.DAX");
    // -20 (4), -3 (6), -1 (2), 0 (3), 1 (7), 3 (1), 15 (5)
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{4, 6, 2, 3, 7, 1, 5}));
    EXPECT_EQ(walkBack(a), walk(a));
}

TEST_F(IndexTest, MailDateKeyIsNumeric) {
    db().create("BALBASE.DAT", mailFields());
    Area* a = db().use("BALBASE.DAT");
    struct Msg {
        Date date;
        const char* time;
    } msgs[] = {
        {Date::of(1994, 4, 5), "14:30"}, {Date{}, "14:30"},
        {Date::of(1994, 4, 5), "     "}, {Date::of(1993, 12, 31), "23:59"},
        {Date::of(1994, 4, 5), "09:05"}, {Date{}, "     "},
        {Date::of(1994, 4, 5), "14:30"},
    };
    for (const Msg& m : msgs) {
        a->appendBlank();
        a->setD("DATE_MSG", m.date);
        a->setC("HEURE_MSG", m.time);
    }
    a->indexOn(kBal1, "BALBASE1.DAX");
    EXPECT_EQ(a->order(), 1);
    // Keys 0 (6), 1430 (2), 19940405 (3), 199312312359 (4),
    // 199404050905 (5), 199404051430 (1, 7): a date without a time sorts
    // before every message with a time.
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{6, 2, 3, 4, 5, 1, 7}));
    a->indexOn("UPPER(NOM_MSG)", "BALBASE2.DAX");  // the only one open now
    a->setOrder(2);
    EXPECT_EQ(a->order(), 1);
    db().closeAll();
    a = db().use("BALBASE.DAT", {"BALBASE1.DAX", "BALBASE2.DAX"});
    a->goTo(6);
    a->setD("DATE_MSG", Date::of(1995, 1, 1));
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 3, 6, 4, 5, 1, 7}));  // 19950101
    EXPECT_TRUE(a->seek("1430"));  // a numeric key is sought by its value
    EXPECT_EQ(a->recno(), 2u);
    EXPECT_FALSE(a->seek("1431"));
}

TEST_F(IndexTest, KeyExpressionsCompileOrFail) {
    db().create("T.DAT", {{"A", 'C', 6, 0}, {"N", 'N', 5, 0}, {"D", 'D', 8, 0}});
    Area* a = db().use("T.DAT");
    const char* rows[][2] = {
        {"abcdef", "19940101"}, {"ABCDEA", "        "}, {"zz\x82zzz", "19931231"}};
    int n = 10;
    for (auto& r : rows) {
        a->appendBlank();
        a->setC("A", r[0]);
        a->setN("N", n--);
        a->setD("D", Date::fromText(std::string(r[1] + 6, 2) + "/" + std::string(r[1] + 4, 2) +
                                    "/" + std::string(r[1], 4)));
    }
    struct Case {
        const char* expr;
        std::vector<std::uint32_t> order;
    } cases[] = {
        {"upper(a)", {2, 1, 3}},
        {"RIGHT(A,1)+LEFT(A,2)", {2, 1, 3}},
        {"A", {2, 1, 3}},
        {"N", {3, 2, 1}},
        {"D", {2, 3, 1}},
        {"dtos(D) + A", {2, 3, 1}},
        {"VAL(RIGHT(DTOS(D),4))", {2, 1, 3}},
        {" ( UPPER ( A ) ) ", {2, 1, 3}},
    };
    for (const Case& c : cases) {
        a->indexOn(c.expr, "T.DAX");
        EXPECT_EQ(walk(a), c.order) << c.expr;
    }
    struct Bad {
        const char* expr;
        ErrorClass cls;
    } bad[] = {
        {"UPPER(NOPE)", ErrorClass::Undef},
        {"UPPER(N)", ErrorClass::Expr},
        {"A+N", ErrorClass::Expr},
        {"LEFT(A)", ErrorClass::Expr},
        {"SUBSTR(A,1,2)", ErrorClass::Undef},
        {"UPPER(A", ErrorClass::Expr},
        {"A B", ErrorClass::Expr},
        {"LEFT(A,0)", ErrorClass::Db},
    };
    for (const Bad& b : bad) {
        try {
            a->indexOn(b.expr, "BAD.DAX");
            ADD_FAILURE() << b.expr;
        } catch (const FatalError& e) {
            EXPECT_EQ(e.error.cls, b.cls) << b.expr;
        }
    }
    EXPECT_FALSE(fs::exists("BAD.DAX"));
}

TEST_F(IndexTest, PackRenumbersAndKeepsIndexesRight) {
    Area* a = soft(rows_);
    for (std::uint32_t r : {1u, 4u}) {
        a->goTo(r);
        a->deleteRecord();
    }
    a->pack();
    EXPECT_EQ(a->recCount(), 3u);
    EXPECT_EQ(a->recno(), 1u);  // top of order 1: Alpha, was record 2
    EXPECT_EQ(a->getC("NOM_SOFT"), "Alpha          ");
    // Old 2, 3, 5 are now 1, 2, 3: Alpha, mu, Beta.
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{1, 3, 2}));
    a->setOrder(2);
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{1, 3, 2}));
    a->setOrder(3);
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{1, 3, 2}));
    EXPECT_TRUE(a->seek("UTIL"));
    EXPECT_EQ(a->recno(), 2u);
    for (const char* f : {"SOFTBASE.DAT.new", "SOFTBAS1.DAX.new"}) EXPECT_FALSE(fs::exists(f));
    db().closeAll();
    a = db().use("SOFTBASE.DAT", {"SOFTBAS1.DAX", "SOFTBAS2.DAX", "SOFTBAS3.DAX"});
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{1, 3, 2}));

    a->zap();
    EXPECT_TRUE(walk(a).empty());
    a->appendBlank();
    a->setC("NOM_SOFT", "new");
    EXPECT_TRUE(a->seek("NEW"));
}

// A pack keeps the entries of a current index in their order and moves
// only their record numbers; the file must be, byte for byte, the one a
// build from the packed table writes, ties between equal keys included.
TEST_F(IndexTest, PackedIndexesAreTheFilesAFullBuildWrites) {
    std::mt19937 rng(5);
    const char* names[] = {"alpha", "Beta", "gamma", "ALPHA", "delta", "beta"};
    const char* types[] = {"UTIL", "JEU", "EDU"};
    std::vector<std::string> archives;
    for (int i = 0; i < 1500; ++i) archives.push_back("A" + std::to_string(rng() % 400) + ".ZIP");
    std::vector<std::array<const char*, 3>> rows;
    for (const auto& arc : archives)
        rows.push_back({arc.c_str(), names[rng() % 6], types[rng() % 3]});
    Area* a = soft(rows);
    // Entries moved after the build, so the pages are those of a tree in
    // use, not of a bulk build.
    for (int i = 0; i < 300; ++i) {
        a->goTo(1 + rng() % 1500);
        a->setC("NOM_SOFT", names[rng() % 6]);
    }
    for (int i = 0; i < 500; ++i) {
        a->goTo(1 + rng() % 1500);
        a->deleteRecord();
    }
    a->pack();
    db().closeAll();
    const char* keys[] = {"UPPER(NOM_SOFT)", "UPPER(NOM_ARCHIV)", "UPPER(TYPE_SOFT)"};
    for (int k = 0; k < 3; ++k) {
        const std::string packed = slurp("SOFTBAS" + std::to_string(k + 1) + ".DAX");
        Area* t = db().use("SOFTBASE.DAT");
        t->indexOn(keys[k], "FULL.DAX");
        db().closeAll();
        EXPECT_EQ(packed, slurp("FULL.DAX")) << keys[k];
    }
}

// The pack reads the leaves of a current index to keep their order; an
// index whose leaves are each sound but not together (out of order across
// two leaves, a record met twice) is built in full instead: the bytes a
// build from the packed table writes.
TEST_F(IndexTest, APackOverAnUnsoundIndexWritesTheFullBuild) {
    namespace dax = plat::db::dax;
    constexpr std::size_t kKey = 40, kEntry = kKey + 4;
    const std::size_t lcap = static_cast<std::size_t>(dax::leafCapFor(kEntry));
    const std::size_t leaf2 = 2 * dax::kPage + dax::kBodyAt;  // its entries
    struct Damage {
        const char* what;
        std::function<void(std::string&)> apply;
    };
    const Damage damages[] = {
        {"out of order across the leaves",
         [&](std::string& f) {
             std::string key = "K0000000";  // below the last of leaf 1
             key.resize(kKey, ' ');
             f.replace(leaf2, kKey, key);
         }},
        {"a record met twice",
         [&](std::string& f) {
             const std::string one{'\0', '\0', '\0', '\1'};  // record 1, in leaf 1
             f.replace(leaf2 + kEntry + kKey, 4, one);
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        db().create("T.DAT", {{"K", 'C', 40, 0}});
        Area* a = db().use("T.DAT");
        for (std::size_t i = 0; i < 3 * lcap; ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "K%07zu", i);
            a->appendBlank();
            a->setC("K", key);
        }
        a->indexOn("UPPER(K)", "T1.DAX");
        db().closeAll();
        std::string f = slurp("T1.DAX");
        ASSERT_EQ(f[2 * dax::kPage + dax::kTypeAt], dax::kLeaf);
        d.apply(f);
        spit("T1.DAX", f);
        a = db().use("T.DAT", {"T1.DAX"});
        for (std::uint32_t r : {5u, 100u, 200u}) {
            a->goTo(r);
            a->deleteRecord();
        }
        // Built in full by the pack itself: never written from the unsound
        // leaves, to be met as damaged and built again later (and told).
        struct Notices : plat::ThrowingErrorHandlers {
            int told = 0;
            void notice(const plat::RuntimeError&) override { ++told; }
        } notices;
        p_.errors = &notices;
        a->pack();
        for (a->goTop(); !a->eof(); a->skip()) {
        }
        db().closeAll();
        p_.errors = &p_.defaultHandlers;
        EXPECT_EQ(notices.told, 0);
        const std::string packed = slurp("T1.DAX");
        a = db().use("T.DAT");
        a->indexOn("UPPER(K)", "FULL.DAX");
        db().closeAll();
        EXPECT_EQ(packed, slurp("FULL.DAX"));
        for (const char* file : {"T.DAT", "T1.DAX", "FULL.DAX"}) fs::remove(file);
    }
}

// An append from another table into an indexed one: a batch large beside
// the table is appended, then its indexes are built again from one scan
// (the files a full build writes); a small batch into a larger table is
// inserted. Either way each order walks as a build from the table does,
// and a seek finds what came in.
TEST_F(IndexTest, AppendFromKeepsEveryOrderWhetherBuiltWholeOrInserted) {
    struct Case {
        int had, added;
        bool whole;
    };
    const Case cases[] = {{10, 1500, true}, {3000, 1100, false}, {2000, 900, false}};
    const char* keys[] = {"UPPER(NOM_SOFT)", "UPPER(NOM_ARCHIV)", "UPPER(TYPE_SOFT)"};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.had) + " + " + std::to_string(c.added));
        for (const char* f : {"SOFTBASE.DAT", "NEWS.DAT", "SOFTBAS1.DAX", "SOFTBAS2.DAX",
                              "SOFTBAS3.DAX", "FULL.DAX"})
            fs::remove(f);
        std::mt19937 rng(static_cast<unsigned>(c.had));
        const char* names[] = {"alpha", "Beta", "gamma", "ALPHA", "delta", "beta"};
        std::vector<std::string> archives;
        for (int i = 0; i < c.had; ++i) archives.push_back("S" + std::to_string(rng() % 500));
        std::vector<std::array<const char*, 3>> rows;
        for (const auto& arc : archives) rows.push_back({arc.c_str(), names[rng() % 6], "UTIL"});
        soft(rows);
        db().create("NEWS.DAT", {{"NOM_ARCHIV", 'C', 12, 0}, {"TAILLE_ARC", 'N', 10, 0}});
        Area* news = db().use("NEWS.DAT");
        for (int i = 0; i < c.added; ++i) {
            news->appendBlank();
            news->setC("NOM_ARCHIV", "N" + std::to_string(rng() % 700) + ".ZIP");
            news->setN("TAILLE_ARC", i);
        }
        Area* a = db().area("SOFTBASE");
        ASSERT_NE(a, nullptr);
        db().select("SOFTBASE");
        a->appendFrom(*news);
        EXPECT_EQ(a->recCount(), static_cast<std::uint32_t>(c.had + c.added));
        a->setOrder(2);
        EXPECT_TRUE(a->seek("N"));
        std::vector<std::vector<std::uint32_t>> orders;
        for (int k = 1; k <= 3; ++k) {
            a->setOrder(k);
            orders.push_back(walk(a));
        }
        db().closeAll();
        for (int k = 0; k < 3; ++k) {
            const std::string file = "SOFTBAS" + std::to_string(k + 1) + ".DAX";
            const std::string appended = slurp(file);
            Area* t = db().use("SOFTBASE.DAT");
            t->indexOn(keys[k], "FULL.DAX");
            t->setOrder(1);
            EXPECT_EQ(walk(t), orders[static_cast<std::size_t>(k)]) << keys[k];
            db().closeAll();
            EXPECT_EQ(appended == slurp("FULL.DAX"), c.whole) << keys[k];
        }
    }
}

// Only an index that holds one entry for each record, in order, is
// renumbered; any other is left for a build from the table.
TEST_F(IndexTest, OnlyACurrentIndexIsRenumbered) {
    using plat::db::Index;
    using plat::db::Table;
    Table::create(p_, "T.DAT", softFields());
    plat::RuntimeError err;
    std::unique_ptr<Table> t = Table::open(p_, "T.DAT", err);
    ASSERT_TRUE(t);
    const int name = t->fieldIndex("NOM_SOFT");
    for (int i = 0; i < 600; ++i) {
        std::string rec = t->blankRecord();
        rec[static_cast<std::size_t>(t->offset(name))] = static_cast<char>('a' + i % 7);
        t->append(rec.data());
    }
    std::unique_ptr<Index> current = Index::build(p_, "T1.DAX", "UPPER(NOM_SOFT)", *t);
    std::unique_ptr<Index> short1 = Index::build(p_, "T2.DAX", "UPPER(NOM_SOFT)", *t);
    // One entry gone from the second: it no longer covers every record.
    unsigned char key[15];
    std::memset(key, ' ', sizeof key);
    key[0] = 'A';
    short1->erase(key, 1);
    std::vector<char> rec(static_cast<std::size_t>(t->recordLength()));
    for (std::uint32_t r = 1; r <= 600; r += 3) {
        t->read(r, rec.data());
        rec[0] = '*';
        t->write(r, rec.data());
    }
    const auto newNumber = t->pack();
    ASSERT_EQ(t->count(), 400u);
    EXPECT_TRUE(current->renumber(newNumber));
    EXPECT_FALSE(short1->renumber(newNumber));
    short1->rebuild();
    // Both now walk the packed table in key order, ties by record number.
    for (Index* ix : {current.get(), short1.get()}) {
        std::vector<std::pair<char, std::uint32_t>> got, want;
        Index::Cursor c;
        for (bool ok = ix->first(c); ok; ok = ix->next(c))
            got.push_back({static_cast<char>(ix->keyAt(c)[0]), ix->recno(c)});
        for (std::uint32_t r = 1; r <= t->count(); ++r) {
            t->read(r, rec.data());
            want.push_back(
                {static_cast<char>(rec[static_cast<std::size_t>(t->offset(name))] - 32), r});
        }
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << ix->path();
    }
    // A stale file, opened unread, is never renumbered either.
    current.reset();
    short1.reset();
    t->indexClosed();
    for (std::uint32_t r = 1; r <= 4; ++r) {
        t->read(r, rec.data());
        rec[0] = '*';
        t->write(r, rec.data());
    }
    std::unique_ptr<Index> stale = Index::open(p_, "T1.DAX", *t, err);
    ASSERT_TRUE(stale);
    EXPECT_TRUE(stale->stale());
    EXPECT_FALSE(stale->renumber(t->pack()));
}

TEST_F(IndexTest, StaleOrUncleanIndexesAreRebuiltOnOpen) {
    Area* a = soft(rows_);
    db().closeAll();
    // Changed while its indexes were closed: they no longer match.
    a = db().use("SOFTBASE.DAT");
    a->goTo(1);
    a->setC("NOM_SOFT", "AAA");
    db().closeAll();
    a = db().use("SOFTBASE.DAT", {"SOFTBAS1.DAX"});
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{1, 2, 4, 5, 3}));
    db().closeAll();

    // Records appended without the index.
    a = db().use("SOFTBASE.DAT");
    a->appendBlank();
    a->setC("NOM_SOFT", "0first");
    db().closeAll();
    a = db().use("SOFTBASE.DAT", {"SOFTBAS1.DAX"});
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{6, 1, 2, 4, 5, 3}));
    db().closeAll();

    // Left unclean (a crash): the clean flag off and the tree's pages
    // garbage; opening rebuilds it from the table.
    std::string f = slurp("SOFTBAS1.DAX");
    f[32] = 0;
    for (std::size_t i = 4096; i < f.size(); ++i) f[i] = static_cast<char>(0xEE);
    spit("SOFTBAS1.DAX", f);
    a = db().use("SOFTBASE.DAT", {"SOFTBAS1.DAX"});
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{6, 1, 2, 4, 5, 3}));
    db().closeAll();
    EXPECT_EQ(slurp("SOFTBAS1.DAX")[32], 1);  // closed clean again
}

TEST_F(IndexTest, DamagedOrMissingIndexFiles) {
    soft(rows_);
    db().closeAll();
    OpenLog log;
    p_.errors = &log;
    fs::remove("SOFTBAS2.DAX");
    EXPECT_EQ(db().use("SOFTBASE.DAT", {"SOFTBAS1.DAX", "SOFTBAS2.DAX", "SOFTBAS3.DAX"}), nullptr);
    ASSERT_EQ(log.opens.size(), 1u);
    EXPECT_EQ(log.opens[0].arg1, "SOFTBAS2.DAX");
    EXPECT_EQ(log.opens[0].model, "USE");
    EXPECT_FALSE(log.opens[0].networkConflict);
    EXPECT_EQ(db().current(), nullptr);
    // Given up, the table is released.
    EXPECT_NE(db().use("SOFTBASE.DAT"), nullptr);
    db().closeAll();
    p_.errors = &p_.defaultHandlers;

    std::string f = slurp("SOFTBAS1.DAX");
    f[0] = 'X';  // not an index file at all: not rebuilt on a guess
    spit("SOFTBAS1.DAX", f);
    try {
        db().use("SOFTBASE.DAT", {"SOFTBAS1.DAX"});
        ADD_FAILURE() << "opened";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.error.cls, ErrorClass::Db);
        EXPECT_EQ(e.error.info, "index file corrupted");
    }
    db().closeAll();

    // A clean header over a broken tree: found out when walked, rebuilt
    // from the table, and the walk goes on.
    ASSERT_NE(db().use("SOFTBASE.DAT", {"SOFTBAS3.DAX"}), nullptr);
    db().closeAll();
    f = slurp("SOFTBAS3.DAX");
    for (std::size_t i = 4096; i < f.size(); ++i) f[i] = static_cast<char>(0x07);
    spit("SOFTBAS3.DAX", f);
    Area* a = db().use("SOFTBASE.DAT", {"SOFTBAS3.DAX"});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{4, 2, 5, 1, 3}));
    db().closeAll();

    // An entry for a record the table does not have.
    db().use("SOFTBASE.DAT")->indexOn("UPPER(NOM_ARCHIV)", "SOFTBAS2.DAX");
    db().closeAll();
    f = slurp("SOFTBAS2.DAX");
    ASSERT_EQ(f.size(), 2u * 4096);
    f[4096 + 16 + 12 + 3] = static_cast<char>(0xFF);  // first leaf entry's record number
    spit("SOFTBAS2.DAX", f);
    a = db().use("SOFTBASE.DAT", {"SOFTBAS2.DAX"});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{4, 2, 5, 3, 1}));
}

// A damaged index file whose key expression can still be read is rebuilt
// from its table and the user is told, naming the file: at open when the
// header shows it (cut short), when the tree is first walked otherwise
// (a zeroed page, keys out of order, a child past the end of the file),
// which the open does for the first record. The rebuilt file is the one a
// build writes, and the area walks every record in order.
TEST_F(IndexTest, DamagedIndexFilesAreRebuiltAndTold) {
    struct Notices : plat::ThrowingErrorHandlers {
        std::vector<plat::RuntimeError> told;
        void notice(const plat::RuntimeError& e) override { told.push_back(e); }
    };
    db().create("SOFTBASE.DAT", softFields());
    Area* a = db().use("SOFTBASE.DAT");
    std::vector<std::uint32_t> inOrder;  // by archive name: 600 down to 1
    for (int i = 1; i <= 600; ++i) {
        a->appendBlank();
        char name[16];
        std::snprintf(name, sizeof name, "A%05d.ZIP", 1000 - i);
        a->setC("NOM_ARCHIV", name);
        inOrder.insert(inOrder.begin(), static_cast<std::uint32_t>(i));
    }
    a->indexOn("UPPER(NOM_ARCHIV)", "SOFTBAS2.DAX");
    db().closeAll();
    const std::string built = slurp("SOFTBAS2.DAX");
    // 600 entries of 16 bytes: leaves 1 to 3 (255 a page), the root 4.
    ASSERT_EQ(built.size(), 5u * 4096);
    ASSERT_EQ(static_cast<unsigned char>(built[16]), 4);  // root page
    constexpr std::size_t kLeaf1 = 4096, kRoot = 4 * 4096, kEntries = 16;

    struct Damage {
        const char* what;
        std::function<void(std::string&)> apply;
    };
    const std::vector<Damage> damages = {
        {"cut inside the header page", [](std::string& f) { f.resize(1177); }},
        {"cut inside the tree", [](std::string& f) { f.resize(2 * 4096 + 100); }},
        {"zeroed page", [&](std::string& f) { std::fill_n(f.begin() + kLeaf1, 4096, '\0'); }},
        {"keys out of order",
         [&](std::string& f) {
             std::swap_ranges(f.begin() + kLeaf1 + kEntries, f.begin() + kLeaf1 + kEntries + 16,
                              f.begin() + kLeaf1 + kEntries + 16);
         }},
        {"child past the end", [&](std::string& f) { f[kRoot + 16] = 99; }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        std::string f = built;
        d.apply(f);
        spit("SOFTBAS2.DAX", f);
        Notices notices;
        p_.errors = &notices;
        a = db().use("SOFTBASE.DAT", {"SOFTBAS2.DAX"});
        ASSERT_NE(a, nullptr);
        ASSERT_EQ(notices.told.size(), 1u);
        EXPECT_EQ(notices.told[0].info, "index file rebuilt");
        EXPECT_EQ(fs::path(notices.told[0].arg1).filename(), "SOFTBAS2.DAX");
        EXPECT_EQ(walk(a), inOrder);
        EXPECT_TRUE(a->seek("A00400"));
        EXPECT_EQ(a->recno(), 600u);
        db().closeAll();
        p_.errors = &p_.defaultHandlers;
        EXPECT_EQ(slurp("SOFTBAS2.DAX"), built);
    }

    // Met deeper in the tree, while in use: rebuilt, told, and the seek
    // goes on.
    std::string f = built;
    std::fill_n(f.begin() + 3 * 4096, 4096, '\0');  // the last leaf
    spit("SOFTBAS2.DAX", f);
    Notices notices;
    p_.errors = &notices;
    a = db().use("SOFTBASE.DAT", {"SOFTBAS2.DAX"});
    EXPECT_TRUE(notices.told.empty());
    EXPECT_TRUE(a->seek("A00950"));
    EXPECT_EQ(a->recno(), 50u);
    ASSERT_EQ(notices.told.size(), 1u);
    db().closeAll();
    p_.errors = &p_.defaultHandlers;
    EXPECT_EQ(slurp("SOFTBAS2.DAX"), built);
}

// A broken tree met by a change (the save of a form) rather than a walk: the
// record is saved, the index rebuilt with it, and no window comes up.
TEST_F(IndexTest, ABrokenIndexMetByAChangeIsRebuiltAndTheChangeStands) {
    soft(rows_);
    db().closeAll();
    std::string f = slurp("SOFTBAS3.DAX");
    for (std::size_t i = 4096; i < f.size(); ++i) f[i] = static_cast<char>(0x07);
    spit("SOFTBAS3.DAX", f);
    // Order 1 is walked at open; order 2 (SOFTBAS3) is first met by the change.
    Area* a = db().use("SOFTBASE.DAT", {"SOFTBAS1.DAX", "SOFTBAS3.DAX"});
    ASSERT_NE(a, nullptr);
    a->goTo(1);
    a->setC("TYPE_SOFT", "AAA");
    a->appendBlank();
    a->setC("TYPE_SOFT", "ZZZ");
    a->setOrder(2);
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{1, 4, 2, 5, 3, 6}));
    EXPECT_TRUE(a->seek("ZZZ"));
    EXPECT_EQ(a->recno(), 6u);
}

// Another dBASE program changes the table and none of our files: whatever
// it moves (a field rewritten in place, the file written anew, a record
// added) the index is rebuilt when next opened, and only then.
TEST_F(IndexTest, IndexesFollowATableChangedByAnotherProgram) {
    constexpr std::size_t kHeader = 32 + 32 * 7 + 1, kRecord = 70, kNomSoft = 13;
    auto times = [](const char* path) {
        struct stat st {};
        ::stat(path, &st);
        return st.st_mtim;
    };
    auto setTimes = [](const char* path, timespec mtime) {
        timespec ts[2] = {{0, UTIME_OMIT}, mtime};
        ASSERT_EQ(::utimensat(AT_FDCWD, path, ts, 0), 0);
    };
    auto inode = [](const char* path) {
        struct stat st {};
        return ::stat(path, &st) == 0 ? st.st_ino : 0;
    };
    // Record 1's name becomes "aardvark", as such a program writes it.
    auto renamed = [&](std::string t) {
        std::string name = "aardvark";
        name.resize(15, ' ');
        t.replace(kHeader + kNomSoft, name.size(), name);
        return t;
    };
    struct Case {
        const char* what;
        std::function<void()> edit;
        bool rebuilt;
        std::vector<std::uint32_t> order;
    };
    const std::vector<Case> cases = {
        {"nothing", [] {}, false, {2, 4, 5, 3, 1}},
        {"a field rewritten in place, a later modification time",
         [&] {
             timespec before = times("SOFTBASE.DAT");
             spit("SOFTBASE.DAT", renamed(slurp("SOFTBASE.DAT")));
             before.tv_sec += 1;
             setTimes("SOFTBASE.DAT", before);
         },
         true,
         {1, 2, 4, 5, 3}},
        {"the file written anew with its old times",
         [&] {
             timespec before = times("SOFTBASE.DAT");
             spit("SOFTBASE.new", renamed(slurp("SOFTBASE.DAT")));
             fs::rename("SOFTBASE.new", "SOFTBASE.DAT");
             setTimes("SOFTBASE.DAT", before);
         },
         true,
         {1, 2, 4, 5, 3}},
        {"a record added, its count written, the old times kept",
         [&] {
             timespec before = times("SOFTBASE.DAT");
             std::string t = slurp("SOFTBASE.DAT");
             std::string rec(kRecord, ' ');
             rec.replace(kNomSoft, 3, "aaa");
             t.insert(kHeader + 5 * kRecord, rec);
             t[4] = 6;
             spit("SOFTBASE.DAT", t);
             setTimes("SOFTBASE.DAT", before);
         },
         true,
         {6, 2, 4, 5, 3, 1}},
    };
    // The other program edits the table before we open it, or while we hold
    // it open: the index tied to the table as we last wrote it no longer
    // matches, however the index was closed.
    for (bool whileOpen : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (whileOpen ? ", while open" : ", while closed"));
            Area* held = soft(rows_);
            if (whileOpen) {
                held->flush();
                c.edit();
            }
            db().closeAll();
            if (!whileOpen) c.edit();
            auto before = inode("SOFTBAS1.DAX");
            Area* a = db().use("SOFTBASE.DAT", {"SOFTBAS1.DAX", "SOFTBAS2.DAX", "SOFTBAS3.DAX"});
            ASSERT_NE(a, nullptr);
            EXPECT_EQ(inode("SOFTBAS1.DAX") != before, c.rebuilt);
            EXPECT_EQ(walk(a), c.order);
            EXPECT_TRUE(a->seek(c.rebuilt && c.order.size() == 5 ? "AARDVARK" : "ALPHA"));
            db().closeAll();
            for (const char* f : {"SOFTBASE.DAT", "SOFTBAS1.DAX", "SOFTBAS2.DAX", "SOFTBAS3.DAX"})
                fs::remove(f);
        }
}

// An index file written by the program before its header said what ties it
// to the table, or by a later one: rebuilt without a word.
TEST_F(IndexTest, IndexFilesOfAnotherFormatAreRebuiltSilently) {
    for (std::uint8_t version : {1, 99}) {
        SCOPED_TRACE(static_cast<int>(version));
        soft(rows_);
        db().closeAll();
        std::string f = slurp("SOFTBAS1.DAX");
        f[8] = static_cast<char>(version);
        if (version == 1) std::fill(f.begin() + 1088, f.begin() + 1128, '\0');
        spit("SOFTBAS1.DAX", f);
        OpenLog log;
        p_.errors = &log;
        Area* a = db().use("SOFTBASE.DAT", {"SOFTBAS1.DAX"});
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 4, 5, 3, 1}));
        EXPECT_TRUE(log.opens.empty());
        db().closeAll();
        p_.errors = &p_.defaultHandlers;
        EXPECT_EQ(slurp("SOFTBAS1.DAX")[8], 2);  // this program's format now
        for (const char* n : {"SOFTBASE.DAT", "SOFTBAS1.DAX", "SOFTBAS2.DAX", "SOFTBAS3.DAX"})
            fs::remove(n);
    }
}

// An index file that cannot be written is the open error, with its retry:
// the obstacle is cleared while the user is asked, and the answer "again"
// builds the index.
TEST_F(IndexTest, IndexFileThatCannotBeCreatedReachesTheOpenHandler) {
    struct ClearAndRetry : plat::ThrowingErrorHandlers {
        std::vector<plat::RuntimeError> opens;
        bool open(const plat::RuntimeError& e) override {
            opens.push_back(e);
            fs::remove_all("SOFTBAS1.DAX.new");
            return true;
        }
    } retry;
    db().create("SOFTBASE.DAT", softFields());
    Area* a = db().use("SOFTBASE.DAT");
    a->appendBlank();
    a->setC("NOM_SOFT", "B");
    a->appendBlank();
    a->setC("NOM_SOFT", "A");
    fs::create_directory("SOFTBAS1.DAX.new");  // where the new file goes
    p_.errors = &retry;
    a->indexOn("UPPER(NOM_SOFT)", "SOFTBAS1.DAX");
    p_.errors = &p_.defaultHandlers;
    ASSERT_EQ(retry.opens.size(), 1u);
    EXPECT_EQ(retry.opens[0].cls, ErrorClass::Open);
    EXPECT_EQ(retry.opens[0].model, "INDEX ON");
    EXPECT_EQ(walk(a), (std::vector<std::uint32_t>{2, 1}));
    db().closeAll();

    // Given up, it does not go on as if there were an index.
    fs::create_directory("SOFTBAS1.DAX.new");
    OpenLog giveUp;
    p_.errors = &giveUp;
    try {
        db().use("SOFTBASE.DAT")->indexOn("UPPER(NOM_SOFT)", "SOFTBAS1.DAX");
        ADD_FAILURE() << "indexed";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.error.cls, ErrorClass::Open);
    }
    p_.errors = &p_.defaultHandlers;
    EXPECT_EQ(giveUp.opens.size(), 1u);
}

// A build never ends a level with a page of one child: k * (icap + 1) + 1
// pages on a level (here leaves) would otherwise leave one alone under an
// inner page with no separator. Every inner page of the file holds at
// least one, and the tree walks every record in order.
TEST_F(IndexTest, NoLevelOfABuiltTreeEndsWithALoneChild) {
    namespace dax = plat::db::dax;
    constexpr int kEntry = 40 + 4;  // the key, then the record number
    const int lcap = dax::leafCapFor(kEntry), icap = dax::innerCapFor(kEntry);
    for (int k : {1, 2}) {
        SCOPED_TRACE(k);
        const int leaves = k * (icap + 1) + 1;
        const int records = (leaves - 1) * lcap + 1;
        db().create("T.DAT", {{"K", 'C', 40, 0}});
        Area* a = db().use("T.DAT");
        for (int i = 0; i < records; ++i) {
            char key[16];
            std::snprintf(key, sizeof key, "K%07d", i);
            a->appendBlank();
            a->setC("K", key);
        }
        a->indexOn("UPPER(K)", "T1.DAX");
        db().closeAll();
        const std::string f = slurp("T1.DAX");
        ASSERT_EQ(f.size() % dax::kPage, 0u);
        int leafPages = 0, innerPages = 0;
        for (std::size_t at = dax::kPage; at < f.size(); at += dax::kPage) {
            const auto* pg = reinterpret_cast<const unsigned char*>(f.data() + at);
            if (pg[dax::kTypeAt] == dax::kLeaf) ++leafPages;
            if (pg[dax::kTypeAt] != dax::kInner) continue;
            ++innerPages;
            EXPECT_GE(dax::count(pg), 1) << "inner page " << at / dax::kPage;
        }
        EXPECT_EQ(leafPages, leaves);
        EXPECT_GT(innerPages, k);
        a = db().use("T.DAT", {"T1.DAX"});
        std::uint32_t n = 0;
        std::string last;
        for (a->goTop(); !a->eof(); a->skip(), ++n) {
            EXPECT_LT(last, a->getC("K"));
            last = a->getC("K");
        }
        EXPECT_EQ(n, static_cast<std::uint32_t>(records));
        db().closeAll();
        fs::remove("T.DAT");
        fs::remove("T1.DAX");
    }
}

TEST_F(IndexTest, EmptyTableIndexIsValid) {
    db().create("SOFTBASE.DAT", softFields());
    Area* a = db().use("SOFTBASE.DAT");
    a->indexOn("UPPER(NOM_SOFT)", "SOFTBAS1.DAX");
    db().closeAll();
    EXPECT_EQ(fs::file_size("SOFTBAS1.DAX"), 2u * 4096);
    a = db().use("SOFTBASE.DAT", {"SOFTBAS1.DAX"});
    EXPECT_TRUE(a->eof());
    EXPECT_FALSE(a->seek("X"));
    a->appendBlank();
    EXPECT_TRUE(a->seek(""));
}

// Many changes against a model, with keys long enough that the tree grows
// three levels deep and splits both leaves and inner pages.
TEST_F(IndexTest, TreeAgreesWithAModelThroughManyChanges) {
    db().create("T.DAT", {{"K", 'C', 100, 0}});
    Area* a = db().use("T.DAT");
    a->indexOn("UPPER(K)", "T.DAX");
    std::mt19937 rng(42);
    std::map<std::uint32_t, std::string> keyOf;
    auto randomKey = [&] {
        std::string k(1 + rng() % 3, 'a');
        for (char& c : k) c = static_cast<char>('a' + rng() % 6);
        return k;
    };
    auto upperPadded = [](std::string k) {
        for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return k.append(100 - k.size(), ' ');
    };
    auto check = [&] {
        std::set<std::pair<std::string, std::uint32_t>> model;
        for (auto& [r, k] : keyOf) model.insert({upperPadded(k), r});
        std::vector<std::uint32_t> want;
        for (auto& e : model) want.push_back(e.second);
        ASSERT_EQ(walk(a), want);
        ASSERT_EQ(walkBack(a), want);
        for (const char* pre : {"A", "CA", "FFF", "B", "EEE"}) {
            auto it = model.lower_bound({std::string(pre), 0});
            bool hit = it != model.end() && it->first.compare(0, strlen(pre), pre) == 0;
            ASSERT_EQ(a->seek(pre), hit) << pre;
            if (hit) {
                ASSERT_EQ(a->recno(), it->second) << pre;
            }
        }
    };
    for (int i = 0; i < 4000; ++i) {
        int op = static_cast<int>(rng() % 10);
        if (op < 6 || keyOf.empty()) {
            a->appendBlank();
            std::string k = randomKey();
            a->setC("K", k);
            keyOf[a->recno()] = k;
        } else {
            std::uint32_t r = 1 + rng() % a->recCount();
            a->goTo(r);
            std::string k = randomKey();
            a->setC("K", k);
            keyOf[r] = k;
        }
        if (i % 1000 == 999) check();
    }
    // Reopen and pack, then the same again.
    db().closeAll();
    a = db().use("T.DAT", {"T.DAX"});
    check();
    for (std::uint32_t r = 1; r <= a->recCount(); r += 3) {
        a->goTo(r);
        a->deleteRecord();
    }
    a->pack();
    std::map<std::uint32_t, std::string> renumbered;
    std::uint32_t n = 0;
    for (auto& [r, k] : keyOf)
        if ((r - 1) % 3 != 0) renumbered[++n] = k;
    keyOf.swap(renumbered);
    check();
}

// The same changes on a tree whose cache holds four pages, so that changed
// pages are written out and read back all the time, and on one that holds
// them all: the files' pages come out the same, byte for byte, and both
// agree with a model once reopened.
TEST_F(IndexTest, ATreeThatEvictsEndsAsOneThatKeepsEveryPage) {
    // The program's own capacity again on every way out of the test.
    struct Restore {
        ~Restore() { plat::db::Index::setCachePages(0); }
    } restore;
    std::map<std::uint32_t, std::string> keyOf;
    for (std::size_t pages : {std::size_t{4}, std::size_t{0}}) {
        SCOPED_TRACE(pages ? "evicting" : "keeping every page");
        plat::db::Index::setCachePages(pages);
        const std::string name = pages ? "EVICT" : "KEEP";
        db().create(name + ".DAT", {{"K", 'C', 60, 0}});
        Area* a = db().use(name + ".DAT");
        a->indexOn("UPPER(K)", name + ".DAX");
        std::mt19937 rng(7);
        keyOf.clear();
        for (int i = 0; i < 3000; ++i) {
            std::string k(1 + rng() % 4, 'a');
            for (char& c : k) c = static_cast<char>('a' + rng() % 8);
            if (rng() % 10 < 7 || keyOf.empty()) {
                a->appendBlank();
            } else {
                a->goTo(1 + rng() % a->recCount());
            }
            a->setC("K", k);
            keyOf[a->recno()] = k;
        }
        db().closeAll();
        a = db().use(name + ".DAT", {name + ".DAX"});
        std::set<std::pair<std::string, std::uint32_t>> model;
        for (auto& [r, k] : keyOf) {
            for (char& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            model.insert({k, r});
        }
        std::vector<std::uint32_t> want;
        for (auto& e : model) want.push_back(e.second);
        EXPECT_EQ(walk(a), want);
        db().closeAll();
    }
    // The trees are large enough that four pages cannot hold them.
    EXPECT_GT(slurp("KEEP.DAX").size(), 16u * plat::db::Index::kPage);
    // Page 0 ties each file to its own table; the tree's pages follow.
    const std::string evict = slurp("EVICT.DAX"), keep = slurp("KEEP.DAX");
    ASSERT_EQ(evict.size(), keep.size());
    EXPECT_TRUE(evict.compare(plat::db::Index::kPage, std::string::npos, keep,
                              plat::db::Index::kPage) == 0);
}

}  // namespace

namespace {

// What a crash leaves: a copy of the program killed after it synced, or
// after a change it had not synced yet.
TEST_F(IndexTest, AfterACrashSyncedIndexesOpenAsTheyAreAndOthersAreRebuilt) {
    soft(rows_);
    db().closeAll();
    auto inode = [](const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    // The child changes record 3 (to the top of order 1) and ends without
    // closing anything, the sync before or after the change.
    auto crash = [&](bool syncLast) {
        pid_t pid = ::fork();
        if (pid == 0) {
            plat::db::WorkAreas w(p_);
            Area* c = w.use("SOFTBASE.DAT", {"SOFTBAS1.DAX"});
            if (!syncLast) c->sync();
            c->goTo(3);
            c->setC("NOM_SOFT", "aaa");
            if (syncLast) c->sync();
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
    };
    for (bool syncLast : {true, false}) {
        SCOPED_TRACE(syncLast ? "synced" : "changed after the sync");
        crash(syncLast);
        auto before = inode("SOFTBAS1.DAX");
        Area* s = db().use("SOFTBASE.DAT", {"SOFTBAS1.DAX"});
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(inode("SOFTBAS1.DAX") == before, syncLast);  // taken as it is, or rebuilt
        EXPECT_EQ(walk(s), (std::vector<std::uint32_t>{3, 2, 4, 5, 1}));
        s->goTo(3);
        s->setC("NOM_SOFT", "mu");  // back where it was, for the next round
        db().closeAll();
    }
}

}  // namespace

// The area asked before an operation takes the table as another program
// left it: the records it added are there in every order and survive a
// pack, a field it rewrote moves the record in the order, and a current
// record it took away leaves the area at the end rather than on a record
// that is not there.
// Another program's edits that only the pack takes: the indexes, which no
// longer follow the file, are built from the packed table, the files a
// build from it writes.
TEST_F(IndexTest, APackTakesAnotherProgramsEditsAndBuildsTheIndexesOnce) {
    Area* a = soft(rows_);
    a->goTo(2);
    a->deleteRecord();
    a->flush();
    {
        testing_support::OutsideWriter w("SOFTBASE.DAT");
        w.append({{"NOM_ARCHIV", "NEW1.ZIP"}, {"NOM_SOFT", "nu"}});
        w.setField(1, "NOM_SOFT", "abc");
    }
    a->pack();
    EXPECT_EQ(a->recCount(), 5u);
    std::vector<std::string> names;
    for (a->goTop(); !a->eof(); a->skip()) names.push_back(a->getC("NOM_SOFT"));
    for (std::string& n : names) n.erase(n.find_last_not_of(' ') + 1);
    EXPECT_EQ(names, (std::vector<std::string>{"abc", "alpha", "Beta", "mu", "nu"}));
    db().closeAll();
    const char* keys[] = {"UPPER(NOM_SOFT)", "UPPER(NOM_ARCHIV)", "UPPER(TYPE_SOFT)"};
    for (int k = 0; k < 3; ++k) {
        const std::string packed = slurp("SOFTBAS" + std::to_string(k + 1) + ".DAX");
        Area* t = db().use("SOFTBASE.DAT");
        t->indexOn(keys[k], "FULL.DAX");
        db().closeAll();
        EXPECT_EQ(packed, slurp("FULL.DAX")) << keys[k];
    }
}

TEST_F(IndexTest, AnAreaFollowsWhatAnotherProgramDidWhileItWasOpen) {
    struct Case {
        const char* what;
        std::function<void(testing_support::OutsideWriter&)> edit;
        std::vector<std::string> byName;  // NOM_SOFT in order 1 after the pack
        bool onRecord3;                   // the area still on record 3
    };
    const std::vector<Case> cases = {
        {"nothing", [](auto&) {}, {"Alpha", "alpha", "Beta", "mu", "zeta"}, true},
        {"two records appended",
         [](auto& w) {
             w.append({{"NOM_ARCHIV", "NEW1.ZIP"}, {"NOM_SOFT", "nu"}});
             w.append({{"NOM_ARCHIV", "NEW2.ZIP"}, {"NOM_SOFT", "aaa"}});
         },
         {"aaa", "Alpha", "alpha", "Beta", "mu", "nu", "zeta"},
         true},
        {"a name rewritten in place",
         [](auto& w) { w.setField(1, "NOM_SOFT", "abc"); },
         {"abc", "Alpha", "alpha", "Beta", "mu"},
         true},
        {"the last records cut off", [](auto& w) { w.dropLast(3); }, {"Alpha", "zeta"}, false},
        // The area's record is now the last: it is still there to act on.
        {"cut off down to the area's record",
         [](auto& w) { w.dropLast(2); },
         {"Alpha", "mu", "zeta"},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Area* a = soft(rows_);
        a->flush();
        a->goTo(3);
        testing_support::OutsideWriter w("SOFTBASE.DAT");
        c.edit(w);
        EXPECT_EQ(a->followOutsideChanges(), std::string(c.what) != "nothing");
        EXPECT_FALSE(a->followOutsideChanges()) << "once taken, the change is ours";
        EXPECT_EQ(!a->eof() && a->recno() == 3, c.onRecord3);
        // Record 4 ("alpha") goes, as a deletion made now would take it.
        a->goTo(4);
        if (!a->eof()) a->deleteRecord();
        a->pack();
        std::vector<std::string> names;
        for (a->goTop(); !a->eof(); a->skip()) names.push_back(a->getC("NOM_SOFT"));
        for (std::string& n : names) n.erase(n.find_last_not_of(' ') + 1);
        std::vector<std::string> want = c.byName;
        if (const auto alpha = std::find(want.begin(), want.end(), "alpha");
            c.onRecord3 && alpha != want.end())
            want.erase(alpha);
        EXPECT_EQ(names, want);
        db().closeAll();
        for (const char* f : {"SOFTBASE.DAT", "SOFTBAS1.DAX", "SOFTBAS2.DAX", "SOFTBAS3.DAX"})
            fs::remove(f);
    }
}
