// SPDX-License-Identifier: MIT
// A pty of 25 x 80 whose line speed is set as a serial line or an ssh
// client sets it, and the program's real terminal on it with a user at the
// other end, who types each key once the program waits for one.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/screen/headless_terminal.h"
#include "platform/screen/tty/tty_terminal.h"

namespace testing_support {

// What xterm answers to the start's questions of name and attributes.
inline constexpr const char* kXtermAnswers = "\x1bP>|XTerm(390)\x1b\\\x1b[?1;2c";
// The same from tmux, which takes xterm's entry and has a name of its own,
// repeating ASCII alone, and the box lines of the line-drawing set.
inline constexpr const char* kOtherAnswers = "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c";

struct SlowPty {
    int master = -1;
    int slave = -1;
    long bits = 0;  // the line's speed, bit/s

    // False when no pty could be had. The master does not block, and the
    // answers to the start's questions are typed ahead: by default xterm's,
    // a terminal with none of the modes asked about.
    bool open(speed_t speed, std::string answers = kXtermAnswers) {
        winsize ws{25, 80, 0, 0};
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return false;
        termios t{};
        tcgetattr(slave, &t);
        cfsetospeed(&t, speed);
        cfsetispeed(&t, speed);
        tcsetattr(slave, TCSANOW, &t);
        bits = speed == B9600 ? 9600 : speed == B19200 ? 19200 : 38400;
        fcntl(master, F_SETFL, O_NONBLOCK);
        return ::write(master, answers.data(), answers.size()) ==
               static_cast<ssize_t>(answers.size());
    }
    ~SlowPty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
};

// What the program sent from a key to the next wait is that key's (`sent`,
// the first entry what came before the first key); the script ends
// (plat::ScriptEnd) at the wait after the last key. The user reads the
// screen before the next key: it comes once the line at `bits` has carried
// what was sent.
class PtyUser : public plat::TtyTerminal {
  public:
    PtyUser(plat::TtyConfig cfg, int master, long bits)
        : TtyTerminal(std::move(cfg)), master_(master), bits_(bits) {}
    // Each screen presented and the bytes that went out for it at once.
    struct Presented {
        plat::Screen screen;
        std::string bytes;
    };
    void present(const plat::Screen& s) override {
        TtyTerminal::present(s);
        std::string got = drain();
        pending_ += got;
        presented.push_back({s, std::move(got)});
    }
    std::optional<int> readKey(int timeoutMs) override {
        if (timeoutMs != 0 && !inKey_) {
            inKey_ = true;
            TtyTerminal::readKey(1);  // the screen waited on goes out first
            inKey_ = false;
            sent.push_back(std::exchange(pending_, {}) + drain());
            presentedAt.push_back(presented.size());
            if (next_ == typed.size()) throw plat::ScriptEnd{};
            // Ten bits a byte, and a little more for the reading.
            const long ms = static_cast<long>(sent.back().size()) * 10 * 1000 / bits_ + 20;
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
            const std::string& k = typed[next_++];
            if (::write(master_, k.data(), k.size()) != static_cast<ssize_t>(k.size()))
                throw plat::ScriptEnd{};
        }
        return TtyTerminal::readKey(timeoutMs);
    }
    std::vector<std::string> typed;  // the bytes of each key
    std::vector<std::string> sent;
    std::vector<Presented> presented;
    // For each entry of `sent`, the screens presented before it ended.
    std::vector<std::size_t> presentedAt;

  private:
    std::string drain() {
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<std::size_t>(n));
        return got;
    }
    int master_;
    long bits_;
    std::string pending_;  // drained at a present, not yet in `sent`
    bool inKey_ = false;
    std::size_t next_ = 0;
};

// What a run on a pty sent, key for key (PtyUser::sent), and the screens
// presented with what each sent at once.
struct PtyRun {
    std::vector<std::string> sent;
    std::vector<PtyUser::Presented> presented;
    std::vector<std::size_t> presentedAt;
};

// `program` run on `line` as a terminal of `caps`, the keys typed one at
// each wait.
inline PtyRun runOnPtyFrames(const SlowPty& line, std::vector<std::string> keys,
                             const std::function<void(plat::Terminal&)>& program,
                             plat::TerminalCaps caps = plat::builtinCaps("xterm")) {
    plat::TtyConfig cfg;
    cfg.inFd = cfg.outFd = line.slave;
    cfg.size = [] { return plat::TermSize{25, 80}; };
    cfg.caps = std::move(caps);
    PtyUser user(cfg, line.master, line.bits);
    user.typed = std::move(keys);
    try {
        program(user);
    } catch (const plat::ScriptEnd&) {
    }
    user.leave(plat::TtyTerminal::Leave::Restore);
    return {std::move(user.sent), std::move(user.presented), std::move(user.presentedAt)};
}

// The same, what it sent alone.
inline std::vector<std::string> runOnPty(const SlowPty& line, std::vector<std::string> keys,
                                         const std::function<void(plat::Terminal&)>& program,
                                         plat::TerminalCaps caps = plat::builtinCaps("xterm")) {
    return runOnPtyFrames(line, std::move(keys), program, std::move(caps)).sent;
}

}  // namespace testing_support
