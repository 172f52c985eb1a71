// SPDX-License-Identifier: MIT
// Gives the terminal back on every way out of the process.
//
// Once armed, the guard holds the tty's original modes and a restore
// sequence built in advance. On SIGINT, SIGTERM, SIGHUP, SIGQUIT and the
// fatal signals (SEGV, BUS, FPE, ILL, ABRT), and at exit(), it writes that
// sequence with write(), drops pending input, puts the modes back and, for
// a signal, re-raises it with its default action so that the process still
// dies of it. SIGTSTP gives the terminal back before stopping; after SIGCONT
// and SIGWINCH it only raises a flag and wakes the main loop through a
// self-pipe, where the real work is done outside signal context.
//
// The program itself asks (deferLeaving) that SIGINT, SIGTERM and SIGHUP
// give it the chance to close its files first: they are then only recorded
// (platform/core/leave_signal.h) and the self-pipe woken; the program leaves
// at its next safe point and ends with dieOf(). When no safe point comes
// within the deadline, SIGALRM gives the terminal back and the signal is
// re-raised as above. SIGQUIT and the faults stay immediate.
//
// There is one terminal per process, so the state lives in static storage:
// a signal handler can reach nothing else.
#pragma once

#include <termios.h>

#include <string_view>

namespace plat::guard {

// Installs the handlers (once) and arms the guard for `fd`.
void arm(int fd, const termios& original);
// From now on SIGINT, SIGTERM and SIGHUP are deferred to a safe point.
void deferLeaving();
// The end of a deferred leave, once the files are closed and the terminal
// given back: the process dies of `sig` with its default action.
[[noreturn]] void dieOf(int sig);
// Stops restoring (the terminal was given back by other means).
void disarm();
// What to write before the modes are put back; at most 255 bytes.
void setRestoreSequence(std::string_view bytes);

// The read end of the self-pipe, readable after SIGWINCH or SIGCONT.
int wakeFd();
void drainWake();
// Each returns true once per occurrence, and clears it.
bool takeResized();
bool takeContinued();

}  // namespace plat::guard
