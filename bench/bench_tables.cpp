// SPDX-License-Identifier: MIT
// The table engine at the scale of a large catalogue: 1,000,000 software
// records with the three software indexes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/screen/headless_terminal.h"
#include "platform/screen/platform.h"
#include "platform/tables/dbf_table.h"
#include "platform/tables/table_check.h"
#include "platform/tables/workareas.h"
#include "soft_lines.h"

namespace {

namespace fs = std::filesystem;
using plat::db::Area;
using plat::db::FieldDef;

// Times one table engine on shared data: a 1,000,000-record table and a 1,000-record one, each
// with three index files, built once in a scratch directory before a benchmark runs. The
// benchmarks reach them through the global World and open files by relative name, so the working
// directory must stay put. Those that use its work areas close them at the end, leaving none open
// for the next. The big table is not reset between benchmarks: appended records and replaced names
// stay for whatever runs later, so registration order affects the figures.
constexpr std::uint32_t kBig = 1000000;
constexpr std::uint32_t kSmall = 1000;
// Position ties these expressions to kFiles and to the field list in BM_StdSortOfTheSameKeys;
// benchmark arguments 0 to 2 pick from them, so reorder all three together.
const char* const kKeys[3] = {"UPPER(NOM_SOFT)", "UPPER(NOM_ARCHIV)", "UPPER(TYPE_SOFT)"};
// Suffixes only: the first four characters of the table name go in front, so BIG_.DAT gets
// BIG_SOFTBAS1.DAX. Table names therefore need four distinct leading characters.
const char* const kFiles[3] = {"SOFTBAS1.DAX", "SOFTBAS2.DAX", "SOFTBAS3.DAX"};

// The widths add up to 69 bytes for the first seven fields and 240 for the six comments, 309 bytes
// of data a record.
std::vector<FieldDef> softFields() {
    std::vector<FieldDef> f = {{"NOM_ARCHIV", 'C', 12, 0}, {"NOM_SOFT", 'C', 15, 0},
                               {"VER_SOFT", 'N', 4, 0},    {"FLAG_SOFT", 'C', 5, 0},
                               {"TYPE_SOFT", 'C', 15, 0},  {"TAILLE_ARC", 'N', 10, 0},
                               {"DATE_ARC", 'D', 8, 0}};
    for (int i = 1; i <= 6; ++i) f.push_back({"COMMENTAI" + std::to_string(i), 'C', 40, 0});
    return f;
}

using benchsoft::softLine;
using benchsoft::word;

// The second number in statm is the resident set in pages; with 4096-byte pages each counts as 4
// KiB. If the file can't be read the result is 0.
long rssKiB() {
    std::ifstream s("/proc/self/statm");
    long pages = 0, res = 0;
    s >> pages >> res;
    return res * (sysconf(_SC_PAGESIZE) / 1024);
}

// Declaration order matters: p is built on term and db on p, and destruction runs the other way.
struct World {
    plat::HeadlessTerminal term;
    plat::Platform p{term};
    plat::db::WorkAreas db{p};
    fs::path dir;
    std::vector<std::string> names;  // upper-cased NOM_SOFT prefixes to seek

    // The fixed seed gives the same random sequence on each run, so timings compare like with
    // like.
    void makeTable(const char* file, std::uint32_t n, std::uint32_t seed) {
        std::mt19937 rng(seed);
        {
            // The inner scope closes the stream, so all lines are flushed before appendFromText
            // reads them.
            std::ofstream out("LINES.TXT", std::ios::binary | std::ios::trunc);
            for (std::uint32_t i = 0; i < n; ++i) out << softLine(rng);
        }
        db.create(file, softFields());
        Area* a = db.use(file);
        a->appendFromText("LINES.TXT");
        // Indexed after loading, so each index is built from the full table.
        for (int k = 0; k < 3; ++k) a->indexOn(kKeys[k], std::string(file, 4) + kFiles[k]);
        db.closeAll();
        fs::remove("LINES.TXT");
    }
    std::vector<std::string> indexNames(const char* file) {
        std::vector<std::string> v;
        for (auto& f : kFiles) v.push_back(std::string(file, 4) + f);
        return v;
    }
};

// Benchmark functions receive only their State, so the shared World comes through this pointer,
// valid only while main runs them.
World* w = nullptr;

// The three setC calls fill the very fields the three indexes are keyed on. With 100,000
// iterations the table grows from 1,000,000 to 1,100,000 records.
void BM_AppendWithThreeIndexes(benchmark::State& st) {
    Area* a = w->db.use("BIG_.DAT", w->indexNames("BIG_.DAT"));
    std::mt19937 rng(7);
    for (auto _ : st) {
        a->appendBlank();
        a->setC("NOM_ARCHIV", "NEW.ZIP");
        a->setC("NOM_SOFT", word(rng, 3, 15));
        a->setC("TYPE_SOFT", "UTIL");
        a->setN("TAILLE_ARC", 12345);
    }
    st.SetItemsProcessed(st.iterations());
    st.counters["records"] = a->recCount();
    w->db.closeAll();
}

void BM_FullScan(benchmark::State& st) {
    Area* a = w->db.use("BIG_.DAT", w->indexNames("BIG_.DAT"));
    a->setOrder(static_cast<int>(st.range(0)));
    // Counts over all iterations, so it goes to SetItemsProcessed without multiplying.
    std::uint64_t n = 0;
    for (auto _ : st) {
        for (a->goTop(); !a->eof(); a->skip()) ++n;
        benchmark::DoNotOptimize(n);
    }
    st.SetItemsProcessed(static_cast<std::int64_t>(n));
    w->db.closeAll();
}

// What a full scan is measured against: the same file's bytes read in 1 MiB
// pieces, nothing decoded.
void BM_ReadTheFileBytes(benchmark::State& st) {
    std::vector<char> buf(1 << 20);
    std::uint64_t total = 0;
    for (auto _ : st) {
        int fd = ::open("BIG_.DAT", O_RDONLY);
        off_t at = 0;
        // Advancing by r copes with short reads; the loop stops at 0, the end of the file, or at
        // an error.
        for (ssize_t r; (r = ::pread(fd, buf.data(), buf.size(), at)) > 0; at += r) total += r;
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(total));
}

void BM_BuildIndex(benchmark::State& st) {
    Area* a = w->db.use("BIG_.DAT");
    // Writes to a separate file, so the table's own indexes stay as they were.
    for (auto _ : st) a->indexOn(kKeys[st.range(0)], "BUILD.DAX");
    st.SetItemsProcessed(st.iterations() * a->recCount());
    w->db.closeAll();
}

// What --check costs at this scale: one index file read page by page and
// compared with the keys of every record (against BM_BuildIndex), and the
// table file's header and records (against BM_ReadTheFileBytes).
void BM_CheckIndexFile(benchmark::State& st) {
    plat::RuntimeError err;
    std::unique_ptr<plat::db::Table> t = plat::db::Table::open(w->p, "BIG_.DAT", err);
    const std::size_t k = static_cast<std::size_t>(st.range(0));
    std::size_t findings = 0;
    bool walked = true;  // the file was tied, and its tree read
    for (auto _ : st) {
        plat::db::check::Findings f;
        const auto v = plat::db::check::checkIndexFile(w->p, w->indexNames("BIG_.DAT")[k],
                                                       kFiles[k], kKeys[k], *t, f);
        // A single verdict other than Sound turns this false for the whole run, so a check that
        // stopped early can't pass for a fast one.
        walked &= v == plat::db::check::IndexVerdict::Sound;
        findings += f.total();
    }
    st.SetItemsProcessed(st.iterations() * t->count());
    st.counters["walked"] = walked ? 1 : 0;
    st.counters["findings"] = static_cast<double>(findings);
}

void BM_CheckTableFile(benchmark::State& st) {
    std::size_t findings = 0;
    for (auto _ : st) {
        const int fd = ::open("BIG_.DAT", O_RDONLY);
        plat::db::check::Findings f;
        plat::db::check::checkTableFile(fd, "BIG_.DAT", f);
        ::close(fd);
        findings += f.total();
    }
    st.counters["findings"] = static_cast<double>(findings);
}

void BM_StdSortOfTheSameKeys(benchmark::State& st) {
    Area* a = w->db.use("BIG_.DAT");
    const char* field[3] = {"NOM_SOFT", "NOM_ARCHIV", "TYPE_SOFT"};
    std::vector<std::string> keys;
    keys.reserve(a->recCount());
    for (std::uint32_t r = 1; r <= a->recCount(); ++r) {
        a->goTo(r);
        std::string k = a->getC(field[st.range(0)]);
        // Folds ASCII letters only: 'a' is 97 and becomes 65, 'A'. Other bytes stay as they are.
        for (char& c : k)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        keys.push_back(k);
    }
    w->db.closeAll();
    for (auto _ : st) {
        st.PauseTiming();
        // A fresh copy each time, made off the clock; otherwise later iterations would sort keys
        // already in order.
        std::vector<std::string> v = keys;
        st.ResumeTiming();
        std::sort(v.begin(), v.end());
        benchmark::DoNotOptimize(v.data());
    }
    st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(keys.size()));
}

void BM_Seek(benchmark::State& st) {
    const char* file = st.range(0) == kBig ? "BIG_.DAT" : "SMAL.DAT";
    Area* a = w->db.use(file, w->indexNames(file));
    std::vector<std::string> probes;
    std::mt19937 rng(3);
    // Probes are four-letter prefixes of names in the table, prepared before timing and
    // upper-cased like the first index's key.
    for (int i = 0; i < 4096; ++i) {
        a->goTo(1 + rng() % a->recCount());
        std::string k = a->getC("NOM_SOFT").substr(0, 4);
        for (char& c : k)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        probes.push_back(k);
    }
    std::size_t i = 0, hits = 0;
    // 4096 is a power of two, so the mask wraps the position: 4096 becomes 0.
    for (auto _ : st) hits += a->seek(probes[i++ & 4095]);
    st.counters["found"] = static_cast<double>(hits) / static_cast<double>(st.iterations());
    w->db.closeAll();
}

void BM_SkipInIndexOrder(benchmark::State& st) {
    Area* a = w->db.use("BIG_.DAT", w->indexNames("BIG_.DAT"));
    a->goTop();
    for (auto _ : st) {
        a->skip();
        // Starts again at the top, so any number of iterations keeps moving.
        if (a->eof()) a->goTop();
    }
    w->db.closeAll();
}

void BM_ReplaceIndexedField(benchmark::State& st) {
    Area* a = w->db.use("BIG_.DAT", w->indexNames("BIG_.DAT"));
    std::mt19937 rng(11);
    for (auto _ : st) {
        // The remainder runs from 0 to recCount - 1; record numbers start at 1.
        a->goTo(1 + rng() % a->recCount());
        a->setC("NOM_SOFT", word(rng, 3, 15));
    }
    w->db.closeAll();
}

void BM_PackTenPercentDeleted(benchmark::State& st) {
    for (auto _ : st) {
        st.PauseTiming();
        // Nothing may be open while the files are copied; packing a copy keeps BIG_.DAT whole for
        // the next repetition.
        w->db.closeAll();
        fs::copy_file("BIG_.DAT", "PACK.DAT", fs::copy_options::overwrite_existing);
        for (int k = 0; k < 3; ++k)
            fs::copy_file(w->indexNames("BIG_.DAT")[k], w->indexNames("PACK.DAT")[k],
                          fs::copy_options::overwrite_existing);
        Area* a = w->db.use("PACK.DAT", w->indexNames("PACK.DAT"));
        a->setOrder(0);
        // Marks records 1, 11, 21 and so on: 110,000 out of 1,100,000, which leaves 990,000 after
        // the pack.
        for (std::uint32_t r = 1; r <= a->recCount(); r += 10) {
            a->goTo(r);
            a->deleteRecord();
        }
        st.ResumeTiming();
        a->pack();
        st.counters["records"] = a->recCount();
    }
    w->db.closeAll();
}

// Measured in a child process, so that nothing the other benchmarks left
// in the heap hides what opening costs.
void BM_OpeningMemory(benchmark::State& st) {
    // Stays -1 when no measurement arrives.
    long growth = -1;
    for (auto _ : st) {
        int fds[2];
        if (pipe(fds) != 0) break;
        pid_t pid = fork();
        if (pid == 0) {
            // Taken after the fork, so pages inherited from the parent cancel out in the
            // difference.
            long before = rssKiB();
            plat::db::WorkAreas db(w->p);
            Area* a = db.use("BIG_.DAT", w->indexNames("BIG_.DAT"));
            a->seek("M");
            a->goBottom();
            for (int i = 0; i < 1000; ++i) a->skip(-1);
            long kib = rssKiB() - before;
            (void)!::write(fds[1], &kib, sizeof kib);
            // Leaves without running destructors or exit handlers that belong to the parent.
            _exit(0);
        }
        ::close(fds[1]);
        // The parent has closed its write end, so a child that dies early gives end of file here,
        // not an endless wait.
        if (::read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
        ::close(fds[0]);
        waitpid(pid, nullptr, 0);
    }
    st.counters["rss_growth_KiB"] = static_cast<double>(growth);
}

}  // namespace

BENCHMARK(BM_AppendWithThreeIndexes)->Iterations(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullScan)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTheFileBytes)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildIndex)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckIndexFile)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CheckTableFile)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortOfTheSameKeys)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Seek)->Arg(kSmall)->Arg(kBig)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkipInIndexOrder)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReplaceIndexedField)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PackTenPercentDeleted)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpeningMemory)->Iterations(1);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    fs::path old = fs::current_path();
    // mkdtemp fills in the X's in place, so this must be a writable array.
    char tmpl[] = "/tmp/plovbench-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    fs::current_path(tmpl);
    {
        // The scope destroys the World before its directory is removed.
        World world;
        world.dir = tmpl;
        w = &world;
        world.makeTable("SMAL.DAT", kSmall, 2);
        world.makeTable("BIG_.DAT", kBig, 1);
        benchmark::RunSpecifiedBenchmarks();
        w = nullptr;
    }
    // Step out of the scratch directory before deleting it.
    fs::current_path(old);
    fs::remove_all(tmpl);
    benchmark::Shutdown();
    return 0;
}
