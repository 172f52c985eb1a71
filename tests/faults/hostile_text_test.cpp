// SPDX-License-Identifier: MIT
// Captured files are outside input: a message or a news description may
// hold terminal control sequences (a clear screen, a window title ended by
// BEL, a C1 introducer). Shown on the screen they must be glyphs, and the
// bytes the terminal writer sends must hold no control code but the
// writer's own cursor and colour sequences.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "catalogue/catalogue.h"
#include "import/screen/import_screen.h"
#include "mailbox/mailbox.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "platform/screen/tty/frame_writer.h"
#include "platform/screen/tty/glyph_set.h"
#include "store/makedbf.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// A clear screen, a title set (OSC ended by BEL) and a C1 CSI.
const std::string kHostile =
    "\x1b[2J\x1b]0;pwned\x07 \x9b"
    "31mRED";

// Why the bytes a writer sent are not all its own, or empty when they are.
// Its sequences are CSI: ESC [, parameters of digits, ';' and '?', maybe one
// blank, and a final letter.
std::string foreignBytes(const std::string& out, bool utf8) {
    for (std::size_t i = 0; i < out.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c == 0x1b) {
            std::size_t j = i + 1;
            if (j >= out.size() || out[j] != '[')
                return "ESC not followed by [ at " + std::to_string(i);
            ++j;
            while (j < out.size() && (std::isdigit(static_cast<unsigned char>(out[j])) ||
                                      out[j] == ';' || out[j] == '?'))
                ++j;
            if (j < out.size() && out[j] == ' ') ++j;
            if (j >= out.size() ||
                std::string_view("ABCDGHJKdfhlmcq").find(out[j]) == std::string_view::npos)
                return "unknown sequence at " + std::to_string(i);
            i = j;
        } else if (c < 0x20 && c != '\r' && c != '\n') {
            return "control byte " + std::to_string(c) + " at " + std::to_string(i);
        } else if (c == 0x7f) {
            return "DEL at " + std::to_string(i);
        } else if (c >= 0x80 && !utf8) {
            if (c < 0xa0) return "C1 byte " + std::to_string(c) + " at " + std::to_string(i);
        } else if (c >= 0x80) {
            int extra = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
            if (extra < 0 || i + extra >= out.size()) return "bad UTF-8 at " + std::to_string(i);
            char32_t u = extra == 1 ? (c & 0x1f) : extra == 2 ? (c & 0x0f) : (c & 0x07);
            for (int k = 1; k <= extra; ++k) {
                unsigned char cc = static_cast<unsigned char>(out[i + k]);
                if ((cc >> 6) != 2) return "bad UTF-8 at " + std::to_string(i);
                u = (u << 6) | (cc & 0x3f);
            }
            if (u >= 0x80 && u < 0xa0) return "C1 code point at " + std::to_string(i);
            i += static_cast<std::size_t>(extra);
        }
    }
    return {};
}

std::size_t count(const std::string& hay, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

class HostileText : public ::testing::Test {
  protected:
    void SetUp() override {
        app::MAKEDBF(a);
        a.db.setDeletedHidden(true);
        p.screen.clear();
    }
    void TearDown() override {
        a.db.closeAll();
        a.alt.close();
    }
    template <class F>
    void run(F&& f) {
        try {
            f();
        } catch (const plat::ScriptEnd&) {
        }
        a.db.closeAll();
    }
    // True when some presented frame holds the hostile bytes as cells.
    bool onScreen() const {
        for (const plat::Screen& s : term.frames)
            for (int r = 0; r < plat::Screen::kRows; ++r)
                if (s.rowText(r).find("\x1b[2J\x1b]0;pwned\x07") != std::string::npos) return true;
        return false;
    }

    testing_support::ScratchDir scratch;  // current while the test runs; first in, last out
    plat::HeadlessTerminal term;
    plat::Platform p{term};
    app::App a{p};
};

TEST_F(HostileText, ControlSequencesInCapturesReachTheTerminalAsGlyphs) {
    std::ofstream("NEWS0101.TXT", std::ios::binary)
        << "EVIL.ZIP       01/03/94 1234\r\n               " << kHostile << "\r\n";
    std::ofstream("BAL0101.TXT", std::ios::binary)
        << std::string(60, '-') << "\r\nSYSOP           14 MAR 94 09:12  Lu : Non\r\n"
        << kHostile << "\r\n"
        << std::string(60, '-') << "\r\n";
    // The check itself sees the captured bytes as foreign when sent raw.
    ASSERT_NE(foreignBytes(kHostile, true), "");
    run([&] { app::CHOIXIMP(a); });
    ASSERT_FALSE(fs::exists("NEWS0101.TXT"));
    ASSERT_FALSE(fs::exists("BAL0101.TXT"));

    struct Case {
        const char* screen;
        std::function<void()> show;
    } cases[] = {{"news list", [&] { app::VOIRNEWS(a); }}, {"message viewer", [&] {
                                                                term.keys({plat::key::kEnter});
                                                                app::VOIRBAL(a);
                                                            }}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        term.frames.clear();
        run(c.show);
        ASSERT_TRUE(onScreen()) << "the hostile text is not shown at all";
        for (const char* codeset : {"UTF-8", "ISO-8859-1", "ANSI_X3.4-1968"}) {
            SCOPED_TRACE(codeset);
            plat::FrameWriter w(plat::ColourMode::Ansi16, plat::makeGlyphSet(codeset));
            std::string out;
            for (const plat::Screen& s : term.frames) out += w.render(s, {});
            EXPECT_EQ(foreignBytes(out, std::string(codeset) == "UTF-8"), "");
            // The writer clears once, for its first frame; a second clear
            // would be the captured one.
            EXPECT_EQ(count(out, "\x1b[2J"), 1u);
            if (std::string(codeset) == "UTF-8") {
                // ESC, BEL and 0x9B as their glyphs: arrow, bullet, cent sign.
                EXPECT_NE(out.find("\u2190[2J\u2190]0;pwned\u2022 \u00a2"), std::string::npos);
            }
        }
    }
}

}  // namespace
