// SPDX-License-Identifier: MIT
//
// The software catalogue at 1,000,000 records (SOFTBASE and its three
// indexes), as the user meets it: the pack after one Del, from the Esc that
// leaves the list to the menu, and the first open after another program
// changed the table (the three indexes rebuilt). Each is measured against
// what the same machine does with the same bytes in the same run: the copy
// of the table and its sync, and the sort of one key column.
//
// Without arguments: the Google Benchmark runs (the anchors are benchmarks
// of their own, so that the ratios come from one run). For timing whole
// processes from outside:
//   bench_catalogue --prepare N DIR   DIR made ready: the tables as at
//                                     start-up, SOFTBASE with N records and
//                                     its indexes current, KEYS.TXT the
//                                     NOM_SOFT column
//   bench_catalogue --pack DIR        one Del and Esc in the software list;
//                                     says on stderr how long the Esc took
//                                     and the memory held at the menu
//   bench_catalogue --visit DIR       Esc alone: the memory at the menu of
//                                     a fresh start on the same tables
//   bench_catalogue --reopen DIR      the table touched as another program
//                                     would, then opened with its indexes
// --pack changes DIR: give it a copy.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "app/context.h"
#include "bench_dir.h"
#include "catalogue/catalogue.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "platform/screen/platform.h"
#include "soft_lines.h"
#include "store/makedbf.h"
#include "store/tables.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using benchdir::inDirectory;

void prepare(const fs::path& dir, int n) {
    benchdir::firstStart(dir, [&](app::App& a) {
        std::mt19937 rng(1);
        {
            std::ofstream lines("LINES.TXT", std::ios::binary);
            std::ofstream keys("KEYS.TXT", std::ios::binary);
            std::string name;
            for (int i = 0; i < n; ++i) {
                lines << benchsoft::softLine(rng, &name);
                for (char& c : name)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                keys << name << '\n';
            }
        }
        a.db.use(app::kSoftbase)->appendFromText("LINES.TXT");
        a.db.closeAll();
        // Opened with its indexes, which no longer match: rebuilt, current.
        a.db.use(app::kSoftbase, app::kSoftbaseIndexes);
        a.db.closeAll();
        fs::remove("LINES.TXT");
    });
}

long rssKiB() {
    std::ifstream s("/proc/self/statm");
    long pages = 0, res = 0;
    s >> pages >> res;
    return res * (sysconf(_SC_PAGESIZE) / 1024);
}

// The terminal that notes when the Esc that leaves the list was read.
class EscTimer : public plat::HeadlessTerminal {
  public:
    std::optional<int> readKey(int timeoutMs) override {
        std::optional<int> k = HeadlessTerminal::readKey(timeoutMs);
        if (k == plat::key::kEsc) esc = Clock::now();
        return k;
    }
    Clock::time_point esc{};
};

struct Visit {
    double seconds = 0;  // from the Esc to the menu
    long rss = 0;        // KiB at the menu
};

// The software list opened from the menu, `del` or not, and left with Esc.
Visit visitSoftList(const fs::path& dir, bool del) {
    Visit v;
    inDirectory(dir, [&] {
        EscTimer term;
        plat::Platform p(term);
        app::App a(p);
        a.alt.redirect("");
        a.db.setDeletedHidden(true);
        if (del)
            term.keys({plat::key::kDel, plat::key::kEsc});
        else
            term.keys({plat::key::kEsc});
        term.recordFrames = false;
        app::VOIRSOFT(a);
        v.seconds = std::chrono::duration<double>(Clock::now() - term.esc).count();
        v.rss = rssKiB();
        a.db.closeAll();
        a.alt.close();
    });
    return v;
}

// Another program's change: the table's times move, so its indexes no
// longer match it.
void touchTable(const fs::path& dir) {
    ::utimensat(AT_FDCWD, (dir / app::kSoftbase).c_str(), nullptr, 0);
}

double reopen(const fs::path& dir) {
    double seconds = 0;
    inDirectory(dir, [&] {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        app::App a(p);
        auto t0 = Clock::now();
        a.db.use(app::kSoftbase, app::kSoftbaseIndexes);
        seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        a.db.closeAll();
    });
    return seconds;
}

const char* prepared = nullptr;  // DIR of the Google Benchmark runs

fs::path workCopy() {
    fs::path to = fs::path(prepared).string() + ".work";
    fs::remove_all(to);
    fs::copy(prepared, to, fs::copy_options::recursive);
    return to;
}

void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// This program run again in a process of its own with `mode` on `dir`: what
// it says on stderr. The memory at the menu is that of a process that did
// nothing else, as the user's does.
std::string child(const char* mode, const fs::path& dir) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string command = "'" + self + "' " + mode + " '" + dir.string() + "' 2>&1";
    std::string said;
    if (FILE* f = ::popen(command.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) said += buf;
        ::pclose(f);
    }
    return said;
}

// A number of what `said` holds after `label`.
double figure(const std::string& said, const std::string& label) {
    std::size_t at = said.find(label);
    return at == std::string::npos ? -1 : std::atof(said.c_str() + at + label.size());
}

// In a copy of the tables, settled first by a visit (the copy's files are
// new, so its indexes are rebuilt then) and synced, a fresh process packs.
void BM_PackAfterOneDel(benchmark::State& st) {
    for (auto _ : st) {
        st.PauseTiming();
        fs::path dir = workCopy();
        child("--visit", dir);
        // The copy on disk first: the pack's syncs would otherwise write it.
        ::sync();
        st.ResumeTiming();
        const std::string said = child("--pack", dir);
        st.SetIterationTime(figure(said, "pack: "));
        st.counters["menu_KiB"] = figure(said, "at the menu ");
    }
}

// The anchor: the table's bytes copied and synced.
void BM_AnchorCopyTableAndSync(benchmark::State& st) {
    const std::string from = (fs::path(prepared) / app::kSoftbase).string();
    const std::string to = from + ".copy";
    for (auto _ : st) run("cp '" + from + "' '" + to + "' && sync -f '" + to + "'");
    fs::remove(to);
}

void BM_MemoryAtTheMenuFreshStart(benchmark::State& st) {
    for (auto _ : st) st.counters["menu_KiB"] = figure(child("--visit", prepared), "at the menu ");
}

void BM_OpenAfterOutsideChange(benchmark::State& st) {
    for (auto _ : st) {
        st.PauseTiming();
        touchTable(prepared);
        st.ResumeTiming();
        st.SetIterationTime(reopen(prepared));
    }
}

// The anchor: one key column sorted.
void BM_AnchorSortOneKeyColumn(benchmark::State& st) {
    const std::string keys = (fs::path(prepared) / "KEYS.TXT").string();
    for (auto _ : st) run("LC_ALL=C sort -o /dev/null '" + keys + "'");
}

BENCHMARK(BM_PackAfterOneDel)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorCopyTableAndSync)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryAtTheMenuFreshStart)->Iterations(1)->Repetitions(5);
BENCHMARK(BM_OpenAfterOutsideChange)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnchorSortOneKeyColumn)->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string_view(argv[1]) == "--prepare") {
        prepare(argv[3], std::atoi(argv[2]));
        return 0;
    }
    if (argc == 3 && std::string_view(argv[1]) == "--pack") {
        Visit v = visitSoftList(argv[2], true);
        std::fprintf(stderr, "pack: %.3f s, at the menu %ld KiB\n", v.seconds, v.rss);
        return 0;
    }
    if (argc == 3 && std::string_view(argv[1]) == "--visit") {
        Visit v = visitSoftList(argv[2], false);
        std::fprintf(stderr, "visit: at the menu %ld KiB\n", v.rss);
        return 0;
    }
    if (argc == 3 && std::string_view(argv[1]) == "--reopen") {
        touchTable(argv[2]);
        std::fprintf(stderr, "reopen: %.3f s\n", reopen(argv[2]));
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    const fs::path dir =
        fs::temp_directory_path() / ("bench_catalogue." + std::to_string(getpid()));
    prepare(dir, 1000000);
    const std::string d = dir.string();
    prepared = d.c_str();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(dir);
    fs::remove_all(d + ".work");
    return 0;
}
