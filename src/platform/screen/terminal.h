// SPDX-License-Identifier: MIT
// The terminal a Screen is presented on, and the source of keys and time.
//
// Two implementations: the real tty backend (platform/screen/tty) and the
// headless one for tests (headless_terminal.h), which takes scripted keys,
// records every presented frame and runs on a fake clock.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/core/run.h"
#include "platform/screen/screen.h"

namespace plat {

using Clock = std::chrono::system_clock;

// Thrown by readKey when the user leaves from the notice of a terminal too
// small for the screen: the program ends at once, through the way out that
// closes every file, and gives the user's screen back without the exit
// screen.
struct LeaveRequested {
    int status = 0;
};

class Terminal {
  public:
    virtual ~Terminal() = default;

    // Shows the model; only what changed since the last frame needs sending.
    virtual void present(const Screen& screen) = 0;
    // Waits for one key: timeoutMs < 0 waits without limit, 0 only polls.
    // Returns the key code (keys.h) or nothing when the time ran out. May
    // throw LeaveRequested.
    virtual std::optional<int> readKey(int timeoutMs) = 0;
    virtual void bell() = 0;

    // Wall-clock time (the status row's date and time) and pauses.
    virtual Clock::time_point now() = 0;
    virtual void sleepMs(int ms) = 0;

    // Around RUN: give the tty back to a child program, then take it again
    // (the next present redraws everything).
    virtual void suspend() = 0;
    virtual void resume() = 0;
    // While suspended, after the child failed: its output stays readable
    // until a key is pressed under the prompt.
    virtual void pauseSuspended(std::string_view prompt) { awaitKeyOnTerminal(prompt); }

    // Console output written before the first frame (the start-up lines of
    // the table creation): the real terminal shows it on the program's own
    // screen, so that the user's comes back untouched; once a frame was
    // presented it is ignored, the model being what shows.
    virtual void preludeWrite(std::string_view /*cp437*/) {}

    // Drops the keys typed so far and not yet read (KEYBOARD empties the
    // type-ahead, so a key typed before a question cannot answer it). The
    // headless terminal keeps its script: scripted keys stand for keys typed
    // after the program asked.
    virtual void discardTypeAhead() {}
};

}  // namespace plat
