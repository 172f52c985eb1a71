// The real terminal's writer on the frames that matter: the main menu with
// its highlight moving one item (what each key costs on a slow link), and a
// first full frame (what start-up and every redraw cost).
#include <benchmark/benchmark.h>

#include "platform/core/cp437.h"
#include "platform/screen/screen.h"
#include "platform/screen/tty/frame_writer.h"

namespace {

using namespace plat::literals;
using plat::Screen;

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

void BM_MenuHighlightMove(benchmark::State& state) {
    plat::FrameWriter w(plat::ColourMode::Ansi16, plat::makeGlyphSet("UTF-8"));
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
BENCHMARK(BM_MenuHighlightMove);

void BM_FirstFullFrame(benchmark::State& state) {
    const plat::GlyphSet glyphs = plat::makeGlyphSet("UTF-8");
    const Screen s = desktop(0);
    std::size_t bytes = 0;
    for (auto _ : state) {
        plat::FrameWriter w(plat::ColourMode::Ansi16, glyphs);
        std::string out = w.render(s, {});
        bytes = out.size();
        benchmark::DoNotOptimize(out);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FirstFullFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
