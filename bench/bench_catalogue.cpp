// SPDX-License-Identifier: MIT
//
// The catalogue at the sizes users reach, through the program itself
// (the main menu, its screens, their keys) in a process of its own for
// each run, on tables as a user has them: software with names, types and
// versions, news from an import of a capture, a mailbox from an import.
// Each measure is set against an anchor taken in the same run on the same
// machine, and its ratio is printed with it (the *_ratio counters):
//
//   the move of the news (T) at 100,000 and 1,000,000 news: the bytes it
//     leaves (SOFTBASE and its three indexes) written and synced;
//   the pack with 10% of 1,000,000 records deleted, and after one Del:
//     the table copied and synced;
// (each of those three right after the measure, in every round: the
// ratio is the median of the rounds' ratios)
//   the news list's open at 1,000,000: the software list's open;
//   each key of the news and software lists at 1,000,000, of the mailbox
//     at 100,000: the same key at 1,000;
//   the memory at the menu after each screen or operation: a fresh
//     start's;
//   the first open after another program changed the table (its three
//     indexes rebuilt): one key column sorted.
//
// For timing from outside:
//   bench_catalogue --prepare N DIR [M [K]]
//                                          DIR made ready: SOFTBASE with N
//                                          software records, indexes
//                                          current; FREEBASE with N news
//                                          imported (K when given);
//                                          KEYS.TXT the NOM_SOFT column; M
//                                          messages imported
//   bench_catalogue --session DIR KEY...   the program started in DIR, the
//                                          keys typed (enter, esc, up, down,
//                                          pgdn, space, del, t), one after
//                                          the other once it waits; says on
//                                          stderr how long each key took
//                                          and the memory at the last wait
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../tests/support/captures.h"
#include "app/context.h"
#include "bench_dir.h"
#include "import/screen/import_screen.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "platform/screen/platform.h"
#include "platform/screen/tty/frame_writer.h"
#include "shell/plovbase.h"
#include "soft_lines.h"
#include "store/makedbf.h"
#include "store/tables.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace key = plat::key;

using benchdir::inDirectory;

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// A mailbox capture of `n` messages as a user's comes, one a minute, the
// days following each other (the tests' own repeats one day's clock).
std::string mailCapture(int n) {
    static const char* const kMonths[] = {"JAN", "FEV", "MAR", "AVR", "MAI", "JUN",
                                          "JUL", "AOU", "SEP", "OCT", "NOV", "DEC"};
    const std::string dashes(79, '-');
    std::string out = "PLOVEN - Votre Boite aux Lettres\r\n\r\n";
    for (int i = 1; i <= n; ++i) {
        const int day = i / 1440;
        char head[80];
        std::snprintf(head, sizeof head, "%-15s %02d %s %02d %02d:%02d  Lu : Non\r\n",
                      testing_support::captureId('U', i).c_str(), 1 + day % 28,
                      kMonths[(day / 28) % 12], 94 + day / (28 * 12), (i / 60) % 24, i % 60);
        out += dashes + "\r\n" + head;
        out += "Bonjour de " + testing_support::captureId('U', i) + "\r\n\r\nLigne " +
               std::to_string(i) + "\r\n";
    }
    return out + dashes + "\r\n";
}

// SOFTBASE with `soft` software records (every tenth deleted with
// `deleted`), its indexes current; FREEBASE with `news` news imported from
// a capture; BALBASE with `mail` messages imported.
void prepare(const fs::path& dir, int soft, int news, int mail = 0, bool deleted = false) {
    benchdir::firstStart(dir, [&](app::App& a) {
        std::mt19937 rng(1);
        if (soft > 0) {
            std::ofstream lines("LINES.TXT", std::ios::binary);
            std::ofstream keys("KEYS.TXT", std::ios::binary);
            std::string name;
            for (int i = 0; i < soft; ++i) {
                lines << benchsoft::softLine(rng, &name);
                for (char& c : name)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                keys << name << '\n';
            }
        }
        if (soft > 0) {
            plat::db::Area* t = a.db.use(app::kSoftbase);
            t->appendFromText("LINES.TXT");
            if (deleted)
                for (std::uint32_t r = 1; r <= t->recCount(); r += 10) {
                    t->goTo(r);
                    t->deleteRecord();
                }
            a.db.closeAll();
            fs::remove("LINES.TXT");
        }
        // Opened with its indexes, which no longer match: rebuilt, current.
        a.db.use(app::kSoftbase, app::kSoftbaseIndexes);
        a.db.closeAll();
    });
    if (news > 0) writeFile(dir / "NEWS0315.TXT", testing_support::newsCapture(news));
    if (mail > 0) writeFile(dir / "BAL0316.TXT", mailCapture(mail));
    if (news > 0 || mail > 0)
        inDirectory(dir, [] {
            plat::HeadlessTerminal term;
            plat::Platform p(term);
            app::App a(p);
            a.alt.redirect("");
            a.db.setDeletedHidden(true);
            app::CHOIXIMP(a);
            a.db.closeAll();
            a.alt.close();
        });
}

long rssKiB() {
    std::ifstream s("/proc/self/statm");
    long pages = 0, res = 0;
    s >> pages >> res;
    return res * (sysconf(_SC_PAGESIZE) / 1024);
}

// The user's terminal: each key typed once the program waits for one (it
// reads before pressing the next), and how long the program worked on it,
// up to its next wait, its frames rendered for a terminal and its pauses
// (the opening animations') slept. At the wait after the last key, the
// memory held.
class MeteredUser : public plat::HeadlessTerminal {
  public:
    void present(const plat::Screen& s) override {
        benchmark::DoNotOptimize(writer_.render(s, {}));
    }
    void sleepMs(int ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        HeadlessTerminal::sleepMs(ms);
    }
    std::optional<int> readKey(int timeoutMs) override {
        // A look at the type-ahead is not a wait.
        if (timeoutMs == 0) return std::nullopt;
        const Clock::time_point now = Clock::now();
        if (pending_) seconds.push_back(std::chrono::duration<double>(now - since_).count());
        pending_ = false;
        if (next_ == typed.size()) {
            rss = rssKiB();
            throw plat::ScriptEnd{};
        }
        pending_ = true;
        since_ = Clock::now();
        return typed[next_++];
    }
    std::vector<int> typed;
    std::vector<double> seconds;  // one for each key typed
    long rss = 0;

  private:
    plat::FrameWriter writer_{plat::ColourMode::Ansi16, plat::makeGlyphSet("UTF-8")};
    std::size_t next_ = 0;
    bool pending_ = false;
    Clock::time_point since_;
};

const std::map<std::string, int> kKeyNames = {{"enter", key::kEnter},
                                              {"esc", key::kEsc},
                                              {"up", key::kUp},
                                              {"down", key::kDown},
                                              {"pgdn", key::kPgDn},
                                              {"pgup", key::kPgUp},
                                              {"space", key::kSpace},
                                              {"del", key::kDel},
                                              {"t", 'T'},
                                              {"n", 'N'}};

void session(const fs::path& dir, const std::vector<std::string>& keys) {
    MeteredUser term;
    term.recordFrames = false;
    for (const std::string& k : keys) term.typed.push_back(kKeyNames.at(k));
    inDirectory(dir, [&] {
        try {
            app::runPlovbase(term);
        } catch (const plat::ScriptEnd&) {
        }
    });
    for (std::size_t i = 0; i < term.seconds.size(); ++i)
        std::fprintf(stderr, "key %s: %.9f s\n", keys[i].c_str(), term.seconds[i]);
    std::fprintf(stderr, "at the last wait %ld KiB\n", term.rss);
}

// --- the runs, each in a process of its own ---------------------------------

std::string quoted(const std::string& s) {
    return "'" + s + "'";
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

struct Said {
    std::vector<double> seconds;  // each key's
    double kib = -1;              // at the last wait
};

// This program again, as a session in `dir` with `keys`.
Said child(const fs::path& dir, const std::vector<std::string>& keys) {
    std::string command =
        quoted(fs::read_symlink("/proc/self/exe").string()) + " --session " + quoted(dir.string());
    for (const std::string& k : keys) command += " " + k;
    command += " 2>&1";
    Said s;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) {
            std::string_view l(buf);
            if (l.substr(0, 4) == "key ") s.seconds.push_back(std::atof(buf + l.find(':') + 1));
            if (l.substr(0, 16) == "at the last wait") s.kib = std::atof(buf + 16);
        }
        ::pclose(f);
    }
    return s;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The prepared directories, made once for the whole run.
struct Dirs {
    fs::path base = fs::temp_directory_path() / ("bench_catalogue." + std::to_string(getpid()));
    fs::path big = base / "big";              // 1,000,000 software, 1,000,000 news
    fs::path small = base / "small";          // 1,000 of each
    fs::path soft = base / "soft";            // 1,000,000 software
    fs::path deleted = base / "deleted";      // the same, every tenth deleted
    fs::path news100k = base / "news100k";    // 100,000 news, no software
    fs::path news1m = base / "news1m";        // 1,000,000 news, no software
    fs::path mail = base / "mail";            // 100,000 messages
    fs::path mailSmall = base / "mailSmall";  // 1,000
    fs::path work = base / "work";
    fs::path fresh = base / "fresh";  // as a first start leaves it
};
Dirs* dirs = nullptr;

const fs::path& workCopy(const fs::path& from) {
    fs::remove_all(dirs->work);
    fs::copy(from, dirs->work, fs::copy_options::recursive);
    // The copy on disk first: the operation's syncs would otherwise write it.
    ::sync();
    return dirs->work;
}

std::uintmax_t bytesOf(const fs::path& dir, const std::vector<std::string>& names) {
    std::uintmax_t n = 0;
    for (const std::string& f : names) n += fs::file_size(dir / f);
    return n;
}

// What is timed is the program's own work on a key, in manual time; an
// anchor is timed as a whole command. Each ratio comes from the medians
// of the same run.
std::map<std::string, std::vector<double>> medians;
void note(const std::string& what, double v) {
    medians[what].push_back(v);
}
double medianOf(const std::string& what) {
    return median(medians[what]);
}

// The table the README quotes: each measure's median, its anchor's, and
// the ratio of the two.
void printRatios() {
    struct Row {
        const char* label;
        std::string what, anchor;
        double scale;
        const char* unit;
    };
    const Row rows[] = {
        {"T, 100,000 / its bytes written + sync -f", "move100000", "move100000_anchor", 1e3, "ms"},
        {"T, 1,000,000 / its bytes written + sync -f", "move1000000", "move1000000_anchor", 1e3,
         "ms"},
        {"pack, 10% deleted / cp + sync -f", "pack_tenth", "pack_tenth_anchor", 1e3, "ms"},
        {"pack after one Del / cp + sync -f", "pack_one", "pack_one_anchor", 1e3, "ms"},
        {"news list open, 1,000,000 / software list open", "news_open", "news_open_anchor", 1e3,
         "ms"},
        {"news list Down, 1,000,000 / 1,000", "news_big_down", "news_small_down", 1e6, "us"},
        {"news list Space, 1,000,000 / 1,000", "news_big_space", "news_small_space", 1e6, "us"},
        {"software list Down, 1,000,000 / 1,000", "soft_big_down", "soft_small_down", 1e6, "us"},
        {"software list PgDn, 1,000,000 / 1,000", "soft_big_pgdn", "soft_small_pgdn", 1e6, "us"},
        {"mailbox Up, 100,000 / 1,000", "mail_big_up", "mail_small_up", 1e6, "us"},
        {"mailbox PgUp, 100,000 / 1,000", "mail_big_pgup", "mail_small_pgup", 1e6, "us"},
        {"first open after an outside change / sort", "reopen", "reopen_anchor", 1e3, "ms"},
        {"menu after the import, 1,000,000 / fresh", "menu_after_import", "menu_fresh", 1, "KiB"},
        {"menu after T, 1,000,000 / fresh", "menu_after_move1000000", "menu_fresh", 1, "KiB"},
        {"menu after the pack, 10% / fresh", "menu_after_pack_tenth", "menu_fresh", 1, "KiB"},
        {"menu after the news list, 1,000,000 / fresh", "menu_after_news_big", "menu_fresh", 1,
         "KiB"},
        {"menu after the software list, 1,000,000 / fresh", "menu_after_soft_big", "menu_fresh", 1,
         "KiB"},
        {"menu after the mailbox, 100,000 / fresh", "menu_after_mailbox", "menu_fresh", 1, "KiB"},
    };
    // Where measure and anchor ran in pairs, the ratio is the median of the
    // pairs' ratios.
    std::printf("\n%-50s %12s %12s %7s\n", "measure / anchor (medians)", "measure", "anchor",
                "ratio");
    for (const Row& r : rows) {
        if (medians[r.what].empty() || medians[r.anchor].empty()) continue;
        const double m = medianOf(r.what), a = medianOf(r.anchor);
        const double ratio = !medians[r.what + "_ratio"].empty() ? medianOf(r.what + "_ratio")
                             : a > 0                             ? m / a
                                                                 : 0;
        std::printf("%-50s %9.1f %-3s %8.1f %-3s %6.2fx\n", r.label, m * r.scale, r.unit,
                    a * r.scale, r.unit, ratio);
    }
}

const std::vector<std::string> kSoftbaseFiles = {"SOFTBASE.DAT", "SOFTBAS1.DAX", "SOFTBAS2.DAX",
                                                 "SOFTBAS3.DAX"};

double timed(const std::string& command) {
    auto t0 = Clock::now();
    run(command);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// A measure and its anchor, one after the other in each round, so that the
// ratio of each pair holds when the machine's speed drifts.
void pair(const std::string& tag, double measure, double anchor) {
    note(tag, measure);
    note(tag + "_anchor", anchor);
    if (measure > 0 && anchor > 0) note(tag + "_ratio", measure / anchor);
}

// T in the news list, from the key to the menu waiting again; then the
// anchor: the bytes it left (SOFTBASE and its three indexes) written and
// synced.
void BM_MoveOfTheNews(benchmark::State& st) {
    const fs::path& from = st.range(0) == 100000 ? dirs->news100k : dirs->news1m;
    const std::string tag = "move" + std::to_string(st.range(0));
    const std::string out = (dirs->base / "BYTES.OUT").string();
    for (auto _ : st) {
        st.PauseTiming();
        const fs::path& dir = workCopy(from);
        st.ResumeTiming();
        Said s = child(dir, {"enter", "t"});
        const double t = s.seconds.size() == 2 ? s.seconds[1] : -1;
        st.SetIterationTime(t);
        st.PauseTiming();
        const std::uintmax_t bytes = bytesOf(dir, kSoftbaseFiles);
        pair(tag, t,
             timed("head -c " + std::to_string(bytes) + " /dev/zero > " + quoted(out) +
                   " && sync -f " + quoted(out)));
        fs::remove(out);
        st.ResumeTiming();
        st.counters["bytes"] = static_cast<double>(bytes);
        st.counters["menu_KiB"] = s.kib;
        note("menu_after_" + tag, s.kib);
    }
}

// Del then Esc in the software list, from the Esc to the menu; then the
// anchor: the table as it was copied and synced.
void BM_Pack(benchmark::State& st) {
    const bool tenth = st.range(0) != 0;
    const std::string tag = tenth ? "pack_tenth" : "pack_one";
    const fs::path& from = tenth ? dirs->deleted : dirs->soft;
    const std::string table = (from / app::kSoftbase).string();
    const std::string copy = (dirs->base / "TABLE.COPY").string();
    for (auto _ : st) {
        st.PauseTiming();
        const fs::path& dir = workCopy(from);
        // Opened once: the copy's indexes are not tied to its files, and
        // are rebuilt then, not in the pack.
        child(dir, {"down", "enter", "esc"});
        ::sync();
        st.ResumeTiming();
        Said s = child(dir, {"down", "enter", "del", "esc"});
        const double t = s.seconds.size() == 4 ? s.seconds[3] : -1;
        st.SetIterationTime(t);
        st.PauseTiming();
        pair(tag, t,
             timed("cp " + quoted(table) + " " + quoted(copy) + " && sync -f " + quoted(copy)));
        fs::remove(copy);
        st.ResumeTiming();
        st.counters["menu_KiB"] = s.kib;
        note("menu_after_" + tag, s.kib);
    }
}

// A list opened from the menu (the key that opens it timed), its keys, and
// Esc back to the menu, where the memory is read.
void listSession(benchmark::State& st, bool news, bool big) {
    const std::string tag = std::string(news ? "news" : "soft") + (big ? "_big" : "_small");
    std::vector<std::string> keys;
    if (!news) keys.push_back("down");
    keys.push_back("enter");
    const std::size_t open = keys.size() - 1;
    const int each = 20;
    for (int i = 0; i < each; ++i) keys.push_back("down");
    for (int i = 0; i < each; ++i) keys.push_back(news ? "space" : "pgdn");
    keys.push_back("esc");
    // The marks made and taken off: the download file is offered all the same.
    if (news) keys.push_back("n");
    for (auto _ : st) {
        Said s = child(big ? dirs->big : dirs->small, keys);
        if (s.seconds.size() != keys.size()) {
            st.SkipWithError("the session ended early");
            return;
        }
        st.SetIterationTime(s.seconds[open]);
        note(tag + "_open", s.seconds[open]);
        const auto at = s.seconds.begin() + static_cast<long>(open) + 1;
        note(tag + "_down", median({at, at + each}));
        note(tag + (news ? "_space" : "_pgdn"), median({at + each, at + 2 * each}));
        st.counters["menu_KiB"] = s.kib;
        note("menu_after_" + tag, s.kib);
        if (news && big) {
            // The anchor: the software list's open at the same size.
            st.PauseTiming();
            Said soft = child(dirs->big, {"down", "enter", "esc"});
            if (soft.seconds.size() == 3) pair("news_open", s.seconds[open], soft.seconds[1]);
            st.ResumeTiming();
        }
    }
    st.counters["down_ms"] = medianOf(tag + "_down") * 1e3;
    st.counters[news ? "space_ms" : "pgdn_ms"] = medianOf(tag + (news ? "_space" : "_pgdn")) * 1e3;
}

void BM_SoftwareList(benchmark::State& st) {
    listSession(st, false, st.range(0) != 0);
}
void BM_NewsList(benchmark::State& st) {
    listSession(st, true, st.range(0) != 0);
}

// The mailbox of 1,000 and 100,000 messages opened, its keys, and left;
// the news import of 1,000,000 entries. Both read for the memory at the
// menu after.
void BM_Mailbox(benchmark::State& st) {
    // It opens on its last message: the keys go up.
    const bool big = st.range(0) != 0;
    const std::string tag = big ? "mail_big" : "mail_small";
    std::vector<std::string> keys = {"down", "down", "down", "enter"};
    const int each = 20;
    for (int i = 0; i < each; ++i) keys.push_back("up");
    for (int i = 0; i < each; ++i) keys.push_back("pgup");
    keys.push_back("esc");
    for (auto _ : st) {
        Said s = child(big ? dirs->mail : dirs->mailSmall, keys);
        if (s.seconds.size() != keys.size()) {
            st.SkipWithError("the session ended early");
            return;
        }
        st.SetIterationTime(s.seconds[3]);
        const auto at = s.seconds.begin() + 4;
        note(tag + "_up", median({at, at + each}));
        note(tag + "_pgup", median({at + each, at + 2 * each}));
        st.counters["menu_KiB"] = s.kib;
        if (big) note("menu_after_mailbox", s.kib);
    }
}

void BM_NewsImport(benchmark::State& st) {
    for (auto _ : st) {
        st.PauseTiming();
        fs::remove_all(dirs->work);
        fs::create_directories(dirs->work);
        fs::copy(dirs->fresh, dirs->work, fs::copy_options::recursive);
        writeFile(dirs->work / "NEWS0315.TXT", testing_support::newsCapture(1000000));
        ::sync();
        st.ResumeTiming();
        Said s = child(dirs->work, {"up", "up", "enter"});
        st.SetIterationTime(s.seconds.size() == 3 ? s.seconds[2] : -1);
        st.counters["menu_KiB"] = s.kib;
        note("menu_after_import", s.kib);
    }
}

// The memory at the menu of a fresh start, and each measure's ratio to it.
void BM_MemoryAtTheMenu(benchmark::State& st) {
    for (auto _ : st) note("menu_fresh", child(dirs->big, {}).kib);
    st.counters["fresh_KiB"] = medianOf("menu_fresh");
}

// Another program's change: the table's times move, so its indexes no
// longer match it; the open with them rebuilds them.
void BM_OpenAfterOutsideChange(benchmark::State& st) {
    for (auto _ : st) {
        st.PauseTiming();
        ::utimensat(AT_FDCWD, (dirs->big / app::kSoftbase).c_str(), nullptr, 0);
        st.ResumeTiming();
        double seconds = 0;
        inDirectory(dirs->big, [&] {
            plat::HeadlessTerminal term;
            plat::Platform p(term);
            app::App a(p);
            auto t0 = Clock::now();
            a.db.use(app::kSoftbase, app::kSoftbaseIndexes);
            seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            a.db.closeAll();
        });
        st.SetIterationTime(seconds);
        st.PauseTiming();
        pair("reopen", seconds,
             timed("LC_ALL=C sort -o /dev/null " + quoted((dirs->big / "KEYS.TXT").string())));
        st.ResumeTiming();
    }
}

BENCHMARK(BM_MoveOfTheNews)
    ->Arg(100000)
    ->Arg(1000000)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack)
    ->ArgName("tenth_deleted")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoftwareList)
    ->ArgName("million")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewsList)
    ->ArgName("million")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mailbox)
    ->ArgName("hundred_thousand")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewsImport)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryAtTheMenu)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_OpenAfterOutsideChange)
    ->Iterations(1)
    ->Repetitions(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && argc <= 6 && std::string_view(argv[1]) == "--prepare") {
        const int n = std::atoi(argv[2]);
        prepare(argv[3], n, argc == 6 ? std::atoi(argv[5]) : n, argc >= 5 ? std::atoi(argv[4]) : 0);
        return 0;
    }
    if (argc >= 3 && std::string_view(argv[1]) == "--session") {
        session(argv[2], std::vector<std::string>(argv + 3, argv + argc));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    Dirs d;
    dirs = &d;
    prepare(d.big, 1000000, 1000000);
    prepare(d.small, 1000, 1000);
    prepare(d.soft, 1000000, 0);
    prepare(d.deleted, 1000000, 0, 0, true);
    prepare(d.news100k, 0, 100000);
    prepare(d.news1m, 0, 1000000);
    prepare(d.mail, 0, 0, 100000);
    prepare(d.mailSmall, 0, 0, 1000);
    prepare(d.fresh, 0, 0);
    benchmark::RunSpecifiedBenchmarks();
    printRatios();
    benchmark::Shutdown();
    fs::remove_all(d.base);
    return 0;
}
