// SPDX-License-Identifier: MIT
#include "store/makedbf.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>

#include "platform/core/core.h"
#include "platform/core/cp437.h"
#include "store/tables.h"
#include "support/files.h"
#include "support/scratch_dir.h"

using namespace plat::literals;
using testing_support::readFile;
using testing_support::ScratchDir;
namespace fs = std::filesystem;

namespace {

// One column as the table header describes it. expectedHeader takes for granted that a name has at
// most ten characters, so that a zero byte follows it, and that a width fits in one byte.
struct Field {
    const char* name;
    char type;
    int width;
};

// The header a dBASE III table without records must have, but for the date
// of last update (bytes 1 to 3), which the test checks apart.
std::string expectedHeader(const std::vector<Field>& fields) {
    // A record starts with its deletion mark, one byte that belongs to no field. Hence BALBASE: 1
    // + 10 + 8 + 5 + 12 + 3 = 39.
    int recLen = 1;
    for (const auto& f : fields) recLen += f.width;
    // The fixed 32 bytes, 32 for each field, and the 0x0D that ends the field list. FREEBASE has
    // ten fields: 32 + 320 + 1 = 353, or 0x161, stored low byte first as 0x61 then 0x01.
    int hdrLen = 32 + 32 * static_cast<int>(fields.size()) + 1;
    std::string h(32, '\0');
    h[0] = 0x03;
    h[8] = static_cast<char>(hdrLen & 0xFF);
    h[9] = static_cast<char>(hdrLen >> 8);
    h[10] = static_cast<char>(recLen & 0xFF);
    h[11] = static_cast<char>(recLen >> 8);
    h[29] = 0x01;  // code page 437
    for (const auto& f : fields) {
        std::string d(32, '\0');
        std::string n = f.name;
        // Replaces as many zeros as the name has characters, so the descriptor keeps its 32 bytes
        // and the rest of the name stays zero.
        d.replace(0, n.size(), n);
        d[11] = f.type;
        d[16] = static_cast<char>(f.width);
        h += d;
    }
    h += '\x0D';
    // The end-of-file mark of a table with no records. It stands after the header, so hdrLen does
    // not count it and the whole file is hdrLen + 1 bytes long.
    h += '\x1A';
    return h;
}

// The order of the fields counts in these lists, as the header is compared byte for byte.
const std::vector<Field> kFree = {
    {"NOM_ARCHIV", 'C', 12}, {"TAILLE_ARC", 'N', 10}, {"DATE_ARC", 'D', 8},
    {"FLAG_SOFT", 'C', 5},   {"COMMENTAI1", 'C', 40}, {"COMMENTAI2", 'C', 40},
    {"COMMENTAI3", 'C', 40}, {"COMMENTAI4", 'C', 40}, {"COMMENTAI5", 'C', 40},
    {"COMMENTAI6", 'C', 40},
};
const std::vector<Field> kSoft = {
    {"NOM_ARCHIV", 'C', 12}, {"NOM_SOFT", 'C', 15},   {"VER_SOFT", 'N', 4},
    {"FLAG_SOFT", 'C', 5},   {"TYPE_SOFT", 'C', 15},  {"TAILLE_ARC", 'N', 10},
    {"DATE_ARC", 'D', 8},    {"COMMENTAI1", 'C', 40}, {"COMMENTAI2", 'C', 40},
    {"COMMENTAI3", 'C', 40}, {"COMMENTAI4", 'C', 40}, {"COMMENTAI5", 'C', 40},
    {"COMMENTAI6", 'C', 40},
};
const std::vector<Field> kBal = {
    {"NOM_MSG", 'C', 10}, {"DATE_MSG", 'D', 8}, {"HEURE_MSG", 'C', 5},
    {"FIC_MSG", 'C', 12}, {"FLAGBAL", 'N', 3},
};
const std::vector<Field> kImp = {{"LIGNE", 'C', 100}};

// The text as it stands while the file is still open. The 0x1A that closing adds is left out here,
// and the test that closes the file appends it itself.
const std::string kLogcommBytes =
    "\r\n@ECHO OFF\r\n@REM Fichier de lancement d'un logiciel de Comm pour PLOVEN-BASE\r\n"
    "@CLS\r\n@XKTPRO\r\n";

// recentlyWritten reports names in this order, so the lists the tests expect from it must follow
// it too.
const char* const kAllFiles[] = {"FREEBASE.DAT", "SOFTBASE.DAT", "SOFTBAS1.DAX", "SOFTBAS2.DAX",
                                 "SOFTBAS3.DAX", "BALBASE.DAT",  "BALBASE1.DAX", "BALBASE2.DAX",
                                 "IMPORT.DAT",   "LOGCOMM.BAT"};

using app::Made;

// gtest builds a new fixture for each test, so no test sees the files of another; within one test,
// successive calls of start() work on the same files, as successive runs of the program would.
struct MakeDbf : ::testing::Test {
    ScratchDir dir;

    // One start of the program: MAKEDBF, then the end of the program
    // closing every file. Returns what it said it created, which it was
    // told of first each time, in the same order.
    std::vector<Made> start() {
        // A new core and store for each call: nothing held in memory passes from one start to the
        // next, only what is on the disk.
        plat::Core p;
        app::Store a(p);
        std::vector<Made> told;
        const std::vector<Made> made = app::MAKEDBF(a, [&](Made m) { told.push_back(m); });
        EXPECT_EQ(told, made);
        a.db.closeAll();
        return made;
    }

    // Moves the write times ten days back, well beyond the hour that recentlyWritten looks at, so
    // that what it lists afterwards was written since this call. Missing files are passed over, as
    // last_write_time would throw on them.
    static void ageAllFiles() {
        for (const char* f : kAllFiles) {
            if (!fs::exists(f)) continue;
            fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::hours(240));
        }
    }
    static std::vector<std::string> recentlyWritten() {
        std::vector<std::string> out;
        for (const char* f : kAllFiles)
            if (fs::exists(f) &&
                fs::last_write_time(f) > fs::file_time_type::clock::now() - std::chrono::hours(1))
                out.push_back(f);
        return out;
    }
};

TEST_F(MakeDbf, FirstStartCreatesEverythingAndSaysWhat) {
    EXPECT_EQ(start(), (std::vector<Made>{Made::BalDir, Made::Freebase, Made::Softbase,
                                          Made::Balbase, Made::Import, Made::Logcomm}));
    for (const char* f : kAllFiles) EXPECT_TRUE(fs::is_regular_file(f)) << f;
    EXPECT_TRUE(fs::is_directory("BAL"));
    EXPECT_TRUE(fs::is_empty("BAL"));
    EXPECT_FALSE(fs::exists("NEW_STRUC.DBF"));
}

TEST_F(MakeDbf, TablesHaveExactlyTheirHeaders) {
    start();
    std::time_t now = std::time(nullptr);
    std::tm today = *std::localtime(&now);
    const std::pair<const char*, const std::vector<Field>*> tables[] = {{"FREEBASE.DAT", &kFree},
                                                                        {"SOFTBASE.DAT", &kSoft},
                                                                        {"BALBASE.DAT", &kBal},
                                                                        {"IMPORT.DAT", &kImp}};
    for (const auto& [file, fields] : tables) {
        std::string bytes = readFile(file);
        std::string want = expectedHeader(*fields);
        ASSERT_EQ(bytes.size(), want.size()) << file;
        // The header holds the year as years since 1900, just as tm_year does: 2028 is 128.
        // Without the cast, a signed char would read that as a negative number.
        EXPECT_EQ(static_cast<unsigned char>(bytes[1]), today.tm_year) << file;
        EXPECT_EQ(static_cast<unsigned char>(bytes[2]), today.tm_mon + 1) << file;
        EXPECT_EQ(static_cast<unsigned char>(bytes[3]), today.tm_mday) << file;
        // Three bytes give way to three zeros, which is what expectedHeader leaves there, so the
        // rest can be compared in one go.
        bytes.replace(1, 3, 3, '\0');
        EXPECT_EQ(bytes, want) << file;
    }
    // The record lengths the rest of the program relies on.
    EXPECT_EQ(readFile("FREEBASE.DAT")[10], static_cast<char>(276 & 0xFF));
    // Offset 10 holds only the low byte of the length: 310 is 0x136, so 0x36 is expected here. The
    // high byte was compared with the whole header above.
    EXPECT_EQ(readFile("SOFTBASE.DAT")[10], static_cast<char>(310 & 0xFF));
    EXPECT_EQ(readFile("BALBASE.DAT")[10], 39);
    EXPECT_EQ(readFile("IMPORT.DAT")[10], 101);
}

// Checks the tables with a dBASE reader that shares no code with the program, so a mistake made
// alike in the writer and in expectedHeader would still show. It is skipped where that reader
// cannot be imported.
TEST_F(MakeDbf, AnotherReaderSeesTheFields) {
    if (!fs::exists("/usr/bin/python3") ||
        std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0)
        GTEST_SKIP() << "python3-dbfread is not installed";
    start();
    // The shell gets the Python code between double quotes, so the code itself may use only single
    // ones.
    std::string script =
        "/usr/bin/python3 -c \"import dbfread,sys\n"
        "for t in ['FREEBASE','SOFTBASE','BALBASE','IMPORT']:\n"
        "  d=dbfread.DBF(t+'.DAT',load=True)\n"
        "  print(t,len(d.records),' '.join('%s:%s%d'%(f.name,f.type,f.length) for f in d.fields))\n"
        "\" > fields.txt";
    ASSERT_EQ(std::system(script.c_str()), 0);
    EXPECT_EQ(readFile("fields.txt"),
              "FREEBASE 0 NOM_ARCHIV:C12 TAILLE_ARC:N10 DATE_ARC:D8 FLAG_SOFT:C5 COMMENTAI1:C40 "
              "COMMENTAI2:C40 COMMENTAI3:C40 COMMENTAI4:C40 COMMENTAI5:C40 COMMENTAI6:C40\n"
              "SOFTBASE 0 NOM_ARCHIV:C12 NOM_SOFT:C15 VER_SOFT:N4 FLAG_SOFT:C5 TYPE_SOFT:C15 "
              "TAILLE_ARC:N10 DATE_ARC:D8 COMMENTAI1:C40 COMMENTAI2:C40 COMMENTAI3:C40 "
              "COMMENTAI4:C40 COMMENTAI5:C40 COMMENTAI6:C40\n"
              "BALBASE 0 NOM_MSG:C10 DATE_MSG:D8 HEURE_MSG:C5 FIC_MSG:C12 FLAGBAL:N3\n"
              "IMPORT 0 LIGNE:C100\n");
}

TEST_F(MakeDbf, LogcommIsLeftOpenOnTheAlternateOutputAndEndedWhenClosed) {
    plat::Core p;
    app::Store a(p);
    app::MAKEDBF(a);
    EXPECT_TRUE(a.alt.isOpen());  // left open on the alternate output
    EXPECT_EQ(p.alternate, &a.alt);
    // Read before the file is closed: the text must already have reached the disk by then, without
    // the end mark.
    EXPECT_EQ(readFile("LOGCOMM.BAT"), kLogcommBytes);
    a.alt.redirect("");
    EXPECT_EQ(readFile("LOGCOMM.BAT"), kLogcommBytes + "\x1A");
}

// The batch file the program writes is one it will run: neither group nor
// others may write it, whatever the umask.
TEST_F(MakeDbf, LogcommIsWrittenForItsUserAloneWhateverTheUmask) {
    // The mode expected is 0644 less the umask: 0002 and 0022 take nothing away from it, 0077
    // leaves 0600. A failure names the mask in decimal, 0077 as 63.
    for (mode_t mask : {0000, 0002, 0022, 0077}) {
        SCOPED_TRACE(mask);
        // The file must be gone first, since the umask only counts when a file is created.
        fs::remove("LOGCOMM.BAT");
        // The umask belongs to the whole process, so it is put back as soon as the start is over,
        // before any check can leave the test.
        const mode_t old = ::umask(mask);
        start();
        ::umask(old);
        struct stat st;
        ASSERT_EQ(::stat("LOGCOMM.BAT", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u & ~mask);
    }
}

// Anything at its name in another case, a dangling link included, is the
// batch file as far as the start is concerned: it is not written beside.
TEST_F(MakeDbf, LogcommFoundUnderAnotherCaseIsNotWrittenBeside) {
    start();
    fs::remove("LOGCOMM.BAT");
    fs::create_symlink("nowhere", "logcomm.bat");
    start();
    // symlink_status looks at the name itself. A plain exists would follow a link and call a
    // dangling one absent.
    EXPECT_FALSE(fs::exists(fs::symlink_status("LOGCOMM.BAT")));
    EXPECT_TRUE(fs::is_symlink("logcomm.bat"));
}

TEST_F(MakeDbf, SecondStartCreatesNothingAndChangesNothing) {
    start();
    // Other text than the program writes, to show that the batch file is kept for being there,
    // whatever it contains.
    testing_support::writeFile("LOGCOMM.BAT", "@ECHO OFF\r\nMYCOMM\r\n");  // the user's own
    auto before = testing_support::snapshot(dir.path());
    ageAllFiles();
    EXPECT_EQ(start(), std::vector<Made>{});
    EXPECT_EQ(testing_support::snapshot(dir.path()), before);
    // Catches a file rewritten with the very same bytes, which a comparison of contents would let
    // through.
    EXPECT_EQ(recentlyWritten(), std::vector<std::string>{});
}

// The working file of a table's creation that a power cut left beside the
// table goes at the next start, the table there or not; a name that is not
// such a file stays.
TEST_F(MakeDbf, ALeftoverWorkingFileGoesAtEveryStart) {
    start();
    for (const char* f : {"IMPORT.DAT.new7297", "SOFTBASE.NEW.new12", "FREEBASE.DAT.new3"})
        testing_support::writeFile(f, "left by a stop");
    // Differs from the working files only in having letters, not digits, after ".new".
    testing_support::writeFile("IMPORT.DAT.newer", "the user's");
    EXPECT_EQ(start(), std::vector<Made>{});
    for (const char* f : {"IMPORT.DAT.new7297", "SOFTBASE.NEW.new12", "FREEBASE.DAT.new3"})
        EXPECT_FALSE(fs::exists(f)) << f;
    EXPECT_TRUE(fs::exists("IMPORT.DAT.newer"));
}

TEST_F(MakeDbf, OnlyTheMissingTableAndItsIndexesAreRebuilt) {
    start();
    // Only the table goes; its three indexes stay on the disk and must be written again all the
    // same, to match the new table.
    fs::remove("SOFTBASE.DAT");
    auto before = testing_support::snapshot(dir.path());
    ageAllFiles();
    EXPECT_EQ(start(), std::vector<Made>{Made::Softbase});
    EXPECT_EQ(recentlyWritten(), (std::vector<std::string>{"SOFTBASE.DAT", "SOFTBAS1.DAX",
                                                           "SOFTBAS2.DAX", "SOFTBAS3.DAX"}));
    auto after = testing_support::snapshot(dir.path());
    for (const char* f : {"FREEBASE.DAT", "BALBASE.DAT", "BALBASE1.DAX", "IMPORT.DAT"})
        EXPECT_EQ(after[f], before[f]) << f;
}

TEST_F(MakeDbf, MessageDateKeySortsUndatedFirstAndBlankTimeBeforeTimes) {
    start();
    plat::Core p;
    app::Store a(p);
    // Opened with its indexes, so that they follow the records appended and filled in below.
    plat::db::Area* bb = a.db.use(app::kBalbase, app::kBalbaseIndexes);
    ASSERT_NE(bb, nullptr);
    struct Msg {
        const char* name;
        int ymd;
        const char* time;
    };
    // Entered in neither of the two orders expected below, so that entry order cannot pass for a
    // sorted one.
    const Msg msgs[] = {{"zoe", 19940405, "14:30"},
                        {"Bob", 0, "14:30"},
                        {"alice", 19940405, "     "},
                        {"Yves", 19930101, "09:00"},
                        {"carl", 0, "09:15"}};
    for (const auto& m : msgs) {
        bb->appendBlank();
        bb->setC("NOM_MSG", m.name);
        bb->setD("DATE_MSG", plat::db::Date{m.ymd});
        bb->setC("HEURE_MSG", m.time);
    }
    auto order = [&](int n) {
        // The order is chosen before goTop, which goes to the first record of the order in force.
        bb->setOrder(n);
        std::string names;
        for (bb->goTop(); !bb->eof(); bb->skip()) {
            std::string n = bb->getC("NOM_MSG");
            // Names come back padded to the width of the field. A name all blank would give npos,
            // and npos + 1 is 0, hence an empty string.
            names += n.substr(0, n.find_last_not_of(' ') + 1) + " ";
        }
        return names;
    };
    // A blank time leaves the eight date digits alone: a smaller number than
    // any dated key with a time.
    EXPECT_EQ(order(app::kBalOrderDate), "carl Bob alice Yves zoe ");
    // Case does not count: by plain character codes Bob and Yves would come before alice.
    EXPECT_EQ(order(app::kBalOrderSender), "alice Bob carl Yves zoe ");
}

}  // namespace
