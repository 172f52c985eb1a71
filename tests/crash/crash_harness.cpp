// Crash rounds: each operation that changes the tables runs in a child
// process on a copy of a prepared directory and is killed with SIGKILL at a
// random moment of its run; the parent then opens every file the way the
// program does and checks what was left.
//
// What must hold after any kill:
//  - every table opens with its indexes, and every order agrees with its
//    table (as many records as the table shows, keys in order, ties by
//    record number): an index left unclean is rebuilt on open;
//  - no record that was there before the operation is gone (for the move,
//    each news is in FREEBASE or SOFTBASE; for the pack, every record not
//    deleted by the run survives; for the form, the record is the old one or
//    the new one, never a mix; for a message deletion, every other message
//    and its file survive);
//  - a captured file is gone only once everything it gave is in the tables
//    and in BAL.
//
// Half of the kills fall at a time drawn uniformly within the operation's
// measured duration. The other half fall right before a change to a file
// drawn uniformly among the changes the operation makes (a write, a
// truncation, a rename, an unlink): the short steps between two writes,
// which a random time rarely hits, get their fair share that way.
//
// Usage: crash_harness [--kills N] [--seed S] [--only NAME] [--keep]
// Exit status 0 when every check passed.
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "import/import.h"
#include "mailbox/mailbox.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "platform/tables/dbf_table.h"
#include "store/context.h"
#include "store/makedbf.h"
#include "store/tables.h"

namespace fs = std::filesystem;
namespace key = plat::key;
using Clock = std::chrono::steady_clock;

// --- stopping before the n-th change to a file -----------------------------
//
// The calls that change files are taken over here, so that a child can count
// them and kill itself right before one of them. The parent never sets a
// limit, so its own calls pass straight through.
namespace {
std::uint64_t gLimit = 0;  // 0: no counting
std::uint64_t gCount = 0;

void change() {
    if (gLimit == 0) return;
    if (++gCount >= gLimit) ::kill(::getpid(), SIGKILL);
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

namespace {

// --- small helpers ----------------------------------------------------------

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string upperAZ(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return s;
}

std::string id(char lead, int i) {
    char b[16];
    std::snprintf(b, sizeof b, "%c%07d", lead, i);
    return b;
}

// Runs `f` with a headless platform in the current directory.
struct Session {
    Session() {
        term.recordFrames = false;
        a.db.setDeletedHidden(true);
    }
    ~Session() {
        a.db.closeAll();
        a.alt.close();
    }
    plat::HeadlessTerminal term;
    plat::Platform p{term};
    app::App a{p};
};

// --- what a directory holds, read back the way the program reads it ---------

struct Table {
    bool opened = false;
    // Visible records in record order: recno -> every field's bytes.
    std::map<std::uint32_t, std::map<std::string, std::string>> rows;
    std::vector<std::string> column(const std::string& field) const {
        std::vector<std::string> out;
        for (const auto& [r, f] : rows) out.push_back(rtrim(f.at(field)));
        return out;
    }
};

struct State {
    std::map<std::string, Table> tables;
    std::vector<std::string> faults;  // anything unsound found while reading
};

std::string fieldBytes(plat::db::Area& t, const plat::db::FieldDef& f) {
    if (f.type == 'C') return t.getC(f.name);
    if (f.type == 'N') return std::to_string(t.getN(f.name));
    if (f.type == 'D') return t.getD(f.name).dtos();
    return {};
}

// The key of each order, computed from the fields as the key expressions
// say, so that an index can be checked against its table.
struct Key {
    bool numeric = false;
    std::int64_t n = 0;
    std::string s;
    bool operator<(const Key& o) const { return numeric ? n < o.n : s < o.s; }
    bool operator==(const Key& o) const { return numeric ? n == o.n : s == o.s; }
};

Key keyOf(const std::string& table, int order, plat::db::Area& t) {
    Key k;
    if (table == app::kSoftbase) {
        const char* f[] = {"", "NOM_SOFT", "NOM_ARCHIV", "TYPE_SOFT"};
        k.s = upperAZ(t.getC(f[order]));
    } else if (order == 1) {
        std::string h = t.getC("HEURE_MSG");
        k.numeric = true;
        k.n = plat::db::readNumber(t.getD("DATE_MSG").dtos() + h.substr(0, 2) + h.substr(3, 2));
    } else {
        k.s = upperAZ(t.getC("NOM_MSG"));
    }
    return k;
}

void readTable(State& st, plat::db::WorkAreas& w, const std::string& name,
               const std::vector<std::string>& indexes) {
    Table tab;
    try {
        plat::db::Area* t = w.use(name, indexes);
        if (t == nullptr) {
            st.faults.push_back(name + ": open given up");
            return;
        }
        tab.opened = true;
        t->setOrder(0);
        for (t->goTop(); !t->eof(); t->skip()) {
            auto& row = tab.rows[t->recno()];
            for (const auto& f : t->fields()) row[f.name] = fieldBytes(*t, f);
        }
        for (int order = 1; order <= static_cast<int>(indexes.size()); ++order) {
            t->setOrder(order);
            std::size_t n = 0;
            bool first = true;
            Key prev;
            std::uint32_t prevRec = 0;
            for (t->goTop(); !t->eof(); t->skip()) {
                if (++n > tab.rows.size()) break;
                Key k = keyOf(name, order, *t);
                if (!tab.rows.count(t->recno()))
                    st.faults.push_back(name + " order " + std::to_string(order) +
                                        ": record not in the table " + std::to_string(t->recno()));
                if (!first && (k < prev || (k == prev && t->recno() <= prevRec)))
                    st.faults.push_back(name + " order " + std::to_string(order) +
                                        ": out of order at record " + std::to_string(t->recno()));
                first = false;
                prev = k;
                prevRec = t->recno();
            }
            if (n != tab.rows.size())
                st.faults.push_back(name + " order " + std::to_string(order) + ": " +
                                    std::to_string(n) + " entries for " +
                                    std::to_string(tab.rows.size()) + " records");
        }
        w.closeCurrent();
    } catch (const plat::FatalError& e) {
        st.faults.push_back(name + ": " + e.what());
        w.closeAll();
    }
    st.tables[name] = std::move(tab);
}

State readState() {
    State st;
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    plat::db::WorkAreas w(p);
    w.setDeletedHidden(true);
    readTable(st, w, app::kFreebase, {});
    readTable(st, w, app::kSoftbase, app::kSoftbaseIndexes);
    readTable(st, w, app::kBalbase, app::kBalbaseIndexes);
    readTable(st, w, app::kImport, {});
    w.closeAll();
    return st;
}

// --- the operations ---------------------------------------------------------

struct Verdict {
    std::vector<std::string> failures;  // a broken promise
    std::vector<std::string> notes;     // untidy but nothing lost
    void fail(std::string s) { failures.push_back(std::move(s)); }
    void note(std::string s) { notes.push_back(std::move(s)); }
};

struct Op {
    std::string name;
    std::function<void()> prepare;      // in the template directory
    std::function<void(Session&)> run;  // in the child
    // before: the template's state; done: the state after a run that was
    // not killed; after: the state after a kill.
    std::function<void(const State& before, const State& done, const State& after, Verdict&)> check;
    // What a run to the end must have done, so that a round never kills an
    // operation that does nothing: empty when it did it.
    std::function<std::string(const State& before, const State& done)> effect;
    // After a kill the user starts again and does the same thing: the state
    // that second run leaves, checked here (none: not run again).
    std::function<void(const State& before, const State& again, Verdict&)> recover = {};
};

std::size_t rowsOf(const State& s, const std::string& table) {
    return s.tables.at(table).rows.size();
}

std::multiset<std::string> asSet(const std::vector<std::string>& v) {
    return {v.begin(), v.end()};
}

void noDuplicates(const std::vector<std::string>& v, const std::string& what, Verdict& out) {
    std::set<std::string> seen;
    for (const auto& s : v)
        if (!seen.insert(s).second) out.fail(what + ": " + s + " twice");
}

// A news capture of n entries with two description lines each, and a line
// of editorial text every hundred entries.
std::string newsCapture(int n) {
    std::string out = "\r\n   *** Les nouveautes ***\r\n\r\n";
    for (int i = 1; i <= n; ++i) {
        if (i % 100 == 1) out += "--- RUBRIQUE " + std::to_string(i / 100) + " ---\r\n";
        std::string name = id('N', i) + ".ZIP";  // 12 characters
        char line[80];
        std::snprintf(line, sizeof line, "%-14s 01/03/94 %-14d Utilitaire\r\n", name.c_str(),
                      1000 + i);
        out += line;
        out += "               Description de " + name + "\r\n";
        out += "               Seconde ligne " + std::to_string(i) + "\r\n";
    }
    return out;
}

// A mailbox capture of n messages, each with a body naming its sender.
std::string mailCapture(int n) {
    std::string dashes(79, '-');
    std::string out = "PLOVEN - Votre Boite aux Lettres\r\n\r\n";
    for (int i = 1; i <= n; ++i) {
        char head[80];
        std::snprintf(head, sizeof head, "%-15s 14 MAR 94 %02d:%02d  Lu : Non\r\n",
                      id('U', i).c_str(), (i / 60) % 24, i % 60);
        out += dashes + "\r\n" + head;
        out += "Bonjour de " + id('U', i) + "\r\n\r\nLigne " + std::to_string(i) + "\r\n";
    }
    return out + dashes + "\r\n";
}

// The bytes of a message file for the body `mailCapture` gave message i.
std::string messageBody(int i) {
    return "\r\nBonjour de " + id('U', i) + "\r\n\r\nLigne " + std::to_string(i);
}

void fillSoftbase(Session& s, int n, char lead) {
    plat::db::Area* t = s.a.db.use(app::kSoftbase, app::kSoftbaseIndexes);
    const char* types[] = {"UTILITAIRE", "JEU", "GRAPHISME", "COMMUNICATION", "SON"};
    for (int i = 1; i <= n; ++i) {
        t->appendBlank();
        t->setC("NOM_ARCHIV", id(lead, i) + ".ZIP");
        t->setC("NOM_SOFT", "Logiciel " + std::to_string((i * 7919) % n));
        t->setC("TYPE_SOFT", types[i % 5]);
        t->setN("VER_SOFT", i % 1000);
        t->setC("FLAG_SOFT", "10000");
        t->setN("TAILLE_ARC", 1000 + i);
        t->setD("DATE_ARC", plat::db::Date::of(1994, 1 + i % 12, 1 + i % 28));
        t->setC("COMMENTAI1", "Description " + std::to_string(i));
    }
    s.a.db.closeAll();
}

void makeTables() {
    Session s;
    app::MAKEDBF(s.a);
}

// Every message file the table names holds its body.
void messagesIntact(const Table& bal, const std::set<std::string>& only, Verdict& out,
                    bool lastMayBeOpen) {
    for (const auto& [r, f] : bal.rows) {
        std::string who = rtrim(f.at("NOM_MSG"));
        if (!only.empty() && !only.count(who)) continue;
        std::string file = "BAL/" + rtrim(f.at("FIC_MSG"));
        if (!fs::exists(file)) {
            out.fail("message " + who + ": file " + file + " missing");
            continue;
        }
        std::string got = readFile(file);
        int i = std::atoi(who.c_str() + 1);
        std::string want = messageBody(i) + "\x1A";
        if (got != want && !(lastMayBeOpen && got + "\x1A" == want))
            out.fail("message " + who + ": file " + file + " holds other bytes");
    }
}

std::vector<Op> operations() {
    std::vector<Op> ops;

    // The news import of a big capture.
    constexpr int kNews = 3000;
    ops.push_back({"news import",
                   [] {
                       makeTables();
                       writeFile("NEWS0101.TXT", newsCapture(kNews));
                   },
                   [](Session& s) { app::IMPNEWS(s.a); },
                   [](const State&, const State&, const State& after, Verdict& out) {
                       const Table& fb = after.tables.at(app::kFreebase);
                       std::vector<std::string> names = fb.column("NOM_ARCHIV");
                       std::erase(names, std::string());
                       noDuplicates(names, "FREEBASE", out);
                       std::set<std::string> want;
                       for (int i = 1; i <= kNews; ++i) want.insert(id('N', i) + ".ZIP");
                       // A record is whole (every field as the capture has
                       // it) or, at worst, blank: never a name with half
                       // its values.
                       std::size_t torn = 0, blank = 0;
                       for (const auto& [r, f] : fb.rows) {
                           std::string n = rtrim(f.at("NOM_ARCHIV"));
                           if (n.empty() && rtrim(f.at("FLAG_SOFT")).empty()) {
                               ++blank;
                               continue;
                           }
                           int i = std::atoi(n.c_str() + 1);
                           if (!want.count(n) || rtrim(f.at("FLAG_SOFT")) != "10000" ||
                               f.at("TAILLE_ARC") != std::to_string(1000 + i) ||
                               rtrim(f.at("COMMENTAI1")) != "Description de " + n ||
                               rtrim(f.at("COMMENTAI2")) != "Seconde ligne " + std::to_string(i))
                               ++torn;
                       }
                       if (torn) out.fail("a half-written news record");
                       bool captured = fs::exists("NEWS0101.TXT");
                       if (!captured) {
                           if (!fs::exists("BAL/NEWS0101.TXT"))
                               out.fail("capture gone without its editorial copy");
                           std::set<std::string> have(names.begin(), names.end());
                           for (const auto& n : want)
                               if (!have.count(n)) {
                                   out.fail("capture gone but " + n + " missing");
                                   break;
                               }
                           if (blank) out.fail("capture gone with a blank record");
                       } else if (blank) {
                           out.note("a blank news record beside the capture");
                       }
                   },
                   [](const State&, const State& done) -> std::string {
                       if (fs::exists("NEWS0101.TXT")) return "the capture is still there";
                       if (rowsOf(done, app::kFreebase) != kNews) return "not every news imported";
                       return {};
                   },

                   [](const State&, const State& again, Verdict& out) {
                       if (fs::exists("NEWS0101.TXT")) out.fail("the capture is still there");
                       if (!fs::exists("BAL/NEWS0101.TXT")) out.fail("no editorial copy");
                       auto have = asSet(again.tables.at(app::kFreebase).column("NOM_ARCHIV"));
                       for (int i = 1; i <= kNews; ++i)
                           if (!have.count(id('N', i) + ".ZIP")) {
                               out.fail("news " + id('N', i) + " missing");
                               break;
                           }
                   }});

    // The mailbox import of a thousand messages.
    constexpr int kMail = 1000;
    ops.push_back({"mailbox import",
                   [] {
                       makeTables();
                       writeFile("BAL0101.TXT", mailCapture(kMail));
                   },
                   [](Session& s) { app::IMPBALS(s.a); },
                   [](const State&, const State&, const State& after, Verdict& out) {
                       const Table& bb = after.tables.at(app::kBalbase);
                       std::vector<std::string> who = bb.column("NOM_MSG");
                       noDuplicates(who, "BALBASE", out);
                       bool captured = fs::exists("BAL0101.TXT");
                       if (!captured) {
                           std::set<std::string> have(who.begin(), who.end());
                           for (int i = 1; i <= kMail; ++i)
                               if (!have.count(id('U', i))) {
                                   out.fail("capture gone but message " + id('U', i) + " missing");
                                   break;
                               }
                           messagesIntact(bb, {}, out, true);
                       } else {
                           // Until the capture goes, a message may still be on its
                           // way, but a record never names a file that is not
                           // there: its number would be given to another message.
                           for (const auto& [r, f] : bb.rows) {
                               std::string fic = rtrim(f.at("FIC_MSG"));
                               if (fic.empty())
                                   out.note("a blank message record beside the capture");
                               else if (!fs::exists("BAL/" + fic))
                                   out.fail("record " + rtrim(f.at("NOM_MSG")) + " names " + fic +
                                            ", which is not there");
                           }
                       }
                   },
                   [](const State&, const State& done) -> std::string {
                       if (fs::exists("BAL0101.TXT")) return "the capture is still there";
                       if (rowsOf(done, app::kBalbase) != kMail)
                           return "not every message imported";
                       return {};
                   },

                   [](const State&, const State& again, Verdict& out) {
                       if (fs::exists("BAL0101.TXT")) out.fail("the capture is still there");
                       const Table& bb = again.tables.at(app::kBalbase);
                       // Each message has a record whose file holds its text, and no
                       // two records share a file (deleting one would take the other's
                       // text with it).
                       std::map<std::string, std::string> owner;
                       std::set<std::string> whole;
                       for (const auto& [r, f] : bb.rows) {
                           std::string who = rtrim(f.at("NOM_MSG")), fic = rtrim(f.at("FIC_MSG"));
                           if (fic.empty()) continue;
                           auto [it, fresh] = owner.emplace(fic, who);
                           if (!fresh) out.fail(fic + " named by " + it->second + " and by " + who);
                           std::string got = readFile("BAL/" + fic);
                           int i = std::atoi(who.c_str() + 1);
                           if (got == messageBody(i) + "\x1A" || got == messageBody(i))
                               whole.insert(who);
                       }
                       for (int i = 1; i <= kMail; ++i)
                           if (!whole.count(id('U', i))) {
                               out.fail("message " + id('U', i) +
                                        " has no record with its whole text");
                               break;
                           }
                   }});

    // The move of the news into the catalogue, by the news list's T key.
    constexpr int kMoveNews = 3000, kMoveSoft = 2000;
    ops.push_back({"move of the news",
                   [] {
                       makeTables();
                       {
                           Session s;
                           fillSoftbase(s, kMoveSoft, 'S');
                           plat::db::Area* t = s.a.db.use(app::kFreebase);
                           for (int i = 1; i <= kMoveNews; ++i) {
                               t->appendBlank();
                               t->setC("NOM_ARCHIV", id('M', i) + ".ZIP");
                               t->setN("TAILLE_ARC", i);
                               t->setC("FLAG_SOFT", "10000");
                           }
                       }
                   },
                   [](Session& s) {
                       s.term.keys({'T'});
                       app::VOIRNEWS(s.a);
                   },
                   [](const State& before, const State&, const State& after, Verdict& out) {
                       std::vector<std::string> soft =
                           after.tables.at(app::kSoftbase).column("NOM_ARCHIV");
                       std::vector<std::string> news =
                           after.tables.at(app::kFreebase).column("NOM_ARCHIV");
                       noDuplicates(soft, "SOFTBASE", out);
                       noDuplicates(news, "FREEBASE", out);
                       std::set<std::string> all(soft.begin(), soft.end());
                       all.insert(news.begin(), news.end());
                       const auto inSoft = asSet(soft);
                       for (const auto& n : before.tables.at(app::kSoftbase).column("NOM_ARCHIV"))
                           if (!inSoft.count(n)) {
                               out.fail("catalogue record " + n + " lost");
                               break;
                           }
                       for (const auto& n : before.tables.at(app::kFreebase).column("NOM_ARCHIV"))
                           if (!all.count(n)) {
                               out.fail("news " + n + " in neither table");
                               break;
                           }
                   },
                   [](const State&, const State& done) -> std::string {
                       if (rowsOf(done, app::kFreebase) != 0) return "FREEBASE not emptied";
                       if (rowsOf(done, app::kSoftbase) != kMoveNews + kMoveSoft)
                           return "not every news moved";
                       return {};
                   },

                   [](const State& before, const State& again, Verdict& out) {
                       if (rowsOf(again, app::kFreebase) != 0) out.fail("FREEBASE not emptied");
                       auto soft = asSet(again.tables.at(app::kSoftbase).column("NOM_ARCHIV"));
                       for (const std::string& t : {app::kFreebase, app::kSoftbase})
                           for (const auto& n : before.tables.at(t).column("NOM_ARCHIV"))
                               if (!soft.count(n)) {
                                   out.fail(n + " not in the catalogue");
                                   return;
                               }
                   }});

    // The pack on leaving the software list after a few deletions.
    constexpr int kPack = 20000;
    ops.push_back({"pack of the software list",
                   [] {
                       makeTables();
                       Session s;
                       fillSoftbase(s, kPack, 'P');
                   },
                   [](Session& s) {
                       s.term.keys({key::kDel, key::kDown, key::kDel, key::kDel, key::kDown,
                                    key::kDown, key::kDel, key::kDel, key::kEsc});
                       app::VOIRSOFT(s.a);
                   },
                   [](const State& before, const State& done, const State& after, Verdict& out) {
                       auto was = before.tables.at(app::kSoftbase).column("NOM_ARCHIV");
                       auto kept = asSet(done.tables.at(app::kSoftbase).column("NOM_ARCHIV"));
                       auto now = after.tables.at(app::kSoftbase).column("NOM_ARCHIV");
                       noDuplicates(now, "SOFTBASE", out);
                       auto have = asSet(now);
                       for (const auto& n : was)
                           if (kept.count(n) && !have.count(n)) {
                               out.fail("record " + n + " lost by the pack");
                               break;
                           }
                       const auto wasSet = asSet(was);
                       for (const auto& n : now)
                           if (!wasSet.count(n)) {
                               out.fail("record " + n + " that never was");
                               break;
                           }
                   },
                   [](const State& before, const State& done) -> std::string {
                       if (rowsOf(done, app::kSoftbase) != rowsOf(before, app::kSoftbase) - 5)
                           return "five records should have gone";
                       return {};
                   }});

    // A save of the record form.
    constexpr int kForm = 300;
    ops.push_back({"form save",
                   [] {
                       makeTables();
                       Session s;
                       fillSoftbase(s, kForm, 'F');
                   },
                   [](Session& s) {
                       s.term.keys({key::kEnter});
                       s.term.type("Nouveau nom");
                       s.term.keys({key::kEnter, key::kEnter});
                       s.term.type("jeu");
                       s.term.keys({key::kEnter, key::kEnter, key::kEnter, key::kEnter, key::kEnter,
                                    key::kEnter});
                       s.term.type("Une autre description");
                       s.term.keys({key::kF10, key::kEsc});
                       app::VOIRSOFT(s.a);
                   },
                   [](const State& before, const State& done, const State& after, Verdict& out) {
                       const Table& was = before.tables.at(app::kSoftbase);
                       const Table& fin = done.tables.at(app::kSoftbase);
                       const Table& now = after.tables.at(app::kSoftbase);
                       if (now.rows.size() != was.rows.size()) {
                           out.fail("the form changed the count of records");
                           return;
                       }
                       for (const auto& [r, f] : now.rows) {
                           bool old = was.rows.count(r) && was.rows.at(r) == f;
                           bool neu = fin.rows.count(r) && fin.rows.at(r) == f;
                           if (!old && !neu)
                               out.fail("record " + std::to_string(r) + " is neither old nor new");
                       }
                   },
                   [](const State& before, const State& done) -> std::string {
                       const auto& was = before.tables.at(app::kSoftbase).rows;
                       const auto& now = done.tables.at(app::kSoftbase).rows;
                       int changed = 0;
                       for (const auto& [r, f] : now) changed += was.at(r) != f;
                       return changed == 1 ? ""
                                           : std::to_string(changed) + " records changed, not one";
                   }});

    // Deletion of a message from the mailbox list.
    constexpr int kBal = 300;
    ops.push_back({"message deletion",
                   [] {
                       makeTables();
                       writeFile("BAL0101.TXT", mailCapture(kBal));
                       Session s;
                       app::IMPBALS(s.a);
                   },
                   [](Session& s) {
                       s.term.keys({key::kDel, key::kUp, key::kDel, key::kEsc});
                       app::VOIRBAL(s.a);
                   },
                   [](const State& before, const State& done, const State& after, Verdict& out) {
                       auto was = before.tables.at(app::kBalbase).column("NOM_MSG");
                       auto kept = asSet(done.tables.at(app::kBalbase).column("NOM_MSG"));
                       const Table& bb = after.tables.at(app::kBalbase);
                       auto have = asSet(bb.column("NOM_MSG"));
                       noDuplicates(bb.column("NOM_MSG"), "BALBASE", out);
                       std::set<std::string> survivors;
                       for (const auto& n : was)
                           if (kept.count(n)) {
                               survivors.insert(n);
                               if (!have.count(n)) out.fail("message " + n + " lost");
                           }
                       // Every survivor keeps its file; a message being deleted keeps
                       // its file while its record is there.
                       messagesIntact(bb, {}, out, false);
                       (void)survivors;
                   },
                   [](const State& before, const State& done) -> std::string {
                       if (rowsOf(done, app::kBalbase) != rowsOf(before, app::kBalbase) - 2)
                           return "two messages should have gone";
                       return {};
                   }});

    return ops;
}

// --- running and killing ----------------------------------------------------

void copyTree(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::remove_all(to, ec);
    fs::copy(from, to, fs::copy_options::recursive);
}

// Runs the operation in a child in `dir`; kills it after `killAfter` (none
// when negative). Returns how long it ran and whether it ended on its own.
struct Run {
    double seconds = 0;
    bool finished = false;
    int status = 0;
    std::uint64_t changes = 0;  // file changes the child made
};

// Shared with the children: how many file changes the last one made.
std::uint64_t* sharedCount() {
    static auto* p = static_cast<std::uint64_t*>(::mmap(
        nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    return p;
}

// `stopAt`: kill the child right before its stopAt-th file change (0: never).
Run runChild(const Op& op, const fs::path& dir, double killAfter, std::uint64_t stopAt = 0) {
    std::fflush(nullptr);  // the child must not write the parent's buffers again
    *sharedCount() = 0;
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
            gLimit = stopAt == 0 ? UINT64_MAX : stopAt;
            {
                Session s;
                op.run(s);
            }
            *sharedCount() = gCount;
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
    if (killAfter >= 0) {
        auto until = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(killAfter));
        int st = 0;
        // Sleep in small steps so a child that ends early is reaped at once.
        while (Clock::now() < until) {
            pid_t w = ::waitpid(pid, &st, WNOHANG);
            if (w == pid) {
                r.finished = true;
                r.status = st;
                break;
            }
            auto left = until - Clock::now();
            auto step = std::min<Clock::duration>(left, std::chrono::microseconds(200));
            if (step.count() > 0)
                ::usleep(static_cast<useconds_t>(
                    std::chrono::duration_cast<std::chrono::microseconds>(step).count()));
        }
        if (!r.finished) ::kill(pid, SIGKILL);
    }
    if (!r.finished) {
        int st = 0;
        ::waitpid(pid, &st, 0);
        r.status = st;
        r.finished = WIFEXITED(st);
    }
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    r.changes = *sharedCount();
    return r;
}

State stateOf(const fs::path& dir) {
    fs::path old = fs::current_path();
    fs::current_path(dir);
    State st = readState();
    fs::current_path(old);
    return st;
}

}  // namespace

int main(int argc, char** argv) {
    int kills = 240;
    std::uint64_t seed = static_cast<std::uint64_t>(Clock::now().time_since_epoch().count());
    std::string only;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--kills" && i + 1 < argc)
            kills = std::atoi(argv[++i]);
        else if (a == "--seed" && i + 1 < argc)
            seed = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else if (a == "--keep")
            keep = true;
        else {
            std::fprintf(stderr, "usage: %s [--kills N] [--seed S] [--only NAME] [--keep]\n",
                         argv[0]);
            return 2;
        }
    }
    std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
    std::mt19937_64 rng(seed);

    char tmpl[] = "/tmp/plovcrash.XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) return 2;
    const fs::path base = tmpl;
    const fs::path home = fs::current_path();

    std::vector<Op> ops = operations();
    if (!only.empty())
        ops.erase(
            std::remove_if(ops.begin(), ops.end(),
                           [&](const Op& o) { return o.name.find(only) == std::string::npos; }),
            ops.end());
    if (ops.empty()) return 2;

    int totalKills = 0, totalFailures = 0;
    for (std::size_t k = 0; k < ops.size(); ++k) {
        const Op& op = ops[k];
        int share = kills / static_cast<int>(ops.size()) +
                    (static_cast<int>(k) < kills % static_cast<int>(ops.size()) ? 1 : 0);
        const fs::path templ = base / ("template" + std::to_string(k));
        const fs::path work = base / ("work" + std::to_string(k));
        fs::create_directories(templ);
        auto t0 = Clock::now();
        fs::current_path(templ);
        op.prepare();
        fs::current_path(home);
        auto t1 = Clock::now();
        const State before = stateOf(templ);
        auto t2 = Clock::now();
        std::printf("%-28s prepared in %.2fs, read back in %.2fs\n", op.name.c_str(),
                    std::chrono::duration<double>(t1 - t0).count(),
                    std::chrono::duration<double>(t2 - t1).count());

        // Once to the end: how long it takes, and what it leaves.
        copyTree(templ, work);
        Run whole = runChild(op, work, -1);
        if (!whole.finished || WEXITSTATUS(whole.status) != 0) {
            std::printf("%-28s did not complete on its own (status %d)\n", op.name.c_str(),
                        whole.status);
            ++totalFailures;
            continue;
        }
        const State done = stateOf(work);
        {
            Verdict v;
            fs::current_path(work);
            for (const auto& f : done.faults) v.fail(f);
            op.check(before, done, done, v);
            if (std::string e = op.effect(before, done); !e.empty())
                v.fail("the operation did not do its work: " + e);
            fs::current_path(home);
            for (const auto& f : v.failures) std::printf("  uninterrupted run: %s\n", f.c_str());
            totalFailures += static_cast<int>(v.failures.size());
        }

        std::uniform_real_distribution<double> when(0.0, whole.seconds);
        std::uniform_int_distribution<std::uint64_t> which(
            1, std::max<std::uint64_t>(1, whole.changes));
        int failures = 0, endedFirst = 0;
        std::map<std::string, int> notes;
        for (int i = 0; i < share; ++i) {
            copyTree(templ, work);
            // Even kills by time, odd ones by file change.
            const bool byTime = i % 2 == 0;
            double t = byTime ? when(rng) : -1;
            std::uint64_t n = byTime ? 0 : which(rng);
            Run r = runChild(op, work, t, n);
            if (r.finished) ++endedFirst;
            State after = stateOf(work);
            Verdict v;
            for (const auto& f : after.faults) v.fail(f);
            fs::current_path(work);
            op.check(before, done, after, v);
            fs::current_path(home);
            if (op.recover && v.failures.empty()) {
                Run again = runChild(op, work, -1);
                State st = stateOf(work);
                Verdict w;
                for (const auto& f : st.faults) w.fail(f);
                if (!again.finished || WEXITSTATUS(again.status) != 0)
                    w.fail("did not complete when run again");
                fs::current_path(work);
                op.recover(before, st, w);
                fs::current_path(home);
                for (const auto& f : w.failures) v.fail("run again after the kill: " + f);
            }
            for (const auto& n : v.notes) ++notes[n];
            if (!v.failures.empty()) {
                ++failures;
                if (byTime)
                    std::printf("  kill at %.4fs: %s\n", t, v.failures.front().c_str());
                else
                    std::printf("  kill before file change %llu of %llu: %s\n",
                                static_cast<unsigned long long>(n),
                                static_cast<unsigned long long>(whole.changes),
                                v.failures.front().c_str());
                if (keep) {
                    fs::path kept = base / ("failed" + std::to_string(k) + "_" + std::to_string(i));
                    copyTree(work, kept);
                    std::printf("    kept in %s\n", kept.c_str());
                }
            }
        }
        std::printf(
            "%-28s %4d kills over %.3fs and %llu file changes, %d ended before the kill, "
            "%d failed\n",
            op.name.c_str(), share, whole.seconds, static_cast<unsigned long long>(whole.changes),
            endedFirst, failures);
        for (const auto& [n, c] : notes) std::printf("    note (%d): %s\n", c, n.c_str());
        totalKills += share;
        totalFailures += failures;
        std::error_code ec;
        fs::remove_all(templ, ec);
        fs::remove_all(work, ec);
    }
    std::printf("%d kills, %d failures\n", totalKills, totalFailures);
    if (!keep) {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
    return totalFailures == 0 ? 0 : 1;
}
