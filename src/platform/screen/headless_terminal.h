// SPDX-License-Identifier: MIT
// The terminal of the tests: scripted keys, every presented frame recorded,
// and a fake clock, so that three-second notices and animation pauses cost
// no time. When the script is used up and a facility waits without limit,
// readKey throws ScriptEnd, which ends the run under test.
#pragma once

#include <deque>
#include <functional>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "platform/screen/terminal.h"

namespace plat {

struct ScriptEnd {};

class HeadlessTerminal : public Terminal {
  public:
    HeadlessTerminal();

    // Keys to deliver, in order. keys() takes key codes; type() takes text
    // (CP437 bytes), one key per byte.
    void keys(std::initializer_list<int> codes);
    void type(std::string_view text);
    // Delivers `code` only once the fake clock has passed `afterMs` from now.
    void keyAfter(int afterMs, int code);
    // Runs `f` in the script's place: when the program asks for the key
    // after the ones scripted before it, that is, while it waits for the
    // user (what another program does meanwhile, say).
    void act(std::function<void()> f);
    std::size_t keysLeft() const { return script_.size(); }

    void present(const Screen& screen) override;
    std::optional<int> readKey(int timeoutMs) override;
    void bell() override { ++bells; }
    Clock::time_point now() override { return now_; }
    void sleepMs(int ms) override { now_ += std::chrono::milliseconds(ms); }
    void suspend() override { ++suspends; }
    void resume() override {}
    void pauseSuspended(std::string_view) override { ++pauses; }

    void setNow(Clock::time_point t) { now_ = t; }

    std::vector<Screen> frames;  // every presented frame, in order
    bool recordFrames = true;
    int bells = 0;
    int suspends = 0;
    int pauses = 0;

  private:
    struct Scripted {
        int code;
        Clock::time_point at;
        std::function<void()> action;  // instead of a key
    };
    std::deque<Scripted> script_;
    Clock::time_point now_;
};

}  // namespace plat
