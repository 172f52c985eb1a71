// SPDX-License-Identifier: MIT
// Crash rounds: each operation that changes the tables runs in a child
// process on a copy of a prepared directory and is stopped (SIGKILL, or
// SIGHUP as when the terminal is closed) at a random moment. Then, as the
// user would, the program is started again (which resolves what the stop
// left) and the operation repeated where it was not done. What that leaves
// must be exactly what one run that was never stopped leaves:
//  - every visible record of every table, field by field, in record order;
//  - every index order, as the sequence of records it gives;
//  - the bytes of every file in BAL/ (message files, editorial copies), so
//    that a missing or extra file, or a missing 0x1A, is a difference;
//  - which captures remain in the working directory;
//  - no journal left behind, and every table file sound (its size is its
//    header plus its records and one 0x1A);
//  - the check of the files (plovbase --check) answering "ok", both once
//    the start has run and after the repeat.
// A duplicate, a missing or blank record is a difference in the first.
//
// Half of the stops fall at a time drawn uniformly within the operation's
// measured duration; the other half right before a change to a file drawn
// uniformly among those the operation makes (a write, a truncation, a
// rename, an unlink, a creation): the short steps between two writes, which
// a random time rarely hits, get their fair share that way.
//
// Power cuts (--cuts): the operation runs on a file layer that forgets
// what was not synced, and the power goes right before one of its file
// changes or after its end: half of the cuts fall at its sync points in
// turn (right before and right after each sync, and after the end, when
// the program is gone but the system has not yet written out what it
// left), half before a change drawn uniformly or after the end. What
// was written since the last sync of a file (or of its directory, for a
// creation, a rename or an unlink) is dropped, kept or torn, at random;
// then the same start, repeat and comparison follow (every third time the
// power goes again during that start, and a second start follows). A kill
// leaves the system's cache whole, so only a cut tests the order of the
// syncs. Cuts run at the small scale: the order of syncs does not depend
// on it.
//
// Usage: crash_harness [--kills N] [--cuts N] [--seed S] [--only NAME] [--keep] [--short]
//                      [--trace]
//        crash_harness --only NAME [--short] [--keep] [--trace]
//                      (--replay-cut AT:SEED [--again AT:SEED] | --replay-kill SIG:N)
//        crash_harness --only NAME --sweep SEEDS[:AGAIN] [--events FROM-TO] [--seed S]
//                      [--keep]
// --short runs small captures and tables, for the round of `make test`.
// --trace lists on standard error every file change of each power-cut
// round's uncut run, syncs included; with a replay, those of the stopped
// run and of the start cut again instead.
// --sweep cuts the power before every event of one operation (or of the
// range --events gives), with SEEDS seeds each, and after each such cut
// before every event of the start that follows, with AGAIN seeds each.
// --keep keeps, for each stop that made a difference, the directory as the
// stop left it and as the repeat left it.
// Each round draws from its own seed (the run's seed, the operation, kills
// or cuts), and each stop from its own: `--only NAME --seed S` stops the
// round of NAME as a longer run with seed S did, and a replay stops once
// where a report line says (power cuts run at the small scale, as in the
// rounds; a kill replay takes --short for the round of `make test`).
// Exit status 0 when no stop made a difference.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../powercut/powercut_fs.h"
#include "../support/captures.h"
#include "../support/files.h"
#include "../support/session.h"
#include "app/context.h"
#include "catalogue/catalogue.h"
#include "import/screen/import_screen.h"
#include "mailbox/mailbox.h"
#include "platform/core/cp437.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "platform/tables/journal.h"
#include "platform/tables/le_bytes.h"
#include "shell/commands.h"
#include "store/check.h"
#include "store/makedbf.h"
#include "store/recovery.h"
#include "store/tables.h"

namespace fs = std::filesystem;
namespace key = plat::key;
using Clock = std::chrono::steady_clock;
using testing_support::captureId;
using testing_support::readFile;
using testing_support::writeFile;

// --- stopping before the n-th change to a file -----------------------------
//
// The calls that change files are taken over here, so that a child can count
// them and stop itself right before one of them. The parent never sets a
// limit, so its own calls pass straight through.
namespace {
std::uint64_t gLimit = 0;  // 0: no counting
std::uint64_t gCount = 0;
int gSignal = SIGKILL;

void change() {
    if (gLimit == 0) return;
    if (++gCount >= gLimit) {
        ::kill(::getpid(), gSignal);
        ::kill(::getpid(), SIGKILL);  // a SIGHUP that was caught ends here all the same
    }
}
}  // namespace

extern "C" ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    change();
    return ::syscall(SYS_pwrite64, fd, buf, n, at);
}
extern "C" ssize_t write(int fd, const void* buf, size_t n) {
    if (fd > 2) change();
    return ::syscall(SYS_write, fd, buf, n);
}
extern "C" int ftruncate(int fd, off_t length) {
    change();
    return static_cast<int>(::syscall(SYS_ftruncate, fd, length));
}
extern "C" int rename(const char* from, const char* to) {
    change();
    return static_cast<int>(::syscall(SYS_rename, from, to));
}
extern "C" int unlink(const char* path) {
    change();
    return static_cast<int>(::syscall(SYS_unlink, path));
}
extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
        change();
    }
    return static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

namespace {

// --- a program run, headless, in the current directory ----------------------

using testing_support::Session;

// --- what a directory holds, read back the way the program reads it ---------

std::string fieldBytes(plat::db::Area& t, const plat::db::FieldDef& f) {
    if (f.type == 'C') return t.getC(f.name);
    if (f.type == 'N') return std::to_string(t.getN(f.name));
    if (f.type == 'D') return t.getD(f.name).dtos();
    return {};
}

std::string rowOf(plat::db::Area& t) {
    std::string row;
    for (const auto& f : t.fields()) row += fieldBytes(t, f) + '|';
    return row;
}

struct State {
    // Per table: its visible records in record order, then per order the
    // records in that order.
    std::map<std::string, std::vector<std::string>> rows;
    std::map<std::string, std::vector<std::vector<std::string>>> orders;
    std::map<std::string, std::string> bal;   // BAL/ file -> bytes
    std::vector<std::string> captures;        // *.TXT of the working directory
    std::map<std::string, std::string> rest;  // its other files but tables and indexes
    std::vector<std::string> faults;          // anything unsound found reading
};

const std::vector<std::pair<std::string, std::vector<std::string>>>& allTables() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> t = {
        {app::kFreebase, {}},
        {app::kSoftbase, app::kSoftbaseIndexes},
        {app::kBalbase, app::kBalbaseIndexes},
        {app::kImport, {}},
    };
    return t;
}

void soundFile(State& st, const std::string& name) {
    std::string b = readFile(name);
    if (b.size() < 32) {
        st.faults.push_back(name + ": no header");
        return;
    }
    auto* h = reinterpret_cast<const unsigned char*>(b.data());
    std::uint64_t want =
        plat::db::le16(h + 8) + std::uint64_t(plat::db::le32(h + 4)) * plat::db::le16(h + 10) + 1;
    if (b.size() != want || b.back() != '\x1A')
        st.faults.push_back(name + ": " + std::to_string(b.size()) + " bytes for " +
                            std::to_string(want) + (b.back() == '\x1A' ? "" : ", no 0x1A"));
}

State readState() {
    State st;
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    plat::db::WorkAreas w(p);
    w.setDeletedHidden(true);
    for (const auto& [name, indexes] : allTables()) {
        soundFile(st, name);
        try {
            plat::db::Area* t = w.use(name, indexes);
            if (t == nullptr) {
                st.faults.push_back(name + ": open given up");
                continue;
            }
            t->setOrder(0);
            auto& rows = st.rows[name];
            for (t->goTop(); !t->eof(); t->skip()) rows.push_back(rowOf(*t));
            for (int order = 1; order <= static_cast<int>(indexes.size()); ++order) {
                t->setOrder(order);
                std::vector<std::string> seq;
                for (t->goTop(); !t->eof() && seq.size() <= rows.size(); t->skip())
                    seq.push_back(rowOf(*t));
                st.orders[name].push_back(std::move(seq));
            }
            w.closeCurrent();
        } catch (const plat::FatalError& e) {
            st.faults.push_back(name + ": " + e.what());
            w.closeAll();
        }
    }
    w.closeAll();
    if (fs::is_directory("BAL"))
        for (const auto& e : fs::directory_iterator("BAL"))
            st.bal[e.path().filename().string()] = readFile(e.path());
    for (const auto& e : fs::directory_iterator(".")) {
        std::string n = e.path().filename().string();
        if (n.size() > 4 && n.substr(n.size() - 4) == ".TXT") st.captures.push_back(n);
        if (plat::db::isJournalName(n)) {
            st.faults.push_back("journal " + n + " left behind");
            continue;
        }
        const bool table = std::any_of(allTables().begin(), allTables().end(), [&](const auto& t) {
            return t.first == n || std::find(t.second.begin(), t.second.end(), n) != t.second.end();
        });
        // LOGCOMM.BAT is left out: as specified it is visible and open while
        // it is written, and a cut then can leave it short, which the next
        // start keeps (it only writes a missing one).
        if (!table && e.is_regular_file() && n != app::kLogcomm &&
            n.substr(n.size() > 4 ? n.size() - 4 : 0) != ".TXT")
            st.rest[n] = readFile(e.path());
    }
    std::sort(st.captures.begin(), st.captures.end());
    return st;
}

// The first difference between what a run left and what it should have.
std::string firstDifference(const State& want, const State& got) {
    if (!got.faults.empty()) return got.faults.front();
    for (const auto& [name, rows] : want.rows) {
        const auto& have = got.rows.count(name) ? got.rows.at(name) : std::vector<std::string>{};
        if (have.size() != rows.size())
            return name + ": " + std::to_string(have.size()) + " records for " +
                   std::to_string(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (have[i] != rows[i]) return name + " record " + std::to_string(i + 1) + " differs";
    }
    for (const auto& [name, orders] : want.orders)
        for (std::size_t k = 0; k < orders.size(); ++k)
            if (!got.orders.count(name) || got.orders.at(name).size() <= k ||
                got.orders.at(name)[k] != orders[k])
                return name + " order " + std::to_string(k + 1) + " differs";
    for (const auto& [n, bytes] : want.bal) {
        auto it = got.bal.find(n);
        if (it == got.bal.end()) return "BAL/" + n + " missing";
        if (it->second != bytes) return "BAL/" + n + " holds other bytes";
    }
    for (const auto& [n, bytes] : got.bal)
        if (!want.bal.count(n)) return "BAL/" + n + " should not be there";
    if (want.captures != got.captures) return "not the same captures remain";
    for (const auto& [n, bytes] : want.rest)
        if (!got.rest.count(n) || got.rest.at(n) != bytes) return n + " missing or other bytes";
    for (const auto& [n, bytes] : got.rest)
        if (!want.rest.count(n)) return n + " should not be there";
    return {};
}

// --- the operations ---------------------------------------------------------
//
// Each builds its directory, says what the user does, and what the user
// does again after a start that followed a stop (given the state the start
// left and the state one whole run leaves, which is what the user wanted).

struct Op {
    std::string name;
    std::function<void()> prepare;      // in the template directory
    std::function<void(Session&)> run;  // the user's keys, once
    std::function<void(Session&, const State& now, const State& wanted)> again;
};

struct Scale {
    int news, mail, moveNews, moveSoft, pack, form, messages;
};

void makeTables() {
    Session s;
    s.start();
}

void fillSoftbase(int n, char lead) {
    Session s;
    plat::db::Area* t = s.a.db.use(app::kSoftbase, app::kSoftbaseIndexes);
    const char* types[] = {"UTILITAIRE", "JEU", "GRAPHISME", "COMMUNICATION", "SON"};
    for (int i = 1; i <= n; ++i) {
        t->appendBlank();
        t->replaceAll([&] {
            t->setC("NOM_ARCHIV", captureId(lead, i) + ".ZIP");
            t->setC("NOM_SOFT", "Logiciel " + std::to_string((i * 7919) % n));
            t->setC("TYPE_SOFT", types[i % 5]);
            t->setN("VER_SOFT", i % 1000);
            t->setC("FLAG_SOFT", "10000");
            t->setN("TAILLE_ARC", 1000 + i);
            t->setD("DATE_ARC", plat::db::Date::of(1994, 1 + i % 12, 1 + i % 28));
            t->setC("COMMENTAI1", "Description " + std::to_string(i));
        });
    }
}

Op newsImport(int entries) {
    return {"news import",
            [entries] {
                makeTables();
                writeFile("NEWS0101.TXT", testing_support::newsCapture(entries));
            },
            [](Session& s) { app::CHOIXIMP(s.a); },
            // A capture still there is imported again; one gone was done.
            [](Session& s, const State&, const State&) { app::CHOIXIMP(s.a); }};
}

Op mailImport(int messages) {
    return {"mailbox import",
            [messages] {
                makeTables();
                fs::create_directory("BAL");
                // Holes among older messages' files, which new ones fill.
                Session s;
                plat::db::Area* bal = s.a.db.use(app::kBalbase, app::kBalbaseIndexes);
                for (int i : {2, 5, 6}) {
                    char name[32];
                    std::snprintf(name, sizeof name, "%08d.BAL", i);
                    writeFile(std::string("BAL/") + name, "\r\nolder\x1A");
                    bal->appendBlank();
                    bal->replaceAll([&] {
                        bal->setC("NOM_MSG", "OLDER");
                        bal->setC("FIC_MSG", name);
                    });
                }
                writeFile("BAL0101.TXT", testing_support::mailCapture(messages));
            },
            [](Session& s) { app::CHOIXIMP(s.a); },
            [](Session& s, const State&, const State&) { app::CHOIXIMP(s.a); }};
}

// plovbase --import, with no screen: both captures, each its own operation.
int commandImport() {
    const app::CommandOutput quiet{[](std::string_view) {}, [](std::string_view) {}, {}};
    return app::runImport(quiet);
}

Op importCommand(int entries, int messages) {
    return {"import command",
            [entries, messages] {
                makeTables();
                writeFile("NEWS0101.TXT", testing_support::newsCapture(entries));
                writeFile("BAL0101.TXT", testing_support::mailCapture(messages));
            },
            [](Session&) { commandImport(); },
            [](Session&, const State&, const State&) { commandImport(); }};
}

Op moveOfTheNews(int news, int soft) {
    return {"move of the news",
            [news, soft] {
                makeTables();
                fillSoftbase(soft, 'S');
                Session s;
                plat::db::Area* t = s.a.db.use(app::kFreebase);
                for (int i = 1; i <= news; ++i) {
                    t->appendBlank();
                    t->replaceAll([&] {
                        t->setC("NOM_ARCHIV", captureId('M', i) + ".ZIP");
                        t->setN("TAILLE_ARC", i);
                        t->setC("FLAG_SOFT", "10000");
                        t->setC("COMMENTAI1", "Nouveaute " + std::to_string(i));
                    });
                }
            },
            [](Session& s) {
                s.term.keys({'T'});
                app::VOIRNEWS(s.a);
            },
            // With the news still listed, T again; with none, the list says so.
            [](Session& s, const State&, const State&) {
                s.term.keys({'T'});
                app::VOIRNEWS(s.a);
            }};
}

// Five deletions from the top of the list, then leaving it, which packs.
Op packOfTheSoftwareList(int records) {
    return {"pack of the software list",
            [records] {
                makeTables();
                fillSoftbase(records, 'P');
            },
            [](Session& s) {
                s.term.keys({key::kDel, key::kDel, key::kDel, key::kDel, key::kDel, key::kEsc});
                app::VOIRSOFT(s.a);
            },
            // The user deletes what is still listed of the five, and leaves.
            [](Session& s, const State& now, const State& wanted) {
                std::vector<std::string> five;
                for (int i = 1; i <= 5; ++i) five.push_back(captureId('P', i) + ".ZIP");
                int left = 0;
                for (const auto& n : five) {
                    auto has = [&](const State& st) {
                        for (const auto& r : st.rows.at(app::kSoftbase))
                            if (r.compare(0, 12, n) == 0) return true;
                        return false;
                    };
                    left += has(now) && !has(wanted);
                }
                for (int i = 0; i < left; ++i) s.term.keys({key::kDel});
                s.term.keys({key::kEsc});
                app::VOIRSOFT(s.a);
            }};
}

void formKeys(Session& s) {
    s.term.keys({key::kEnter});
    s.term.type("Nouveau nom");
    s.term.keys({key::kEnter, key::kEnter});
    s.term.type("jeu");
    s.term.keys({key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kEnter});
    s.term.type("Une autre description");
    s.term.keys({key::kF10, key::kEsc});
    app::VOIRSOFT(s.a);
}

Op formSave(int records) {
    return {"form save",
            [records] {
                makeTables();
                fillSoftbase(records, 'F');
            },
            formKeys,
            // Saved already: the user sees it and leaves the record alone.
            [](Session& s, const State& now, const State& wanted) {
                if (now.rows.at(app::kSoftbase) != wanted.rows.at(app::kSoftbase)) formKeys(s);
            }};
}

Op messageDeletion(int messages) {
    return {"message deletion",
            [messages] {
                makeTables();
                writeFile("BAL0101.TXT", testing_support::mailCapture(messages));
                Session s;
                app::IMPBALS(s.a);
            },
            [](Session& s) {
                s.term.keys({key::kDel, key::kDel, key::kEsc});
                app::VOIRBAL(s.a);
            },
            // The two oldest go; the user deletes those still listed.
            [](Session& s, const State& now, const State& wanted) {
                int left = static_cast<int>(now.rows.at(app::kBalbase).size()) -
                           static_cast<int>(wanted.rows.at(app::kBalbase).size());
                for (int i = 0; i < left; ++i) s.term.keys({key::kDel});
                s.term.keys({key::kEsc});
                app::VOIRBAL(s.a);
            }};
}

// The first start in an empty directory: the tables, their index files
// and the rest that start-up creates. Only power cuts test it: a kill
// leaves whatever was written, and the next start finishes the creation.
Op firstStart() {
    return {"first start", [] {}, [](Session& s) { s.start(); },
            [](Session&, const State&, const State&) {}};
}

std::vector<Op> operations(const Scale& sc) {
    return {newsImport(sc.news),
            mailImport(sc.mail),
            moveOfTheNews(sc.moveNews, sc.moveSoft),
            packOfTheSoftwareList(sc.pack),
            formSave(sc.form),
            messageDeletion(sc.messages),
            importCommand(sc.news / 4, sc.mail / 4)};
}

// --- running and stopping ---------------------------------------------------

void copyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::copy(from, to, fs::copy_options::recursive);
}

struct Run {
    double seconds = 0;
    bool finished = false;  // ended on its own, status 0
    std::uint64_t changes = 0;
    // On the forgetting layer: its events, and which of them were syncs.
    std::uint64_t events = 0;
    std::vector<std::uint64_t> syncs;
};

// A run on the forgetting file layer: the power goes right before event
// `at` (0: never), what survives drawn from `seed`.
struct Cut {
    std::uint64_t at = 0, seed = 0;
    bool trace = false;  // every event of the run on standard error
    // Or (at 0) right before the first event the trace shows as this.
    std::string event;

    bool set() const { return at != 0 || !event.empty(); }
    std::string where() const {
        return event.empty() ? "event " + std::to_string(at) : "\"" + event + "\"";
    }
};

// Shared with the children: the events of the last run on the layer.
struct Events {
    static constexpr std::size_t kMaxSyncs = 4096;
    std::uint64_t events, syncCount;
    std::uint64_t syncs[kMaxSyncs];
};
Events* sharedEvents() {
    static auto* p = static_cast<Events*>(
        ::mmap(nullptr, sizeof(Events), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return p;
}

// Shared with the children: how many file changes the last one made.
std::uint64_t* sharedCount() {
    static auto* p = static_cast<std::uint64_t*>(::mmap(
        nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return p;
}

// Runs `body` in a child in `dir`. Stops it with `sig` after `stopAfter`
// seconds (none when negative) or right before its stopAt-th file change
// (0: never). With `cut`, on the forgetting layer.
Run runChild(const fs::path& dir, const std::function<void(Session&)>& body, int sig,
             double stopAfter, std::uint64_t stopAt, const Cut* cut = nullptr) {
    std::fflush(nullptr);  // the child must not write the parent's buffers again
    *sharedCount() = 0;
    sharedEvents()->events = sharedEvents()->syncCount = 0;
    auto start = Clock::now();
    pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        int code = 0;
        try {
            fs::current_path(dir);
            gCount = 0;
            gSignal = sig;
            gLimit = stopAt == 0 ? UINT64_MAX : stopAt;
            std::optional<powercut::PowerCutFs> layer;
            if (cut) {
                layer.emplace(".");
                plat::io::install(&*layer);
                if (cut->at) layer->cutBefore(cut->at, cut->seed);
                if (!cut->event.empty()) layer->cutBefore(cut->event, cut->seed);
                if (cut->trace) layer->traceTo(stderr);
            }
            {
                Session s;
                body(s);
            }
            *sharedCount() = gCount;
            // A cut past the last event: the program has ended, and the
            // power goes before the system wrote out what it left.
            if (layer && cut->at > layer->events()) {
                layer->cut(cut->seed);
                std::fflush(nullptr);
                ::_exit(powercut::kCutStatus);
            }
            if (layer) {
                Events* e = sharedEvents();
                e->events = layer->events();
                const auto& syncs = layer->syncEvents();
                e->syncCount = std::min(syncs.size(), Events::kMaxSyncs);
                std::copy_n(syncs.begin(), e->syncCount, e->syncs);
            }
        } catch (const plat::ScriptEnd&) {
        } catch (const plat::FatalError& e) {
            std::fprintf(stderr, "child: %s\n", e.what());
            code = 3;
        } catch (...) {
            code = 4;
        }
        std::fflush(stderr);
        ::_exit(code);
    }
    Run r;
    int st = 0;
    bool reaped = false;
    if (stopAfter >= 0) {
        auto until = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(stopAfter));
        // Sleep in small steps so a child that ends early is reaped at once.
        while (Clock::now() < until && !reaped) {
            reaped = ::waitpid(pid, &st, WNOHANG) == pid;
            if (!reaped) ::usleep(200);
        }
        if (!reaped) ::kill(pid, sig);
    }
    if (!reaped) ::waitpid(pid, &st, 0);
    r.finished = WIFEXITED(st) && WEXITSTATUS(st) == 0;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.changes = *sharedCount();
    r.events = sharedEvents()->events;
    r.syncs.assign(sharedEvents()->syncs, sharedEvents()->syncs + sharedEvents()->syncCount);
    return r;
}

State stateOf(const fs::path& dir) {
    fs::path old = fs::current_path();
    fs::current_path(dir);
    State st = readState();
    fs::current_path(old);
    return st;
}

// What the check of the files in the current directory says: empty when
// "ok", else its first finding and how many there are.
std::string checked() {
    plat::Core core;
    app::Store store(core);
    try {
        const app::CheckReport r = app::checkFiles(store);
        if (r.status != app::CheckReport::Status::Done) return "the check found a table in use";
        if (r.findings.empty()) return {};
        return plat::cp437ToUtf8(r.findings.kept().front().line()) + " (" +
               std::to_string(r.findings.total()) + " findings)";
    } catch (const plat::FatalError& e) {
        return std::string("the check failed: ") + e.what();
    }
}

// Shared with the children: what the check said after the start.
struct CheckSaid {
    char text[1024];
};
CheckSaid* sharedCheck() {
    static auto* p = static_cast<CheckSaid*>(::mmap(
        nullptr, sizeof(CheckSaid), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return p;
}

// The start after a stop, and the user's repeat. The check runs once the
// start has resolved what the stop left, before anything else opens a
// table (which would rebuild an index the start left stale).
Run startAgain(const Op& op, const fs::path& dir, const State& wanted) {
    std::snprintf(sharedCheck()->text, sizeof sharedCheck()->text, "the start did not end");
    // What the user sees after the start is what the start left: read it
    // in the child, after the recovery, before the repeat.
    return runChild(
        dir,
        [&](Session& s) {
            s.start();
            s.a.db.closeAll();
            s.a.alt.close();
            std::snprintf(sharedCheck()->text, sizeof sharedCheck()->text, "%s", checked().c_str());
            op.again(s, readState(), wanted);
        },
        SIGKILL, -1, 0);
}

// What the check said after the start and after the repeat, as a
// difference; empty when both said "ok".
std::string checkedAfter(const fs::path& dir) {
    if (sharedCheck()->text[0] != '\0')
        return std::string("after the start, the check: ") + sharedCheck()->text;
    const fs::path old = fs::current_path();
    fs::current_path(dir);
    const std::string after = checked();
    fs::current_path(old);
    return after.empty() ? after : "after the repeat, the check: " + after;
}

struct Round {
    int stops = 0, differences = 0, endedFirst = 0;
};

// The template directory of round k, made ready by the operation.
fs::path prepareTemplate(const Op& op, const fs::path& base, std::size_t k) {
    const fs::path templ = base / ("template" + std::to_string(k));
    fs::create_directories(templ);
    const fs::path home = fs::current_path();
    auto t0 = Clock::now();
    fs::current_path(templ);
    op.prepare();
    fs::current_path(home);
    std::printf("%-26s prepared in %.2fs\n", op.name.c_str(),
                std::chrono::duration<double>(Clock::now() - t0).count());
    return templ;
}

// The run that is not stopped: once to the end, then the start and the
// (empty) repeat. Its state is what every stopped run must come back to;
// nothing, after saying why, when that run itself went wrong.
struct Uninterrupted {
    Run whole;
    State wanted;
};
std::optional<Uninterrupted> uninterrupted(const Op& op, const fs::path& templ,
                                           const fs::path& work, bool cuts, bool trace) {
    copyTree(templ, work);
    Cut never;
    never.trace = trace;
    Run whole = runChild(work, op.run, SIGKILL, -1, 0, cuts ? &never : nullptr);
    const State done = stateOf(work);
    Run settle = startAgain(op, work, done);
    const std::string settled = checkedAfter(work);
    State wanted = stateOf(work);
    std::string d = settled.empty() ? firstDifference(done, wanted) : settled;
    if (!whole.finished || !settle.finished || !wanted.faults.empty() || !d.empty()) {
        std::printf("%-26s the run that was not stopped went wrong: %s\n", op.name.c_str(),
                    !wanted.faults.empty() ? wanted.faults.front().c_str()
                    : !d.empty()           ? ("the repeat changed it: " + d).c_str()
                                           : "it did not complete");
        return std::nullopt;
    }
    return Uninterrupted{std::move(whole), std::move(wanted)};
}

// Where power cuts fall first: right before and right after each sync of
// the whole run, and after its end.
std::vector<std::uint64_t> syncPointsOf(const Run& whole) {
    std::vector<std::uint64_t> points;
    for (std::uint64_t e : whole.syncs) {
        points.push_back(e);
        if (e < whole.events) points.push_back(e + 1);
    }
    points.push_back(whole.events + 1);
    return points;
}

// The power going again during the start that follows a cut: at `during`
// when it is given, else at a change drawn among those that start makes
// (counted on a copy in `side`). `ended`: the start ended before the cut.
Cut cutDuringStart(const fs::path& side, const fs::path& work, std::mt19937_64& rng,
                   std::optional<Cut> during, bool trace, bool& ended) {
    const auto start = [](Session& s) { s.start(); };
    if (!during) {
        copyTree(work, side);
        const Cut never;
        Run probe = runChild(side, start, SIGKILL, -1, 0, &never);
        during.emplace();
        during->at = std::uniform_int_distribution<std::uint64_t>(1, probe.events + 1)(rng);
        during->seed = rng();
    }
    during->trace = trace;
    ended = runChild(work, start, SIGKILL, -1, 0, &*during).finished;
    return *during;
}

// One stopped run, as the report names it.
struct Stop {
    bool cuts, byTime;
    int sig;
    double t;
    std::uint64_t n;
    Cut cut, during;
};

void tellStop(const Stop& s, const Run& whole, const std::string& diff) {
    const char* signame = s.sig == SIGKILL ? "SIGKILL" : "SIGHUP";
    if (s.cuts)
        std::printf("  power cut before %s of %llu (seed %llu)%s: %s\n", s.cut.where().c_str(),
                    static_cast<unsigned long long>(whole.events),
                    static_cast<unsigned long long>(s.cut.seed),
                    s.during.set() ? (", again before " + s.during.where() +
                                      " of the start (seed " + std::to_string(s.during.seed) + ")")
                                         .c_str()
                                   : "",
                    diff.c_str());
    else if (s.byTime)
        std::printf("  %s at %.4fs: %s\n", signame, s.t, diff.c_str());
    else
        std::printf("  %s before file change %llu of %llu: %s\n", signame,
                    static_cast<unsigned long long>(s.n),
                    static_cast<unsigned long long>(whole.changes), diff.c_str());
}

void tellRound(const Op& op, const Round& out, const Run& whole, bool cuts) {
    if (cuts)
        std::printf(
            "%-26s %4d power cuts over %llu file changes and %zu syncs (%d more runs ended "
            "first), %d differences\n",
            op.name.c_str(), out.stops, static_cast<unsigned long long>(whole.events),
            whole.syncs.size(), out.endedFirst, out.differences);
    else
        std::printf(
            "%-26s %4d stops over %.3fs and %llu file changes (%d more runs ended first), "
            "%d differences\n",
            op.name.c_str(), out.stops, whole.seconds,
            static_cast<unsigned long long>(whole.changes), out.endedFirst, out.differences);
}

// One stop given on the command line, to replay what a round printed: a
// power cut (and the second one during the start), or a kill right before
// a file change.
struct Replay {
    bool cuts = false;
    Cut cut;
    std::optional<Cut> during;
    int sig = SIGKILL;
    std::uint64_t n = 0;
};

// What one stop left after the start and the repeat, against the
// uninterrupted run: empty when nothing differs. With `keep`, the
// directory as the stop left it is kept too, before the start.
std::string runStop(const Op& op, const Uninterrupted& ref, const fs::path& templ,
                    const fs::path& work, const fs::path& side, Stop& stop, std::mt19937_64& rng,
                    bool replaying, const std::optional<Cut>& during, bool cutAgain, bool trace,
                    const fs::path& keptAs, Run& r) {
    copyTree(templ, work);
    if (stop.cuts) {
        stop.cut.trace = trace;
        r = runChild(work, op.run, SIGKILL, -1, 0, &stop.cut);
    } else {
        r = runChild(work, op.run, stop.sig, stop.t, stop.n);
    }
    bool startEnded = false;
    if (stop.cuts && cutAgain && !r.finished)
        stop.during = cutDuringStart(side, work, rng, during, trace, startEnded);
    // A replay whose stop never came tests nothing.
    if (replaying && r.finished) return "the run ended before its stop";
    if (replaying && startEnded) return "the start ended before the second cut";
    if (!keptAs.empty()) copyTree(work, keptAs.string() + "_stopped");
    Run again = startAgain(op, work, ref.wanted);
    const std::string check = checkedAfter(work);
    State got = stateOf(work);
    return !again.finished ? "the repeat failed"
           : check.empty() ? firstDifference(ref.wanted, got)
                           : check;
}

// The seed of one round: the run's seed, the operation and the kind of
// stops, so that a round draws the same whatever ran before it (the kills
// of a long run end early at times no seed decides) and `--only` gives it
// again.
std::uint64_t roundSeed(std::uint64_t seed, const std::string& name, bool cuts) {
    std::uint64_t h = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : name) h = (h ^ c) * 1099511628211ull;
    std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                      static_cast<std::uint32_t>(h), static_cast<std::uint32_t>(h >> 32),
                      static_cast<std::uint32_t>(cuts)};
    std::mt19937_64 g(seq);
    return g();
}

// Every power cut of a range of the run's events (each with `seeds` seeds),
// alone and followed by a cut before each event of the start after it
// (each with `againSeeds`).
struct Sweep {
    int seeds = 1, againSeeds = 1;
    std::uint64_t from = 1, to = UINT64_MAX;
};

struct Options {
    bool keep = false, trace = false;
    std::optional<Replay> replay;
    std::optional<Sweep> sweep;
};

// How many events the start makes on what `work` holds (on a copy in
// `side`).
std::uint64_t startEvents(const fs::path& side, const fs::path& work) {
    copyTree(work, side);
    const Cut never;
    return runChild(
               side, [](Session& s) { s.start(); }, SIGKILL, -1, 0, &never)
        .events;
}

Round sweepOf(const Op& op, const Uninterrupted& ref, const fs::path& templ, const fs::path& work,
              const fs::path& side, std::uint64_t rs, const Sweep& sw, const fs::path& base,
              std::size_t k, bool keep) {
    Round out;
    std::mt19937_64 rng(rs);
    const std::uint64_t last = std::min(sw.to, ref.whole.events + 1);
    for (std::uint64_t at = sw.from; at <= last; ++at) {
        for (int n = 0; n < sw.seeds; ++n) {
            Stop stop{true, false, SIGKILL, -1, 0, {}, {}};
            stop.cut.at = at;
            stop.cut.seed = rng();
            // The start's events, on what this cut leaves.
            copyTree(templ, work);
            Run r = runChild(work, op.run, SIGKILL, -1, 0, &stop.cut);
            if (r.finished) {
                ++out.endedFirst;
                continue;
            }
            const std::uint64_t events = startEvents(side, work);
            // 0: no second cut.
            for (std::uint64_t step = 0; step <= (events + 1) * sw.againSeeds; ++step) {
                const std::uint64_t again = (step + sw.againSeeds - 1) / sw.againSeeds;
                std::optional<Cut> during;
                if (again) {
                    during.emplace();
                    during->at = again;
                    during->seed = rng();
                }
                const fs::path kept =
                    keep ? base / ("failed" + std::to_string(k) + "_" + std::to_string(at) + "_" +
                                   std::to_string(n) + "_" + std::to_string(again))
                         : fs::path();
                stop.during = {};
                const std::string diff = runStop(op, ref, templ, work, side, stop, rng, false,
                                                 during, again != 0, false, kept, r);
                ++out.stops;
                if (diff.empty()) {
                    if (!kept.empty()) fs::remove_all(kept.string() + "_stopped");
                    continue;
                }
                ++out.differences;
                tellStop(stop, ref.whole, diff);
                if (keep) {
                    copyTree(work, kept);
                    std::printf("    kept in %s, as the stop left it in %s_stopped\n", kept.c_str(),
                                kept.c_str());
                }
            }
        }
        std::fflush(stdout);
    }
    return out;
}

// Kills, or with `cuts` power cuts; with a replay, that one stop alone;
// with a sweep, every cut it names.
Round roundOf(const Op& op, const fs::path& base, int share, std::uint64_t seed, std::size_t k,
              bool cuts, const Options& opt) {
    const bool keep = opt.keep, trace = opt.trace;
    const std::optional<Replay>& replay = opt.replay;
    Round out;
    const fs::path templ = prepareTemplate(op, base, k);
    const fs::path work = base / ("work" + std::to_string(k));
    const fs::path side = base / ("side" + std::to_string(k));
    const std::optional<Uninterrupted> ref = uninterrupted(op, templ, work, cuts, trace && !replay);
    if (!ref) {
        out.differences = 1;
        return out;
    }
    const Run& whole = ref->whole;
    const std::uint64_t rs = roundSeed(seed, op.name, cuts);
    // The round told, its directories gone.
    auto ended = [&] {
        tellRound(op, out, whole, cuts);
        std::error_code ec;
        fs::remove_all(templ, ec);
        fs::remove_all(work, ec);
        fs::remove_all(side, ec);
        return out;
    };
    if (opt.sweep) {
        out = sweepOf(op, *ref, templ, work, side, rs, *opt.sweep, base, k, keep);
        return ended();
    }

    std::uniform_real_distribution<double> when(0.0, whole.seconds);
    std::uniform_int_distribution<std::uint64_t> which(1,
                                                       std::max<std::uint64_t>(1, whole.changes));
    // Right before and right after each sync, and after the end; then
    // anywhere.
    const std::vector<std::uint64_t> syncPoints = syncPointsOf(whole);
    std::uniform_int_distribution<std::uint64_t> anyEvent(1, whole.events + 1);
    // A run that ended before its stop counts for nothing: rounds go on
    // until `share` runs were really stopped (or three times as many tried).
    const int tries = replay ? 1 : 3 * share;
    for (int i = 0; (replay || out.stops < share) && i < tries; ++i) {
        // Each stop draws from its own generator: what it draws does not
        // hang on how the stops before it ended.
        std::seed_seq seq{static_cast<std::uint32_t>(rs), static_cast<std::uint32_t>(rs >> 32),
                          static_cast<std::uint32_t>(i)};
        std::mt19937_64 rng(seq);
        // By time and by file change in turn, SIGKILL and SIGHUP in turn.
        Stop stop{cuts, i % 2 == 0, (i / 2) % 2 == 0 ? SIGKILL : SIGHUP, -1, 0, {}, {}};
        stop.t = stop.byTime ? when(rng) : -1;
        stop.n = stop.byTime ? 0 : which(rng);
        stop.cut.at = i % 2 == 0 && !syncPoints.empty() ? syncPoints[(i / 2) % syncPoints.size()]
                                                        : anyEvent(rng);
        stop.cut.seed = rng();
        // Every third cut, the power goes again during the start that
        // follows it.
        bool cutAgain = cuts && i % 3 == 2;
        if (replay) {
            stop = Stop{cuts, false, replay->sig, -1, replay->n, replay->cut, {}};
            cutAgain = replay->during.has_value();
        }
        const fs::path kept =
            keep ? base / ("failed" + std::to_string(k) + "_" + std::to_string(i)) : fs::path();
        Run r;
        const std::string diff =
            runStop(op, *ref, templ, work, side, stop, rng, replay.has_value(),
                    replay ? replay->during : std::nullopt, cutAgain, trace && replay, kept, r);
        out.endedFirst += r.finished;
        out.stops += !r.finished;
        // A replay says what it stopped, as the round's line said it.
        if (replay && diff.empty()) tellStop(stop, whole, "no difference");
        if (diff.empty()) {
            if (!kept.empty()) fs::remove_all(kept.string() + "_stopped");
            continue;
        }
        ++out.differences;
        tellStop(stop, whole, diff);
        if (keep) {
            copyTree(work, kept);
            std::printf("    kept in %s, as the stop left it in %s_stopped\n", kept.c_str(),
                        kept.c_str());
        }
    }
    return ended();
}

}  // namespace

int main(int argc, char** argv) {
    int kills = 300, cuts = 0;
    bool trace = false;
    std::uint64_t seed = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
    std::string only;
    bool keep = false;
    std::optional<Replay> replay;
    std::optional<Sweep> sweep;
    // "AT:SEED", as a stop is reported; AT an event's number, or the event
    // as the trace shows it ("fsync ./").
    auto cutOf = [](const std::string& arg, Cut& c) {
        const std::size_t colon = arg.rfind(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 == arg.size()) return false;
        const std::string at = arg.substr(0, colon), seed = arg.substr(colon + 1);
        auto digits = [](const std::string& t) {
            return std::all_of(t.begin(), t.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        };
        if (!digits(seed)) return false;
        c.seed = std::strtoull(seed.c_str(), nullptr, 10);
        if (digits(at))
            c.at = std::strtoull(at.c_str(), nullptr, 10);
        else
            c.event = at;
        return c.set();
    };
    Scale scale{20000, 3000, 20000, 2000, 20000, 300, 300};
    const Scale small{1500, 300, 1500, 300, 1500, 100, 100};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--kills" && i + 1 < argc)
            kills = std::atoi(argv[++i]);
        else if (a == "--cuts" && i + 1 < argc)
            cuts = std::atoi(argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--trace")
            trace = true;
        else if (a == "--keep")
            keep = true;
        else if (a == "--short")
            scale = small;
        else if (a == "--replay-cut" && i + 1 < argc && cutOf(argv[i + 1], replay.emplace().cut)) {
            replay->cuts = true;
            ++i;
        } else if (a == "--again" && i + 1 < argc && replay && replay->cuts &&
                   cutOf(argv[i + 1], replay->during.emplace()))
            ++i;
        else if (a == "--replay-kill" && i + 1 < argc &&
                 (std::strncmp(argv[i + 1], "SIGKILL:", 8) == 0 ||
                  std::strncmp(argv[i + 1], "SIGHUP:", 7) == 0)) {
            replay.emplace();
            replay->sig = std::strncmp(argv[++i], "SIGKILL:", 8) == 0 ? SIGKILL : SIGHUP;
            replay->n = std::strtoull(std::strchr(argv[i], ':') + 1, nullptr, 10);
        } else if (a == "--sweep" && i + 1 < argc && std::atoi(argv[i + 1]) > 0) {
            // SEEDS[:AGAIN], the seeds of each first cut and of each second.
            if (!sweep) sweep.emplace();
            sweep->seeds = std::atoi(argv[++i]);
            const char* colon = std::strchr(argv[i], ':');
            sweep->againSeeds = colon ? std::max(1, std::atoi(colon + 1)) : 1;
        } else if (a == "--events" && i + 1 < argc && std::strchr(argv[i + 1], '-')) {
            if (!sweep) sweep.emplace();
            sweep->from = std::max(1ull, std::strtoull(argv[++i], nullptr, 10));
            sweep->to = std::strtoull(std::strchr(argv[i], '-') + 1, nullptr, 10);
        } else {
            std::fprintf(
                stderr,
                "usage: %s [--kills N] [--cuts N] [--seed S] [--only NAME] [--keep] "
                "[--short] [--trace]\n"
                "       %s --only NAME [--short] [--keep] [--trace]\n"
                "          (--replay-cut AT:SEED [--again AT:SEED] | "
                "--replay-kill SIGKILL:N | --replay-kill SIGHUP:N)\n"
                "       %s --only NAME --sweep SEEDS[:AGAIN] [--events FROM-TO] [--seed S] "
                "[--keep]\n",
                argv[0], argv[0], argv[0]);
            return 2;
        }
    }
    if (replay) {
        kills = replay->cuts ? 0 : 1;
        cuts = replay->cuts ? 1 : 0;
    }
    if (sweep) {
        kills = 0;
        cuts = 1;
    }
    std::printf("seed %llu\n", static_cast<unsigned long long>(seed));

    char tmpl[] = "/tmp/plovcrash.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return 2;
    const fs::path base = tmpl;
    if (keep) std::printf("kept under %s\n", base.c_str());

    auto chosen = [&](const Scale& sc) {
        std::vector<Op> ops = operations(sc);
        std::erase_if(ops, [&](const Op& o) { return o.name.find(only) == std::string::npos; });
        return ops;
    };
    int stops = 0, powerCuts = 0, differences = 0, rounds = 0;
    // Kills first, then power cuts; each round its own directories.
    for (bool cutting : {false, true}) {
        const int total = cutting ? cuts : kills;
        if (total <= 0) continue;
        std::vector<Op> ops = chosen(cutting ? small : scale);
        if (cutting && std::string("first start").find(only) != std::string::npos)
            ops.push_back(firstStart());
        if (ops.empty()) continue;
        if ((replay || sweep) && ops.size() != 1) {
            std::fprintf(stderr, "a replay or a sweep names one operation with --only\n");
            return 2;
        }
        const int n = static_cast<int>(ops.size());
        for (int k = 0; k < n; ++k) {
            int share = total / n + (k < total % n ? 1 : 0);
            Round r =
                roundOf(ops[k], base, share, seed, static_cast<std::size_t>(k + (cutting ? n : 0)),
                        cutting, Options{keep, trace, replay, sweep});
            (cutting ? powerCuts : stops) += r.stops;
            differences += r.differences;
            ++rounds;
        }
    }
    if (rounds == 0) return 2;
    std::printf("%d stops, %d power cuts, %d differences\n", stops, powerCuts, differences);
    if (!keep) {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    return differences == 0 ? 0 : 1;
}
