// SPDX-License-Identifier: MIT
#include "shell/help.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/cp437.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

// A terminal that keeps the screen as it stood at each key the help waited
// for: a page is judged by what the user had in front of them.
struct WaitingTerminal : plat::HeadlessTerminal {
    std::vector<plat::Screen> waits;
    std::optional<int> readKey(int timeoutMs) override {
        if (!frames.empty()) waits.push_back(frames.back());
        return HeadlessTerminal::readKey(timeoutMs);
    }
};

// The expected pages are kept as text under tests/fixtures/help/: one file
// per sheet, the 25 rows of the screen in UTF-8 with the help drawn over an
// empty screen, the blanks that end a row left out.
std::vector<std::string> fixtureRows(const std::string& name) {
    std::vector<std::string> rows;
    std::istringstream in(testing_support::readFile(fs::path(PLOV_FIXTURES) / "help" / name));
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    return rows;
}

std::string shownRow(const plat::Screen& s, int row) {
    std::string text = plat::cp437ToUtf8(s.rowText(row));
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

void expectSheet(const plat::Screen& shown, const std::string& name) {
    const std::vector<std::string> want = fixtureRows(name);
    ASSERT_EQ(want.size(), static_cast<std::size_t>(plat::Screen::kRows))
        << name << ": missing, or not one line per screen row";
    for (int r = 0; r < plat::Screen::kRows; ++r) {
        const std::string got = shownRow(shown, r);
        EXPECT_EQ(got, want[r]) << name << ", row " << r << "\n shown: " << got
                                << "\n wanted: " << want[r];
    }
}

// A screen to draw help over: every cell different enough that a cell the
// help forgot to give back shows.
void paintDesk(plat::Screen& s) {
    for (int r = 0; r < plat::Screen::kRows; ++r)
        for (int c = 0; c < plat::Screen::kCols; ++c)
            s.put(r, c, static_cast<std::uint8_t>('!' + (r * 7 + c) % 90),
                  static_cast<std::uint8_t>(0x10 + (r + c) % 0x60));
    s.setColour("GR+/B,W/R,N/BG,,BG/N");
    s.moveCursor(3, 44);
}

struct HelpFixture : ::testing::Test {
    WaitingTerminal term;
    plat::Platform p{term};
    app::App a{p};
};

// Which help, and the sheets it shows one key after the other.
struct PageCase {
    int page;  // QUELLEAIDE for the context help; kMenuFunctions for the other
    std::vector<std::string> sheets;
};
constexpr int kMenuFunctions = -1000;

const std::vector<PageCase>& pageCases() {
    static const std::vector<PageCase> cases = {
        {0, {"page-0.txt"}},
        {1, {"page-1-first.txt", "page-1-second.txt"}},
        {2, {"page-2.txt"}},
        {21, {"page-21.txt"}},
        {22, {"page-22.txt"}},
        {4, {"page-4.txt"}},
        {41, {"page-41.txt"}},
        // The record form and pages that do not exist open the window empty.
        {11, {"page-empty.txt"}},
        {99, {"page-empty.txt"}},
        {-3, {"page-empty.txt"}},
        {kMenuFunctions, {"menu-functions.txt"}},
    };
    return cases;
}

void showHelp(app::App& a, int page) {
    if (page == kMenuFunctions) {
        app::AIDE2(a);
    } else {
        a.g.QUELLEAIDE = page;
        app::AIDE(a);
    }
}

TEST_F(HelpFixture, EachPageShowsItsSheetsOneKeyEach) {
    for (const PageCase& c : pageCases()) {
        SCOPED_TRACE("page " + std::to_string(c.page));
        p.screen.clear();
        term.frames.clear();
        term.waits.clear();
        for (std::size_t k = 0; k < c.sheets.size(); ++k) term.keys({'x'});

        showHelp(a, c.page);  // a wait past the last sheet ends the script

        EXPECT_EQ(term.keysLeft(), 0u);
        ASSERT_EQ(term.waits.size(), c.sheets.size());
        for (std::size_t k = 0; k < c.sheets.size(); ++k) expectSheet(term.waits[k], c.sheets[k]);
        // Bright white on brown, the page's text included.
        EXPECT_EQ(term.waits.back().at(c.page == kMenuFunctions ? 7 : 10, 17).attr, 0x6F);
    }
}

TEST_F(HelpFixture, TheScreenColoursAndCursorComeBackWhole) {
    for (const PageCase& c : pageCases()) {
        for (bool big : {false, true}) {
            SCOPED_TRACE("page " + std::to_string(c.page) + (big ? ", big cursor" : ""));
            paintDesk(p.screen);
            if (big) p.screen.setBigCursor();
            p.screen.setCursorOn(!big);
            const plat::Screen before = p.screen;
            const std::string colours = p.screen.colourString();
            const auto shape = p.screen.cursorShape();
            term.frames.clear();
            term.waits.clear();
            for (std::size_t k = 0; k < c.sheets.size(); ++k) term.keys({'x'});

            showHelp(a, c.page);

            EXPECT_EQ(term.keysLeft(), 0u);
            EXPECT_TRUE(p.screen == before);
            EXPECT_EQ(p.screen.colourString(), colours);
            EXPECT_EQ(p.screen.cursorSetting(), !big);
            EXPECT_EQ(p.screen.cursorShape(), shape);
            if (c.page != kMenuFunctions) {
                EXPECT_EQ(a.g.QUELLEAIDE, c.page);
            }
        }
    }
}

// A click turns a sheet as a key does; the wheel and pasted text do not.
TEST_F(HelpFixture, AClickClosesASheetAsAKeyDoes) {
    for (const PageCase& c : pageCases()) {
        SCOPED_TRACE("page " + std::to_string(c.page));
        paintDesk(p.screen);
        const plat::Screen before = p.screen;
        term.frames.clear();
        for (std::size_t k = 0; k < c.sheets.size(); ++k)
            term.keys({plat::key::mouse(plat::key::Mouse::WheelDown, 10, 20),
                       plat::key::pasted('x'), plat::key::mouse(plat::key::Mouse::Click, 10, 20)});
        showHelp(a, c.page);
        EXPECT_EQ(term.keysLeft(), 0u);
        EXPECT_TRUE(p.screen == before);
    }
}

TEST_F(HelpFixture, F1InsideTheHelpJustClosesIt) {
    // The record form waits with F1 bound to the help itself; a second F1
    // inside the help must close it, not open another one.
    int nested = 0;
    p.kbd.bind(plat::key::kF1, [&] { ++nested; });
    for (int page : {11, 0}) {
        SCOPED_TRACE("page " + std::to_string(page));
        a.g.QUELLEAIDE = page;
        term.keys({plat::key::kF1});
        app::AIDE(a);
        EXPECT_EQ(term.keysLeft(), 0u);
    }
    EXPECT_EQ(nested, 0);
}

}  // namespace
