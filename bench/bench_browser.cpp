// The table browser's cost per key: PgDn/PgUp and Down/Up over a table of
// a thousand and of a million records. The browser only reads the rows it
// shows, so the two scales should cost the same per key.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/screen/dbedit.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"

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

// One run of the browser in the mailbox list's window over `pairs` pairs
// of keys that go there and back, so that it never reaches an end.
void browse(benchmark::State& state, int forth, int back) {
    const auto n = static_cast<std::uint32_t>(state.range(0));
    const int pairs = 100;
    MemTable& t = table(n);
    plat::HeadlessTerminal term;
    term.recordFrames = false;
    plat::Platform p(term);
    std::vector<plat::DbeditColumn> cols = {[&t] { return " " + std::to_string(t.recno()); }};
    plat::DbeditUdf udf = [](int mode, int) {
        return mode == plat::dbedit::kIdle ? plat::dbedit::kAbort : plat::dbedit::kContinue;
    };
    for (auto _ : state) {
        t.goTo(n / 2);
        for (int i = 0; i < pairs; ++i) {
            p.kbd.push(forth);
            p.kbd.push(back);
        }
        plat::dbeditRun(p, t, 6, 42, 16, 70, cols, udf);
    }
    state.SetItemsProcessed(state.iterations() * pairs * 2);
    state.counters["per_key"] =
        benchmark::Counter(static_cast<double>(state.iterations() * pairs * 2),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_BrowserPage(benchmark::State& state) {
    browse(state, plat::key::kPgDn, plat::key::kPgUp);
}
void BM_BrowserLine(benchmark::State& state) {
    browse(state, plat::key::kDown, plat::key::kUp);
}

BENCHMARK(BM_BrowserPage)->Arg(1000)->Arg(1000000);
BENCHMARK(BM_BrowserLine)->Arg(1000)->Arg(1000000);

}  // namespace

BENCHMARK_MAIN();
