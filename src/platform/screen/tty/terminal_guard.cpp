// SPDX-License-Identifier: MIT
#include "platform/screen/tty/terminal_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/core/leave_signal.h"

namespace plat::guard {

namespace {

constexpr int kFatal[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGSEGV,
                          SIGBUS, SIGFPE,  SIGILL, SIGABRT};
constexpr int kLeaving[] = {SIGINT, SIGTERM, SIGHUP};

struct State {
    volatile sig_atomic_t armed = 0;
    int fd = -1;
    termios original{};
    char restore[256]{};
    volatile sig_atomic_t restoreLen = 0;
    int pipe[2] = {-1, -1};
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t continued = 0;
    bool installed = false;
};

State g;

void giveBack() {
    if (!g.armed) return;
    g.armed = 0;
    const char* p = g.restore;
    std::size_t left = static_cast<std::size_t>(g.restoreLen);
    while (left > 0) {
        ssize_t n = ::write(g.fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::tcflush(g.fd, TCIFLUSH);
    ::tcsetattr(g.fd, TCSANOW, &g.original);
}

void wake() {
    char b = 1;
    [[maybe_unused]] ssize_t n = ::write(g.pipe[1], &b, 1);
}

void onFatal(int sig) {
    const int saved = errno;
    giveBack();
    ::signal(sig, SIG_DFL);
    // Still blocked while we are in the handler: delivered, with its default
    // action, as soon as the handler returns (a fault re-faults just the same).
    ::raise(sig);
    errno = saved;
}

// Deferred: the main loop, woken, leaves at its next safe point.
void onLeave(int sig) {
    const int saved = errno;
    leave::record(sig);
    wake();
    errno = saved;
}

// Delivered at once, with its default action, even from inside a handler.
void raiseDefault(int sig) {
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
}

// No safe point came in time: leave as if the signal had not been deferred.
void onDeadline(int) {
    const int sig = leave::pending();
    if (sig == 0) return;
    giveBack();
    raiseDefault(sig);
}

void onStop(int) {
    const int saved = errno;
    const bool wasArmed = g.armed;
    giveBack();
    ::signal(SIGTSTP, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(SIGTSTP);
    // Continued. The main loop takes the terminal again.
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTSTP, &sa, nullptr);
    if (wasArmed) {
        g.armed = 1;
        g.continued = 1;
        wake();
    }
    errno = saved;
}

void onContinue(int) {
    const int saved = errno;
    g.continued = 1;
    wake();
    errno = saved;
}

void onResize(int) {
    const int saved = errno;
    g.resized = 1;
    wake();
    errno = saved;
}

void atExit() {
    giveBack();
}

void install() {
    if (g.installed) return;
    g.installed = true;
    if (::pipe2(g.pipe, O_NONBLOCK | O_CLOEXEC) != 0) g.pipe[0] = g.pipe[1] = -1;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = onFatal;
    for (int s : kFatal) ::sigaction(s, &sa, nullptr);
    sa.sa_handler = onStop;
    ::sigaction(SIGTSTP, &sa, nullptr);
    sa.sa_handler = onContinue;
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGCONT, &sa, nullptr);
    sa.sa_handler = onResize;
    ::sigaction(SIGWINCH, &sa, nullptr);
    std::atexit(atExit);
}

// Keeps the handlers from seeing a half-copied state.
class BlockSignals {
  public:
    BlockSignals() {
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_BLOCK, &all, &old_);
    }
    ~BlockSignals() { ::sigprocmask(SIG_SETMASK, &old_, nullptr); }

  private:
    sigset_t old_;
};

}  // namespace

void arm(int fd, const termios& original) {
    install();
    BlockSignals block;
    g.fd = fd;
    g.original = original;
    g.armed = 1;
}

void deferLeaving() {
    install();
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    // Restarted: the work under way goes on to its safe point undisturbed.
    sa.sa_flags = SA_RESTART;
    sa.sa_handler = onLeave;
    for (int s : kLeaving) ::sigaction(s, &sa, nullptr);
    sa.sa_handler = onDeadline;
    ::sigaction(SIGALRM, &sa, nullptr);
}

void dieOf(int sig) {
    raiseDefault(sig);
    ::_exit(128 + sig);
}

void disarm() {
    BlockSignals block;
    g.armed = 0;
}

void setRestoreSequence(std::string_view bytes) {
    BlockSignals block;
    std::size_t n = bytes.size() < sizeof(g.restore) ? bytes.size() : sizeof(g.restore) - 1;
    std::memcpy(g.restore, bytes.data(), n);
    g.restoreLen = static_cast<sig_atomic_t>(n);
}

int wakeFd() {
    return g.pipe[0];
}

void drainWake() {
    char buf[64];
    while (g.pipe[0] >= 0 && ::read(g.pipe[0], buf, sizeof(buf)) > 0) {
    }
}

bool takeResized() {
    if (!g.resized) return false;
    g.resized = 0;
    return true;
}

bool takeContinued() {
    if (!g.continued) return false;
    g.continued = 0;
    return true;
}

}  // namespace plat::guard
