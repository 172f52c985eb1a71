// SPDX-License-Identifier: MIT
// The program through its real terminal on a pty set to 9,600 bit/s, as a
// serial line or an ssh client sets it, the terminal one that takes
// xterm's entry as the built-in table knows it: opening the software list, its rows filled in
// as users have them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "platform/screen/tty/tty_terminal.h"
#include "platform/tty/vt_model.h"
#include "shell/plovbase.h"
#include "store/context.h"
#include "store/makedbf.h"
#include "store/tables.h"
#include "support/scratch_dir.h"
#include "support/slow_pty.h"

namespace {

// Eighty records, each unlike the next: names, types, versions, sizes.
void fillSoftware() {
    plat::Core core;
    app::Store s(core);
    app::MAKEDBF(s);
    s.alt.close();
    static const char* const kTypes[] = {"UTIL", "JEU",    "EDUCATIF", "GRAPHISME", "SON",
                                         "COMM", "DISQUE", "LANGAGE",  "TABLEUR",   "TEXTE"};
    plat::db::Area* soft = s.db.use(app::kSoftbase);
    for (int i = 0; i < 80; ++i) {
        char archive[16], name[16];
        std::snprintf(archive, sizeof archive, "%c%dQ.ZIP", 'A' + i % 26, i * 7919 % 10000);
        std::snprintf(name, sizeof name, "Logiciel%c%d", 'a' + i * 7 % 26, i * 31 % 1000);
        soft->appendBlank();
        soft->setC("NOM_ARCHIV", archive);
        soft->setC("NOM_SOFT", name);
        soft->setN("VER_SOFT", 100 + i * 37 % 900);
        soft->setC("TYPE_SOFT", kTypes[i % 10]);
        soft->setN("TAILLE_ARC", 1000 + i * 104729 % 5000000);
    }
    for (std::size_t x = 0; x < app::kSoftbaseIndexes.size(); ++x)
        soft->indexOn(app::kSoftbaseKeys[x], app::kSoftbaseIndexes[x]);
    s.db.closeAll();
}

// Whether the terminal shows `want` cell for cell, as the writer for
// `glyphs` draws it.
void expectShows(const vt::Terminal& shown, const plat::Screen& want,
                 const plat::GlyphSet& glyphs) {
    for (int r = 0; r < plat::Screen::kRows; ++r)
        for (int c = 0; c < plat::Screen::kCols; ++c) {
            ASSERT_EQ(shown.at(r, c).glyph, glyphs.out[want.at(r, c).ch]) << r << "," << c;
            ASSERT_EQ(shown.at(r, c).rend,
                      plat::renditionOf(want.at(r, c).attr, plat::ColourMode::Ansi16))
                << r << "," << c;
        }
}

// Opening the list at 9,600 bit/s, the user pressing Enter once the line
// is free: the first step of the opening's animation goes out, no step
// after it, and the wait for the next key sends what the list changes of
// that: at most 2 kB on xterm, which says so when asked its name and
// repeats any glyph; at most 2 kB as well, if a little more, on tmux, which
// takes xterm's entry, answers its own name, repeats ASCII alone and the box
// lines of the line-drawing set; more without the repeats and erases; each
// ends showing the list. At 38,400 every step the program
// draws is sent as it is presented, and shows as presented.
TEST(SlowLine, OpeningTheSoftwareListDropsTheAnimationOnASlowLine) {
    testing_support::ScratchDir dir;
    fillSoftware();
    // What the program drew, key for key, without a terminal in between.
    plat::HeadlessTerminal headless;
    headless.keys({plat::key::kDown, plat::key::kEnter});
    try {
        app::runPlovbase(headless);
    } catch (const plat::ScriptEnd&) {
    }
    const plat::Screen& list = headless.frames.back();
    ASSERT_NE(list.rowText(4, 0, 80).find("Nom Logiciel"), std::string::npos);
    const plat::GlyphSet glyphs = plat::makeGlyphSet("UTF-8");
    struct Line {
        const char* name;
        speed_t speed;
        const char* answers;
        bool runs;
        vt::Features features;
    };
    // Only the terminal that named itself as one that repeats the box lines
    // of the line-drawing set in UTF-8 is sent that set: to the others it is
    // an error.
    vt::Features xterm, asciiRepeat, noRuns;
    xterm.lines = noRuns.lines = false;
    asciiRepeat.repeatMultiByte = false;
    noRuns.repeat = noRuns.erase = false;
    const Line lines[] = {
        {"xterm", B9600, testing_support::kXtermAnswers, true, xterm},
        {"ascii_repeat", B9600, testing_support::kOtherAnswers, true, asciiRepeat},
        {"no_runs", B9600, testing_support::kXtermAnswers, false, noRuns},
        {"xterm_fast", B38400, testing_support::kXtermAnswers, true, xterm},
    };
    std::size_t opening[std::size(lines)] = {};
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        const Line& l = lines[i];
        SCOPED_TRACE(l.name);
        plat::TerminalCaps caps = plat::builtinCaps("xterm");
        ASSERT_TRUE(caps.runs.repeat && caps.runs.erase);
        if (!l.runs) caps.runs = {};
        testing_support::SlowPty line;
        ASSERT_TRUE(line.open(l.speed, l.answers));
        // Down to the software list, Enter.
        const testing_support::PtyRun run = testing_support::runOnPtyFrames(
            line, {"\x1b[B", "\r"}, [](plat::Terminal& t) { app::runPlovbase(t); }, caps);
        ASSERT_EQ(run.sent.size(), 3u);
        opening[i] = run.sent[2].size();
        // The start's questions are no sequences for the screen.
        vt::Terminal shown(25, 80, l.features);
        shown.apply(run.sent[0]);
        const std::size_t startErrors = shown.errors().size();
        shown.apply(run.sent[1]);
        // The opening, screen by screen as each was presented, then what
        // the wait for the next key sent.
        std::size_t steps = 0, sentSteps = 0, atOnce = 0;
        for (std::size_t f = run.presentedAt[1]; f < run.presentedAt[2]; ++f) {
            const auto& p = run.presented[f];
            shown.apply(p.bytes);
            ++steps;
            atOnce += p.bytes.size();
            if (p.bytes.empty()) continue;
            ++sentSteps;
            if (l.speed == B38400) expectShows(shown, p.screen, glyphs);
        }
        // The steps the program drew, as it draws them with no terminal.
        ASSERT_LE(steps, headless.frames.size());
        for (std::size_t k = 0; k < steps; ++k)
            EXPECT_TRUE(run.presented[run.presentedAt[1] + k].screen ==
                        headless.frames[headless.frames.size() - steps + k])
                << k;
        shown.apply(run.sent[2].substr(atOnce));
        ASSERT_EQ(shown.errors().size(), startErrors) << shown.errors().back();
        expectShows(shown, list, glyphs);
        EXPECT_GT(steps, 2u);
        // At 9,600 the first step goes while the line is free, none after.
        if (l.speed == B38400)
            EXPECT_EQ(sentSteps, steps);
        else
            EXPECT_LE(sentSteps, 1u);
    }
    EXPECT_LE(opening[0], 2048u);
    EXPECT_LE(opening[1], 2048u);
    EXPECT_LT(opening[0], opening[1]);
    EXPECT_LT(opening[1], opening[2]);
    EXPECT_GT(opening[3], opening[0]);
}

}  // namespace
