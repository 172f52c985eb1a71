// SPDX-License-Identifier: MIT
#include "platform/screen/tty/tty_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>

#include "platform/core/leave_signal.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/keys.h"
#include "platform/screen/tty/terminal_guard.h"
#include "platform/screen/tty/typed_bytes.h"

namespace plat {

namespace {

constexpr int kCtrlC = 0x03;
constexpr const char* kClear = "\x1b[H\x1b[2J";
// Synchronized output: the terminal shows a frame only once it is whole.
constexpr const char* kBeginFrame = "\x1b[?2026h";
constexpr const char* kEndFrame = "\x1b[?2026l";

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Many terminals take an xterm entry without having its left and right
// margins; sent there, the margins would move the rows beside a list as
// well. Until the terminal itself says it has them, none.
ScrollCaps withoutMargins(ScrollCaps c) {
    c.margins = false;
    return c;
}

// Below this output speed a line takes longer to send a full screen than
// a user waits for it.
constexpr long kSlowBelow = 38400;
// A frame presented this soon after a pause is an animation's step.
constexpr std::int64_t kAnimationStepMs = 100;

long bitsPerSecond(speed_t s) {
    struct Speed {
        speed_t code;
        long bits;
    };
    static const Speed kSpeeds[] = {{B50, 50},     {B75, 75},      {B110, 110},   {B134, 134},
                                    {B150, 150},   {B200, 200},    {B300, 300},   {B600, 600},
                                    {B1200, 1200}, {B1800, 1800},  {B2400, 2400}, {B4800, 4800},
                                    {B9600, 9600}, {B19200, 19200}};
    for (const Speed& k : kSpeeds)
        if (k.code == s) return k.bits;
    return 0;  // 38,400 or more, or none given (B0): fast
}

}  // namespace

TtyConfig TtyConfig::fromEnvironment(const EnvLookup& env) {
    TtyConfig c;
    const char* term = env("TERM");
    if (term && std::string_view(term).substr(0, 5) == "linux")
        c.cursor = CursorCodes::LinuxConsole;
    c.escDelayMs = KeyDecoder::escDelayFromEnv(env("ESCDELAY"));
    c.caps = capsFor(term ? term : "");
    const char* mouse = env("PLOVBASE_MOUSE");
    c.mouse = !(mouse && std::string_view(mouse) == "0");
    c.colours = chooseColourMode(env, c.caps.colours);
    return c;
}

TtyTerminal::TtyTerminal(TtyConfig config)
    : config_(std::move(config)),
      writer_(config_.colours, makeGlyphSet(config_.codeset, config_.caps), config_.cursor,
              withoutMargins(config_.caps.scroll), config_.caps.runs),
      decoder_([] { return steadyMs(); }, config_.escDelayMs) {
    if (config_.inFd >= 0 && config_.outFd >= 0) {
        in_ = config_.inFd;
        out_ = config_.outFd;
    } else if (::isatty(0) && ::isatty(1)) {
        in_ = 0;
        out_ = 1;
    } else {
        in_ = out_ = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (in_ < 0) throw TtyError("no terminal");
        ownFd_ = true;
    }
    if (::tcgetattr(in_, &original_) != 0) {
        if (ownFd_) ::close(in_);
        throw TtyError("not a terminal");
    }
    decoder_.setHighBytes(typedBytesTable(config_.codeset));
    decoder_.setTerminalKeys(config_.caps.keys);
    writer_.setInputModes(config_.mouse && config_.caps.mouse, config_.caps.bracketedPaste);
    writer_.setWrapDeferred(config_.caps.wrapDeferred);
    guard::arm(in_, original_);
    // Asked once the resize handler is in place: a resize between the two
    // would otherwise be lost, and the first frame drawn for a stale size.
    size_ = currentSize();
    updateRestore();
    takeLineSpeed();
    enterRaw();
    askTerminal();
}

void TtyTerminal::askTerminal() {
    std::string ask;
    // Does the terminal have the left and right margins its entry names?
    // Until it says so, none.
    if (config_.caps.scroll.margins) ask += "\x1b[?69$p";
    // Synchronized output. Not on a terminal without an alternate screen
    // (the Linux console): those have none, and may show the letter of a
    // mode query they do not know.
    // Likewise the mouse's SGR reports and bracketed paste, where the entry
    // does not name them.
    if (config_.caps.hasAltScreen()) {
        ask += "\x1b[?2026$p";
        if (config_.mouse && !config_.caps.mouse) ask += "\x1b[?1006$p";
        if (!config_.caps.bracketedPaste) ask += "\x1b[?2004$p";
        // Its name (XTVERSION), where it repeats: xterm itself repeats any
        // character, others that take its entry only ASCII.
        if (config_.caps.runs.repeat) ask += "\x1b[>q";
    }
    if (ask.empty()) return;
    // Answered by every terminal, and after the questions before it.
    ask += "\x1b[c";
    writeAll(ask);
    answers_.awaitAttributes();
    const std::int64_t asked = steadyMs();
    answersDueMs_ = asked + kAnswerWaitMs;
    // One round trip, and the first frame goes with what it confirmed. A
    // terminal that answers nothing is not waited for past kFirstFrameWaitMs:
    // what may begin an answer is still held whole, and late answers still
    // taken, until kAnswerWaitMs (giveUpLateAnswers).
    const std::int64_t firstFrame = asked + kFirstFrameWaitMs;
    while (answers_.awaiting() && !leave::pending()) {
        const std::int64_t left = firstFrame - steadyMs();
        if (left <= 0) break;
        pollfd fds[2] = {{in_, POLLIN, 0}, {guard::wakeFd(), POLLIN, 0}};
        const int n = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, static_cast<int>(left));
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        if (fds[1].revents & POLLIN) guard::drainWake();
        if (!(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buf[512];
        const ssize_t r = ::read(in_, buf, sizeof buf);
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) {
            // Hung up: no answer comes, and the first read of a key sees it.
            decoder_.feed(answers_.stopAwaiting());
            break;
        }
        received(std::string_view(buf, static_cast<std::size_t>(r)));
    }
    takeAnswers();
}

void TtyTerminal::giveUpLateAnswers() {
    if (answers_.awaiting() && steadyMs() >= answersDueMs_) decoder_.feed(answers_.stopAwaiting());
}

void TtyTerminal::received(std::string_view bytes) {
    feedTerminal(answers_, decoder_, bytes);
}

TtyTerminal::~TtyTerminal() {
    leave(Leave::Restore);
    if (ownFd_) ::close(in_);
}

TermSize TtyTerminal::currentSize() const {
    if (config_.size) return config_.size();
    winsize ws{};
    if (::ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        return {ws.ws_row, ws.ws_col};
    return {};
}

void TtyTerminal::enterRaw() {
    termios raw = original_;
    raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(in_, TCSANOW, &raw);
    taken_ = true;
}

void TtyTerminal::takeOwnScreen(std::string& out) {
    if (ownScreen_) return;
    ownScreen_ = true;
    out += config_.caps.enterAlt;
    out += kClear;
    writer_.invalidate();
    updateRestore();
}

std::string TtyTerminal::leaveOwnScreen() const {
    // Without an alternate screen the program's screen cannot be taken
    // away, only cleared.
    return writer_.resetCodes() +
           (config_.caps.hasAltScreen() ? config_.caps.leaveAlt : std::string(kClear));
}

void TtyTerminal::updateRestore() {
    // A frame cut short by a signal would keep the terminal from showing
    // anything more: its end mark comes first.
    guard::setRestoreSequence(ownScreen_
                                  ? std::string(synchronized_ ? kEndFrame : "") + leaveOwnScreen()
                                  : std::string());
}

void TtyTerminal::writeFrame(const std::string& bytes) {
    if (bytes.empty()) return;
    writeAll(synchronized_ ? std::string(kBeginFrame) + bytes + kEndFrame : bytes);
}

void TtyTerminal::takeLineSpeed() {
    termios t{};
    const long bits = ::tcgetattr(out_, &t) == 0 ? bitsPerSecond(::cfgetospeed(&t)) : 0;
    slowBits_ = bits > 0 && bits < kSlowBelow ? bits : 0;
}

bool TtyTerminal::lineBusy() const {
    if (slowBits_ > 0 && steadyMs() < lineFreeAtMs_) return true;
    int queued = 0;
    return ::ioctl(out_, TIOCOUTQ, &queued) == 0 && queued > 0;
}

void TtyTerminal::sendFrame() {
    unsent_ = false;
    if (!last_ || !taken_ || left_) return;
    std::string out;
    takeOwnScreen(out);
    out += writer_.render(*last_, size_);
    writeFrame(out);
}

void TtyTerminal::writeAll(const std::string& bytes) {
    if (slowBits_ > 0) {
        // Ten bits a byte on the line: start, eight, stop.
        const std::int64_t now = steadyMs();
        lineFreeAtMs_ = std::max(lineFreeAtMs_, now) +
                        static_cast<std::int64_t>(bytes.size()) * 10 * 1000 / slowBits_;
    }
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(out_, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd pfd{out_, POLLOUT, 0};
            ::poll(&pfd, 1, 100);
            continue;
        }
        if (n <= 0) return;  // the terminal is gone; the read side notices
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

void TtyTerminal::redraw() {
    if (!taken_ || !ownScreen_) return;
    writer_.invalidate();
    unsent_ = false;
    if (last_) writeFrame(writer_.render(*last_, size_));
}

void TtyTerminal::handleEvents() {
    bool again = false;
    guard::drainWake();
    if (guard::takeContinued() && taken_ && !left_) {
        // Back from a stop: the modes and the screen were given back.
        enterRaw();
        if (ownScreen_) writeAll(config_.caps.enterAlt);
        again = true;
    }
    if (guard::takeResized()) {
        size_ = currentSize();
        again = true;
    }
    if (again) redraw();
}

void TtyTerminal::present(const Screen& screen) {
    if (left_) return;
    leaveIfSignalled();
    last_ = screen;
    handleEvents();
    if (!taken_) return;
    // Busy with the last frame: this one waits, and goes only if nothing
    // else is presented before the program waits for a key.
    if (ownScreen_ && (lineBusy() || (slowBits_ > 0 && animating()))) {
        unsent_ = true;
        return;
    }
    sendFrame();
}

void TtyTerminal::takeAnswers() {
    // All the reports in before one frame sets what they confirmed: late
    // ones bring the same bytes as reports in time would.
    bool inputModes = false;
    bool margins = false;
    // Nothing to show: the next frame repeats as the terminal does.
    if (const auto version = answers_.takeVersion(); version && writer_.runCaps().repeat) {
        RunCaps runs = writer_.runCaps();
        if (version->rfind("XTerm(", 0) == 0) runs.repeatMultiByte = true;
        // tmux keeps a glyph of the line-drawing set as that set's, shows it
        // to a UTF-8 terminal (and copies it) as its UTF-8 glyph, and
        // repeats it as ASCII.
        if (version->rfind("tmux ", 0) == 0) runs.lines = true;
        const bool linesNow = runs.lines && !writer_.runCaps().lines;
        writer_.setRunCaps(runs);
        if (linesNow) updateRestore();  // which then leaves that set too
    }
    while (auto r = answers_.takeModeReport()) {
        // Set, reset or always set: the mode is there to be used.
        if (r->value < 1 || r->value > 3) continue;
        if (r->mode == 2026 && !synchronized_) {
            synchronized_ = true;
            updateRestore();
        }
        if (r->mode == 1006 && config_.mouse && !writer_.mouse()) {
            writer_.setInputModes(true, writer_.paste());
            inputModes = true;
        }
        if (r->mode == 2004 && !writer_.paste()) {
            writer_.setInputModes(writer_.mouse(), true);
            inputModes = true;
        }
        if (r->mode == 69 && config_.caps.scroll.margins && !writer_.scrollCaps().margins) {
            writer_.setScrollCaps(config_.caps.scroll);
            margins = true;
        }
    }
    if (!inputModes && !margins) return;
    // Every way out now leaves the modes, and they are set at once (a
    // frame up again carries that alone), not with the first scroll or
    // the first frame after a key.
    updateRestore();
    if (last_ && ownScreen_ && taken_ && !left_) {
        unsent_ = false;
        writeFrame(writer_.render(*last_, size_));
    }
}

std::optional<int> TtyTerminal::nextKey() {
    struct Answers {
        TtyTerminal& t;
        ~Answers() { t.takeAnswers(); }
    } answers{*this};
    giveUpLateAnswers();
    while (auto k = decoder_.next()) {
        if (key::isMouse(*k)) {
            // At the screen's cell, or nothing: off the screen, or under
            // the notice.
            const auto cell = writer_.screenCell(key::mouseRow(*k), key::mouseCol(*k));
            if (!cell || !ownScreen_) continue;
            return key::mouse(key::mouseKind(*k), cell->first, cell->second);
        }
        if (!(ownScreen_ && writer_.showingNotice())) return k;
        if (*k == key::kEsc || (*k == key::kPgDn && decoder_.lastByte() == kCtrlC))
            throw LeaveRequested{};
    }
    return std::nullopt;
}

std::optional<int> TtyTerminal::readKey(int timeoutMs) {
    if (left_) return std::nullopt;
    const std::int64_t deadline = timeoutMs < 0 ? 0 : steadyMs() + timeoutMs;
    // The program waits: the screen it waits on is sent, busy line or not.
    // A look at the type-ahead alone is not a wait.
    if (timeoutMs != 0) {
        pauseEndMs_ = 0;
        if (unsent_) sendFrame();
    }
    for (;;) {
        handleEvents();
        // The program leaves: the key waited for no longer matters.
        if (leave::pending()) return std::nullopt;
        if (auto k = nextKey()) return k;
        int wait = -1;
        if (timeoutMs >= 0)
            wait = static_cast<int>(std::max<std::int64_t>(0, deadline - steadyMs()));
        const int esc = decoder_.msUntilDeadline();
        if (esc >= 0 && (wait < 0 || esc < wait)) wait = esc;
        // Held for an answer that may still come: given up at its time.
        if (answers_.awaiting()) {
            const int due = static_cast<int>(std::max<std::int64_t>(0, answersDueMs_ - steadyMs()));
            if (wait < 0 || due < wait) wait = due;
        }

        pollfd fds[2] = {{in_, POLLIN, 0}, {guard::wakeFd(), POLLIN, 0}};
        const int n = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, wait);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[512];
            ssize_t r = ::read(in_, buf, sizeof buf);
            if (r > 0) {
                received(std::string_view(buf, static_cast<std::size_t>(r)));
                continue;
            }
            if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            // End of input on a terminal: it hung up. Die as a hangup would.
            ::raise(SIGHUP);
            return std::nullopt;
        }
        if (n == 0) {
            if (auto k = nextKey()) return k;
            if (timeoutMs >= 0 && steadyMs() >= deadline) return std::nullopt;
        }
    }
}

void TtyTerminal::discardTypeAhead() {
    while (readKey(0)) {
    }
}

void TtyTerminal::bell() {
    if (!left_) writeAll("\a");
}

bool TtyTerminal::animating() const {
    return pauseEndMs_ > 0 && steadyMs() - pauseEndMs_ < kAnimationStepMs;
}

void TtyTerminal::sleepMs(int ms) {
    const std::int64_t deadline = steadyMs() + ms;
    for (;;) {
        handleEvents();
        const std::int64_t left = deadline - steadyMs();
        if (left <= 0 || leave::pending()) {
            // A frame that comes right after a pause is the step of an
            // animation, which a slow line does without.
            pauseEndMs_ = steadyMs();
            return;
        }
        pollfd pfd{guard::wakeFd(), POLLIN, 0};
        ::poll(&pfd, pfd.fd >= 0 ? 1 : 0, static_cast<int>(left));
    }
}

void TtyTerminal::suspend() {
    if (!taken_ || left_) return;
    // The screen stays as it is where there is no other: the batch clears
    // it itself.
    if (ownScreen_) writeAll(writer_.resetCodes() + config_.caps.leaveAlt);
    guard::disarm();
    ::tcsetattr(in_, TCSANOW, &original_);
    taken_ = false;
}

void TtyTerminal::resume() {
    if (taken_ || left_) return;
    guard::arm(in_, original_);
    takeLineSpeed();
    enterRaw();
    size_ = currentSize();
    if (ownScreen_) {
        writeAll(config_.caps.enterAlt);
        writer_.invalidate();
    }
    updateRestore();
}

void TtyTerminal::preludeWrite(std::string_view cp437) {
    if (!taken_ || left_) return;
    // Once a frame is up the model is what shows.
    if (last_) return;
    // On the program's own screen: written on the user's, the lines would
    // scroll it, and what scrolled away would not come back on the way out.
    std::string out;
    takeOwnScreen(out);
    out += writer_.consoleText(cp437);
    writeAll(out);
}

void TtyTerminal::leave(Leave how, const Screen* finalScreen) {
    if (left_) return;
    std::string out;
    if (taken_ && ownScreen_) out = leaveOwnScreen();
    if (how == Leave::Clear) out += kClear;
    if (how == Leave::LeaveScreen && finalScreen)
        out += writer_.screenAsText(*finalScreen, currentSize());
    writeAll(out);
    guard::disarm();
    ::tcflush(in_, TCIFLUSH);
    ::tcsetattr(in_, TCSANOW, &original_);
    taken_ = false;
    left_ = true;
}

}  // namespace plat
