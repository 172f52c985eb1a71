// SPDX-License-Identifier: MIT
// The type-ahead buffer, INKEY, LASTKEY, KEYBOARD and the hot-key table.
//
// Every waiting facility reads keys through waitKey(), which dispatches hot
// keys; inkey() never does. Before blocking, the screen is presented.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include "platform/core/core.h"
#include "platform/screen/screen.h"
#include "platform/screen/terminal.h"

namespace plat {

// A safe point: after SIGTERM, SIGHUP or SIGINT (recorded by the terminal's
// guard), throws LeaveRequested so that the program unwinds to the way out
// that closes every file; once per signal. Every key wait is one; so is
// each step of a long operation that reports its progress.
void leaveIfSignalled();

class Keyboard {
  public:
    // `core`: its failures owed (Core::owe) are raised at every key wait.
    Keyboard(Terminal& term, Screen& screen, Core& core)
        : term_(term), screen_(screen), core_(core) {}

    // The mouse and pasted text (keys.h) reach only a wait that takes them
    // (each reading function's `takes`); every other wait drops them, so
    // that they never act as keys.
    enum Takes : unsigned { kClicks = 1, kWheel = 2, kPaste = 4 };

    // INKEY(s): s < 0 no wait, s == 0 no limit, else up to s seconds.
    // Returns the key or 0. Sets LASTKEY when a key was read.
    int inkey(double seconds, unsigned takes = 0);
    int lastKey() const { return lastKey_; }
    void setLastKey(int k) { lastKey_ = k; }

    // KEYBOARD t: empties the buffer, then queues the characters of t.
    void keyboard(std::string_view chars);
    // Queues one key code at the end of the buffer (Ctrl-W, Up, PgUp...).
    void push(int code);
    void clearBuffer() { buffer_.clear(); }
    // True when a key is waiting (in the buffer or already typed).
    bool pending(unsigned takes = 0);

    // For the waiting facilities: reads one key (no limit), runs hot-key
    // procedures as they come and goes on waiting after them. LASTKEY is the
    // key returned (or the hot key, while its procedure runs).
    int waitKey(unsigned takes = 0);
    // Like waitKey() but returns nothing when no key is waiting now.
    std::optional<int> pollKey(unsigned takes = 0);

    // Hot keys (SET KEY). Binding an empty function unbinds.
    void bind(int code, std::function<void()> proc);
    bool isBound(int code) const { return hot_.count(code) != 0; }
    // A hot-key procedure may ask the facility that waits to end at once
    // (F10 in the record form). The facility checks and clears it.
    void requestEndWait() { endWait_ = true; }
    bool takeEndWait() {
        bool b = endWait_;
        endWait_ = false;
        return b;
    }

    Terminal& terminal() { return term_; }

  private:
    static bool taken(int k, unsigned takes);
    std::optional<int> next(int timeoutMs, unsigned takes);
    bool dispatch(int k);  // runs a hot key; true when k was one

    Terminal& term_;
    Screen& screen_;
    Core& core_;
    std::deque<int> buffer_;
    std::map<int, std::function<void()>> hot_;
    int lastKey_ = 0;
    bool endWait_ = false;
};

// The keys of a waiting facility with a user function. Its idle call is due
// once each time the type-ahead runs dry after a key that was waited for:
// keys the idle call queues itself are read without a new one, so a
// function that queues a key on every call cannot make the facility spin,
// and a facility left alone costs nothing.
class IdleKeys {
  public:
    // Without an idle call (no user function), next() always gives a key.
    IdleKeys(Keyboard& kbd, bool withIdle, unsigned takes = 0)
        : kbd_(kbd), withIdle_(withIdle), due_(withIdle), takes_(takes) {}

    // The next key, or nothing when the idle call is due now.
    std::optional<int> next();

  private:
    Keyboard& kbd_;
    bool withIdle_;
    bool due_;
    unsigned takes_;
};

}  // namespace plat
