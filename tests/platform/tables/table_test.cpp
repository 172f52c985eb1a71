// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/core/closing.h"
#include "platform/core/cp437.h"
#include "platform/core/io.h"
#include "platform/tables/dbf_table.h"
#include "support/disk_faults.h"
#include "support/outside_writer.h"
#include "tables_fixture.h"

namespace {

using plat::ErrorClass;
using plat::FatalError;
using plat::db::Area;
using plat::db::Date;
using plat::db::FieldDef;
using tabletest::TablesTest;
namespace fs = std::filesystem;

// Builds the value from bytes, low byte first, so 02 00 00 00 reads as 2. The unsigned char view
// matters: a plain char may be signed, and a byte of 0x80 or more would spread ones over the
// higher bits. The caller must leave four bytes from `at`.
std::uint32_t le32(const std::string& s, std::size_t at) {
    auto b = reinterpret_cast<const unsigned char*>(s.data() + at);
    return b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24);
}
// Two bytes under the same rules as le32: C1 00 is 193. It returns int so that it compares
// directly with the int sums hdr and rec.
int le16(const std::string& s, std::size_t at) {
    auto b = reinterpret_cast<const unsigned char*>(s.data() + at);
    return b[0] | (b[1] << 8);
}

// Adds ready-made mail tables to the fixture. The Area pointers come from db(), so after
// closeAll() a test takes a new one from use().
class TableTest : public TablesTest {
  protected:
    // The table is left open, selected and empty.
    Area* mail() {
        db().create("BALBASE.DAT", mailFields());
        return db().use("BALBASE.DAT");
    }
    // Names A, B, C... in records 1..n.
    Area* mailWith(int n) {
        // The letter follows the zero-based counter, so record 1 is "A" and record 5 is "E"; n
        // above 26 would run past "Z". The area is left standing on record n, the last appended.
        Area* a = mail();
        for (int i = 0; i < n; ++i) {
            a->appendBlank();
            a->setC("NOM_MSG", std::string(1, static_cast<char>('A' + i)));
        }
        return a;
    }
};

// Checks the bytes on disk, not what the area reads back. The table is closed first because
// appended records and the header's count may still be in memory until then.
TEST_F(TableTest, FileLayoutIsDbase3) {
    Area* a = mail();
    ASSERT_NE(a, nullptr);
    a->appendBlank();
    // The field is ten wide, so only "Ren\xe9 and a" is kept; the cut is silent, unlike a number
    // that does not fit.
    a->setC("NOM_MSG", "Ren\xe9 and a name too long");
    a->setD("DATE_MSG", Date::of(1994, 4, 5));
    a->setC("HEURE_MSG", "14:30");
    a->setN("FLAGBAL", 7);
    a->appendBlank();  // empty date and number stay blanks
    db().closeAll();

    std::string f = slurp("BALBASE.DAT");
    // The header is a 32-byte fixed part, one 32-byte descriptor for each of the five fields and a
    // terminator: 193 bytes. A record is the deletion flag and the field widths: 39. With two
    // records and the final 0x1A the file is 193 + 78 + 1 = 272 bytes.
    const int hdr = 32 + 32 * 5 + 1, rec = 1 + 10 + 8 + 5 + 12 + 3;
    ASSERT_EQ(f.size(), static_cast<std::size_t>(hdr + 2 * rec + 1));
    EXPECT_EQ(static_cast<unsigned char>(f[0]), 0x03);
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // The year byte counts from 1900, just as tm_year does, while tm_mon starts at zero and needs
    // the 1 added.
    EXPECT_EQ(static_cast<unsigned char>(f[1]), tm.tm_year);
    EXPECT_EQ(static_cast<unsigned char>(f[2]), tm.tm_mon + 1);
    EXPECT_EQ(static_cast<unsigned char>(f[3]), tm.tm_mday);
    EXPECT_EQ(le32(f, 4), 2u);
    EXPECT_EQ(le16(f, 8), hdr);
    EXPECT_EQ(le16(f, 10), rec);
    EXPECT_EQ(f[29], 0x01);
    // The explicit length keeps the padding NULs in the expected string; without it the string
    // would end at the first one.
    EXPECT_EQ(f.substr(32, 11), std::string("NOM_MSG\0\0\0\0", 11));
    EXPECT_EQ(f[32 + 11], 'C');
    EXPECT_EQ(f[32 + 16], 10);
    EXPECT_EQ(f[64 + 11], 'D');
    EXPECT_EQ(f[64 + 16], 8);
    // Descriptor n, counted from 1, starts at 32 * n, so this is the fifth, FLAGBAL. Inside a
    // descriptor, offset 11 is the type, 16 the width and 17 the decimals.
    EXPECT_EQ(f[32 * 5 + 11], 'N');
    EXPECT_EQ(f[32 * 5 + 16], 3);
    EXPECT_EQ(f[32 * 5 + 17], 0);
    EXPECT_EQ(f[hdr - 1], 0x0D);
    // The leading blank is the flag of a record that is not deleted. Text is padded on the right,
    // the number on the left: 7 in three columns is "  7".
    EXPECT_EQ(f.substr(hdr, rec), std::string(" Ren\xe9 and a1994040514:30            ") + "  7");
    EXPECT_EQ(f.substr(hdr + rec, rec), std::string(rec, ' '));
    EXPECT_EQ(f.back(), 0x1A);
}

// Through getN a blank number cannot be told from a stored zero; only the bytes in the file
// differ.
TEST_F(TableTest, BlankValuesReadAsZeroAndEmpty) {
    Area* a = mail();
    a->appendBlank();
    EXPECT_EQ(a->getN("FLAGBAL"), 0);
    EXPECT_TRUE(a->getD("DATE_MSG").empty());
    EXPECT_EQ(a->getC("NOM_MSG"), std::string(10, ' '));
    a->setN("flagbal", -12);  // field names ignore case
    EXPECT_EQ(a->getN("FLAGBAL"), -12);
    a->setD("DATE_MSG", Date{});
    EXPECT_TRUE(a->getD("DATE_MSG").empty());
}

// Inside replaceAll the values are written into the pending record; they
// must come out as the same bytes as assignments one by one, dates as
// their DTOS digits.
TEST_F(TableTest, ValuesAssignedTogetherMatchThoseAssignedOneByOne) {
    Area* a = mail();
    // Picked for the digits they need: year 1 must be padded to "00010101", 29 February exists
    // only in a leap year, 9999 is the widest year, and the empty date has to give eight blanks.
    const Date dates[] = {Date::of(1, 1, 1),
                          Date::of(1994, 3, 15),
                          Date::of(2000, 2, 29),
                          Date::of(9999, 12, 31),
                          Date{},
                          Date::of(1999, 10, 9)};
    int n = 0;
    for (const Date& d : dates) {
        const std::string name = "N" + std::to_string(n);
        // Runs from -60 to 125 in steps of 37, so both signs occur and each value fits the three
        // columns.
        const std::int64_t flag = n * 37 - 60;
        a->appendBlank();
        a->setC("NOM_MSG", name);
        a->setD("date_msg", d);
        a->setN("FLAGBAL", flag);
        // Each date makes a pair of records: the odd number is filled by single assignments, the
        // even one after it through replaceAll.
        const std::uint32_t single = a->recno();
        a->appendBlank();
        a->replaceAll([&] {
            a->setC("NOM_MSG", name);
            a->setD("date_msg", d);
            a->setN("FLAGBAL", flag);
        });
        EXPECT_EQ(a->getD("DATE_MSG"), d);
        std::string together = a->getC("NOM_MSG") + a->getD("DATE_MSG").dtos();
        a->goTo(single);
        EXPECT_EQ(a->getC("NOM_MSG") + a->getD("DATE_MSG").dtos(), together);
        EXPECT_EQ(a->getN("FLAGBAL"), flag);
        ++n;
    }
    db().closeAll();
    const std::string f = slurp("BALBASE.DAT");
    const std::size_t hdr = 32 + 32 * 5 + 1, rec = 1 + 10 + 8 + 5 + 12 + 3;
    // Pair i sits at zero-based records 2i and 2i + 1. For i = 1 these start at 193 + 78 = 271 and
    // 310. The date is 11 bytes into a record, after the flag and the ten bytes of NOM_MSG.
    for (std::size_t i = 0; i < std::size(dates); ++i) {
        EXPECT_EQ(f.substr(hdr + 2 * i * rec, rec), f.substr(hdr + (2 * i + 1) * rec, rec)) << i;
        EXPECT_EQ(f.substr(hdr + 2 * i * rec + 11, 8), dates[i].dtos()) << i;
    }
    // An overflow half way leaves the record as it was.
    a = db().use("BALBASE.DAT");
    // 5000 needs four columns and FLAGBAL has three, so the second assignment throws after the
    // first was accepted. The name is checked at once and again after a new goTo, so that neither
    // the area's current values nor the record itself may keep "CHANGED".
    a->goTo(2);
    const std::string before = a->getC("NOM_MSG");
    EXPECT_THROW(a->replaceAll([&] {
        a->setC("NOM_MSG", "CHANGED");
        a->setN("FLAGBAL", 5000);
    }),
                 FatalError);
    EXPECT_EQ(a->getC("NOM_MSG"), before);
    a->goTo(2);
    EXPECT_EQ(a->getC("NOM_MSG"), before);
}

TEST_F(TableTest, EndAndBeginningOfTable) {
    Area* a = mail();
    EXPECT_TRUE(a->eof());  // empty: both flags on opening
    EXPECT_TRUE(a->bof());
    EXPECT_EQ(a->recno(), 1u);
    db().closeAll();
    db().setDeletedHidden(false);
    a = db().use("BALBASE.DAT");
    for (int i = 0; i < 3; ++i) {
        a->appendBlank();
        a->setC("NOM_MSG", std::string(1, static_cast<char>('A' + i)));
    }
    a->goTop();
    EXPECT_EQ(a->recno(), 1u);
    EXPECT_FALSE(a->eof());
    a->skip();
    a->skip();
    EXPECT_EQ(a->getC("NOM_MSG"), "C         ");
    a->skip();  // past the last: the phantom record
    EXPECT_TRUE(a->eof());
    // The phantom's number is one more than the record count.
    EXPECT_EQ(a->recno(), 4u);
    EXPECT_EQ(a->getC("NOM_MSG"), std::string(10, ' '));
    EXPECT_TRUE(a->getD("DATE_MSG").empty());
    a->setC("NOM_MSG", "ignored");  // the phantom takes no value
    EXPECT_EQ(a->recCount(), 3u);
    a->skip();  // stays at the end
    EXPECT_TRUE(a->eof());
    // One step back from the phantom lands on the last record, 3, and not on the one before it.
    a->skip(-1);
    EXPECT_FALSE(a->eof());
    EXPECT_EQ(a->recno(), 3u);

    a->goTop();
    a->skip(-1);  // stays on the first and raises the flag
    EXPECT_TRUE(a->bof());
    EXPECT_EQ(a->recno(), 1u);
    EXPECT_EQ(a->getC("NOM_MSG"), "A         ");
    a->skip();
    EXPECT_FALSE(a->bof());
    EXPECT_EQ(a->recno(), 2u);

    a->goTo(3);
    EXPECT_EQ(a->getC("NOM_MSG"), "C         ");
    // A number past the end is no error: it leads to the end of the table, as skipping there does.
    a->goTo(9);
    EXPECT_TRUE(a->eof());
    a->goBottom();
    EXPECT_EQ(a->recno(), 3u);
    // A jump too far back stops at the first record and raises the same flag as a single step from
    // there.
    a->skip(-5);
    EXPECT_EQ(a->recno(), 1u);
    EXPECT_TRUE(a->bof());
}

// Records 1, 3 and 5 are deleted, one at each end and one in the middle, so goTop, skip and
// goBottom each have a deleted record to step over.
TEST_F(TableTest, HiddenDeletedRecordsArePassedOver) {
    Area* a = mailWith(5);
    a->goTo(1);
    a->deleteRecord();
    a->goTo(3);
    a->deleteRecord();
    a->goTo(5);
    a->deleteRecord();
    EXPECT_TRUE(a->deleted());

    // The setting belongs to the work areas and takes effect on a table that is already open.
    db().setDeletedHidden(true);
    a->goTop();
    EXPECT_EQ(a->recno(), 2u);
    a->skip();
    EXPECT_EQ(a->recno(), 4u);
    a->skip();
    EXPECT_TRUE(a->eof());
    a->skip(-1);
    EXPECT_EQ(a->recno(), 4u);
    a->goBottom();
    EXPECT_EQ(a->recno(), 4u);
    a->goTop();
    // Only the deleted record 1 lies before 2, so the move finds nothing to stand on and stays, as
    // it would on the first record of a table.
    a->skip(-1);
    EXPECT_EQ(a->recno(), 2u);
    EXPECT_TRUE(a->bof());
    a->goTo(3);  // by number it is still reached
    EXPECT_TRUE(a->deleted());
    // Hiding changes the moves, not the count.
    EXPECT_EQ(a->recCount(), 5u);

    db().setDeletedHidden(false);
    a->goTop();
    EXPECT_EQ(a->recno(), 1u);

    // Every record deleted and hidden: nothing to stand on.
    db().setDeletedHidden(true);
    for (std::uint32_t r : {2u, 4u}) {
        a->goTo(r);
        a->deleteRecord();
    }
    a->goTop();
    EXPECT_TRUE(a->eof());
    EXPECT_TRUE(a->bof());
}

// Deleting 1 and 4 of five leaves B, C and E, which become records 1 to 3 in their old order.
TEST_F(TableTest, PackRenumbersAndZapEmpties) {
    Area* a = mailWith(5);
    for (std::uint32_t r : {1u, 4u}) {
        a->goTo(r);
        a->deleteRecord();
    }
    a->pack();
    EXPECT_EQ(a->recCount(), 3u);
    EXPECT_EQ(a->recno(), 1u);
    std::string names;
    for (a->goTop(); !a->eof(); a->skip()) names += a->getC("NOM_MSG").substr(0, 1);
    EXPECT_EQ(names, "BCE");
    EXPECT_FALSE(fs::exists("BALBASE.DAT.new"));
    // The file shrinks with the pack: 193 + 3 * 39 + 1 = 311 bytes.
    EXPECT_EQ(fs::file_size("BALBASE.DAT"), 32u + 32 * 5 + 1 + 3 * 39 + 1);

    a->zap();
    EXPECT_EQ(a->recCount(), 0u);
    EXPECT_TRUE(a->eof());
    a->appendBlank();
    EXPECT_EQ(a->recno(), 1u);
    db().closeAll();
    // One record after the zap gives 233 bytes, so the old records are gone from the file and not
    // merely uncounted.
    EXPECT_EQ(fs::file_size("BALBASE.DAT"), 32u + 32 * 5 + 1 + 39 + 1);
}

// A disk that says it has no room left; and how many old table files
// were still held open as each packed copy was made.
struct NoRoom : plat::io::Calls {
    int statvfs(const char* path, struct ::statvfs* st) override {
        const int r = Calls::statvfs(path, st);
        st->f_bavail = 0;
        return r;
    }
    int open(const char* path, int flags, mode_t mode) override {
        noteCopy(path);
        return Calls::open(path, flags, mode);
    }
    int openat(int dirFd, const char* name, int flags, mode_t mode) override {
        noteCopy(name);
        return Calls::openat(dirFd, name, flags, mode);
    }
    void noteCopy(std::string_view name) {
        if (name.ends_with("BALBASE.DAT.new"))
            heldAtCopy.push_back(testing_support::openOnGone("BALBASE.DAT"));
    }
    std::vector<int> heldAtCopy;
};

// The old file of a pack is let go, its blocks held until the menu waits
// (closing.h). A second pack, or an index build, on a disk short of room
// closes those first, so that its copy does not fail for want of the room
// they hold.
TEST_F(TableTest, APackOnADiskShortOfRoomFreesTheFilesLetGoFirst) {
    // What earlier cases let go closed first (no disk has that much room).
    plat::files::makeRoom(".", std::numeric_limits<std::uint64_t>::max());
    Area* a = mailWith(5);
    a->goTo(1);
    a->deleteRecord();
    a->pack();
    EXPECT_EQ(testing_support::openOnGone("BALBASE.DAT"), 1);  // the old file, held
    NoRoom calls;
    plat::io::install(&calls);
    a->goTo(1);
    a->deleteRecord();
    a->pack();
    plat::io::install(nullptr);
    // The first pack's old file closed before the copy, and waited for;
    // only the second's held.
    EXPECT_EQ(calls.heldAtCopy, std::vector<int>{0});
    EXPECT_EQ(testing_support::openOnGone("BALBASE.DAT"), 1);
    std::string names;
    for (a->goTop(); !a->eof(); a->skip()) names += a->getC("NOM_MSG").substr(0, 1);
    EXPECT_EQ(names, "CDE");
    plat::files::freeLetGo();
}

TEST_F(TableTest, FieldErrorsAreRuntimeErrors) {
    Area* a = mailWith(1);
    // Turns what a call throws into a value to compare. Print serves as the mark for no error
    // because none of the checks below expects it.
    auto cls = [](auto&& f) {
        try {
            f();
        } catch (const FatalError& e) {
            return e.error.cls;
        }
        return ErrorClass::Print;  // nothing raised
    };
    EXPECT_EQ(cls([&] { a->getC("NOPE"); }), ErrorClass::Undef);
    EXPECT_EQ(cls([&] { a->setC("NOPE", "x"); }), ErrorClass::Undef);
    EXPECT_EQ(cls([&] { a->getC("FLAGBAL"); }), ErrorClass::Expr);
    EXPECT_EQ(cls([&] { a->getN("NOM_MSG"); }), ErrorClass::Expr);
    EXPECT_EQ(cls([&] { a->getD("HEURE_MSG"); }), ErrorClass::Expr);
    // The minus sign takes a column: in three columns the range is -99 to 999, so 1000 and -100
    // both overflow.
    EXPECT_EQ(cls([&] { a->setN("FLAGBAL", 1000); }), ErrorClass::Db);
    EXPECT_EQ(cls([&] { a->setN("FLAGBAL", -100); }), ErrorClass::Db);
    EXPECT_EQ(a->getN("FLAGBAL"), 0);  // the overflow changed nothing
    a->setN("FLAGBAL", 999);
    EXPECT_EQ(a->getN("FLAGBAL"), 999);
    // A field looked up once raises the same errors when it is assigned,
    // and assigns the same values.
    const plat::db::Field none = a->field("NOPE"), flag = a->field("flagbal"),
                          name = a->field("NOM_MSG"), date = a->field("DATE_MSG");
    // Looking up an unknown name does not throw. The field comes back with number -1 and the error
    // is raised when it is assigned.
    EXPECT_EQ(none.number, -1);
    EXPECT_EQ(cls([&] { a->setC(none, "x"); }), ErrorClass::Undef);
    EXPECT_EQ(cls([&] { a->setC(flag, "x"); }), ErrorClass::Expr);
    EXPECT_EQ(cls([&] { a->setN(name, 1); }), ErrorClass::Expr);
    EXPECT_EQ(cls([&] { a->setD(flag, Date::of(1994, 3, 14)); }), ErrorClass::Expr);
    EXPECT_EQ(cls([&] { a->setN(flag, 1000); }), ErrorClass::Db);
    a->setN(flag, 12);
    a->setC(name, "ZED");
    a->setD(date, Date::of(1994, 3, 14));
    EXPECT_EQ(a->getN("FLAGBAL"), 12);
    EXPECT_EQ(a->getC("NOM_MSG"), "ZED       ");
    EXPECT_EQ(a->getD("DATE_MSG"), Date::of(1994, 3, 14));
    // Another table's field number is no field of this one.
    db().create("OTHER.DAT", {{"A", 'C', 1, 0},
                              {"B", 'C', 1, 0},
                              {"C", 'C', 1, 0},
                              {"D", 'C', 1, 0},
                              {"E", 'C', 1, 0},
                              {"F", 'C', 1, 0}});
    Area* other = db().use("OTHER.DAT");
    // The mail table has five fields, so the number of this sixth one lies past its end. Only that
    // makes the mistake detectable: a lower number would point at an existing field.
    const plat::db::Field sixth = other->field("F");
    db().select(a->alias());
    EXPECT_EQ(cls([&] { a->setC(sixth, "x"); }), ErrorClass::Undef);
}

TEST_F(TableTest, AppendFromTextFollowsTheLineRules) {
    db().create("IMPORT.DAT", {{"LIGNE", 'C', 100, 0}});
    Area* a = db().use("IMPORT.DAT");
    a->appendFromText(std::string(PLOV_FIXTURES) + "/tables/lines.txt");
    std::vector<std::string> lines;
    for (a->goTop(); !a->eof(); a->skip()) lines.push_back(a->getC("LIGNE"));
    // Pads to the field's width. The text must not be longer than 100, or the unsigned subtraction
    // wraps to a huge count.
    auto pad = [](std::string s) { return s.append(100 - s.size(), ' '); };
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], pad("first line"));
    EXPECT_EQ(lines[1], pad(""));                     // an empty line: a blank record
    EXPECT_EQ(lines[2], pad("abc"));                  // NUL ignored, a lone LF ends it
    EXPECT_EQ(lines[3], pad("d"));                    // and so does a lone CR
    EXPECT_EQ(lines[4], "L" + std::string(99, 'x'));  // the rest up to the CR dropped
    EXPECT_EQ(lines[5], pad("caf\x82 cr\xe8"
                            "me"));
    EXPECT_EQ(lines[6], pad("cut short"));  // cut by 0x1A, still counts
}

TEST_F(TableTest, AppendFromTextCopesWithHugeAndBinaryInput) {
    db().create("IMPORT.DAT", {{"LIGNE", 'C', 100, 0}});
    Area* a = db().use("IMPORT.DAT");
    std::string big(10 * 1024 * 1024, 'q');
    // Scatters bytes from 0x80 to 0xE3 through the line. None of them is a CR, a LF or 0x1A, so
    // the ten megabytes remain one line, of which the record keeps the first 100 bytes.
    for (std::size_t i = 0; i < big.size(); i += 4099) big[i] = static_cast<char>(0x80 + i % 100);
    big[0] = 'S';
    spit("big.txt", big);  // no CR at all: one line, cut by the end of file
    // The file was written as big.txt: the name is found whatever its case.
    a->appendFromText("BIG.TXT");
    EXPECT_EQ(a->recCount(), 1u);
    a->goTop();
    EXPECT_EQ(a->getC("LIGNE"), big.substr(0, 100));

    std::string bin;
    for (int i = 0; i < 256; ++i)
        if (i != 0x1A) bin += static_cast<char>(i);
    // 0x1A is left out of the loop because it would end the input there. The LF closes the first
    // record, 0x0B and 0x0C make the second, and the third begins at 0x0E; the CR added here ends
    // it, and the 0x1A after that starts no fourth.
    spit("bin.txt", bin + "\r\x1a");
    a->zap();
    a->appendFromText("bin.txt");
    ASSERT_EQ(a->recCount(), 3u);  // split at the LF (0x0A) and the CR (0x0D) inside
    a->goTo(3);
    std::string third = a->getC("LIGNE");
    EXPECT_EQ(static_cast<unsigned char>(third[0]), 0x0E);

    spit("empty.txt", "");
    a->zap();
    // No bytes means no record, whereas an empty line that is terminated gives a blank one.
    a->appendFromText("empty.txt");
    EXPECT_EQ(a->recCount(), 0u);
    spit("crlf.txt", "one\r\n");  // a final CR LF starts no further line
    a->appendFromText("crlf.txt");
    EXPECT_EQ(a->recCount(), 1u);
}

// The two tables hold their common fields in a different order, and each target field absent from
// the source must stay blank, so copying by position would fail here.
TEST_F(TableTest, AppendFromCopiesFieldsByName) {
    db().create("FREEBASE.DAT", {{"NOM_ARCHIV", 'C', 12, 0},
                                 {"TAILLE_ARC", 'N', 10, 0},
                                 {"DATE_ARC", 'D', 8, 0},
                                 {"FLAG_SOFT", 'C', 5, 0},
                                 {"COMMENTAI1", 'C', 40, 0}});
    db().create("SOFTBASE.DAT", {{"NOM_ARCHIV", 'C', 12, 0},
                                 {"NOM_SOFT", 'C', 15, 0},
                                 {"VER_SOFT", 'N', 4, 0},
                                 {"FLAG_SOFT", 'C', 5, 0},
                                 {"TAILLE_ARC", 'N', 10, 0},
                                 {"DATE_ARC", 'D', 8, 0},
                                 {"COMMENTAI1", 'C', 40, 0}});
    Area* news = db().use("FREEBASE.DAT");
    for (int i = 0; i < 3; ++i) {
        news->appendBlank();
        news->setC("NOM_ARCHIV", "ARC" + std::to_string(i) + ".ZIP");
        news->setN("TAILLE_ARC", 1000 * (i + 1));
        news->setD("DATE_ARC", Date::of(1994, 3, 10 + i));
        news->setC("FLAG_SOFT", "10000");
        // The literal is split because "c" is a hexadecimal digit and would otherwise be read as
        // part of the \x82 escape.
        news->setC("COMMENTAI1",
                   "Jeu d'\x82"
                   "checs");
    }
    news->goTo(2);
    news->deleteRecord();
    // Puts the source on a known record, away from where a copying loop would begin or end by
    // itself at the start, so that the check of recno() after the copy means something.
    news->goTo(3);
    db().setDeletedHidden(true);

    Area* soft = db().use("SOFTBASE.DAT");
    ASSERT_NE(db().area("FREEBASE"), nullptr);
    soft->appendFrom(*news);
    EXPECT_EQ(soft->recCount(), 2u);
    EXPECT_EQ(news->recno(), 3u);  // the source's position is its own
    soft->goTop();
    EXPECT_EQ(soft->getC("NOM_ARCHIV"), "ARC0.ZIP    ");
    EXPECT_EQ(soft->getN("TAILLE_ARC"), 1000);
    EXPECT_EQ(soft->getD("DATE_ARC"), Date::of(1994, 3, 10));
    EXPECT_EQ(soft->getC("FLAG_SOFT"), "10000");
    EXPECT_EQ(soft->getC("COMMENTAI1").substr(0, 12),
              "Jeu d'\x82"
              "checs");
    EXPECT_EQ(soft->getC("NOM_SOFT"), std::string(15, ' '));
    EXPECT_EQ(soft->getN("VER_SOFT"), 0);
    soft->skip();
    EXPECT_EQ(soft->getC("NOM_ARCHIV"), "ARC2.ZIP    ");  // the deleted one was skipped

    // Whether deleted source records are copied depends on the same setting as the moves: now all
    // three come across.
    db().setDeletedHidden(false);
    soft->zap();
    soft->appendFrom(*news);
    EXPECT_EQ(soft->recCount(), 3u);
}

TEST_F(TableTest, ShortAndLongFilesKeepTheirCompleteRecords) {
    Area* a = mailWith(5);
    (void)a;
    db().closeAll();
    const std::size_t hdr = 32 + 32 * 5 + 1, rec = 39;
    std::string f = slurp("BALBASE.DAT");
    // Cut in the middle of the fifth record (and so without the 0x1A).
    spit("BALBASE.DAT", f.substr(0, hdr + 4 * rec + 17));
    a = db().use("BALBASE.DAT");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->recCount(), 4u);
    a->goBottom();
    EXPECT_EQ(a->getC("NOM_MSG"), "D         ");
    a->appendBlank();  // puts the file right
    a->setC("NOM_MSG", "E2");
    db().closeAll();
    std::string g = slurp("BALBASE.DAT");
    EXPECT_EQ(g.size(), hdr + 5 * rec + 1);
    EXPECT_EQ(le32(g, 4), 5u);
    EXPECT_EQ(g.back(), 0x1A);

    // A count that lags behind the records written (an append cut short
    // before its count reached the header).
    g[4] = 3;
    spit("BALBASE.DAT", g);
    a = db().use("BALBASE.DAT");
    EXPECT_EQ(a->recCount(), 5u);
    a->goBottom();
    EXPECT_EQ(a->getC("NOM_MSG"), "E2        ");
    db().closeAll();

    // Stray bytes past the 0x1A (another program's, an editor's): an
    // append leaves the file exactly its records and the 0x1A, whether the
    // bytes reach past the new end or not.
    g[4] = 5;
    for (std::size_t stray : {std::size_t{1}, rec, rec + 1, std::size_t{100}}) {
        SCOPED_TRACE(stray);
        spit("BALBASE.DAT", g + std::string(stray, 'z'));
        a = db().use("BALBASE.DAT");
        ASSERT_EQ(a->recCount(), 5u);
        a->appendBlank();
        a->setC("NOM_MSG", "F");
        db().closeAll();
        const std::string h = slurp("BALBASE.DAT");
        EXPECT_EQ(h.size(), hdr + 6 * rec + 1);
        EXPECT_EQ(le32(h, 4), 6u);
        EXPECT_EQ(h.back(), 0x1A);
    }
}

// The pack, asked for directly on the area, takes the table as it is now:
// a record another program appended meanwhile is kept, after ours, and so
// is one of ours still gathered in memory.
TEST_F(TableTest, APackRightAfterAnotherProgramsAppendKeepsItsRecord) {
    struct Case {
        const char* what;
        bool deleteB;
        bool ownAppendGathered;
        std::string names;
    } cases[] = {
        {"nothing deleted", false, false, "ABCX"},
        {"B deleted", true, false, "ACX"},
        {"our own append still in memory", true, true, "ACXZ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Area* a = mailWith(3);
        if (c.deleteB) {
            a->goTo(2);
            a->deleteRecord();
        }
        a->flush();
        testing_support::OutsideWriter("BALBASE.DAT").append({{"NOM_MSG", "X"}});
        if (c.ownAppendGathered) {
            a->appendBlank();
            a->setC("NOM_MSG", "Z");
        }
        a->pack();
        std::string names;
        for (a->goTop(); !a->eof(); a->skip()) names += a->getC("NOM_MSG").substr(0, 1);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(a->recCount(), c.names.size());
        db().closeAll();
        const std::string f = slurp("BALBASE.DAT");
        EXPECT_EQ(le32(f, 4), c.names.size());
        EXPECT_EQ(f.size(), 32 + 32 * 5 + 1 + 39 * c.names.size() + 1);
        std::remove("BALBASE.DAT");
    }
}

TEST_F(TableTest, MalformedFilesRaiseTheDatabaseError) {
    Area* a = mailWith(1);
    (void)a;
    db().closeAll();
    std::string good = slurp("BALBASE.DAT");
    // True only when opening the given bytes raises the database error; another class of error, or
    // a successful open, gives false. A successful open also leaves the table open, which is why
    // the good bytes are tried last.
    auto bad = [&](std::string bytes) {
        spit("BALBASE.DAT", bytes);
        try {
            db().use("BALBASE.DAT");
        } catch (const FatalError& e) {
            return e.error.cls == ErrorClass::Db;
        }
        return false;
    };
    EXPECT_TRUE(bad(""));
    EXPECT_TRUE(bad("hello, not a table"));
    std::string s = good;
    // The low byte of the record length: the flag and the fields add up to 39, so 40 is one too
    // many.
    s[10] = 40;  // record length disagrees with the fields
    EXPECT_TRUE(bad(s));
    s = good;
    // Together with the next byte this reads as 0x7FFF, or 32767, in a file of 233 bytes.
    s[8] = static_cast<char>(0xFF);  // header length past the end of the file
    s[9] = 0x7F;
    EXPECT_TRUE(bad(s));
    s = good;
    s[32 + 32 * 5] = 'X';  // no terminator where the header ends
    EXPECT_TRUE(bad(s));
    s = good;
    s[32 + 11] = 'Q';  // unknown field type
    EXPECT_TRUE(bad(s));
    s = good;
    s[32 + 16] = 0;  // zero width
    EXPECT_TRUE(bad(s));
    // The control: the unchanged bytes open, so each refusal above comes from the bytes that were
    // altered.
    EXPECT_FALSE(bad(good));
}

TEST_F(TableTest, OpenFailuresReachTheOpenHandler) {
    // Its open() returns false, which gives the attempt up: use() then returns nullptr instead of
    // throwing, and the error can be examined.
    tabletest::OpenLog h;
    p_.errors = &h;
    EXPECT_EQ(db().use("MISSING.DAT"), nullptr);
    ASSERT_EQ(h.opens.size(), 1u);
    EXPECT_EQ(h.opens[0].cls, ErrorClass::Open);
    EXPECT_EQ(h.opens[0].info, "open error");
    EXPECT_EQ(h.opens[0].model, "USE");
    EXPECT_EQ(h.opens[0].arg1, "MISSING.DAT");
    EXPECT_EQ(h.opens[0].osError, ENOENT);
    EXPECT_FALSE(h.opens[0].networkConflict);
    EXPECT_EQ(db().current(), nullptr);

    // A table open elsewhere is locked: the second open fails as a network
    // conflict, which the application gives up silently.
    db().create("BALBASE.DAT", mailFields());
    ASSERT_NE(db().use("BALBASE.DAT"), nullptr);
    // A second set of work areas in the same process. The lock must therefore tell two opens of
    // one process apart, not just two processes.
    plat::db::WorkAreas other(p_);
    EXPECT_EQ(other.use("balbase.dat"), nullptr);
    ASSERT_EQ(h.opens.size(), 2u);
    EXPECT_TRUE(h.opens[1].networkConflict);
    db().closeAll();
    EXPECT_NE(other.use("balbase.dat"), nullptr);  // released on close
    // The log is local to this test while p_ lives on through TearDown, so the pointer to it must
    // be taken back.
    p_.errors = &p_.defaultHandlers;
}

TEST_F(TableTest, LockHoldsAgainstAnotherProcess) {
    db().create("BALBASE.DAT", mailFields());
    ASSERT_NE(db().use("BALBASE.DAT"), nullptr);
    pid_t pid = fork();
    // The child opens the table through a platform and work areas of its own. It reports by exit
    // status, 0 for the expected nullptr, and leaves with _exit so that the test program's
    // destructors and exit handlers do not run a second time in the copy.
    if (pid == 0) {
        // The default handlers give up a network conflict: nullptr.
        plat::HeadlessTerminal t;
        plat::Platform p(t);
        plat::db::WorkAreas w(p);
        _exit(w.use("BALBASE.DAT") == nullptr ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Checked before the status is read, since a child killed by a signal has no exit status to
    // speak of.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TableTest, WorkAreasSelectAndClose) {
    db().create("FREEBASE.DAT", {{"NOM_ARCHIV", 'C', 12, 0}});
    db().create("IMPORT.DAT", {{"LIGNE", 'C', 100, 0}});
    Area* f = db().use("freebase.dat");
    Area* i = db().use("IMPORT.DAT");
    EXPECT_EQ(f->alias(), "FREEBASE");
    EXPECT_EQ(db().current(), i);
    EXPECT_EQ(db().area("freebase"), f);
    EXPECT_EQ(db().current(), i);  // area() does not select
    EXPECT_EQ(db().select("FREEBASE"), f);
    EXPECT_EQ(db().current(), f);
    // An unknown alias leaves the selection as it was: the closeCurrent below still closes
    // FREEBASE.
    EXPECT_EQ(db().select("NOPE"), nullptr);
    EXPECT_TRUE(f->hasField("nom_archiv"));
    EXPECT_FALSE(f->hasField("LIGNE"));
    db().closeCurrent();
    // Closing leaves the selected area empty and does not move to IMPORT, which stays open.
    EXPECT_EQ(db().current(), nullptr);
    EXPECT_EQ(db().area("FREEBASE"), nullptr);
    EXPECT_EQ(db().area("IMPORT"), i);
    Area* again = db().use("FREEBASE.DAT");  // takes the free area
    EXPECT_EQ(db().current(), again);
    db().closeAll();
    EXPECT_EQ(db().area("IMPORT"), nullptr);
}

TEST_F(TableTest, CreateReplacesAndChecksTheFields) {
    db().create("T.DAT", {{"A", 'C', 3, 0}});
    Area* a = db().use("T.DAT");
    a->appendBlank();
    db().closeAll();
    db().create("t.dat", {{"Mixed_Case", 'N', 3, 0}});  // an existing file is replaced
    a = db().use("T.DAT");
    EXPECT_EQ(a->recCount(), 0u);
    ASSERT_EQ(a->fields().size(), 1u);
    EXPECT_EQ(a->fields()[0].name, "MIXED_CASE");
    EXPECT_FALSE(fs::exists("T.DAT.new" + std::to_string(::getpid())));
    db().closeAll();
    for (FieldDef bad :
         {FieldDef{"", 'C', 3, 0}, FieldDef{"TOO_LONG_NAME", 'C', 3, 0}, FieldDef{"M", 'M', 10, 0},
          FieldDef{"D", 'D', 6, 0}, FieldDef{"Z", 'C', 0, 0}})
        EXPECT_THROW(db().create("U.DAT", {bad}), FatalError) << bad.name;
    try {
        db().create("NODIR\\X.DAT", {{"X", 'C', 1, 0}});
        ADD_FAILURE() << "created in a missing directory";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.error.cls, ErrorClass::Open);
    }

    // A name a power cut could take back (its directory not synced) is not
    // a table created.
    testing_support::UnsyncedDirectory unsynced;
    plat::io::install(&unsynced);
    try {
        db().create("V.DAT", {{"V", 'C', 1, 0}});
        ADD_FAILURE() << "a directory not synced passed for a table created";
    } catch (const FatalError& e) {
        EXPECT_EQ(e.error.cls, ErrorClass::Db);
        EXPECT_EQ(e.error.model, "CREATE");
        EXPECT_EQ(e.error.osError, EIO);
    }
    plat::io::install(nullptr);
}

}  // namespace

namespace {

// Every write to one file, as the engine makes it.
struct WriteLog : plat::io::Calls {
    std::string path;
    int fd = -1;
    std::vector<std::pair<off_t, std::string>> writes;
    // pwrite is given only a descriptor, so the one that belongs to the path is noted here. The
    // path must be spelled as the engine passes it to open, and a later open of the same path
    // replaces the descriptor.
    int open(const char* p, int flags, mode_t mode) override {
        int r = Calls::open(p, flags, mode);
        if (r >= 0 && path == p) fd = r;
        return r;
    }
    // Stores a copy of the bytes with their offset before passing the call on, since the caller
    // may reuse its buffer afterwards.
    ssize_t pwrite(int f, const void* buf, std::size_t n, off_t at) override {
        if (f == fd) writes.emplace_back(at, std::string(static_cast<const char*>(buf), n));
        return Calls::pwrite(f, buf, n, at);
    }
};

// Appends are gathered in memory: each record reaches the file once, whole
// and with its values, in large writes cut at record boundaries, and the
// header's count follows every fourth such write and the last, with the
// records it then holds (another program appending meanwhile reads a count
// near the end of ours); meanwhile the area reads its own records back.
TEST_F(TableTest, AppendsReachTheFileWholeInLargeWritesAndTheCountFollows) {
    db().create("BALBASE.DAT", mailFields());
    WriteLog log;
    log.path = "BALBASE.DAT";
    plat::io::install(&log);
    Area* a = db().use("BALBASE.DAT");
    const int n = 150000;  // more than four gatherings of 1 MiB
    for (int i = 1; i <= n; ++i) {
        a->appendBlank();
        a->replaceAll([&] {
            a->setC("NOM_MSG", "N" + std::to_string(i));
            a->setN("FLAGBAL", i % 1000);
        });
        if (i == 5) {
            a->goTo(3);
            EXPECT_EQ(a->getC("NOM_MSG"), "N3        ");  // read back before any write
            a->goBottom();
        }
    }
    db().flushAll();
    plat::io::install(nullptr);
    const std::size_t hdr = 32 + 32 * 5 + 1, rec = 1 + 10 + 8 + 5 + 12 + 3;
    int countWrites = 0, recordWrites = 0;
    std::size_t records = 0, biggest = 0;
    for (const auto& [at, bytes] : log.writes) {
        if (at == 4 && bytes.size() == 4) {
            ++countWrites;
            EXPECT_EQ(le32(bytes, 0), records) << "the count of the records written so far";
            continue;
        }
        if (static_cast<std::size_t>(at) < hdr) continue;  // the date and change counter
        ASSERT_EQ((static_cast<std::size_t>(at) - hdr) % rec, 0u) << at;
        ASSERT_EQ(bytes.size() % rec, 1u) << at;  // whole records and the 0x1A
        for (std::size_t r = 0; r + 1 < bytes.size(); r += rec)
            ASSERT_NE(bytes.substr(r + 1, 10), std::string(10, ' ')) << "a blank record at " << at;
        records += bytes.size() / rec;
        ++recordWrites;
        biggest = std::max(biggest, bytes.size());
    }
    EXPECT_EQ(records, static_cast<std::size_t>(n));
    EXPECT_GT(recordWrites, plat::db::Table::kCountEvery);
    EXPECT_EQ(countWrites, recordWrites / plat::db::Table::kCountEvery +
                               (recordWrites % plat::db::Table::kCountEvery != 0));
    ASSERT_FALSE(log.writes.empty());
    EXPECT_EQ(log.writes.back().first, 4) << "the count last";
    EXPECT_GT(biggest, 512u * 1024);
    db().closeAll();
    std::string f = slurp("BALBASE.DAT");
    EXPECT_EQ(le32(f, 4), static_cast<std::uint32_t>(n));
    EXPECT_EQ(f.size(), hdr + n * rec + 1);
    EXPECT_EQ(f.substr(hdr + (n - 1) * rec + 1, 7), "N150000");
}

}  // namespace

// The table keeps the file as its own last write left it: our writes keep
// it current, anything another program does (even a field rewritten with
// the value it had) shows, and a counter that went back marks an older
// copy, on the same inode or not.
TEST_F(TableTest, TheTableKnowsItsFileAsItLastLeftIt) {
    using plat::db::judge;
    using plat::db::Sameness;
    using plat::db::TableIdentity;
    Area* a = mailWith(3);
    a->flush();
    plat::db::Table& t = a->table();
    const TableIdentity opened = t.seen();
    EXPECT_EQ(t.identityNow(), opened);
    EXPECT_EQ(opened.records, 3u);

    a->goTo(2);
    a->setC("NOM_MSG", "OURS");
    EXPECT_EQ(t.identityNow(), t.seen()) << "our own write is part of what we saw";
    EXPECT_EQ(judge(opened, t.seen()), Sameness::ChangedSince);

    const TableIdentity ours = t.seen();
    testing_support::OutsideWriter other("BALBASE.DAT");
    other.setField(2, "NOM_MSG", "OURS");
    EXPECT_EQ(t.seen(), ours);
    EXPECT_EQ(judge(ours, t.identityNow()), Sameness::ChangedSince);

    std::string lower(4, '\0');
    lower[0] = static_cast<char>(ours.counter - 1);
    other.pokeAt(16, lower);
    EXPECT_EQ(judge(ours, t.identityNow()), Sameness::OlderOrOther);

    // Two stats apart only in the nanoseconds of their modification time:
    // a write within the same second, the size and every other time kept.
    struct stat before {};
    before.st_size = 1234;
    before.st_ino = 77;
    before.st_mtim = {1000, 500};
    before.st_ctim = {1000, 900};
    struct stat after = before;
    after.st_mtim.tv_nsec = 501;
    EXPECT_EQ(judge(TableIdentity::of(before, 3, 9), TableIdentity::of(before, 3, 9)),
              Sameness::Unchanged);
    EXPECT_EQ(judge(TableIdentity::of(before, 3, 9), TableIdentity::of(after, 3, 9)),
              Sameness::ChangedSince);

    unsigned char bytes[TableIdentity::kBytes];
    TableIdentity odd = ours;
    odd.mtimeSec = -5;
    odd.ctimeNsec = 999999999;
    odd.inode = 0x1234567890ABCDEFull;
    odd.store(bytes);
    EXPECT_EQ(TableIdentity::load(bytes), odd);
}

namespace {

using testing_support::FullDisk;

void expectWriteError(const FatalError& e) {
    EXPECT_EQ(e.error.cls, ErrorClass::Db);
    EXPECT_EQ(e.error.info, "write error");
    EXPECT_EQ(e.error.osError, ENOSPC);
    EXPECT_NE(e.error.arg1.find("BALBASE.DAT"), std::string::npos) << e.error.arg1;
}

}  // namespace

// Records still gathered in memory when their area closes, on a disk that
// refuses them: every way of closing tells it (the write error), none lets
// the caller carry on as if they were written. A close made in the open
// raises it; one made by a destructor owes it to the program, which raises
// it at its next key wait.
TEST_F(TableTest, RecordsACloseCannotWriteAreAWriteErrorOnEveryWayOfClosing) {
    struct Case {
        const char* name;
        std::function<void(plat::db::WorkAreas&)> close;
        bool owed;  // by a destructor, not thrown by the close
    };
    const Case cases[] = {
        {"closeCurrent", [](plat::db::WorkAreas& w) { w.closeCurrent(); }, false},
        {"close", [](plat::db::WorkAreas& w) { w.close("BALBASE"); }, false},
        {"closeAll", [](plat::db::WorkAreas& w) { w.closeAll(); }, false},
        {"the work areas going", [](plat::db::WorkAreas&) {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Area* a = mailWith(3);  // gathered, not yet written
        FullDisk full;
        plat::io::install(&full);
        full.armed = true;
        try {
            c.close(db());
            if (c.owed) areas_.reset();
            if (!c.owed) ADD_FAILURE() << "the close passed for done";
            p_.raiseOwed();
            ADD_FAILURE() << "nothing owed";
        } catch (const FatalError& e) {
            expectWriteError(e);
        }
        plat::io::install(nullptr);
        EXPECT_EQ(db().area("BALBASE"), nullptr);
        EXPECT_NO_THROW(p_.raiseOwed());  // raised once
        (void)a;
    }
}

// The pack's file and an index file built anew are the table's and the
// index's only once their names survive a power cut: a directory that
// cannot be synced is a write error, as at the table's creation.
TEST_F(TableTest, PackAndIndexWhoseDirectoryCannotBeSyncedAreWriteErrors) {
    struct Case {
        const char* model;
        std::function<void(Area&)> work;
    };
    const Case cases[] = {
        {"PACK",
         [](Area& a) {
             a.goTo(2);
             a.deleteRecord();
             a.pack();
         }},
        {"INDEX ON", [](Area& a) { a.indexOn("NOM_MSG", "BALBASE1.DAX"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Area* a = mailWith(3);
        db().flushAll();
        testing_support::UnsyncedDirectory unsynced;
        plat::io::install(&unsynced);
        try {
            c.work(*a);
            ADD_FAILURE() << "a directory not synced passed for done";
        } catch (const FatalError& e) {
            EXPECT_EQ(e.error.cls, ErrorClass::Db);
            EXPECT_EQ(e.error.info, "write error");
            EXPECT_EQ(e.error.model, c.model);
            EXPECT_EQ(e.error.osError, EIO);
        }
        plat::io::install(nullptr);
        db().closeAll();
    }
}
