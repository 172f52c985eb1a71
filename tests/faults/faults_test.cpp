// SPDX-License-Identifier: MIT
// The program under faults of its surroundings: a full disk, a missing BAL
// directory or index file, a table held by a second running copy, a
// read-only working directory. Each must end in the error window the user
// is meant to see (or, for a table in use, a quiet return), and every record
// and message file that was there before must still be there after.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/context.h"
#include "catalogue/catalogue.h"
#include "import/screen/import_screen.h"
#include "mailbox/mailbox.h"
#include "platform/core/cp437.h"
#include "platform/core/io.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "platform/tables/journal_format.h"
#include "shell/error_windows.h"
#include "store/makedbf.h"
#include "store/recovery.h"
#include "store/tables.h"
#include "support/captures.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/unprivileged.h"

namespace fs = std::filesystem;

namespace {

using namespace plat::literals;
using testing_support::mailCapture;
using testing_support::newsCapture;
using testing_support::readFile;
using testing_support::writeFile;

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

class Faults : public ::testing::Test {
  public:
    void SetUp() override {
        scratch_.emplace();
        app::MAKEDBF(a);
        a.db.setDeletedHidden(true);
        p.screen.clear();
        freshWindows();
    }
    // A new start of the program: the handlers know of no window that is up.
    void freshWindows() {
        windows = std::make_unique<app::ErrorWindows>(a);
        p.errors = windows.get();
    }
    void TearDown() override {
        a.db.closeAll();
        a.alt.close();
        scratch_.reset();
    }

    // Runs a procedure until it returns, the script runs out or an error
    // window ends the program. True when the program was ended.
    bool ended(const std::function<void()>& f) {
        try {
            f();
        } catch (const plat::ScriptEnd&) {
        } catch (const plat::ProgramExit&) {
            a.db.closeAll();
            a.alt.close();
            freshWindows();
            return true;
        }
        a.db.closeAll();
        a.alt.close();
        return false;
    }

    // The error window's rows as left on the screen.
    std::string row(int r) const { return rtrim(p.screen.rowText(r)); }
    // The detail line written from column 25 of row r.
    std::string detail(int r, std::size_t len) const {
        return p.screen.rowText(r, 25, static_cast<int>(len));
    }
    std::string window() const {
        std::string out;
        for (int r = 0; r <= 24; ++r) out += row(r) + "\n";
        return out;
    }
    bool toldInUse() const {
        const std::string notice(std::string_view("Base utilisée par un autre programme..."_cp));
        for (const plat::Screen& s : term.frames)
            if (s.rowText(24, 2, static_cast<int>(notice.size())) == notice) return true;
        return false;
    }
    bool anyErrorWindow() const {
        for (const plat::Screen& s : term.frames)
            if (s.rowText(9).find("< E R R E U R >") != std::string::npos) return true;
        return p.screen.rowText(9).find("< E R R E U R >") != std::string::npos;
    }

    // Every visible record of a table, field bytes joined, in record order.
    std::vector<std::string> rows(const std::string& table, const std::vector<std::string>& idx) {
        plat::db::WorkAreas w(p);
        w.setDeletedHidden(true);
        plat::ThrowingErrorHandlers strict;
        plat::ErrorHandlers* keep = p.errors;
        p.errors = &strict;
        std::vector<std::string> out;
        plat::db::Area* t = w.use(table, idx);
        if (t != nullptr) {
            t->setOrder(0);
            for (t->goTop(); !t->eof(); t->skip()) {
                std::string r;
                for (const auto& f : t->fields())
                    r += (f.type == 'C'   ? t->getC(f.name)
                          : f.type == 'N' ? std::to_string(t->getN(f.name))
                                          : t->getD(f.name).dtos()) +
                         "|";
                out.push_back(r);
            }
            // Each order holds as many records as the table shows.
            for (int o = 1; o <= static_cast<int>(idx.size()); ++o) {
                t->setOrder(o);
                std::size_t n = 0;
                for (t->goTop(); !t->eof() && n <= out.size(); t->skip()) ++n;
                EXPECT_EQ(n, out.size()) << table << " order " << o;
            }
        }
        w.closeAll();
        p.errors = keep;
        return out;
    }

    void fillSoft(int n) {
        plat::db::Area* t = a.db.use(app::kSoftbase, app::kSoftbaseIndexes);
        for (int i = 1; i <= n; ++i) {
            t->appendBlank();
            t->setC("NOM_ARCHIV", "S" + std::to_string(i) + ".ZIP");
            t->setC("NOM_SOFT", "Logiciel " + std::to_string(i));
            t->setC("FLAG_SOFT", "10000");
        }
        a.db.closeAll();
    }
    void fillNews(int n) {
        plat::db::Area* t = a.db.use(app::kFreebase);
        for (int i = 1; i <= n; ++i) {
            t->appendBlank();
            t->setC("NOM_ARCHIV", "M" + std::to_string(i) + ".ZIP");
            t->setN("TAILLE_ARC", i);
            t->setC("FLAG_SOFT", "10000");
            t->setC("COMMENTAI1", std::string(40, 'x'));
        }
        a.db.closeAll();
    }
    // Messages already in the mailbox, imported the ordinary way.
    void importMail(int n) {
        writeFile("BAL0101.TXT", mailCapture(n, 'A'));
        ASSERT_FALSE(ended([&] { app::IMPBALS(a); }));
        ASSERT_FALSE(fs::exists("BAL0101.TXT"));
    }
    // Every message file that BALBASE names, with its bytes.
    std::vector<std::string> messageFiles() {
        std::vector<std::string> out;
        for (const std::string& r : rows(app::kBalbase, app::kBalbaseIndexes)) {
            // NOM_MSG|DATE_MSG|HEURE_MSG|FIC_MSG|FLAGBAL|
            std::size_t at = 0;
            for (int k = 0; k < 3; ++k) at = r.find('|', at) + 1;
            std::string fic = rtrim(r.substr(at, r.find('|', at) - at));
            out.push_back(fic + ":" + readFile(fs::path("BAL") / fic));
        }
        return out;
    }

    plat::HeadlessTerminal term;
    plat::Platform p{term};
    app::App a{p};
    std::unique_ptr<app::ErrorWindows> windows;

  private:
    std::optional<testing_support::ScratchDir> scratch_;
};

// What a forked child saw of the error window, sent back through a pipe.
struct ChildRun {
    bool ended = false;
    std::string window;
};

// Runs `f` in a child whose files may not grow past `limit` bytes: writes
// past it fail with EFBIG (SIGXFSZ ignored), as on a full disk.
ChildRun onFullDisk(Faults* t, rlim_t limit, const std::function<bool()>& f,
                    const std::function<std::string()>& window) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit rl{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &rl);
        std::string out = f() ? "1" : "0";
        out += window();
        ::setrlimit(RLIMIT_FSIZE, &rl);
        ssize_t w = ::write(fds[1], out.data(), out.size());
        (void)t;
        ::_exit(w == static_cast<ssize_t>(out.size()) ? 0 : 1);
    }
    ::close(fds[1]);
    std::string got;
    char buf[4096];
    for (ssize_t r; (r = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, r);
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    ChildRun run;
    if (got.empty()) return run;
    run.ended = got[0] == '1';
    run.window = got.substr(1);
    return run;
}

TEST_F(Faults, FullDiskEndsInTheWriteErrorWindowAndLosesNothing) {
    struct Case {
        const char* what;
        std::function<void(Faults&)> prepare;
        std::function<void(app::App&, plat::HeadlessTerminal&)> run;
        std::function<void(Faults&)> after;  // what must still be there
    };
    std::vector<std::string> soft, news, mail;
    const Case cases[] = {
        {"news import",
         [&](Faults& f) {
             f.fillNews(5);
             news = f.rows(app::kFreebase, {});
             writeFile("NEWS0101.TXT", newsCapture(3000));
         },
         [](app::App& a, plat::HeadlessTerminal& term) {
             term.keys({' '});
             app::CHOIXIMP(a);
         },
         [&](Faults& f) {
             EXPECT_TRUE(fs::exists("NEWS0101.TXT"));
             auto now = f.rows(app::kFreebase, {});
             ASSERT_GE(now.size(), news.size());
             EXPECT_EQ(std::vector<std::string>(now.begin(), now.begin() + 5), news);
         }},
        {"mailbox import",
         [&](Faults& f) {
             f.importMail(3);
             mail = f.messageFiles();
             writeFile("BAL0102.TXT", mailCapture(2000, 'B'));
         },
         [](app::App& a, plat::HeadlessTerminal& term) {
             term.keys({' '});
             app::CHOIXIMP(a);
         },
         [&](Faults& f) {
             EXPECT_TRUE(fs::exists("BAL0102.TXT"));
             auto now = f.messageFiles();
             ASSERT_GE(now.size(), mail.size());
             EXPECT_EQ(std::vector<std::string>(now.begin(), now.begin() + 3), mail);
         }},
        {"move of the news",
         [&](Faults& f) {
             f.fillSoft(10);
             f.fillNews(3000);
             soft = f.rows(app::kSoftbase, app::kSoftbaseIndexes);
             news = f.rows(app::kFreebase, {});
         },
         [](app::App& a, plat::HeadlessTerminal& term) {
             term.keys({'T', ' '});
             app::VOIRNEWS(a);
         },
         [&](Faults& f) {
             EXPECT_EQ(f.rows(app::kFreebase, {}), news);
             auto now = f.rows(app::kSoftbase, app::kSoftbaseIndexes);
             ASSERT_GE(now.size(), soft.size());
             EXPECT_EQ(std::vector<std::string>(now.begin(), now.begin() + 10), soft);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        c.prepare(*this);
        // Room for the files as they are, not for what the operation adds.
        // A capture is only read, and the imports write nothing as large.
        rlim_t biggest = 0;
        for (const auto& e : fs::recursive_directory_iterator("."))
            if (e.is_regular_file() && e.path().extension() != ".TXT")
                biggest = std::max<rlim_t>(biggest, e.file_size());
        ChildRun r = onFullDisk(
            this, biggest + 64 * 1024, [&] { return ended([&] { c.run(a, term); }); },
            [&] { return window(); });
        EXPECT_TRUE(r.ended);
        EXPECT_NE(r.window.find("< E R R E U R >"), std::string::npos) << r.window;
        EXPECT_NE(r.window.find("Type Err : write error"), std::string::npos) << r.window;
        EXPECT_NE(r.window.find("[ Appuyez Sur une Touche... ]"), std::string::npos) << r.window;
        c.after(*this);
    }
}

// An import that gives a capture up (its editorial copy could not take its
// name) on a disk that then refuses the undo: the database window ends the
// program there, as it says, rather than the import carrying on; the
// journal is left, and the next start puts the news back.
TEST_F(Faults, AnUndoThatFailsEndsTheProgramAndLeavesTheJournal) {
    fillNews(2);
    const std::vector<std::string> news = rows(app::kFreebase, {});
    writeFile("NEWS0101.TXT", newsCapture(3));
    struct Refusing : plat::io::Calls {
        bool refused = false;
        int rename(const char* from, const char* to) override {
            if (std::string_view(to).ends_with("NEWS0101.TXT")) {
                refused = true;
                errno = EIO;
                return -1;
            }
            return Calls::rename(from, to);
        }
        // The editorial copy takes its name inside BAL, through its descriptor.
        int renameat(int fromDir, const char* from, int toDir, const char* to) override {
            if (std::string_view(to).ends_with("NEWS0101.TXT")) {
                refused = true;
                errno = EIO;
                return -1;
            }
            return Calls::renameat(fromDir, from, toDir, to);
        }
        int ftruncate(int fd, off_t length) override {
            if (!refused) return Calls::ftruncate(fd, length);
            errno = EIO;  // the undo's cut of the news table
            return -1;
        }
    } refusing;
    plat::io::install(&refusing);
    term.keys({'x'});  // the window's key
    const bool end = ended([&] { app::IMPNEWS(a); });
    plat::io::install(nullptr);
    EXPECT_TRUE(refusing.refused);
    EXPECT_TRUE(end);
    EXPECT_EQ(detail(13, 22), "Type Err : write error") << window();
    EXPECT_NE(row(14).find("Modele   : ROLLBACK"), std::string::npos) << window();
    EXPECT_EQ(term.keysLeft(), 0u);
    bool journal = false;
    for (const auto& e : fs::directory_iterator("."))
        journal |= plat::db::isJournalName(e.path().filename().string());
    EXPECT_TRUE(journal);
    EXPECT_TRUE(fs::exists("NEWS0101.TXT"));

    EXPECT_TRUE(app::resolveJournals(a).empty());
    EXPECT_EQ(rows(app::kFreebase, {}), news);
    EXPECT_TRUE(fs::exists("NEWS0101.TXT"));
    EXPECT_FALSE(fs::exists("BAL/NEWS0101.TXT"));
}

TEST_F(Faults, MissingBalDirectoryGivesTheOpenErrorWindowAndKeepsTheCapture) {
    struct Case {
        const char* capture;
        std::string bytes;
    } cases[] = {{"NEWS0101.TXT", newsCapture(3)}, {"BAL0101.TXT", mailCapture(3, 'A')}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capture);
        TearDown();
        SetUp();
        fs::remove_all("BAL");
        writeFile(c.capture, c.bytes);
        term.keys({'n'});
        EXPECT_TRUE(ended([&] { app::CHOIXIMP(a); }));
        EXPECT_EQ(detail(13, 22), "Type Err  : open error");
        EXPECT_EQ(detail(14, 25), "Modele    : SET ALTERNATE");
        EXPECT_NE(row(15).find("Info _1   : BAL\\"), std::string::npos) << window();
        EXPECT_NE(row(17).find("[ Recommencer (O/n) ]"), std::string::npos) << window();
        EXPECT_TRUE(fs::exists(c.capture));
        // A message is recorded only once its file is there.
        EXPECT_TRUE(rows(app::kBalbase, app::kBalbaseIndexes).empty());
    }
}

TEST_F(Faults, MissingIndexFileGivesTheOpenErrorWindowAndTheTableStays) {
    fillSoft(4);
    importMail(2);
    const auto soft = rows(app::kSoftbase, {});
    const auto mail = messageFiles();
    struct Case {
        const char* index;
        std::function<void()> screen;
    } cases[] = {{"SOFTBAS2.DAX", [&] { app::VOIRSOFT(a); }},
                 {"BALBASE1.DAX", [&] { app::VOIRBAL(a); }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const std::string saved = readFile(c.index);
        fs::remove(c.index);
        p.screen.clear();
        term.keys({'n'});
        EXPECT_TRUE(ended(c.screen));
        EXPECT_EQ(detail(13, 22), "Type Err  : open error");
        EXPECT_EQ(detail(14, 15), "Modele    : USE");
        EXPECT_EQ(detail(15, 24), std::string("Info _1   : ") + c.index);
        writeFile(c.index, saved);
    }
    EXPECT_EQ(rows(app::kSoftbase, {}), soft);
    EXPECT_EQ(messageFiles(), mail);
}

// A second copy of the program holds a table: this one gets the quiet
// "in use" failure, shows no window and changes nothing.
TEST_F(Faults, TableHeldByASecondCopyIsLeftAlone) {
    fillSoft(3);
    fillNews(2);
    importMail(2);
    const auto soft = rows(app::kSoftbase, {});
    const auto news = rows(app::kFreebase, {});
    const auto mail = messageFiles();
    struct Case {
        const char* held;
        std::function<void()> run;
        std::function<void()> after;
    } cases[] = {
        {"SOFTBASE.DAT", [&] { app::VOIRSOFT(a); }, [] {}},
        // The move cannot reach the catalogue: the news stay where they are.
        {"SOFTBASE.DAT",
         [&] {
             term.keys({'T'});
             app::VOIRNEWS(a);
         },
         [&] { EXPECT_EQ(rows(app::kFreebase, {}), news); }},
        {"BALBASE.DAT",
         [&] {
             writeFile("BAL0102.TXT", mailCapture(2, 'B'));
             app::CHOIXIMP(a);
         },
         [&] { EXPECT_TRUE(fs::exists("BAL0102.TXT")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        int go[2], ready[2];
        ASSERT_EQ(::pipe(go), 0);
        ASSERT_EQ(::pipe(ready), 0);
        std::fflush(nullptr);
        pid_t pid = ::fork();
        if (pid == 0) {
            ::close(go[1]);
            ::close(ready[0]);
            plat::HeadlessTerminal t2;
            plat::Platform p2(t2);
            plat::db::WorkAreas w(p2);
            char b = w.use(c.held) != nullptr ? 'y' : 'n';
            (void)!::write(ready[1], &b, 1);
            (void)!::read(go[0], &b, 1);  // until the parent is done
            ::_exit(0);
        }
        char b = 0;
        ASSERT_EQ(::read(ready[0], &b, 1), 1);
        ASSERT_EQ(b, 'y');
        term.frames.clear();
        p.screen.clear();
        EXPECT_FALSE(ended(c.run));
        EXPECT_FALSE(anyErrorWindow());
        // The operation did not happen, and the user is told why.
        if (std::string_view(c.held) == "SOFTBASE.DAT") {
            EXPECT_TRUE(toldInUse());
        }
        ::close(go[1]);
        int st = 0;
        ::waitpid(pid, &st, 0);
        for (int fd : {go[0], ready[0], ready[1]}) ::close(fd);
        c.after();
    }
    EXPECT_EQ(rows(app::kSoftbase, {}), soft);
    EXPECT_EQ(messageFiles(), mail);
}

TEST_F(Faults, ReadOnlyDirectoryGivesTheOpenErrorWindowAndKeepsTheCapture) {
    PLOV_RUN_UNPRIVILEGED();  // root writes into a read-only directory all the same
    writeFile("NEWS0101.TXT", newsCapture(3));
    ASSERT_EQ(::chmod("BAL", 0555), 0);
    ASSERT_EQ(::chmod(".", 0555), 0);
    term.keys({'n'});
    EXPECT_TRUE(ended([&] { app::CHOIXIMP(a); }));
    ::chmod(".", 0755);
    ::chmod("BAL", 0755);
    EXPECT_EQ(detail(13, 22), "Type Err  : open error");
    EXPECT_TRUE(fs::exists("NEWS0101.TXT"));
}

}  // namespace
