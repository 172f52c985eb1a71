// SPDX-License-Identifier: MIT
#include "platform/core/leave_signal.h"

#include <signal.h>
#include <unistd.h>

namespace plat::leave {

namespace {

// Shares a leave signal between handler and main flow in two flags: take() clears waiting, while
// leavingFor keeps the first signal recorded, so reason() still answers afterwards.
volatile sig_atomic_t waiting = 0;
volatile sig_atomic_t leavingFor = 0;
volatile sig_atomic_t deadline = kDeadlineSeconds;

}  // namespace

void record(int sig) noexcept {
    if (waiting) return;
    waiting = sig;
    if (!leavingFor) leavingFor = sig;
    ::alarm(static_cast<unsigned>(deadline));
}

void setDeadline(unsigned seconds) noexcept {
    deadline = static_cast<sig_atomic_t>(seconds);
}

int pending() noexcept {
    return waiting;
}

int take() noexcept {
    const int sig = waiting;
    if (sig == 0) return 0;
    ::alarm(0);
    // Cleared after the alarm is off: the other way round, a signal recorded in between would lose
    // its new deadline.
    waiting = 0;
    return sig;
}

int reason() noexcept {
    return leavingFor;
}

}  // namespace plat::leave
