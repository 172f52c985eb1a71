// SPDX-License-Identifier: MIT
#include "platform/screen/headless_terminal.h"

#include <ctime>

namespace plat {

HeadlessTerminal::HeadlessTerminal() {
    // A fixed, recognisable moment: 22/12/26 14:05:00 local time.
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 mean December 2026.
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 22;
    tm.tm_hour = 14;
    tm.tm_min = 5;
    tm.tm_isdst = -1;
    now_ = Clock::from_time_t(std::mktime(&tm));
}

void HeadlessTerminal::keys(std::initializer_list<int> codes) {
    for (int c : codes) script_.push_back({c, Clock::time_point::min(), {}});
}

void HeadlessTerminal::type(std::string_view text) {
    for (unsigned char c : text) script_.push_back({c, Clock::time_point::min(), {}});
}

// The due time is fixed here from the current fake clock, not from the delivery of the key before
// it. The entry still keeps its place in the queue.
void HeadlessTerminal::keyAfter(int afterMs, int code) {
    script_.push_back({code, now_ + std::chrono::milliseconds(afterMs), {}});
}

void HeadlessTerminal::act(std::function<void()> f) {
    script_.push_back({0, Clock::time_point::min(), std::move(f)});
}

void HeadlessTerminal::present(const Screen& screen) {
    if (recordFrames) frames.push_back(screen);
}

std::optional<int> HeadlessTerminal::readKey(int timeoutMs) {
    while (!script_.empty() && script_.front().action) {
        // Moved out and popped before it runs, so the action may itself script or read keys.
        std::function<void()> f = std::move(script_.front().action);
        script_.pop_front();
        f();
    }
    if (script_.empty()) {
        if (timeoutMs < 0) throw ScriptEnd{};
        now_ += std::chrono::milliseconds(timeoutMs);
        return std::nullopt;
    }
    auto& k = script_.front();
    if (k.at > now_) {
        // A key due in 500 ms read with a 200 ms timeout gives nothing twice; the third call moves
        // the clock the last 100 ms and delivers it.
        if (timeoutMs >= 0 && k.at > now_ + std::chrono::milliseconds(timeoutMs)) {
            now_ += std::chrono::milliseconds(timeoutMs);
            return std::nullopt;
        }
        now_ = k.at;
    }
    int code = k.code;
    script_.pop_front();
    return code;
}

}  // namespace plat
