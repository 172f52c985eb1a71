// SPDX-License-Identifier: MIT
//
// The files the program writes, byte for byte: one working directory is
// taken through the table engine's own changes (creation, appends, a
// rewrite, deletions, both appends from outside, a pack) and then through
// every operation that changes the tables as a user runs it (the two
// imports, the move of the news, the pack of the software list, the form
// save, a message deletion). After each step every file of the directory,
// BAL/ included, must hold exactly the bytes kept under
// tests/fixtures/golden/<step>/; a file more or less is a difference too.
//
// The bytes are only stable on a fixed date: the tables' headers carry the
// day of their last change. This program's clock is stopped on
// 14 March 1994, noon UTC. What no run can repeat is left out: the times
// and the inode of its table that an index file keeps in its first page,
// read from the file system; they are zeroed on both sides.
//
// A change that is meant to change what is written renews the expected
// files with PLOV_GOLDEN_UPDATE=1 ./test_golden, and the diff of
// tests/fixtures/golden/ then shows, file by file, what it changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/context.h"
#include "catalogue/catalogue.h"
#include "import/screen/import_screen.h"
#include "mailbox/mailbox.h"
#include "platform/core/cp437.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "platform/tables/index_format.h"
#include "shell/commands.h"
#include "store/makedbf.h"
#include "store/recovery.h"
#include "store/tables.h"
#include "support/captures.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace {
constexpr std::time_t kNoon14March1994 = 763646400;
}

// Every date the table engine stamps comes from here in this program.
extern "C" std::time_t time(std::time_t* t) {
    if (t != nullptr) *t = kNoon14March1994;
    return kNoon14March1994;
}

namespace {

namespace fs = std::filesystem;
namespace key = plat::key;
using namespace plat::literals;
using testing_support::captureId;
using testing_support::snapshot;
using testing_support::writeFile;

using Tree = std::map<std::string, std::string>;

fs::path goldenDir(const std::string& step) {
    return fs::path(PLOV_FIXTURES) / "golden" / step;
}

bool updating() {
    const char* v = std::getenv("PLOV_GOLDEN_UPDATE");
    return v != nullptr && std::string(v) == "1";
}

// The directory's files, an index file's tie to the file system zeroed.
Tree filesOf(const fs::path& dir) {
    Tree t = snapshot(dir);
    namespace dax = plat::db::dax;
    for (auto& [name, bytes] : t) {
        const bool index = name.size() > 4 && name.compare(name.size() - 4, 4, ".DAX") == 0;
        if (index && bytes.size() >= dax::kInodeAt + 8)
            std::fill(bytes.begin() + dax::kMtimeAt, bytes.begin() + dax::kInodeAt + 8, '\0');
    }
    return t;
}

// Where two trees part: the first file missing, extra or with other bytes,
// and for the latter the first offset that differs.
std::string difference(const Tree& want, const Tree& got) {
    for (const auto& [name, bytes] : want) {
        auto it = got.find(name);
        if (it == got.end()) return name + " missing";
        if (it->second == bytes) continue;
        std::size_t at = 0;
        while (at < bytes.size() && at < it->second.size() && bytes[at] == it->second[at]) ++at;
        return name + ": " + std::to_string(it->second.size()) + " bytes for " +
               std::to_string(bytes.size()) + ", first difference at offset " + std::to_string(at);
    }
    for (const auto& [name, bytes] : got)
        if (!want.count(name)) return name + " should not be there";
    return {};
}

class Golden : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("TZ", "UTC0", 1);
        ::tzset();
    }

    // One program run: what it does on every start, then `work`.
    template <class F>
    void run(F&& work) {
        plat::HeadlessTerminal term;
        term.recordFrames = false;
        plat::Platform p{term};
        app::App a{p};
        a.db.setDeletedHidden(true);
        {
            app::StartupLock lock;
            app::resolveJournals(a);
            app::MAKEDBF(a);
        }
        try {
            work(a, term);
        } catch (const plat::ScriptEnd&) {
            ADD_FAILURE() << "a screen still waited for a key";
        }
        a.db.closeAll();
        a.alt.close();
    }

    void expect(const std::string& step) {
        const Tree got = filesOf(dir_.path());
        const fs::path golden = goldenDir(step);
        if (updating()) {
            fs::remove_all(golden);
            for (const auto& [name, bytes] : got) {
                fs::create_directories((golden / name).parent_path());
                writeFile(golden / name, bytes);
            }
            return;
        }
        ASSERT_TRUE(fs::is_directory(golden)) << golden;
        EXPECT_EQ(difference(filesOf(golden), got), "") << "after " << step;
    }

    void upToThePack();

    testing_support::ScratchDir dir_;
};

void putSoft(plat::db::Area& t, int i) {
    const char* types[] = {"UTILITAIRE", "JEU", "GRAPHISME", "COMMUNICATION", "SON"};
    t.appendBlank();
    t.replaceAll([&] {
        t.setC("NOM_ARCHIV", captureId('S', i) + ".ZIP");
        t.setC("NOM_SOFT", "Logiciel " + std::to_string((i * 7) % 13));
        t.setC("TYPE_SOFT", types[i % 5]);
        t.setN("VER_SOFT", 100 + i);
        t.setC("FLAG_SOFT", i % 3 == 0 ? "11000" : "10000");
        t.setN("TAILLE_ARC", 1000 * i + 17);
        t.setD("DATE_ARC", plat::db::Date::of(1993, 1 + i % 12, 1 + (i * 5) % 28));
        t.setC("COMMENTAI1", "Description " + std::to_string(i));
        if (i % 2 == 0) t.setC("COMMENTAI2", "Seconde ligne " + std::to_string(i));
    });
}

void putNews(plat::db::Area& t, int i) {
    t.appendBlank();
    t.replaceAll([&] {
        t.setC("NOM_ARCHIV", captureId('F', i) + ".ZIP");
        t.setD("DATE_ARC", plat::db::Date::of(1994, 2, i));
        t.setN("TAILLE_ARC", 500 + i);
        t.setC("FLAG_SOFT", "10000");
        t.setC("COMMENTAI1", "Venue de la table " + std::to_string(i));
    });
}

void newsCaptures() {
    writeFile("NEWS0101.TXT", testing_support::newsCapture(5));
}

void mailCaptures() {
    fs::create_directories("BAL");
    // Holes among older message files, which new ones fill.
    for (int i : {2, 5}) writeFile("BAL/0000000" + std::to_string(i) + ".BAL", "\r\nvieux\x1A");
    writeFile("BAL0101.TXT", testing_support::mailCapture(6));
}

void formKeys(plat::HeadlessTerminal& term) {
    term.keys({key::kEnter});
    term.type("Nouveau nom");
    term.keys({key::kEnter, key::kEnter});
    term.type("jeu");
    term.keys({key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kEnter});
    term.type("Une autre description");
    term.keys({key::kF10, key::kEsc});
}

// The engine's own changes, steps 01 to 05.
void Golden::upToThePack() {
    // The start-up creates the tables, their indexes and the batch file.
    run([](app::App&, plat::HeadlessTerminal&) {});
    expect("01-created");

    run([](app::App& a, plat::HeadlessTerminal&) {
        plat::db::Area* soft = a.db.use(app::kSoftbase, app::kSoftbaseIndexes);
        for (int i = 1; i <= 12; ++i) putSoft(*soft, i);
    });
    expect("02-appended");

    run([](app::App& a, plat::HeadlessTerminal&) {
        plat::db::Area* soft = a.db.use(app::kSoftbase, app::kSoftbaseIndexes);
        soft->goTo(4);
        soft->replaceAll([&] {
            soft->setC("NOM_SOFT", "Renomme");
            soft->setC("TYPE_SOFT", "DEMO");
            soft->setN("TAILLE_ARC", 4);
        });
        for (std::uint32_t r : {2u, 7u, 11u}) {
            soft->goTo(r);
            soft->deleteRecord();
        }
    });
    expect("03-replaced-deleted");

    run([](app::App& a, plat::HeadlessTerminal&) {
        plat::db::Area* news = a.db.use(app::kFreebase);
        for (int i = 1; i <= 4; ++i) putNews(*news, i);
        a.db.closeCurrent();
        plat::db::Area* soft = a.db.use(app::kSoftbase, app::kSoftbaseIndexes);
        plat::db::Area* from = a.db.use(app::kFreebase);
        soft->appendFrom(*from);
        a.db.closeCurrent();
        a.db.select("SOFTBASE");
        a.db.closeCurrent();
        writeFile("LIGNES.TXT", "premiere ligne\r\n\r\n  deux blancs devant\r\n" +
                                    std::string(120, 'x') + "\r\nsans fin");
        plat::db::Area* imp = a.db.use(app::kImport);
        imp->appendFromText("LIGNES.TXT");
    });
    expect("04-appended-from-outside");

    run([](app::App& a, plat::HeadlessTerminal&) {
        plat::db::Area* soft = a.db.use(app::kSoftbase, app::kSoftbaseIndexes);
        soft->pack();
        plat::db::Area* news = a.db.use(app::kFreebase);
        news->zap();
    });
    expect("05-packed");
}

TEST_F(Golden, EveryWrittenByteStaysAsItWas) {
    upToThePack();

    run([](app::App& a, plat::HeadlessTerminal&) {
        newsCaptures();
        app::CHOIXIMP(a);
    });
    expect("06-news-import");

    run([](app::App& a, plat::HeadlessTerminal&) {
        mailCaptures();
        app::CHOIXIMP(a);
    });
    expect("07-mail-import");

    run([](app::App& a, plat::HeadlessTerminal& term) {
        term.keys({'T'});
        app::VOIRNEWS(a);
    });
    expect("08-move-of-the-news");

    run([](app::App& a, plat::HeadlessTerminal& term) {
        term.keys({key::kDel, key::kDown, key::kDel, key::kEsc});
        app::VOIRSOFT(a);
    });
    expect("09-pack-of-the-software-list");

    run([](app::App& a, plat::HeadlessTerminal& term) {
        formKeys(term);
        app::VOIRSOFT(a);
    });
    expect("10-form-save");

    run([](app::App& a, plat::HeadlessTerminal& term) {
        term.keys({key::kDel, key::kDown, key::kDel, key::kEsc});
        app::VOIRBAL(a);
    });
    expect("11-message-deletion");
}

// The command line's import, with no screen at all, writes what the menu's
// import writes, byte for byte, and says what it imported.
TEST_F(Golden, TheCommandLineImportWritesWhatTheMenusImportWrites) {
    upToThePack();
    std::vector<std::string> out, err;
    const app::CommandOutput io{[&](std::string_view l) { out.emplace_back(l); },
                                [&](std::string_view l) { err.emplace_back(l); },
                                {}};
    newsCaptures();
    EXPECT_EQ(app::runImport(io), app::kDone);
    expect("06-news-import");
    mailCaptures();
    EXPECT_EQ(app::runImport(io), app::kDone);
    expect("07-mail-import");
    EXPECT_EQ(out,
              (std::vector<std::string>{std::string("NEWS0101.TXT : 5 nouveautés, copie éditoriale "
                                                    "BAL/NEWS0101.TXT"_cp),
                                        "BAL0101.TXT : 6 messages"}));
    EXPECT_TRUE(err.empty());
}

}  // namespace
