// SPDX-License-Identifier: MIT
// Another program writing a table while one of our operations writes it.
//
// Each case is an operation (the two imports, the move of the news, the
// pack, the form save, the message deletion), a table it changes, the
// other program (the test writer, python3-dbf) appending a record to that
// table, and the moment its write lands (before our first write to the
// table, after our first records reached it, between our last write and
// the commit mark; found by the file layer, never by timing).
//
// Landed before the mark, the write undoes the operation around it: what
// is left (every record of every table, every index order, every other
// file, the capture included) is what the other program's write alone
// leaves on the tables as they were before the operation, the notice is
// shown, and the user's repeat of the operation then leaves what an
// uninterrupted run leaves on top of the other program's record. Landed
// after the mark (on the emptying or the pack that ends an operation), the
// final change is made on the table as the other program left it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/context.h"
#include "catalogue/catalogue.h"
#include "import/screen/import_screen.h"
#include "mailbox/mailbox.h"
#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "shell/outside_fixture.h"
#include "support/captures.h"
#include "support/files.h"
#include "support/outside_moment.h"
#include "support/outside_writer.h"
#include "support/scratch_dir.h"

using namespace plat::literals;
namespace fs = std::filesystem;
namespace key = plat::key;
using testing_support::OutsideMoment;
using testing_support::OutsideWriter;

namespace {

enum class Op { NewsImport, MailImport, MoveNews, Pack, FormSave, MessageDeletion };
enum class Tool { Writer, PythonDbf };

struct Case {
    const char* what;
    Op op;
    std::string table;   // the one the other program appends to
    const char* undone;  // the notice's second half
    // The moments that never come for this operation: it writes no
    // records to the table before its mark.
    std::vector<OutsideMoment::At> never;
};

const std::vector<Case>& cases() {
    using At = OutsideMoment::At;
    static const std::vector<Case> all = {
        {"news import",
         Op::NewsImport,
         app::kFreebase,
         "importation annulée, fichier conservé",
         {}},
        {"mailbox import",
         Op::MailImport,
         app::kBalbase,
         "importation annulée, fichier conservé",
         {}},
        {"move of the news, SOFTBASE",
         Op::MoveNews,
         app::kSoftbase,
         "basculement annulé, nouveautés conservées",
         {}},
        {"move of the news, FREEBASE",
         Op::MoveNews,
         app::kFreebase,
         "basculement annulé, nouveautés conservées",
         {At::Middle}},
        {"pack", Op::Pack, app::kSoftbase, "filtrage annulé", {At::Middle}},
        {"form save", Op::FormSave, app::kSoftbase, "sauvegarde annulée", {}},
        {"message deletion", Op::MessageDeletion, app::kBalbase, "effacement annulé", {}},
    };
    return all;
}

bool haveDbf() {
    static const bool have = std::system("/usr/bin/python3 -c 'import dbf' 2>/dev/null") == 0;
    return have;
}

// The other program's one record appended to `table` (a DOS name of the
// working directory).
// The test writer may append `records` of them, each named apart.
std::string outsideName(int i) {
    return i == 0 ? "DEHORS.ZIP" : "DEHORS" + std::to_string(i);
}
void appendOutside(Tool tool, const std::string& table, int records = 1) {
    const std::string path = plat::files::resolve(table);
    const bool mail = table == app::kBalbase;
    if (tool == Tool::Writer) {
        OutsideWriter w(path);
        for (int i = 0; i < records; ++i) {
            if (mail)
                w.append(
                    {{"NOM_MSG", "DEHORS"}, {"HEURE_MSG", "12:00"}, {"FIC_MSG", "00000099.BAL"}});
            else
                w.append({{"NOM_ARCHIV", outsideName(i)}, {"FLAG_SOFT", "10000"}});
        }
        return;
    }
    // python3-dbf opens only names ending in .dbf: a second link.
    const std::string link = path + ".outside.dbf";
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    const std::string record =
        mail ? R"({"nom_msg": "DEHORS", "heure_msg": "12:00", "fic_msg": "00000099.BAL"})"
             : R"({"nom_archiv": "DEHORS.ZIP", "flag_soft": "10000"})";
    const std::string script = "import dbf\nt = dbf.Table('" + link +
                               "', codepage='cp437')\nt.open(dbf.READ_WRITE)\nt.append(" + record +
                               ")\nt.close()\n";
    testing_support::writeFile("outside.py", script);
    EXPECT_EQ(std::system("/usr/bin/python3 -W ignore outside.py"), 0);
    ::unlink("outside.py");
    ::unlink(link.c_str());
}

// What every run starts from: the tables of the other tests and, for the
// imports, a capture.
void seedFor(app::App& a, Op op) {
    outside::seed(a);
    if (op == Op::NewsImport)
        testing_support::writeFile("NEWS0101.TXT", testing_support::newsCapture(6000));
    if (op == Op::MailImport)
        testing_support::writeFile("BAL0101.TXT", testing_support::mailCapture(30));
}

// The user's keys for the operation (run each long after the one before,
// so that a notice ends on its own and takes none of them).
std::vector<int> keysOf(Op op) {
    switch (op) {
        case Op::MoveNews:
            return {'T'};
        case Op::Pack:
        case Op::MessageDeletion:
            return {key::kDel, key::kEsc};
        case Op::FormSave:
            return {key::kEnter, 'N', 'e', 'w', key::kF10, key::kEsc};
        default:
            return {};
    }
}

// The operation run once, headless, in the current directory.
void runOp(Op op, const std::vector<int>& keys, plat::HeadlessTerminal& term, app::App& a) {
    int at = 0;
    for (int k : keys) term.keyAfter(at += 10000, k);
    try {
        switch (op) {
            case Op::NewsImport:
                app::IMPNEWS(a);
                break;
            case Op::MailImport:
                app::IMPBALS(a);
                break;
            case Op::MoveNews:
                app::VOIRNEWS(a);
                break;
            case Op::Pack:
            case Op::FormSave:
                app::VOIRSOFT(a);
                break;
            case Op::MessageDeletion:
                app::VOIRBAL(a);
                break;
        }
    } catch (const plat::ScriptEnd&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the operation ended in an error: " << e.what();
    }
    // Back at the menu, done or undone, no table is left open: one left
    // there holds its lock, and the user's repeat finds the table in use.
    for (const char* alias : {"SOFTBASE", "FREEBASE", "BALBASE", "IMPORT"})
        EXPECT_EQ(a.db.area(alias), nullptr) << alias << " left open";
    a.db.closeAll();
    a.alt.close();
    EXPECT_EQ(term.keysLeft(), 0u) << "every key scripted was read";
}

struct Program {
    plat::HeadlessTerminal term;
    plat::Platform p{term};
    app::App a{p};
    Program() { a.db.setDeletedHidden(true); }
};

// A fresh directory: seeded, `before` done to it, then the operation once
// for each run of keys, then `after`; what is left.
outside::Outcome reference(
    const Case& c, const std::function<void()>& before, const std::vector<std::vector<int>>& runs,
    const std::function<void()>& after = [] {}) {
    testing_support::ScratchDir dir;
    {
        Program r;
        seedFor(r.a, c.op);
    }
    before();
    for (const auto& keys : runs) {
        Program r;
        runOp(c.op, keys, r.term, r.a);
    }
    after();
    return outside::outcome();
}

TEST(OutsideDuring, AnOutsideWriteUndoesTheOperationAroundItAndTheRepeatEndsAsIfUninterrupted) {
    using At = OutsideMoment::At;
    // By OutsideMoment::At.
    const char* moments[] = {"after the begin", "after our first records", "in the middle",
                             "before the mark", "after the mark"};
    for (const Case& c : cases())
        for (Tool tool : {Tool::Writer, Tool::PythonDbf}) {
            if (tool == Tool::PythonDbf && !haveDbf()) {
                ADD_FAILURE() << "python3-dbf missing: scripts/deps.sh test installs it";
                continue;
            }
            const bool imports = c.op == Op::NewsImport || c.op == Op::MailImport;
            auto theirs = [&] { appendOutside(tool, c.table); };
            // The other program's write alone, on the tables as they were
            // before the operation (a pack's record already marked by Del).
            const outside::Outcome alone = reference(
                c,
                [&] {
                    if (c.op == Op::Pack)
                        OutsideWriter(plat::files::resolve(app::kSoftbase)).markDeleted(1);
                    theirs();
                },
                {});
            // Uninterrupted on top of it: once, and for the pack's repeat
            // with the second record deleted too.
            const outside::Outcome onTop = reference(c, theirs, {keysOf(c.op)});
            // The operation done, then the other program's write.
            const outside::Outcome thenTheirs = reference(
                c, [] {}, {keysOf(c.op)}, theirs);
            for (At at : {At::AfterBegin, At::Middle, At::BeforeMark, At::AfterMark}) {
                std::string trace = c.what;
                trace += tool == Tool::Writer ? ", test writer, " : ", python3-dbf, ";
                trace += moments[static_cast<int>(at)];
                SCOPED_TRACE(trace);
                testing_support::ScratchDir dir;
                {
                    Program r;
                    seedFor(r.a, c.op);
                }
                OutsideMoment moment(c.table, at, theirs);
                Program r;
                plat::io::install(&moment);
                runOp(c.op, keysOf(c.op), r.term, r.a);
                plat::io::install(nullptr);
                const bool never = std::find(c.never.begin(), c.never.end(), at) != c.never.end();
                EXPECT_EQ(moment.fired(), !never) << "the moment came";
                if (!moment.fired()) continue;
                const bool told = outside::noticed(
                    r.term, "Base modifiée par un autre programme pendant l'opération :"_cp);
                const outside::Outcome left = outside::outcome();
                if (at == At::AfterMark) {
                    // The operation stands and the other program's record
                    // comes after it: a final change that found it made
                    // itself on the table as that program left it (the
                    // move's emptying keeps it for the next move).
                    EXPECT_FALSE(told);
                    EXPECT_EQ(left, thenTheirs);
                    continue;
                } else {
                    EXPECT_TRUE(told);
                    EXPECT_TRUE(outside::noticed(r.term, plat::utf8ToCp437(c.undone)));
                    EXPECT_EQ(left, alone);
                    if (imports) {
                        EXPECT_TRUE(left.files.count(c.op == Op::NewsImport ? "NEWS0101.TXT"
                                                                            : "BAL0101.TXT"))
                            << "the capture is kept";
                    }
                }
                // The user's repeat, in the same run of the program: the
                // undone operation left no table of its own open. The
                // pack's deletes the next record too: the one deleted
                // before is hidden, still marked.
                runOp(c.op, keysOf(c.op), r.term, r.a);
                const outside::Outcome repeated = outside::outcome();
                if (c.op == Op::Pack)
                    EXPECT_EQ(repeated, reference(c, theirs, {{key::kDel, key::kDel, key::kEsc}}));
                else
                    EXPECT_EQ(repeated, onTop);
            }
        }
}

}  // namespace

namespace {

// The communication program still writing a capture while it is imported:
// at the mark the capture is no longer the file that was read, so the
// import is undone and the capture kept, late bytes and all; the notice
// names it, and the import once the capture is whole takes all of it.
TEST(OutsideDuring, ACaptureStillBeingWrittenIsKeptAndItsImportUndone) {
    struct Grown {
        const char* what;
        const Case& c;
        const char* capture;
        std::string late;
    };
    char entry[80];
    std::snprintf(entry, sizeof entry, "%-14s 01/03/94 %-14d Utilitaire\r\n", "LATE0001.ZIP", 2000);
    const std::vector<Grown> grown = {
        {"news import", cases()[0], "NEWS0101.TXT", entry},
        {"mailbox import", cases()[1], "BAL0101.TXT",
         // After the separator the capture ends with.
         "LATE0001        14 MAR 94 23:59  Lu : Non\r\nEn retard\r\n" + std::string(79, '-') +
             "\r\n"},
    };
    for (const Grown& g : grown) {
        SCOPED_TRACE(g.what);
        auto grow = [&] {
            const std::string path = plat::files::resolve(g.capture);
            testing_support::writeFile(path, testing_support::readFile(path) + g.late);
        };
        const outside::Outcome alone = reference(g.c, grow, {});
        const outside::Outcome whole = reference(g.c, grow, {{}});
        const auto& records = whole.records.at(g.c.table);
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const std::string& rec) {
            return rec.find("LATE0001") != std::string::npos;
        })) << "the late part is imported with the rest";
        testing_support::ScratchDir dir;
        {
            Program r;
            seedFor(r.a, g.c.op);
        }
        OutsideMoment moment(g.c.table, OutsideMoment::At::Middle, grow);
        Program r;
        plat::io::install(&moment);
        runOp(g.c.op, {}, r.term, r.a);
        plat::io::install(nullptr);
        EXPECT_TRUE(moment.fired());
        std::string notice("Fichier en cours d'écriture : "_cp);
        notice += g.capture;
        notice += " importation annulée"_cp;
        EXPECT_TRUE(outside::noticed(r.term, notice));
        EXPECT_EQ(outside::outcome(), alone);
        Program again;
        runOp(g.c.op, {}, again.term, again.a);
        EXPECT_EQ(outside::outcome(), whole);
    }
}

}  // namespace

namespace {

// The other program reads the header's count while our first records are
// in, and writes its record at that count once more of ours landed: over
// our records, as python3-dbf does (it truncates the file after its
// record), and the test writer (which does not). The undo tells its record
// from ours by what we wrote there and keeps it; the test writer also
// writes a hundred records there at once, each of them kept.
TEST(OutsideDuring, ARecordWrittenAtACountReadBeforeOursLandedIsKept) {
    using At = OutsideMoment::At;
    const Case& c = cases()[0];  // the news import: its records land in two batches
    const std::pair<Tool, int> writers[] = {
        {Tool::Writer, 1}, {Tool::Writer, 100}, {Tool::PythonDbf, 1}};
    for (const auto& writer : writers) {
        const Tool tool = writer.first;
        const int records = writer.second;
        if (tool == Tool::PythonDbf && !haveDbf()) {
            ADD_FAILURE() << "python3-dbf missing: scripts/deps.sh test installs it";
            continue;
        }
        SCOPED_TRACE(tool == Tool::Writer ? "test writer" : "python3-dbf");
        SCOPED_TRACE(records);
        auto theirs = [&] { appendOutside(tool, c.table, records); };
        const outside::Outcome alone = reference(c, theirs, {});
        const outside::Outcome onTop = reference(c, theirs, {keysOf(c.op)});
        testing_support::ScratchDir dir;
        {
            Program r;
            seedFor(r.a, c.op);
        }
        const std::string path = plat::files::resolve(c.table);
        const std::string link = path + ".outside.dbf";
        std::string seen;      // the file as the test writer read it
        FILE* held = nullptr;  // python3-dbf, the table open
        auto read = [&] {
            if (tool == Tool::Writer) {
                seen = testing_support::readFile(path);
                return;
            }
            ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
            testing_support::writeFile(
                "outside.py", "import dbf, os, sys, time\nt = dbf.Table('" + link +
                                  "', codepage='cp437')\nt.open(dbf.READ_WRITE)\nprint('open', "
                                  "flush=True)\nwhile not os.path.exists('go'): time.sleep(0.01)\n"
                                  "t.append({'nom_archiv': 'DEHORS.ZIP', 'flag_soft': '10000'})\n"
                                  "t.close()\n");
            held = ::popen("/usr/bin/python3 -W ignore outside.py", "r");
            ASSERT_NE(held, nullptr);
            char line[16] = {};
            ASSERT_NE(std::fgets(line, sizeof line, held), nullptr);
            EXPECT_STREQ(line, "open\n");
        };
        auto write = [&] {
            if (tool == Tool::Writer) {
                // Its records and their end at the count it read, then that
                // count + records.
                const std::size_t hdr = OutsideWriter::headerLength(seen);
                const std::size_t len = OutsideWriter::recordLength(seen);
                std::uint32_t n = 0;
                for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(seen[4 + i]);
                auto [at, width] = OutsideWriter::fieldAt(seen, "NOM_ARCHIV");
                auto [fat, fwidth] = OutsideWriter::fieldAt(seen, "FLAG_SOFT");
                std::string rec;
                for (int r = 0; r < records; ++r) {
                    std::string one(len, ' ');
                    const std::string name = outsideName(r);
                    one.replace(at, name.size(), name);
                    one.replace(fat, 5, "10000");
                    rec += one;
                }
                rec.push_back('\x1A');
                std::string count(4, '\0');
                for (int i = 0; i < 4; ++i)
                    count[i] = static_cast<char>(((n + records) >> (8 * i)) & 0xFF);
                OutsideWriter w(path);
                w.pokeAt(hdr + n * len, rec);
                w.pokeAt(4, count);
                return;
            }
            testing_support::writeFile("go", "");
            EXPECT_EQ(::pclose(held), 0);
            ::unlink("go");
            ::unlink("outside.py");
            ::unlink(link.c_str());
        };
        OutsideMoment moment(c.table, At::AfterRecords, read);
        moment.then(At::BeforeMark, write);
        Program r;
        plat::io::install(&moment);
        runOp(c.op, keysOf(c.op), r.term, r.a);
        plat::io::install(nullptr);
        EXPECT_TRUE(moment.fired());
        EXPECT_TRUE(outside::noticed(
            r.term, "Base modifiée par un autre programme pendant l'opération :"_cp));
        EXPECT_EQ(outside::outcome(), alone);
        Program again;
        runOp(c.op, keysOf(c.op), again.term, again.a);
        EXPECT_EQ(outside::outcome(), onTop);
    }
}

}  // namespace
