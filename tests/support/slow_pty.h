// SPDX-License-Identifier: MIT
// A pty of 25 x 80 whose line speed is set as a serial line or an ssh
// client sets it, and the program's real terminal on it with a user at the
// other end, who types each key once the program waits for one.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/screen/headless_terminal.h"
#include "platform/screen/tty/tty_terminal.h"

namespace testing_support {

struct SlowPty {
    int master = -1;
    int slave = -1;

    // False when no pty could be had. The master does not block, and the
    // answer to the start's questions is typed ahead: a terminal with none
    // of the modes asked about.
    bool open(speed_t speed) {
        winsize ws{25, 80, 0, 0};
        if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) return false;
        termios t{};
        tcgetattr(slave, &t);
        cfsetospeed(&t, speed);
        cfsetispeed(&t, speed);
        tcsetattr(slave, TCSANOW, &t);
        fcntl(master, F_SETFL, O_NONBLOCK);
        const std::string attributes = "\x1b[?1;2c";
        return ::write(master, attributes.data(), attributes.size()) ==
               static_cast<ssize_t>(attributes.size());
    }
    ~SlowPty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
};

// What the program sent from a key to the next wait is that key's (`sent`,
// the first entry what came before the first key); the script ends
// (plat::ScriptEnd) at the wait after the last key.
class PtyUser : public plat::TtyTerminal {
  public:
    PtyUser(plat::TtyConfig cfg, int master) : TtyTerminal(std::move(cfg)), master_(master) {}
    std::optional<int> readKey(int timeoutMs) override {
        if (timeoutMs != 0 && !inKey_) {
            inKey_ = true;
            TtyTerminal::readKey(1);  // the screen waited on goes out first
            inKey_ = false;
            sent.push_back(drain());
            if (next_ == typed.size()) throw plat::ScriptEnd{};
            const std::string& k = typed[next_++];
            if (::write(master_, k.data(), k.size()) != static_cast<ssize_t>(k.size()))
                throw plat::ScriptEnd{};
        }
        return TtyTerminal::readKey(timeoutMs);
    }
    std::vector<std::string> typed;  // the bytes of each key
    std::vector<std::string> sent;

  private:
    std::string drain() {
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;)
            got.append(buf, static_cast<std::size_t>(n));
        return got;
    }
    int master_;
    bool inKey_ = false;
    std::size_t next_ = 0;
};

// `program` run on `line` as a terminal of `caps`, the keys typed one at
// each wait: what it sent, as PtyUser::sent.
inline std::vector<std::string> runOnPty(const SlowPty& line, std::vector<std::string> keys,
                                         const std::function<void(plat::Terminal&)>& program,
                                         plat::TerminalCaps caps = plat::builtinCaps("xterm")) {
    plat::TtyConfig cfg;
    cfg.inFd = cfg.outFd = line.slave;
    cfg.size = [] { return plat::TermSize{25, 80}; };
    cfg.caps = std::move(caps);
    PtyUser user(cfg, line.master);
    user.typed = std::move(keys);
    try {
        program(user);
    } catch (const plat::ScriptEnd&) {
    }
    user.leave(plat::TtyTerminal::Leave::Restore);
    return user.sent;
}

}  // namespace testing_support
