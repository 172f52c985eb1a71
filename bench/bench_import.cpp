// SPDX-License-Identifier: MIT
// The imports at the scales users reach: news captures of 100,000 and
// 1,000,000 entries (the latter beside its anchors: awk writing every line,
// and the import's own bytes written, each synced) and mailbox captures of
// 1,000, 5,000 and 10,000 messages, through the import procedure itself on
// a headless terminal, in a working directory made ready as at start-up.
//
// Without arguments: the Google Benchmark runs. For timing the whole
// process from outside, and for counting its system calls:
//   bench_import --prepare news|mail N DIR   DIR made ready, with one capture
//   bench_import --import DIR                imports what DIR holds, once,
//                                            and says how long it took and
//                                            the process's peak memory on
//                                            stderr ("import: 1.234 s, peak
//                                            4321 KiB")
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "../tests/support/captures.h"
#include "app/context.h"
#include "bench_dir.h"
#include "import/screen/import_screen.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/platform.h"
#include "store/makedbf.h"

namespace {

namespace fs = std::filesystem;

using benchdir::inDirectory;

void writeFile(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

// The tables, BAL and LOGCOMM.BAT as the first start leaves them, and the
// capture.
void prepare(const fs::path& dir, bool news, int n) {
    benchdir::firstStart(dir, [](app::App&) {});
    if (news)
        writeFile(dir / "NEWS0315.TXT", testing_support::newsCapture(n));
    else
        writeFile(dir / "BAL0316.TXT", testing_support::mailCapture(n));
}

// The import menu item, as the main loop calls it.
double importOnce(const fs::path& dir) {
    double seconds = 0;
    inDirectory(dir, [&] {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        app::App a(p);
        a.alt.redirect("");
        a.db.setDeletedHidden(true);
        auto t0 = std::chrono::steady_clock::now();
        app::CHOIXIMP(a);
        a.db.closeAll();
        a.alt.close();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    });
    return seconds;
}

fs::path scratch() {
    return fs::temp_directory_path() / ("bench_import." + std::to_string(::getpid()));
}

void run(benchmark::State& state, bool news) {
    const int n = static_cast<int>(state.range(0));
    const fs::path dir = scratch();
    for (auto _ : state) {
        state.PauseTiming();
        prepare(dir, news, n);
        state.ResumeTiming();
        importOnce(dir);
    }
    fs::remove_all(dir);
    state.SetItemsProcessed(state.iterations() * n);
}

void BM_NewsImport(benchmark::State& state) {
    run(state, true);
}
void BM_MailImport(benchmark::State& state) {
    run(state, false);
}

// What the news import at a million entries is measured against, on the
// same capture in the same run: awk writing every line of it, then a
// sync; and the bytes the import must write (the table and the editorial
// copy it leaves) written and synced.
void runShell(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
}

void BM_AnchorAwkEveryLine(benchmark::State& state) {
    const fs::path dir = scratch();
    prepare(dir, true, static_cast<int>(state.range(0)));
    const std::string out = (dir / "AWK.OUT").string();
    for (auto _ : state)
        runShell("awk '{print}' '" + (dir / "NEWS0315.TXT").string() + "' > '" + out +
                 "' && sync -f '" + out + "'");
    fs::remove_all(dir);
}

void BM_AnchorWriteTheImportsBytes(benchmark::State& state) {
    const fs::path dir = scratch();
    prepare(dir, true, static_cast<int>(state.range(0)));
    importOnce(dir);
    const auto bytes =
        fs::file_size(dir / "FREEBASE.DAT") + fs::file_size(dir / "BAL/NEWS0315.TXT");
    const std::string out = (dir / "BYTES.OUT").string();
    for (auto _ : state)
        runShell("head -c " + std::to_string(bytes) + " /dev/zero > '" + out + "' && sync -f '" +
                 out + "'");
    state.counters["bytes"] = static_cast<double>(bytes);
    fs::remove_all(dir);
}

BENCHMARK(BM_NewsImport)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NewsImport)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_AnchorAwkEveryLine)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_AnchorWriteTheImportsBytes)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_MailImport)
    ->Arg(1000)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string_view(argv[1]) == "--prepare") {
        prepare(argv[4], std::string_view(argv[2]) == "news", std::atoi(argv[3]));
        return 0;
    }
    if (argc == 3 && std::string_view(argv[1]) == "--import") {
        double seconds = importOnce(argv[2]);
        rusage ru{};
        ::getrusage(RUSAGE_SELF, &ru);
        std::fprintf(stderr, "import: %.3f s, peak %ld KiB\n", seconds, ru.ru_maxrss);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
