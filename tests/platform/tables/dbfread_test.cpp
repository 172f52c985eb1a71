// SPDX-License-Identifier: MIT
// Our table files read back by an independent reader (Debian's
// python3-dbfread, run by the system's own interpreter).
#include <cstdio>

#include "tables_fixture.h"

namespace {

using plat::db::Area;
using plat::db::Date;
using tabletest::TablesTest;

// Writes a table through Area, with edits, deletions and a pack, then checks the closed file
// twice: its header bytes are decoded here, and this script prints the header, fields, live
// records and deleted ones. The output is compared as one string, so a change to a print format
// needs the same change in the expected text. Strict decoding makes an unreadable character an
// error.
const char* const kReader = R"(import sys, dbfread
t = dbfread.DBF(sys.argv[1], load=False, char_decode_errors='strict')
h = t.header
print('H', h.numrecords, h.headerlen, h.recordlen, t.encoding)
for f in t.fields:
    print('F', f.name, f.type, f.length, f.decimal_count)
for r in t.records:
    print('R', '|'.join('%s=%r' % kv for kv in r.items()))
for r in t.deleted:
    print('D', r['NOM_ARCHIV'])
)";

// Failures come back as text in the output, so the caller's single comparison also reports a
// command that could not run or ended badly.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "popen failed";
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int rc = pclose(p);
    if (rc != 0) out += "exit status " + std::to_string(rc);
    return out;
}

TEST_F(TablesTest, IndependentReaderSeesWhatWeWrote) {
    db().create("SOFTBASE.DAT", {{"NOM_ARCHIV", 'C', 12, 0},
                                 {"VER_SOFT", 'N', 4, 0},
                                 {"DATE_ARC", 'D', 8, 0},
                                 {"COMMENTAI1", 'C', 40, 0}});
    Area* a = db().use("SOFTBASE.DAT");
    a->indexOn("UPPER(NOM_ARCHIV)", "SOFTBAS2.DAX");
    const char* names[] = {"GONE1.ZIP", "KEEP1.ZIP", "GONE2.ZIP", "KEEP2.ZIP", "LATER.ZIP"};
    // Only four names are used here; the fifth is appended after the pack.
    for (int i = 0; i < 4; ++i) {
        a->appendBlank();
        a->setC("NOM_ARCHIV", names[i]);
        a->setN("VER_SOFT", 100 + i);
        a->setD("DATE_ARC", Date::of(1994, 4, 5 + i));
    }
    a->goTo(2);
    a->setC("COMMENTAI1",
            "Cr\x82"
            "ation d'un \x82l\x8ave");  // CP437 accents
    a->setN("VER_SOFT", -5);
    a->goTo(4);
    a->setD("DATE_ARC", Date{});  // an empty date
    // Records 1 and 3 go, so the pack turns the edited records 2 and 4 into 1 and 2.
    for (std::uint32_t r : {1u, 3u}) {
        a->goTo(r);
        a->deleteRecord();
    }
    a->pack();
    a->appendBlank();  // an empty number and date after the pack
    a->setC("NOM_ARCHIV", names[4]);
    a->appendBlank();
    a->setC("NOM_ARCHIV", "DELETED.ZIP");
    // No pack follows, so this record stays in the file and in the count of 4, carrying only its
    // deletion mark.
    a->deleteRecord();
    db().closeAll();

    std::string f = slurp("SOFTBASE.DAT");
    ASSERT_GT(f.size(), 32u);
    // Plain char may be signed; without the cast a byte of 0x80 or more would turn negative and
    // spoil the little-endian sums.
    auto u8 = [&](std::size_t i) { return static_cast<unsigned char>(f[i]); };
    std::size_t count = u8(4) | u8(5) << 8 | u8(6) << 16 | std::size_t(u8(7)) << 24;
    std::size_t hdr = u8(8) | u8(9) << 8, rec = u8(10) | u8(11) << 8;
    EXPECT_EQ(count, 4u);
    // A 32-byte prologue, 32 bytes for each of four fields and one terminator make 161. A record
    // is 65 with its deletion flag, and one end mark closes the file: 161 + 4 * 65 + 1 = 422.
    EXPECT_EQ(hdr, 32u + 32 * 4 + 1);
    EXPECT_EQ(rec, 1u + 12 + 4 + 8 + 40);
    EXPECT_EQ(f.size(), hdr + count * rec + 1);

    spit("reader.py", kReader);
    // Errors join the output, so a Python traceback shows in the failed comparison; the forced
    // encoding keeps accents independent of the locale.
    std::string out = run("PYTHONIOENCODING=utf-8 /usr/bin/python3 reader.py SOFTBASE.DAT 2>&1");
    EXPECT_EQ(out,
              "H 4 161 65 cp437\n"
              "F NOM_ARCHIV C 12 0\n"
              "F VER_SOFT N 4 0\n"
              "F DATE_ARC D 8 0\n"
              "F COMMENTAI1 C 40 0\n"
              "R NOM_ARCHIV='KEEP1.ZIP'|VER_SOFT=-5|DATE_ARC=datetime.date(1994, 4, 6)|"
              "COMMENTAI1=\"Création d'un élève\"\n"
              "R NOM_ARCHIV='KEEP2.ZIP'|VER_SOFT=103|DATE_ARC=None|COMMENTAI1=''\n"
              "R NOM_ARCHIV='LATER.ZIP'|VER_SOFT=None|DATE_ARC=None|COMMENTAI1=''\n"
              "D DELETED.ZIP\n");
}

}  // namespace
