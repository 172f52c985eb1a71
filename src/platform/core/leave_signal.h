// SPDX-License-Identifier: MIT
// A signal that asks the program to leave (SIGTERM, SIGHUP, SIGINT), kept
// until the program reaches a point where leaving is safe.
//
// Dying inside the handler would lose what is only in memory: the end of
// the alternate output file, its 0x1A, the tables' counts. So the handler
// only records the signal here; the next key wait, frame or progress step
// takes it and leaves through the way out that closes every file, and the
// program then dies of the signal all the same. Recording starts a
// deadline (SIGALRM), for a program that never gets to such a point (a
// hung child, a blocked write): whoever handles SIGALRM then leaves at once.
//
// Everything here is a flag or alarm(): safe in a signal handler.
#pragma once

namespace plat::leave {

// Seconds a recorded signal may wait for a safe point.
inline constexpr unsigned kDeadlineSeconds = 2;

// For tests only: the deadline from now on (the program keeps the one
// above). A test that waits for the safe point sets it far, so that a
// loaded machine cannot turn the safe way out into the deadline's.
void setDeadline(unsigned seconds) noexcept;

// From the handler: keeps `sig` unless one is already waiting, and starts
// the deadline for it.
void record(int sig) noexcept;
// The signal waiting for a safe point, 0 when none is.
int pending() noexcept;
// At a safe point: the waiting signal (0: none), which stops waiting; its
// deadline is called off, the way out being under way.
int take() noexcept;
// The signal the program leaves for, taken or not; 0 when there is none.
int reason() noexcept;

}  // namespace plat::leave
