// SPDX-License-Identifier: MIT
#include "platform/screen/keyboard.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/core/leave_signal.h"
#include "platform/screen/keys.h"

namespace plat {

// Serves every key wait from two sources, the type-ahead buffer and the terminal, with next() as
// the common path: it raises owed failures and signals first, then prefers the buffer. inkey()
// returns what next() gives, while waitKey() and pollKey() also run hot keys. IdleKeys::next()
// combines those two so that idle calls fall between keys.
void leaveIfSignalled() {
    if (const int sig = leave::take()) throw LeaveRequested{128 + sig};
}

bool Keyboard::taken(int k, unsigned takes) {
    if (key::isPaste(k)) return takes & kPaste;
    if (!key::isMouse(k)) return true;
    return takes & (key::mouseKind(k) == key::Mouse::Click ? kClicks : kWheel);
}

std::optional<int> Keyboard::next(int timeoutMs, unsigned takes) {
    core_.raiseOwed();
    leaveIfSignalled();
    // Buffered codes skip the takes filter and the presenting of the screen.
    if (!buffer_.empty()) {
        int k = buffer_.front();
        buffer_.pop_front();
        return k;
    }
    if (timeoutMs != 0) term_.present(screen_);
    // What this wait does not take is dropped, within the same time limit.
    const auto deadline = term_.now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (int wait = timeoutMs;;) {
        std::optional<int> k = term_.readKey(wait);
        // The wait may have ended for the signal rather than for a key.
        leaveIfSignalled();
        if (!k || taken(*k, takes)) return k;
        if (timeoutMs > 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - term_.now());
            // Zero would turn the next read into a poll and a negative value into an endless wait.
            // With 500 ms, a dropped notch at 200 leaves 300.
            if (left.count() <= 0) return std::nullopt;
            wait = static_cast<int>(left.count());
        }
    }
}

int Keyboard::inkey(double seconds, unsigned takes) {
    int timeout = seconds < 0    ? 0
                  : seconds == 0 ? -1
                                 : static_cast<int>(std::lround(seconds * 1000));
    auto k = next(timeout, takes);
    if (!k) return 0;
    lastKey_ = *k;
    return *k;
}

void Keyboard::keyboard(std::string_view chars) {
    buffer_.clear();
    term_.discardTypeAhead();
    // Unsigned, since a signed byte 0xFF would be queued as -1, the code of F2.
    for (unsigned char c : chars) buffer_.push_back(c);
}

void Keyboard::push(int code) {
    buffer_.push_back(code);
}

bool Keyboard::pending(unsigned takes) {
    if (!buffer_.empty()) return true;
    auto k = term_.readKey(0);
    while (k && !taken(*k, takes)) k = term_.readKey(0);
    if (k) {
        // Put back so that the next read, such as next() in pollKey(), finds it.
        buffer_.push_front(*k);
        return true;
    }
    return false;
}

bool Keyboard::dispatch(int k) {
    auto it = hot_.find(k);
    if (it == hot_.end()) return false;
    // Copy: the procedure may rebind its own key.
    auto proc = it->second;
    proc();
    return true;
}

int Keyboard::waitKey(unsigned takes) {
    for (;;) {
        auto k = next(-1, takes);
        if (!k) continue;
        lastKey_ = *k;
        if (dispatch(*k)) {
            // Set again because the procedure may have read keys itself.
            lastKey_ = *k;
            // The flag stays set for the facility to clear with takeEndWait().
            if (endWait_) return *k;
            continue;
        }
        return *k;
    }
}

std::optional<int> Keyboard::pollKey(unsigned takes) {
    while (pending(takes)) {
        auto k = next(0, takes);
        if (!k) return std::nullopt;
        lastKey_ = *k;
        if (dispatch(*k)) {
            lastKey_ = *k;
            if (endWait_) return *k;
            continue;
        }
        return k;
    }
    return std::nullopt;
}

// With an idle function and nothing typed, the first call returns nothing, the second blocks for a
// key, and the third returns nothing again.
std::optional<int> IdleKeys::next() {
    if (std::optional<int> k = kbd_.pollKey(takes_)) return k;
    if (due_) {
        due_ = false;
        return std::nullopt;
    }
    int k = kbd_.waitKey(takes_);
    due_ = withIdle_;
    return k;
}

void Keyboard::bind(int code, std::function<void()> proc) {
    if (proc)
        hot_[code] = std::move(proc);
    else
        hot_.erase(code);
}

}  // namespace plat
