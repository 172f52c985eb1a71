// SPDX-License-Identifier: MIT
// The check and the repair as commands: a directory of sound tables, then
// one damage at a time, each with the exact lines and status of the check,
// of the repair, and of the check after it.
#include "shell/commands.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/cp437.h"
#include "platform/core/io.h"
#include "platform/tables/journal_format.h"
#include "store/context.h"
#include "store/makedbf.h"
#include "store/tables.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::literals;
using testing_support::readFile;
using testing_support::snapshot;
using testing_support::writeFile;
using Lines = std::vector<std::string>;

// FREEBASE: 3 news; SOFTBASE: 300 records, its indexes built in one go
// (SOFTBAS2: leaves 1 and 2, root 3); BALBASE: 2 messages with their files.
constexpr std::size_t kFreeHeader = 32 + 32 * 10 + 1, kFreeRecord = 276;
constexpr std::size_t kPage = 4096;

std::string archive(int i) {
    char b[16];
    std::snprintf(b, sizeof b, "A%05d.ZIP", i);
    return b;
}

void fill(app::Store& s) {
    plat::db::Area* f = s.db.use(app::kFreebase);
    for (int i = 1; i <= 3; ++i) {
        f->appendBlank();
        f->setC("NOM_ARCHIV", archive(i));
        f->setN("TAILLE_ARC", 1000 * i);
        f->setD("DATE_ARC", plat::db::Date::of(1994, 3, i));
    }
    plat::db::Area* soft = s.db.use(app::kSoftbase);
    for (int i = 1; i <= 300; ++i) {
        soft->appendBlank();
        soft->setC("NOM_ARCHIV", archive(1000 - i));
        soft->setC("NOM_SOFT", "Logiciel " + std::to_string(i % 37));
        soft->setC("TYPE_SOFT", i % 2 ? "UTIL" : "JEU");
    }
    for (std::size_t x = 0; x < app::kSoftbaseIndexes.size(); ++x)
        soft->indexOn(app::kSoftbaseKeys[x], app::kSoftbaseIndexes[x]);
    plat::db::Area* bal = s.db.use(app::kBalbase, app::kBalbaseIndexes);
    for (int i = 1; i <= 2; ++i) {
        bal->appendBlank();
        bal->setC("NOM_MSG", "SYSOP");
        bal->setD("DATE_MSG", plat::db::Date::of(1994, 3, 10 + i));
        bal->setC("HEURE_MSG", "12:00");
        const std::string file = "0000000" + std::to_string(i) + ".BAL";
        bal->setC("FIC_MSG", file);
        writeFile("BAL/" + file, "Bonjour\r\n");
    }
    s.db.closeAll();
}

std::string me() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "uid " + std::to_string(::geteuid());
}

std::string cp(std::string_view utf8) {
    return plat::utf8ToCp437(utf8);
}

class Commands : public ::testing::Test {
  protected:
    void SetUp() override {
        plat::Core core;
        app::Store s(core);
        app::MAKEDBF(s);
        s.alt.close();
        fill(s);
    }

    int check() { return run(app::runCheck); }
    int repair() { return run(app::runRepair); }
    int run(int (*command)(const app::CommandOutput&)) {
        out.clear();
        err.clear();
        return command(io);
    }

    Lines out, err;
    app::CommandOutput io{[this](std::string_view l) { out.emplace_back(l); },
                          [this](std::string_view l) { err.emplace_back(l); },
                          {}};
    testing_support::ScratchDir dir_;
};

TEST_F(Commands, SoundTablesAreOkAndNeedNoRepair) {
    EXPECT_EQ(check(), app::kDone);
    EXPECT_EQ(out, Lines{"ok"});
    EXPECT_TRUE(err.empty());
    const auto before = snapshot(".");
    EXPECT_EQ(repair(), app::kDone);
    EXPECT_EQ(out, Lines{"ok"});
    EXPECT_EQ(snapshot("."), before);
}

struct Damage {
    const char* what;
    std::function<void()> apply;
    Lines checked;  // the check's lines, status 4
    Lines mended;   // the repair's first lines
    bool mendable;  // then the check says "ok" (else the same lines)
};

std::string page(const std::string& file, std::size_t no) {
    std::string f = readFile(file);
    return f.substr(no * kPage, kPage);
}

void patch(const std::string& file, std::size_t at, std::string_view bytes) {
    std::string f = readFile(file);
    f.replace(at, bytes.size(), bytes);
    writeFile(file, f);
}

// Other tools write an empty date as eight blanks or eight zeros: both are
// sound, and read as the empty date.
TEST_F(Commands, AnEmptyDateOfEitherFormIsSound) {
    for (std::string_view empty : {"        ", "00000000"}) {
        patch("FREEBASE.DAT", kFreeHeader + 2 * kFreeRecord + 1 + 12 + 10, empty);
        EXPECT_EQ(check(), app::kDone) << empty;
        EXPECT_EQ(out, Lines{"ok"}) << empty;
    }
}

TEST_F(Commands, EachDamageIsFoundAndWhatCanBeMendedIs) {
    const std::string journalOfOthers =
        cp("PLOVJ001.JNL : journal de ") + me() +
        cp(", modifiable par d'autres (droits 0666) : aucun démarrage tant qu'il est là");
    const std::vector<Damage> damages = {
        {"a table cut in a record",
         [] { fs::resize_file("FREEBASE.DAT", kFreeHeader + 2 * kFreeRecord + 100); },
         {cp("FREEBASE.DAT, enregistrement 3 : coupé : 100 octets sur 276"),
          cp("FREEBASE.DAT, en-tête : compte 3 enregistrements, le fichier n'en contient que 2 "
             "entiers")},
         {},
         false},
        {"a table cut in its header",
         [] { fs::resize_file("FREEBASE.DAT", 20); },
         {cp("FREEBASE.DAT, en-tête : fichier trop court pour un en-tête (20 octets)")},
         {},
         false},
        {"a count larger than the file",
         [] { patch("FREEBASE.DAT", 4, std::string("\5", 1)); },
         {cp("FREEBASE.DAT, en-tête : compte 5 enregistrements, le fichier n'en contient que 3 "
             "entiers")},
         {},
         false},
        {"a missing end mark",
         [] { fs::resize_file("FREEBASE.DAT", kFreeHeader + 3 * kFreeRecord); },
         {"FREEBASE.DAT, fin : marque de fin (1Ah) absente"},
         {},
         false},
        {"a bad numeric",
         [] { patch("FREEBASE.DAT", kFreeHeader + kFreeRecord + 1 + 12, "      12X4"); },
         {cp("FREEBASE.DAT, enregistrement 2, champ TAILLE_ARC : nombre illisible « 12X4 »")},
         {},
         false},
        {"a bad date",
         [] { patch("FREEBASE.DAT", kFreeHeader + 2 * kFreeRecord + 1 + 12 + 10, "19940231"); },
         {cp("FREEBASE.DAT, enregistrement 3, champ DATE_ARC : date illisible « 19940231 »")},
         {},
         false},
        {"a field descriptor of another kind",
         [] { patch("FREEBASE.DAT", 32 + 32 + 11, "X"); },
         {cp("FREEBASE.DAT, en-tête, champ 2 : descripteur illisible")},
         {},
         false},
        {"an index cut short",
         [] { fs::resize_file("SOFTBAS2.DAX", 1177); },
         {cp("SOFTBAS2.DAX : coupé : 1177 octets pour les 4 pages de 4096 octets que "
             "dit l'en-tête")},
         {"SOFTBAS2.DAX : reconstruit depuis SOFTBASE.DAT"},
         true},
        {"a zeroed index header: no key to read",
         [] { patch("SOFTBAS2.DAX", 0, std::string(kPage, '\0')); },
         {cp("SOFTBAS2.DAX, en-tête : n'est pas un fichier d'index")},
         {"SOFTBAS2.DAX : reconstruit depuis SOFTBASE.DAT"},
         true},
        {"an index of another key",
         [] {
             const std::size_t at = readFile("SOFTBAS3.DAX").find("TYPE_SOFT");
             ASSERT_NE(at, std::string::npos);
             patch("SOFTBAS3.DAX", at, "FLAG");
         },
         {cp("SOFTBAS3.DAX, en-tête : expression de clé « UPPER(FLAG_SOFT) » au lieu de "
             "« UPPER(TYPE_SOFT) »")},
         {"SOFTBAS3.DAX : reconstruit depuis SOFTBASE.DAT"},
         true},
        {"a zeroed index page",
         [] { patch("SOFTBAS2.DAX", kPage, std::string(kPage, '\0')); },
         {cp("SOFTBAS2.DAX, page 1 : vide : que des zéros")},
         {"SOFTBAS2.DAX : reconstruit depuis SOFTBASE.DAT"},
         true},
        {"keys out of order",
         [] {
             const std::string leaf = page("SOFTBAS2.DAX", 1);
             // Entries of 16 bytes from offset 16: the first two swapped.
             patch("SOFTBAS2.DAX", kPage + 16, leaf.substr(32, 16) + leaf.substr(16, 16));
         },
         {cp("SOFTBAS2.DAX, page 1, entrée 2 : clé hors d'ordre")},
         {"SOFTBAS2.DAX : reconstruit depuis SOFTBASE.DAT"},
         true},
        {"a page pointer past the end",
         [] { patch("SOFTBAS2.DAX", 3 * kPage + 16 + 4, std::string("\x63\0\0\0", 4)); },
         {cp("SOFTBAS2.DAX, page 3 : pointeur vers la page 99, hors du fichier (4 pages)")},
         {"SOFTBAS2.DAX : reconstruit depuis SOFTBASE.DAT"},
         true},
        {"a missing index file",
         [] { fs::remove("SOFTBAS3.DAX"); },
         {"SOFTBAS3.DAX : fichier absent"},
         {"SOFTBAS3.DAX : reconstruit depuis SOFTBASE.DAT"},
         true},
        {"a message file missing",
         [] { fs::remove("BAL/00000002.BAL"); },
         {"BALBASE.DAT, enregistrement 2 : fichier BAL/00000002.BAL absent"},
         {},
         false},
        {"an orphan message file",
         [] { writeFile("BAL/00000007.BAL", "?\r\n"); },
         {cp("BAL/00000007.BAL : aucun message ne le nomme (laissé en place)")},
         {},
         false},
        {"a journal others can write",
         [] {
             plat::db::journal::Contents c;
             c.operation = "news import";
             writeFile("PLOVJ001.JNL", plat::db::journal::frame(c));
             fs::permissions("PLOVJ001.JNL", fs::perms(0666));
         },
         {journalOfOthers},
         {},
         false},
    };
    const auto sound = snapshot(".");
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        d.apply();
        const auto damaged = snapshot(".");
        EXPECT_EQ(check(), app::kFindings);
        EXPECT_EQ(out, d.checked);
        EXPECT_TRUE(err.empty());
        EXPECT_EQ(snapshot("."), damaged);  // the check changes nothing

        const int status = repair();
        if (d.mendable) {
            EXPECT_EQ(status, app::kMended);
            EXPECT_EQ(out, d.mended);
            // Built as the first build wrote it, tied to its table: the
            // next open trusts it rather than building it again.
            EXPECT_TRUE(snapshot(".") == sound);
            EXPECT_EQ(check(), app::kDone);
            EXPECT_EQ(out, Lines{"ok"});
        } else if (std::string(d.what) == "a journal others can write") {
            // Not the user's to act on: nothing is done, and stderr says why.
            EXPECT_EQ(status, app::kNothingDone);
            EXPECT_TRUE(out.empty());
            ASSERT_FALSE(err.empty());
            EXPECT_NE(err[0].find("PLOVJ001.JNL"), std::string::npos);
            EXPECT_EQ(snapshot("."), damaged);
        } else {
            EXPECT_EQ(status, app::kFindings);
            EXPECT_EQ(out, d.checked);
            EXPECT_EQ(snapshot("."), damaged);  // only reported, nothing deleted
        }
        // Back to the sound files for the next case: only those that
        // differ, since a table rewritten would no longer be the one its
        // index files are tied to.
        const auto now = snapshot(".");
        for (const auto& [name, bytes] : now)
            if (!sound.count(name)) fs::remove(name);
        for (const auto& [name, bytes] : sound)
            if (!now.count(name) || now.at(name) != bytes) writeFile(name, bytes);
        ASSERT_EQ(check(), app::kDone) << (out.empty() ? "" : out[0]);
    }
}

// A pending journal of the user's is reported by the check, which leaves
// it; the repair resolves it as a start does.
TEST_F(Commands, APendingJournalIsReportedThenResolvedByTheRepair) {
    plat::db::journal::Contents c;
    c.operation = "news import";
    c.capture = "NEWS0315.TXT";
    writeFile("PLOVJ001.JNL", plat::db::journal::frame(c));
    fs::permissions("PLOVJ001.JNL", fs::perms(0600));
    EXPECT_EQ(check(), app::kFindings);
    EXPECT_EQ(out, Lines{cp("PLOVJ001.JNL : journal de ") + me() +
                         cp(", opération interrompue avant sa validation (NEWS0315.TXT) : "
                            "annulée au prochain démarrage")});
    EXPECT_TRUE(fs::exists("PLOVJ001.JNL"));
    EXPECT_EQ(repair(), app::kMended);
    EXPECT_EQ(out, Lines{cp("Journal : opération interrompue annulée")});
    EXPECT_FALSE(fs::exists("PLOVJ001.JNL"));
    EXPECT_EQ(check(), app::kDone);
}

// Another user's journal: the check names its owner, the repair does
// nothing and says why on stderr.
TEST_F(Commands, AnotherUsersJournalIsNamedAndNotActedOn) {
    if (::geteuid() != 0) GTEST_SKIP() << "root only: the case gives a file to a second user";
    plat::db::journal::Contents c;
    c.operation = "news import";
    writeFile("PLOVJ001.JNL", plat::db::journal::frame(c));
    ASSERT_EQ(::chown("PLOVJ001.JNL", 65534, -1), 0);
    const passwd* pw = ::getpwuid(65534);
    const std::string owner = pw ? pw->pw_name : "uid 65534";
    EXPECT_EQ(check(), app::kFindings);
    EXPECT_EQ(out, Lines{"PLOVJ001.JNL : journal de " + owner + ", pas de " + me() +
                         cp(" : aucun démarrage tant qu'il est là")});
    const auto before = snapshot(".");
    EXPECT_EQ(repair(), app::kNothingDone);
    EXPECT_TRUE(out.empty());
    ASSERT_FALSE(err.empty());
    EXPECT_NE(err[0].find(owner), std::string::npos);
    EXPECT_EQ(snapshot("."), before);
}

// A BAL that is not the user's directory, as a start refuses it: the check
// names it and does not look into it (neither the records' files nor the
// orphans there), the repair does nothing and says why, as a start would.
TEST_F(Commands, ABalThatIsNotTheUsersIsNamedAndTheRepairDoesNothing) {
    struct Case {
        const char* what;
        std::function<void()> apply;
        std::string checked;
    };
    std::vector<Case> cases = {
        {"a file", [] { writeFile("BAL", "x"); },
         cp("BAL : pas un répertoire, ne peut pas être celui des messages : aucun démarrage "
            "tant qu'il est là")}};
    if (::geteuid() == 0) {
        const passwd* pw = ::getpwuid(65534);
        const std::string other = pw ? pw->pw_name : "uid 65534";
        cases.push_back({"another user's directory",
                         [] {
                             fs::create_directory("BAL");
                             writeFile("BAL/00000009.BAL", "?\r\n");
                             ASSERT_EQ(::chown("BAL", 65534, -1), 0);
                         },
                         cp("BAL : répertoire de ") + other + ", pas de " + me() +
                             cp(" : aucun démarrage tant qu'il est là")});
        cases.push_back({"another user's link to the messages",
                         [] {
                             fs::create_directory_symlink("BAL.kept", "BAL");
                             ASSERT_EQ(::lchown("BAL", 65534, -1), 0);
                         },
                         cp("BAL : lien de ") + other +
                             cp(" vers BAL.kept : aucun démarrage tant qu'il est là")});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::rename("BAL", "BAL.kept");
        c.apply();
        const auto before = snapshot(".");
        EXPECT_EQ(check(), app::kFindings);
        EXPECT_EQ(out, Lines{c.checked});
        EXPECT_EQ(repair(), app::kNothingDone);
        EXPECT_TRUE(out.empty());
        ASSERT_FALSE(err.empty());
        EXPECT_EQ(err[0].rfind("plovbase: BAL", 0), 0u) << err[0];
        EXPECT_EQ(snapshot("."), before);
        fs::remove_all("BAL");
        fs::rename("BAL.kept", "BAL");
        ASSERT_EQ(check(), app::kDone) << (out.empty() ? "" : out[0]);
    }
}

// The disk refuses the file the repair is putting in place: what was put
// in place before stays and is said (4, the rest left), and nothing at
// all was (8) when it was the first.
TEST_F(Commands, ARepairStoppedByAWriteErrorSaysWhatItMended) {
    struct NoRoomFor : plat::io::Calls {
        int renameat(int fromDir, const char* from, int toDir, const char* to) override {
            if (std::string_view(to).ends_with("SOFTBAS3.DAX")) {
                errno = ENOSPC;
                return -1;
            }
            return plat::io::Calls::renameat(fromDir, from, toDir, to);
        }
        int rename(const char* from, const char* to) override {
            return renameat(AT_FDCWD, from, AT_FDCWD, to);
        }
    } calls;
    const std::string stopped =
        cp("plovbase: write error (INDEX ON SOFTBAS3.DAX) : disque plein ; le fichier en cours "
           "n'a pas été remplacé");
    for (bool first : {false, true}) {
        SCOPED_TRACE(first ? "the first file" : "the second file");
        if (!first) fs::remove("SOFTBAS2.DAX");
        fs::remove("SOFTBAS3.DAX");
        const auto before = snapshot(".");
        plat::io::install(&calls);
        const int status = repair();
        plat::io::install(nullptr);
        EXPECT_EQ(err, Lines{stopped});
        if (first) {
            EXPECT_EQ(status, app::kNothingDone);
            EXPECT_TRUE(out.empty());
            EXPECT_EQ(snapshot("."), before);
        } else {
            EXPECT_EQ(status, app::kFindings);
            EXPECT_EQ(out, Lines{"SOFTBAS2.DAX : reconstruit depuis SOFTBASE.DAT"});
        }
        EXPECT_EQ(check(), app::kFindings);
        EXPECT_EQ(out, Lines{"SOFTBAS3.DAX : fichier absent"});
        EXPECT_EQ(repair(), app::kMended);
        EXPECT_EQ(check(), app::kDone);
    }
}

// Another copy holds a table: status 8, the reason on stderr, and nothing
// read or changed.
TEST_F(Commands, ATableInUseStopsBothBeforeAnything) {
    fs::resize_file("SOFTBAS2.DAX", 1177);
    const auto before = snapshot(".");
    const int fd = ::open("SOFTBASE.DAT", O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    for (auto command : {app::runCheck, app::runRepair}) {
        EXPECT_EQ(run(command), app::kNothingDone);
        EXPECT_TRUE(out.empty());
        EXPECT_EQ(err, Lines{cp("plovbase: SOFTBASE.DAT : base utilisée par un autre programme ; "
                                "rien n'a été modifié")});
        EXPECT_EQ(snapshot("."), before);
    }
    ::close(fd);
}

// At most 100 lines, then how many more. The index files, no longer tied
// to the table rewritten under them, are no finding: the next open builds
// them again.
TEST_F(Commands, FindingsPastAHundredAreCounted) {
    std::string f = readFile("SOFTBASE.DAT");
    constexpr std::size_t kSoftHeader = 32 + 32 * 13 + 1, kSoftRecord = 310;
    for (int r = 0; r < 150; ++r) f[kSoftHeader + r * kSoftRecord] = '#';
    writeFile("SOFTBASE.DAT", f);
    EXPECT_EQ(check(), app::kFindings);
    ASSERT_EQ(out.size(), 101u);
    EXPECT_EQ(out[0], "SOFTBASE.DAT, enregistrement 1 : marque d'effacement 23h, ni espace ni *");
    EXPECT_EQ(out[100], "... et 50 autres constats");
}

}  // namespace
