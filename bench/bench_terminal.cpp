// SPDX-License-Identifier: MIT
// The real terminal's writer on the frames that matter: the main menu with
// its highlight moving one item (what each key costs on a slow link), a
// first full frame (what start-up and every redraw cost), and one Down that
// scrolls each list of the program a line, on terminals that can scroll a
// region (with and without left and right margins) and on one that cannot;
// and the bytes that opening the software list sends through the real
// terminal on a pty at 9,600 and at 38,400 bit/s, to xterm and to a
// terminal that repeats ASCII alone.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/slow_pty.h"
#include "app/context.h"
#include "bench_dir.h"
#include "platform/core/cp437.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "platform/screen/screen.h"
#include "platform/screen/tty/frame_writer.h"
#include "platform/screen/tty/tty_terminal.h"
#include "shell/plovbase.h"
#include "soft_lines.h"
#include "store/tables.h"

namespace {

using namespace plat::literals;
using plat::Screen;
namespace key = plat::key;

constexpr std::uint8_t kDesk = 0x17;
constexpr std::uint8_t kMenu = 0x30;
constexpr std::uint8_t kBar = 0x0F;

// A desktop like the main one: title and status rows, a shaded background,
// a framed menu of eight 27-cell items, with `highlighted` in the bar colour.
Screen desktop(int highlighted) {
    Screen s;
    s.setCursorOn(false);
    s.fill(0, 0, 0, 79, ' ', 0x71);
    s.sayAttr(0, 3, "P L O V E N - B A S E   Utilitaire de Gestion", 0x71);
    s.fill(1, 0, 23, 79, 0xB0, kDesk);
    s.fill(3, 3, 15, 31, ' ', kMenu);
    s.box(3, 3, 15, 31, "╓─╖║╜─╙║ "_cp);
    const std::string_view items[] = {
        "   Liste des nouveautés    "_cp, " Liste totale de logiciels "_cp,
        " Recherche Multi-critères  "_cp, " Boite aux Lettres (B.A.L) "_cp,
        "   Automate de Connexion   "_cp, "  Lancement logiciel Comm. "_cp,
        "  Importation de Fichiers  "_cp, "   Quitter PLOVEN-BASE     "_cp};
    for (int i = 0; i < 8; ++i) s.sayAttr(4 + i, 4, items[i], i == highlighted ? kBar : kMenu);
    s.fill(24, 0, 24, 79, ' ', 0x71);
    s.sayAttr(24, 0, "│ 22/12/26 │ 14:05 │ [F2] │"_cp, 0x71);
    return s;
}

// Argument: 1 on a terminal that repeats and erases runs (RunCaps), 0 on
// one that does not.
plat::RunCaps runsNamed(std::int64_t which) {
    return which != 0 ? plat::RunCaps{true, true} : plat::RunCaps{};
}

// A writer for a UTF-8 terminal of `scroll` and `runs` that keeps the
// cursor on its row after the last column, as those of the built-in table.
plat::FrameWriter writerFor(plat::ScrollCaps scroll, plat::RunCaps runs) {
    plat::FrameWriter w(plat::ColourMode::Ansi16,
                        plat::makeGlyphSet("UTF-8", plat::builtinCaps("xterm")),
                        plat::CursorCodes::Xterm, scroll, runs);
    w.setWrapDeferred(true);
    return w;
}

void BM_MenuHighlightMove(benchmark::State& state) {
    plat::FrameWriter w = writerFor({}, runsNamed(state.range(0)));
    const Screen a = desktop(0), b = desktop(1);
    w.render(a, {});
    std::size_t bytes = 0;
    bool toB = true;
    for (auto _ : state) {
        std::string out = w.render(toB ? b : a, {});
        bytes = out.size();
        benchmark::DoNotOptimize(out);
        toB = !toB;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_MenuHighlightMove)->ArgName("runs")->Arg(0)->Arg(1);

void BM_FirstFullFrame(benchmark::State& state) {
    const Screen s = desktop(0);
    std::size_t bytes = 0;
    for (auto _ : state) {
        plat::FrameWriter w = writerFor({}, runsNamed(state.range(0)));
        std::string out = w.render(s, {});
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FirstFullFrame)->ArgName("runs")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// ---- the lists of the program, driven from the main menu -------------------

// Captures of `n` entries and `n` messages, each record unlike its
// neighbours (names, sizes, descriptions of different lengths), so that a
// row that moves up is never by chance the row that was there.
void writeCaptures(int n) {
    static const char* const kWords[] = {
        "Archiveur", "Jeu", "Editeur de textes", "Tableur", "Utilitaire disque", "Compilateur C",
        "Pilote",    "Demo"};
    std::ofstream news("NEWS0101.TXT", std::ios::binary);
    news << "\r\n   Les nouveautes\r\n\r\n";
    for (int i = 0; i < n; ++i) {
        char name[16], line[80];
        std::snprintf(name, sizeof name, "L%dX%d.ZIP", i * 37 % 1000, i);
        std::snprintf(line, sizeof line, "%-14s %02d/%02d/94 %d\r\n", name, i % 28 + 1, i % 12 + 1,
                      1000 + i * 7919 % 900000);
        news << line;
        for (int d = 0; d <= i % 3; ++d)
            news << "               " << kWords[(i + d) % 8] << " version " << i % 9 << "." << d
                 << "\r\n";
    }
    std::ofstream bal("BAL0101.TXT", std::ios::binary);
    const std::string sep(79, '-');
    bal << "Votre boite\r\n\r\n" << sep << "\r\n";
    static const char* const kMonths[] = {"JAN", "FEV", "MAR", "AVR", "MAI", "JUN",
                                          "JUL", "AOU", "SEP", "OCT", "NOV", "DEC"};
    for (int i = 0; i < n; ++i) {
        char head[80];
        std::string nom = std::string(kWords[i % 8]).substr(0, 6) + std::to_string(i);
        std::snprintf(head, sizeof head, "%-15s %2d %s 94 %02d:%02d  Lu : Non\r\n", nom.c_str(),
                      i % 28 + 1, kMonths[i % 12], i % 24, i * 7 % 60);
        bal << head << "Message " << i << "\r\n" << sep << "\r\n";
    }
}

// The program's terminal, with the bytes a terminal of `caps` would receive
// counted for each key: what the frame writer sends between one key and the
// next is the cost of the first.
class MeteredTerminal : public plat::HeadlessTerminal {
  public:
    MeteredTerminal(plat::ScrollCaps caps, plat::RunCaps runs, plat::TermSize size)
        : size_(size), writer_(writerFor(caps, runs)) {
        recordFrames = false;
    }
    void present(const Screen& s) override {
        const std::string bytes = writer_.render(s, size_);
        pending_ += bytes.size();
        if (const auto& shift = writer_.lastShift()) pendingRows_ += changedRowBytes(*shift, s);
        last_ = s;
        HeadlessTerminal::present(s);
    }
    // Each key comes once the program waits for it, with its screen shown,
    // as from a user who reads before pressing the next: none is typed ahead.
    std::optional<int> readKey(int timeoutMs) override {
        if (timeoutMs == 0) return std::nullopt;
        auto k = HeadlessTerminal::readKey(timeoutMs);
        if (k) {
            costs.push_back({key_, pending_, pendingRows_});
            pending_ = pendingRows_ = 0;
            key_ = *k;
        }
        return k;
    }
    struct Cost {
        int key;
        std::size_t bytes;
        // What the rows whose content changes cost alone: the bytes a writer
        // that cannot scroll sends to a terminal that shows the rows moved
        // already, and blank lines where the new ones come.
        std::size_t changedRows;
    };
    std::vector<Cost> costs;

  private:
    std::size_t changedRowBytes(const plat::FrameWriter::Shift& m, const Screen& next) const {
        Screen moved = last_;
        for (int r = m.top; r <= m.bottom; ++r)
            for (int c = m.left; c <= m.right; ++c) {
                const int from = r + m.by;
                if (from < m.top || from > m.bottom)
                    moved.put(r, c, ' ', 0);
                else
                    moved.put(r, c, last_.at(from, c).ch, last_.at(from, c).attr);
            }
        plat::FrameWriter plain = writerFor({}, writer_.runCaps());
        plain.render(moved, size_);
        return plain.render(next, size_).size();
    }

    plat::TermSize size_;
    plat::FrameWriter writer_;
    Screen last_;
    std::size_t pending_ = 0;
    std::size_t pendingRows_ = 0;
    int key_ = 0;
};

constexpr int kRecords = 80;
constexpr int kDowns = 60;

// A scratch directory with the tables imported from the captures and the
// news moved into the software list; a copy per list so that nothing the
// program does to one run changes the next.
const std::string& fixtureDir() {
    static std::string dir = [] {
        std::string d = "/tmp/bench_terminal.XXXXXX";
        if (!mkdtemp(d.data()) || chdir(d.c_str()) != 0) {
            std::perror("bench_terminal: scratch directory");
            std::abort();
        }
        writeCaptures(kRecords);
        auto session = [](std::initializer_list<int> keys) {
            plat::HeadlessTerminal t;
            t.recordFrames = false;
            t.keys(keys);
            try {
                app::runPlovbase(t);
            } catch (const plat::ScriptEnd&) {
            }
        };
        session({key::kUp, key::kUp, key::kEnter});  // the import
        namespace fs = std::filesystem;
        fs::create_directory("news");
        for (const auto& e : fs::directory_iterator("."))
            if (e.is_regular_file()) fs::copy_file(e.path(), "news" / e.path().filename());
        fs::copy("BAL", "news/BAL");
        session({key::kEnter, 't'});  // the news into the software list
        // The path outlives this string, which is gone by the time the
        // handler runs.
        static char made[64];
        std::snprintf(made, sizeof made, "%s", d.c_str());
        std::atexit([] { std::filesystem::remove_all(made); });
        return d;
    }();
    return dir;
}

struct KeyBytes {
    std::size_t bytes = 0;        // median bytes of one Down
    std::size_t changedRows = 0;  // median bytes of the rows it changes, alone
    std::size_t worstOver = 0;    // the most that one Down cost above its rows
};

// The Downs that scroll the list (those after the highlight reached the
// bottom of the list), for the list opened by `open`.
KeyBytes scrollBytes(const std::vector<int>& open, plat::ScrollCaps caps, plat::RunCaps runs,
                     plat::TermSize size, const std::string& sub) {
    std::filesystem::current_path(fixtureDir() + "/" + sub);
    MeteredTerminal t(caps, runs, size);
    for (int k : open) t.keys({k});
    for (int i = 0; i < kDowns; ++i) t.keys({key::kDown});
    try {
        app::runPlovbase(t);
    } catch (const plat::ScriptEnd&) {
    }
    std::vector<std::size_t> bytes, rows;
    KeyBytes k;
    int downs = 0;
    for (const auto& c : t.costs) {
        if (c.key != key::kDown || ++downs <= 25) continue;
        bytes.push_back(c.bytes);
        if (c.changedRows == 0) continue;  // the cells alone: no scroll
        rows.push_back(c.changedRows);
        if (c.bytes > c.changedRows) k.worstOver = std::max(k.worstOver, c.bytes - c.changedRows);
    }
    auto median = [](std::vector<std::size_t> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v[v.size() / 2];
    };
    k.bytes = median(bytes);
    k.changedRows = median(rows);
    return k;
}

plat::ScrollCaps capsNamed(int which) {
    plat::ScrollCaps c;
    if (which >= 1) c.region = c.index = c.insertDelete = true;
    if (which >= 2) c.margins = true;
    return c;
}

// Arguments: the list (0 software, 1 news, 2 mailbox), the terminal (0
// without a scroll region, as every terminal was written for before; 1 a
// scroll region; 2 a scroll region and left and right margins; 3 these and
// the repeat and erase of runs, as xterm's entry has them) and its
// size (0: 80 x 25; 1: 132 x 50).
void BM_ListScrollDown(benchmark::State& state) {
    // The mailbox opens on its last message: up first, far enough for the
    // Downs to reach the bottom of the list and scroll.
    std::vector<int> mailbox = {key::kDown, key::kDown, key::kDown, key::kEnter};
    mailbox.insert(mailbox.end(), kDowns, key::kUp);
    const std::vector<int> kOpen[] = {{key::kDown, key::kEnter}, {key::kEnter}, mailbox};
    static const char* const kDir[] = {".", "news", "."};
    const auto list = static_cast<std::size_t>(state.range(0));
    const plat::ScrollCaps caps = capsNamed(static_cast<int>(state.range(1)));
    const plat::RunCaps runs = runsNamed(state.range(1) >= 3);
    KeyBytes k;
    // The screen centred on a large terminal: the moves and the margins
    // there name columns of three digits.
    const plat::TermSize size = state.range(2) == 0 ? plat::TermSize{} : plat::TermSize{50, 132};
    for (auto _ : state) k = scrollBytes(kOpen[list], caps, runs, size, kDir[list]);
    state.counters["bytes"] = static_cast<double>(k.bytes);
    state.counters["changed_rows"] = static_cast<double>(k.changedRows);
    state.counters["worst_over_rows"] = static_cast<double>(k.worstOver);
}
BENCHMARK(BM_ListScrollDown)
    ->ArgNames({"list", "terminal", "large"})
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---- the opening of the software list on a line of a given speed ---------

// A working directory whose software list holds rows as users have them
// (names, types and versions filled in), made ready as at a first start.
const std::string& filledSoftwareDir() {
    static const std::string dir = [] {
        const std::string d = fixtureDir() + "/filled";
        benchdir::firstStart(d, [](app::App& a) {
            std::mt19937 rng(1);
            {
                std::ofstream lines("LINES.TXT", std::ios::binary);
                for (int i = 0; i < kRecords; ++i) lines << benchsoft::softLine(rng);
            }
            a.db.use(app::kSoftbase)->appendFromText("LINES.TXT");
            a.db.closeAll();
            a.db.use(app::kSoftbase, app::kSoftbaseIndexes);
            a.db.closeAll();
            std::filesystem::remove("LINES.TXT");
        });
        return d;
    }();
    return dir;
}

// Arguments: the line's speed in bit/s, and the terminal (0: xterm, which
// answers its name as xterm and repeats any glyph; 1: one that takes
// xterm's entry, answers its own name as tmux and repeats ASCII alone and
// the box lines of the line-drawing set). Counters:
// the bytes the Enter that opens the software list costs, from the menu to
// the list waiting for a key, the user pressing it once the line is free,
// and their ratio to what the list changes of the menu alone; one full page
// (the list's screen drawn whole).
void BM_OpeningTheSoftwareList(benchmark::State& state) {
    const speed_t speed = state.range(0) == 9600 ? B9600 : B38400;
    const bool xterm = state.range(1) == 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::filesystem::current_path(filledSoftwareDir());
        testing_support::SlowPty line;
        if (!line.open(speed,
                       xterm ? testing_support::kXtermAnswers : testing_support::kOtherAnswers)) {
            state.SkipWithError("no pty");
            return;
        }
        // Down to the software list, Enter.
        const std::vector<std::string> sent = testing_support::runOnPty(
            line, {"\x1b[B", "\r"}, [](plat::Terminal& t) { app::runPlovbase(t); });
        bytes = sent.size() == 3 ? sent[2].size() : 0;
    }
    // The least the opening can cost: what the list's screen changes of the
    // menu's, sent at once by a writer for the same terminal; and the list's
    // screen sent whole.
    static const auto least = [](bool anyGlyph) {
        std::filesystem::current_path(filledSoftwareDir());
        plat::HeadlessTerminal t;
        Screen menu;
        t.keys({key::kDown});
        t.act([&] { menu = t.frames.back(); });
        t.keys({key::kEnter});
        try {
            app::runPlovbase(t);
        } catch (const plat::ScriptEnd&) {
        }
        plat::RunCaps runs = plat::builtinCaps("xterm").runs;
        runs.repeatMultiByte = anyGlyph;
        runs.lines = !anyGlyph;  // what tmux's name answer sets
        plat::FrameWriter w = writerFor({}, runs);
        w.render(menu, {});
        const std::string diff = w.render(t.frames.back(), {});
        if (std::getenv("DUMP_OPENING")) std::fwrite(diff.data(), 1, diff.size(), stderr);
        const std::size_t changes = diff.size();
        plat::FrameWriter whole = writerFor({}, runs);
        return std::pair{changes, whole.render(t.frames.back(), {}).size()};
    };
    static const std::pair<std::size_t, std::size_t> leastFor[] = {least(true), least(false)};
    const auto& l = leastFor[xterm ? 0 : 1];
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["changes_alone"] = static_cast<double>(l.first);
    state.counters["whole_page"] = static_cast<double>(l.second);
    state.counters["ratio"] = static_cast<double>(bytes) / static_cast<double>(l.first);
}
BENCHMARK(BM_OpeningTheSoftwareList)
    ->ArgNames({"bits", "ascii_repeat"})
    ->ArgsProduct({{9600, 38400}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
