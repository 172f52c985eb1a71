// SPDX-License-Identifier: MIT
// The program through its real terminal on a pty set to 9,600 bit/s, as a
// serial line or an ssh client sets it, the terminal an xterm as the
// built-in table knows it: opening the software list, its rows filled in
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

// The repeats and erases of an xterm spare part of the opening's bytes;
// the terminal shows the list either way.
TEST(SlowLine, OpeningTheSoftwareListAt9600SendsTheChangesAndRunsSpareBytes) {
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
    std::size_t opening[2] = {};
    for (bool runs : {false, true}) {
        SCOPED_TRACE(runs ? "runs" : "no runs");
        plat::TerminalCaps caps = plat::builtinCaps("xterm");
        ASSERT_TRUE(caps.runs.repeat && caps.runs.erase);
        if (!runs) caps.runs = {};
        testing_support::SlowPty line;
        ASSERT_TRUE(line.open(B9600));
        // Down to the software list, Enter.
        const std::vector<std::string> sent = testing_support::runOnPty(
            line, {"\x1b[B", "\r"}, [](plat::Terminal& t) { app::runPlovbase(t); }, caps);
        ASSERT_EQ(sent.size(), 3u);
        opening[runs] = sent[2].size();
        // The start's questions are no sequences for the screen.
        vt::Terminal shown(25, 80);
        shown.apply(sent[0]);
        const std::size_t startErrors = shown.errors().size();
        shown.apply(sent[1] + sent[2]);
        ASSERT_EQ(shown.errors().size(), startErrors) << shown.errors().back();
        for (int r = 0; r < plat::Screen::kRows; ++r)
            for (int c = 0; c < plat::Screen::kCols; ++c) {
                ASSERT_EQ(shown.at(r, c).glyph, glyphs.out[list.at(r, c).ch]) << r << "," << c;
                ASSERT_EQ(shown.at(r, c).rend,
                          plat::renditionOf(list.at(r, c).attr, plat::ColourMode::Ansi16))
                    << r << "," << c;
            }
    }
    EXPECT_LT(opening[1], opening[0]);
}

}  // namespace
