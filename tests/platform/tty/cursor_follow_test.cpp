// SPDX-License-Identifier: MIT
// The terminal's cursor, hidden, follows the highlight for screen readers:
// each waiting facility is driven headless, every frame it presented goes
// through the frame writer into the terminal model, and after each one the
// terminal's cursor stands at the start of the highlighted item (the first
// cell in the enhanced colour), the program's own cursor untouched, for at
// most ten bytes more than the same frame without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/core/record_cursor.h"
#include "platform/screen/achoice.h"
#include "platform/screen/dbedit.h"
#include "platform/screen/getread.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "platform/screen/menu.h"
#include "platform/screen/tty/frame_writer.h"
#include "vt_model.h"

namespace {

namespace key = plat::key;
using plat::Screen;

// Where a frame's highlighted item starts: its first cell in `enhanced`.
std::pair<int, int> highlightOf(const Screen& s, std::uint8_t enhanced) {
    for (int r = 0; r < Screen::kRows; ++r)
        for (int c = 0; c < Screen::kCols; ++c)
            if (s.at(r, c).attr == enhanced) return {r, c};
    return {-1, -1};
}

// Every frame the run presented, shown on the model; `where` gives the cell
// the terminal's cursor must be at after it.
void expectCursorFollows(const plat::HeadlessTerminal& term,
                         const std::function<std::pair<int, int>(const Screen&)>& where) {
    ASSERT_FALSE(term.frames.empty());
    plat::FrameWriter writer(plat::ColourMode::Ansi16, plat::makeGlyphSet("UTF-8"));
    plat::FrameWriter without(plat::ColourMode::Ansi16, plat::makeGlyphSet("UTF-8"));
    vt::Terminal t(Screen::kRows, Screen::kCols);
    for (std::size_t i = 0; i < term.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const Screen& f = term.frames[i];
        const std::string bytes = writer.render(f, {});
        t.apply(bytes);
        ASSERT_TRUE(t.errors().empty()) << t.errors().front();
        EXPECT_EQ(std::pair(t.row(), t.col()), where(f));
        Screen unfocused = f;
        unfocused.clearFocus();
        EXPECT_LE(bytes.size(), without.render(unfocused, {}).size() + 10);
    }
}

TEST(CursorFollows, TheMenusHighlight) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    p.screen.setColour("N/BG,W+/R");
    p.screen.setCursorOn(false);
    const std::vector<plat::MenuItem> items = {
        {4, 4, " Liste", ""}, {5, 4, " Boite", ""}, {6, 4, " Quitter", ""}};
    term.keys({key::kDown, key::kDown, key::kUp, key::kEnd, key::kHome, key::kEnter});
    EXPECT_EQ(plat::menuTo(p, items, 1), 1);
    const std::uint8_t enhanced = p.screen.colours().enhanced();
    expectCursorFollows(term, [&](const Screen& s) { return highlightOf(s, enhanced); });
    // The program's own cursor is where the menu put it.
    EXPECT_EQ(std::pair(p.screen.row(), p.screen.col()), std::pair(4, 4));
}

TEST(CursorFollows, ThePickListsHighlight) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    p.screen.setCursorOn(false);
    std::vector<std::string> items;
    for (int i = 1; i <= 30; ++i) items.push_back("Item" + std::to_string(i));
    // A user function that writes on row 24 after every move, as the lists
    // do: the program's cursor ends there, the terminal's stays on the list.
    // Each key after a wait: the list presents its frame before each.
    for (int k : {key::kDown, key::kPgDn, key::kDown, key::kUp, key::kCtrlPgDn, key::kEsc})
        term.keyAfter(10, k);
    plat::achoiceRun(p, 3, 41, 12, 54, items, [&](plat::achoice::Mode mode, int k, int, int) {
        p.screen.say(24, 2, "Ligne 24");
        if (mode == plat::achoice::Mode::Exception && k == key::kEsc)
            return plat::achoice::Answer::Abort;
        return plat::achoice::Answer::Continue;
    });
    const std::uint8_t enhanced = p.screen.colours().enhanced();
    expectCursorFollows(term, [&](const Screen& s) { return highlightOf(s, enhanced); });
    EXPECT_EQ(p.screen.row(), 24);
}

// Records named R101, R102...: all there is to show of them.
class Records : public plat::RecordCursor {
  public:
    explicit Records(std::uint32_t n) : n_(n) {}
    void goTop() override { at_ = 1; }
    void goBottom() override { at_ = n_; }
    void goTo(std::uint32_t recno) override { at_ = recno; }
    void skip(long n) override {
        const long to = static_cast<long>(at_) + n;
        bof_ = to < 1;
        at_ = static_cast<std::uint32_t>(std::clamp(to, 1L, static_cast<long>(n_) + 1));
    }
    bool eof() const override { return at_ > n_; }
    bool bof() const override { return bof_; }
    std::uint32_t recno() const override { return at_; }
    std::uint32_t recCount() const override { return n_; }
    bool deleted() const override { return false; }

  private:
    std::uint32_t n_;
    std::uint32_t at_ = 1;
    bool bof_ = false;
};

TEST(CursorFollows, TheBrowsersCurrentRow) {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    p.screen.setColour("W+/G,N/W");
    p.screen.setCursorOn(false);
    Records t(30);
    term.keys({key::kDown, key::kDown, key::kPgDn, key::kPgDn, key::kUp, key::kCtrlPgUp});
    try {
        plat::dbeditRun(p, t, 6, 42, 16, 70,
                        {[&] { return " R" + std::to_string(100 + t.recno()); }},
                        [&](plat::dbedit::Mode, int, int) {
                            p.screen.say(24, 2, "Ligne 24");
                            return plat::dbedit::Answer::Continue;
                        });
    } catch (const plat::ScriptEnd&) {
    }
    const std::uint8_t enhanced = p.screen.colours().enhanced();
    expectCursorFollows(term, [&](const Screen& s) { return highlightOf(s, enhanced); });
}

// In the fields, a hidden cursor stands at the start of the field being
// edited; a visible one where the user types, as before.
TEST(CursorFollows, TheFieldBeingEdited) {
    for (bool visible : {false, true}) {
        SCOPED_TRACE(visible ? "visible" : "hidden");
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        p.screen.setColour("W/B,GR+/R,N,N,W/G");
        p.screen.setCursorOn(visible);
        std::string a = "abc", b = "12/03/94", c = "xyz";
        std::vector<plat::GetField> fields = {
            {5, 10, plat::GetField::Kind::Text, 8, "", &a, nullptr, {}},
            {6, 10, plat::GetField::Kind::Date, 8, "", &b, nullptr, {}},
            {8, 30, plat::GetField::Kind::Text, 5, "", &c, nullptr, {}}};
        term.keys({key::kRight, key::kDown, '1', key::kDown, key::kUp, key::kUp, key::kCtrlW});
        plat::readFields(p, fields);
        const std::uint8_t enhanced = p.screen.colours().enhanced();
        expectCursorFollows(term, [&](const Screen& s) {
            return visible ? std::pair(s.row(), s.col()) : highlightOf(s, enhanced);
        });
    }
}

}  // namespace
