// SPDX-License-Identifier: MIT
// Each operation that changes the tables, watched through the file layer:
//  - the order of its commit, event by event, on the recording layer of the
//    power-cut tests: the work written with no sync of its own, then one
//    syncfs, the commit mark, its fdatasync, the final change, a syncfs, the
//    journal removed and the directory synced. A power cut can only test
//    that order at the event it falls on; this sees all of them every run.
//  - stopped at the first sync of its commit, where the work is written but
//    not yet marked done, on the record a rollback puts back: the next
//    start leaves the tables as they were, byte for byte, when the record
//    rewritten in place is the last of its table as when it is the first.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../powercut/powercut_fs.h"
#include "app/context.h"
#include "catalogue/catalogue.h"
#include "import/screen/import_screen.h"
#include "mailbox/mailbox.h"
#include "platform/core/io.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "platform/tables/index_format.h"
#include "platform/tables/journal.h"
#include "platform/tables/journal_format.h"
#include "shell/plovbase.h"
#include "store/makedbf.h"
#include "store/recovery.h"
#include "store/tables.h"
#include "support/captures.h"
#include "support/files.h"
#include "support/scratch_dir.h"
#include "support/session.h"
#include "support/stop_at_commit.h"

namespace {

namespace key = plat::key;
using testing_support::readFile;
using testing_support::writeFile;

using testing_support::Session;

// The software list with `archives` as its records, in record order.
void fillSoftbase(const std::vector<std::string>& archives) {
    Session s;
    s.start();
    plat::db::Area* t = s.a.db.use(app::kSoftbase, app::kSoftbaseIndexes);
    for (std::size_t i = 0; i < archives.size(); ++i) {
        t->appendBlank();
        t->replaceAll([&] {
            t->setC("NOM_ARCHIV", archives[i]);
            t->setC("NOM_SOFT", "Logiciel " + std::to_string(i + 1));
            t->setC("TYPE_SOFT", "JEU");
            t->setC("FLAG_SOFT", "10000");
            t->setN("TAILLE_ARC", 1000 + static_cast<std::int64_t>(i));
            t->setD("DATE_ARC", plat::db::Date::of(1994, 3, 1 + static_cast<int>(i)));
            t->setC("COMMENTAI1", "Description " + std::to_string(i + 1));
        });
    }
}

// A mailbox of three messages imported; `lastOldest` gives the third the
// earliest time, so that the list (oldest first) opens on the last record.
void importMail(bool lastOldest) {
    std::string capture = testing_support::mailCapture(3);
    if (lastOldest) capture.replace(capture.find("00:03"), 5, "00:00");
    writeFile("BAL0101.TXT", capture);
    Session s;
    s.start();
    app::CHOIXIMP(s.a);
}

void formSave(Session& s) {
    s.term.keys({key::kEnter});
    s.term.type("Nouveau nom");
    s.term.keys({key::kF10, key::kEsc});
    app::VOIRSOFT(s.a);
}

// --- the order of each commit ----------------------------------------------

struct Event {
    std::string call, what;
};

std::vector<Event> parseTrace(std::FILE* f) {
    std::vector<Event> out;
    std::rewind(f);
    char line[4096];
    while (std::fgets(line, sizeof line, f)) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        // "%8llu %-9s %s": the number, the call, what it touched.
        const std::string call = l.substr(9, 9);
        out.push_back({call.substr(0, call.find(' ')), l.size() > 19 ? l.substr(19) : ""});
    }
    return out;
}

bool isSync(const Event& e) {
    return e.call == "fsync" || e.call == "fdatasync" || e.call == "syncfs";
}
bool onJournal(const Event& e) {
    return e.what.compare(0, 5, "PLOVJ") == 0;
}
std::string show(const Event& e) {
    return e.call + " " + e.what;
}

// Every commit in `ev`, checked; `commits` counts them. `work`: the
// operation writes before its commit (a pack does all in its final change).
void checkCommits(const std::vector<Event>& ev, bool work, int& commits) {
    commits = 0;
    for (std::size_t m = 0; m < ev.size(); ++m) {
        // The commit mark: the journal's last write, of eight bytes.
        const Event& e = ev[m];
        if (e.call != "pwrite" || !onJournal(e) || e.what.find(" 8 at ") == std::string::npos)
            continue;
        ++commits;
        SCOPED_TRACE("commit " + std::to_string(commits) + ", mark at event " +
                     std::to_string(m + 1));
        const std::string journal = e.what.substr(0, e.what.find(' '));
        // begin(): the journal synced, then its directory.
        std::size_t b = m;
        while (b > 0 && !(ev[b - 1].call == "fsync" && ev[b - 1].what == journal)) --b;
        ASSERT_GT(b, 0u) << "no sync of " << journal << " before its mark";
        ASSERT_LT(b, m);
        EXPECT_EQ(show(ev[b]), "fsync ./");
        // The work written, then one syncfs, the last event before the mark.
        ASSERT_GE(m, b + 2);
        EXPECT_EQ(ev[m - 1].call, "syncfs") << "before the mark: " << show(ev[m - 1]);
        int written = 0;
        for (std::size_t i = b + 1; i + 1 < m; ++i) {
            EXPECT_NE(ev[i].call, "syncfs") << "a second syncfs before the mark";
            EXPECT_FALSE(onJournal(ev[i])) << "the journal written within the work";
            written += !isSync(ev[i]);
        }
        if (work) {
            EXPECT_GT(written, 0) << "no work written before the mark";
        }
        // The mark synced, the final change, one syncfs for it, the journal
        // removed and the directory synced.
        ASSERT_LT(m + 1, ev.size());
        EXPECT_EQ(show(ev[m + 1]), "fdatasync " + journal);
        std::size_t s = m + 2;
        while (s < ev.size() && ev[s].call != "syncfs") {
            EXPECT_FALSE(onJournal(ev[s])) << "the journal touched by the final change";
            ++s;
        }
        ASSERT_LT(s + 2, ev.size()) << "the commit did not end";
        EXPECT_EQ(show(ev[s + 1]), "unlink " + journal);
        EXPECT_EQ(show(ev[s + 2]), "fsync ./");
    }
}

// An index file's header, written whole at page 0, vouches for the pages
// written before it: they are on disk first (a sync of the file, or of the
// file system, since the last of them). The headers written over pages
// are counted in `marks`.
void checkIndexHeaders(const std::vector<Event>& ev, int& marks) {
    std::map<std::string, bool> unsynced, paged;
    for (std::size_t i = 0; i < ev.size(); ++i) {
        const Event& e = ev[i];
        if (e.call == "syncfs") {
            for (auto& [file, u] : unsynced) u = false;
            continue;
        }
        const std::string file = e.what.substr(0, e.what.find(' '));
        if (file.size() < 4 || file.compare(file.size() - 4, 4, ".DAX") != 0) continue;
        if (isSync(e)) {
            unsynced[file] = false;
        } else if (e.call == "pwrite" && e.what.ends_with(" at 0")) {
            if (!paged[file]) continue;
            ++marks;
            EXPECT_FALSE(unsynced[file])
                << "event " << i + 1 << ": " << show(e) << " before its pages were synced";
        } else if (e.call == "pwrite") {
            unsynced[file] = paged[file] = true;
        }
    }
}

struct Kind {
    const char* name;
    std::function<void()> prepare;
    std::function<void(Session&)> run;
    int commits;
    bool work = true;
};

std::vector<Kind> kinds() {
    return {
        {"news import", [] { writeFile("NEWS0101.TXT", testing_support::newsCapture(30)); },
         [](Session& s) { app::CHOIXIMP(s.a); }, 1},
        {"mailbox import", [] { writeFile("BAL0101.TXT", testing_support::mailCapture(5)); },
         [](Session& s) { app::CHOIXIMP(s.a); }, 1},
        {"move of the news",
         [] {
             writeFile("NEWS0101.TXT", testing_support::newsCapture(20));
             Session s;
             s.start();
             app::CHOIXIMP(s.a);
         },
         [](Session& s) {
             s.term.keys({'T'});
             app::VOIRNEWS(s.a);
         },
         1},
        {"pack of the software list",
         [] {
             fillSoftbase({"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP"});
         },
         [](Session& s) {
             s.term.keys({key::kDel, key::kDel, key::kEsc});
             app::VOIRSOFT(s.a);
         },
         1, false},
        {"form save",
         [] {
             fillSoftbase({"A.ZIP", "B.ZIP"});
         },
         formSave, 1},
        {"message deletion", [] { importMail(false); },
         [](Session& s) {
             s.term.keys({key::kDel, key::kDel, key::kEsc});
             app::VOIRBAL(s.a);
         },
         2},
    };
}

TEST(CommitOrder, EveryOperationSyncsItsWorkOnceBeforeTheMarkAndRemovesTheJournalLast) {
    int indexHeaders = 0;
    for (const Kind& k : kinds()) {
        SCOPED_TRACE(k.name);
        testing_support::ScratchDir dir;
        {
            Session s;
            s.start();
        }
        k.prepare();
        std::FILE* trace = std::tmpfile();
        ASSERT_NE(trace, nullptr);
        powercut::PowerCutFs layer(".");
        layer.traceTo(trace);
        plat::io::install(&layer);
        try {
            Session s;
            k.run(s);
        } catch (const plat::ScriptEnd&) {
        }
        plat::io::install(nullptr);
        std::fflush(trace);
        const std::vector<Event> ev = parseTrace(trace);
        std::fclose(trace);
        int commits = 0;
        checkCommits(ev, k.work, commits);
        EXPECT_EQ(commits, k.commits);
        checkIndexHeaders(ev, indexHeaders);
    }
    EXPECT_GT(indexHeaders, 0) << "no index file closed over pages it had written";
}

// --- stopped before the mark, rolled back -----------------------------------

using testing_support::StopAtCommit;
using testing_support::StoppingCalls;

// Runs `op` until the stop, then the next start; the tables must then hold
// exactly the bytes they held before (but the header's change counter,
// which a rollback moves on so that no index file passes for current).
void expectRolledBack(const std::function<void(Session&)>& op, const char* table) {
    const std::string before = readFile(table);
    StoppingCalls calls;
    plat::io::install(&calls);
    bool stopped = false;
    try {
        Session s;
        op(s);
    } catch (const StopAtCommit&) {
        stopped = true;
    } catch (const plat::ScriptEnd&) {
    }
    plat::io::install(nullptr);
    ASSERT_TRUE(stopped) << "the operation never reached its commit";
    ASSERT_NE(readFile(table), before) << "the stop left nothing to roll back";
    {
        Session s;
        s.start();
    }
    const std::string after = readFile(table);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(0, 16), before.substr(0, 16));
    EXPECT_EQ(after.substr(20), before.substr(20));
}

TEST(StoppedAtCommit, FormSaveOnTheFirstOrLastRecordIsPutBack) {
    // The list opens on the smallest archive name: record 1, then record 3.
    for (bool last : {false, true}) {
        SCOPED_TRACE(last ? "last record" : "first record");
        testing_support::ScratchDir dir;
        fillSoftbase(last ? std::vector<std::string>{"C.ZIP", "B.ZIP", "A.ZIP"}
                          : std::vector<std::string>{"A.ZIP", "B.ZIP", "C.ZIP"});
        expectRolledBack(formSave, app::kSoftbase.c_str());
    }
}

TEST(StoppedAtCommit, DeletionOfTheFirstOrLastMessageIsPutBack) {
    for (bool last : {false, true}) {
        SCOPED_TRACE(last ? "last record" : "first record");
        testing_support::ScratchDir dir;
        importMail(last);
        expectRolledBack(
            [](Session& s) {
                s.term.keys({key::kDel, key::kEsc});
                app::VOIRBAL(s.a);
            },
            app::kBalbase.c_str());
    }
}

// --- stopped after the mark, finished forward --------------------------------

bool anyJournal();

// The system's calls, but the rename of the packed copy onto `table` (the
// final change, after the mark) is followed by the process's end, as a
// kill there would end it, before any index file follows it.
struct StopAfterThePackedRename : plat::io::Calls {
    static constexpr int kStopped = 42;
    std::string table;
    int rename(const char* from, const char* to) override {
        const int r = plat::io::Calls::rename(from, to);
        if (std::string_view(to).ends_with(table)) ::_exit(kStopped);
        return r;
    }
};

// A pack stopped after its mark is finished by the next start's recovery
// alone (no table opened after it): each index file the operation declared
// is then, byte for byte, the file a full build from the table writes.
TEST(StoppedAfterTheMark, APackFinishedByRecoveryLeavesEachIndexAsAFullBuild) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::function<void(Session&)> run;
        std::string table;
        std::vector<std::string> indexes;
    };
    const Case cases[] = {
        {"pack of the software list",
         [] {
             fillSoftbase({"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP"});
         },
         [](Session& s) {
             s.term.keys({key::kDel, key::kEsc});
             app::VOIRSOFT(s.a);
         },
         app::kSoftbase, app::kSoftbaseIndexes},
        {"message deletion", [] { importMail(false); },
         [](Session& s) {
             s.term.keys({key::kDown, key::kDel, key::kEsc});
             app::VOIRBAL(s.a);
         },
         app::kBalbase, app::kBalbaseIndexes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ScratchDir dir;
        c.prepare();
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            StopAfterThePackedRename calls;
            calls.table = c.table;
            plat::io::install(&calls);
            try {
                Session s;
                c.run(s);
            } catch (...) {
            }
            ::_exit(0);
        }
        int st = 0;
        while (::waitpid(pid, &st, 0) < 0) {
        }
        ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == StopAfterThePackedRename::kStopped)
            << "the pack never renamed its copy";
        ASSERT_TRUE(anyJournal());
        {
            Session s;
            app::StartupLock lock;
            app::resolveJournals(s.a);
        }
        ASSERT_FALSE(anyJournal());
        std::vector<std::pair<std::string, std::string>> recovered;  // expression, bytes
        for (const std::string& ix : c.indexes) {
            const std::string bytes = readFile(ix);
            plat::db::dax::Header h;
            ASSERT_EQ(
                plat::db::dax::readHeader(reinterpret_cast<const unsigned char*>(bytes.data()), h),
                plat::db::dax::Format::Current);
            recovered.push_back({h.expr, bytes});
        }
        Session s;
        for (std::size_t i = 0; i < recovered.size(); ++i) {
            SCOPED_TRACE(c.indexes[i]);
            plat::db::Area* t = s.a.db.use(c.table);
            ASSERT_NE(t, nullptr);
            t->indexOn(recovered[i].first, "FULL.DAX");
            s.a.db.closeAll();
            EXPECT_EQ(recovered[i].second, readFile("FULL.DAX"));
        }
    }
}

// The system's calls, but every write to the message table fails (EIO),
// as on a disk gone bad.
struct FailingTableWrites : plat::io::Calls {
    ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t at) override {
        char link[64], target[4096];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t k = ::readlink(link, target, sizeof target - 1);
        if (k > 0 && std::string(target, static_cast<std::size_t>(k)).ends_with("/BALBASE.DAT")) {
            errno = EIO;
            return -1;
        }
        return plat::io::Calls::pwrite(fd, buf, n, at);
    }
};

bool anyJournal() {
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (plat::db::isJournalName(e.path().filename().string())) return true;
    return false;
}

// The start that meets a write error while it rolls back shows the
// database error naming the table and ends, the journal kept; the next
// start puts the table back.
TEST(StoppedAtCommit, AStartThatCannotRollBackSaysWhereAndTheNextFinishes) {
    testing_support::ScratchDir dir;
    importMail(true);
    const std::string before = readFile(app::kBalbase);
    {
        StoppingCalls calls;
        plat::io::install(&calls);
        try {
            Session s;
            s.term.keys({key::kDel, key::kEsc});
            app::VOIRBAL(s.a);
        } catch (const StopAtCommit&) {
        }
        plat::io::install(nullptr);
    }
    ASSERT_TRUE(anyJournal());
    FailingTableWrites failing;
    plat::io::install(&failing);
    plat::HeadlessTerminal term;
    term.keys({key::kEnter, key::kEnter, key::kEnter});
    app::ExitResult result;
    try {
        result = app::runPlovbase(term);
    } catch (const plat::ScriptEnd&) {
    }
    plat::io::install(nullptr);
    EXPECT_NE(result.status, 0);
    std::vector<plat::Screen> seen = term.frames;
    seen.push_back(result.finalScreen);
    bool shown = false;
    for (const auto& f : seen)
        for (int r = 0; r < 25 && !shown; ++r)
            shown = f.rowText(r, 0, 80).find("BALBASE.DAT") != std::string::npos;
    EXPECT_TRUE(shown) << "no window named the table";
    EXPECT_TRUE(anyJournal());
    {
        Session s;
        s.start();
    }
    EXPECT_FALSE(anyJournal());
    const std::string after = readFile(app::kBalbase);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.substr(20), before.substr(20));
}

}  // namespace
