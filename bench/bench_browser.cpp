// SPDX-License-Identifier: MIT
// The table browser's cost per key: PgDn/PgUp and Down/Up over a table of
// a thousand and of a million records. The browser only reads the rows it
// shows, so the two scales should cost the same per key.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "platform/screen/dbedit.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "platform/tables/workareas.h"

namespace {

// Records 1..n in record order, none deleted.
class MemTable : public plat::RecordCursor {
  public:
    explicit MemTable(std::uint32_t n) : n_(n) {}
    void goTop() override { pos_ = n_ ? 1 : n_ + 1, bof_ = n_ == 0; }
    void goBottom() override { pos_ = n_ ? n_ : 1, bof_ = n_ == 0; }
    void goTo(std::uint32_t r) override { pos_ = r == 0 || r > n_ ? n_ + 1 : r, bof_ = false; }
    void skip(long k) override {
        bof_ = false;
        long p = static_cast<long>(pos_) + k;
        if (p < 1) {
            bof_ = true;
            p = 1;
        }
        pos_ = static_cast<std::uint32_t>(std::min<long>(p, n_ + 1));
    }
    bool eof() const override { return pos_ > n_; }
    bool bof() const override { return bof_; }
    std::uint32_t recno() const override { return pos_; }
    std::uint32_t recCount() const override { return n_; }
    bool deleted() const override { return false; }

  private:
    std::uint32_t n_;
    std::uint32_t pos_ = 1;
    bool bof_ = false;
};

MemTable& table(std::uint32_t n) {
    static std::map<std::uint32_t, std::unique_ptr<MemTable>> tables;
    auto& t = tables[n];
    if (!t) t = std::make_unique<MemTable>(n);
    return *t;
}

// The same over the table engine: a table of n records in a scratch
// directory, browsed in the order of an index on its name field. With
// `scattered`, index order is a permutation of record order (neighbours in
// the index lie far apart in the file); without, the two orders agree.
struct EngineTable {
    plat::HeadlessTerminal term;
    plat::Platform p{term};
    plat::db::WorkAreas areas{p};
    plat::db::Area* area = nullptr;

    std::string dir = "/tmp/bench_browser.XXXXXX";

    EngineTable(std::uint32_t n, bool scattered) {
        if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) {
            std::perror("bench_browser: scratch directory");
            std::abort();
        }
        std::string base = "T" + std::to_string(n) + (scattered ? "S" : "");
        std::string name = base + ".DAT";
        areas.create(name, {{"NOM", 'C', 10, 0}});
        area = areas.use(name);
        for (std::uint32_t i = 1; i <= n; ++i) {
            area->appendBlank();
            std::uint64_t key = scattered ? (i * 7919ULL) % n : i;  // 7919 is prime
            area->setC("NOM", std::to_string(key + 1000000000ULL));
        }
        area->indexOn("UPPER(NOM)", base + ".DAX");
        area->setOrder(1);
        areas.setDeletedHidden(true);
    }
    ~EngineTable() {
        areas.closeAll();
        std::filesystem::remove_all(dir);
    }
};

plat::RecordCursor& engineTable(std::uint32_t n, bool scattered) {
    static std::map<std::pair<std::uint32_t, bool>, std::unique_ptr<EngineTable>> tables;
    auto& t = tables[{n, scattered}];
    if (!t) t = std::make_unique<EngineTable>(n, scattered);
    return *t->area;
}

// One run of the browser in the mailbox list's window, from the middle of
// the table: `legs` keys one way, then as many back, so that it never
// reaches an end. A page key turns a page on all but the first key of a
// leg (which takes the highlight to the window's edge); a line key scrolls
// on all but the first ten of a leg.
void browseOver(benchmark::State& state, plat::RecordCursor& t, int forth, int back) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const int legs = 40;
    plat::HeadlessTerminal term;
    term.recordFrames = false;
    plat::Platform p(term);
    std::vector<plat::DbeditColumn> cols = {[&t] { return " " + std::to_string(t.recno()); }};
    plat::DbeditUdf udf = [](plat::dbedit::Mode mode, int, int) {
        return mode == plat::dbedit::Mode::Idle ? plat::dbedit::Answer::Abort
                                                : plat::dbedit::Answer::Continue;
    };
    for (auto _ : state) {
        t.goTo(n / 2);
        for (int i = 0; i < legs; ++i) p.kbd.push(forth);
        for (int i = 0; i < legs; ++i) p.kbd.push(back);
        plat::dbeditRun(p, t, 6, 42, 16, 70, cols, udf);
    }
    state.SetItemsProcessed(state.iterations() * legs * 2);
    state.counters["per_key"] =
        benchmark::Counter(static_cast<double>(state.iterations() * legs * 2),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::uint32_t scale(const benchmark::State& state) {
    return static_cast<std::uint32_t>(state.range(0));
}

void BM_BrowserPage(benchmark::State& state) {
    browseOver(state, table(scale(state)), plat::key::kPgDn, plat::key::kPgUp);
}
void BM_BrowserLine(benchmark::State& state) {
    browseOver(state, table(scale(state)), plat::key::kDown, plat::key::kUp);
}
void BM_EngineBrowserPage(benchmark::State& state) {
    browseOver(state, engineTable(scale(state), state.range(1) != 0), plat::key::kPgDn,
               plat::key::kPgUp);
}
void BM_EngineBrowserLine(benchmark::State& state) {
    browseOver(state, engineTable(scale(state), state.range(1) != 0), plat::key::kDown,
               plat::key::kUp);
}

BENCHMARK(BM_BrowserPage)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_BrowserLine)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_EngineBrowserPage)
    ->ArgsProduct({{1000, 1000000}, {0, 1}})
    ->ArgNames({"records", "scattered"});
BENCHMARK(BM_EngineBrowserLine)
    ->ArgsProduct({{1000, 1000000}, {0, 1}})
    ->ArgNames({"records", "scattered"});

}  // namespace

BENCHMARK_MAIN();
