// SPDX-License-Identifier: MIT
// The real terminal on lines of two speeds, as a pty reports them: at
// 38,400 bit/s every frame of an animation is sent as it is presented; at
// 9,600 the frames presented while the line is still busy are dropped, and
// the wait for a key sends what the last one changed. Both terminals end
// showing the same screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/screen/tty/tty_terminal.h"
#include "support/slow_pty.h"
#include "vt_model.h"

namespace {

using plat::Screen;

struct Line : testing_support::SlowPty {
    vt::Terminal shown{25, 80};
    std::size_t bytes = 0;

    explicit Line(speed_t speed) { EXPECT_TRUE(open(speed)); }
    // The start's questions, which are not for the screen.
    void skipQuestions() {
        char buf[4096];
        while (read(master, buf, sizeof buf) > 0) {
        }
    }
    // What the program sent since the last look, applied to the terminal.
    void take() {
        char buf[4096];
        std::string got;
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<std::size_t>(n));
        bytes += got.size();
        shown.apply(got);
    }
    // The rows of the terminal as text.
    std::string rows() const {
        std::string s;
        for (int r = 0; r < 25; ++r) {
            for (int c = 0; c < 80; ++c) s += shown.at(r, c).glyph;
            s += '\n';
        }
        return s;
    }
};

// A framed box that grows from the middle of the screen, as a window
// opens: each step draws its frame over the last one's.
Screen step(int k) {
    Screen s;
    s.setCursorOn(false);
    s.fill(0, 0, 24, 79, '.', 0x17);
    s.setColour("W+/B");
    for (int i = 1; i <= k; ++i) s.box(12 - i, 40 - 3 * i, 12 + i, 40 + 3 * i, "+-+|+-+| ");
    return s;
}

std::string text(const Screen& s) {
    std::string out;
    for (int r = 0; r < 25; ++r) out += s.rowText(r, 0, 80) + '\n';
    return out;
}

TEST(LineSpeed, SlowLineSendsTheLastFrameOfAnAnimationFastLineEveryFrame) {
    constexpr int kSteps = 10;
    // What the steps after the first cost, the first (the whole screen)
    // being the same on both lines.
    std::size_t fastSteps = 0;
    for (speed_t speed : {B38400, B9600}) {
        SCOPED_TRACE(speed == B9600 ? "9600" : "38400");
        Line line(speed);
        {
            plat::TtyConfig cfg;
            cfg.inFd = cfg.outFd = line.slave;
            cfg.size = [] { return plat::TermSize{25, 80}; };
            cfg.caps = plat::builtinCaps("screen");  // no question of margins
            plat::TtyTerminal term(cfg);
            line.skipQuestions();
            int shownSteps = 0;
            std::size_t first = 0;
            for (int k = 1; k <= kSteps; ++k) {
                term.present(step(k));
                term.sleepMs(5);
                line.take();
                if (k == 1) first = line.bytes;
                if (line.rows() == text(step(k))) ++shownSteps;
            }
            if (speed == B38400) {
                EXPECT_EQ(shownSteps, kSteps) << "a fast line gets each frame as presented";
            } else {
                EXPECT_EQ(shownSteps, 1) << "only the first, sent while the line was free";
            }
            // The wait for a key sends the screen it waits on.
            EXPECT_EQ(term.readKey(1), std::nullopt);
            line.take();
            EXPECT_EQ(line.rows(), text(step(kSteps)));
            EXPECT_TRUE(line.shown.errors().empty());
            if (speed == B38400)
                fastSteps = line.bytes - first;
            else
                EXPECT_LT((line.bytes - first) * 2, fastSteps)
                    << line.bytes - first << " for " << fastSteps;
        }
    }
}

// A look at the type-ahead is not a wait: the frame stays unsent while the
// line is busy, so that keys typed ahead cost no frame each.
TEST(LineSpeed, ABusyLineOrAPauseHoldsTheFrameUntilTheWait) {
    Line line(B9600);
    plat::TtyConfig cfg;
    cfg.inFd = cfg.outFd = line.slave;
    cfg.size = [] { return plat::TermSize{25, 80}; };
    cfg.caps = plat::builtinCaps("screen");
    plat::TtyTerminal term(cfg);
    const auto start = std::chrono::steady_clock::now();
    term.present(step(8));  // about 2 kB: the line is busy for 2 s
    line.take();
    const std::size_t first = line.bytes;
    term.present(step(2));
    EXPECT_EQ(term.readKey(0), std::nullopt);
    line.take();
    EXPECT_EQ(line.bytes, first);
    EXPECT_EQ(term.readKey(1), std::nullopt);
    line.take();
    EXPECT_GT(line.bytes, first);
    EXPECT_EQ(line.rows(), text(step(2)));

    // Once the line has sent it all, a frame goes at once (a notice before
    // long work); right after a pause, the step of an animation, it waits.
    // What 9,600 bit/s takes for all that was sent, ten bits a byte.
    auto sentAll = [&] {
        const auto done = start + std::chrono::milliseconds(line.bytes * 10 * 1000 / 9600 + 200);
        std::this_thread::sleep_until(done);
    };
    sentAll();
    term.present(step(3));
    line.take();
    EXPECT_EQ(line.rows(), text(step(3)));
    sentAll();
    term.sleepMs(1);
    term.present(step(4));
    line.take();
    EXPECT_EQ(line.rows(), text(step(3)));
    EXPECT_EQ(term.readKey(1), std::nullopt);
    line.take();
    EXPECT_EQ(line.rows(), text(step(4)));
    // Long after the pause it is a frame of its own again.
    sentAll();
    term.sleepMs(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    term.present(step(5));
    line.take();
    EXPECT_EQ(line.rows(), text(step(5)));
}

}  // namespace
