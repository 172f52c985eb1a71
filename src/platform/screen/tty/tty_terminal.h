// SPDX-License-Identifier: MIT
// The real terminal: the screen model presented on a Unix tty.
//
// Layers: the model -> FrameWriter (diff against the last frame, fewest
// ANSI bytes) -> one write() per frame. Keys come through KeyDecoder.
//
// Life cycle: the constructor puts the tty in raw mode (no echo, no line
// editing, no signal keys: Ctrl-C, Ctrl-Z, Ctrl-S reach the program as the
// key codes 3, 26, 19) and arms the guard that restores it on every way out.
// It then asks the terminal what it has that its entry cannot tell (the
// left and right margins, synchronized output, the mouse's SGR reports,
// bracketed paste, and where the entry has the repeat, the terminal's name:
// xterm itself, answering "XTerm(" and its patch, repeats characters of
// more than one byte too, RunCaps::repeatMultiByte; a terminal that takes
// xterm's entry and answers another name keeps the repeat for one-byte
// characters, and tmux, answering "tmux " and its version, repeats the box
// lines of the line-drawing set, RunCaps::lines) and reads the answers
// whole, up to the answer to
// the device attributes that follows them (terminal_answers.h): one round
// trip, and keys typed meanwhile are kept in their order. Where the
// terminal answers nothing, the first frame waits no more than
// kFirstFrameWaitMs; answers that come later, until kAnswerWaitMs, are
// still read whole however they are split (only a lone ESC typed then
// waits that long to be a key), and what they confirm is set at once.
// The program's own screen is taken at the first start-up line or the first
// frame, whichever comes first: the alternate screen where the terminal has
// one, which keeps the user's screen untouched for the way out; elsewhere
// the one screen there is, cleared on the way out. leave() ends it all; the
// destructor leaves with Restore if nothing else was asked.
//
// On a slow line (the tty's output speed below 38,400 bit/s, as on a serial
// console or what an ssh client reports) or where the driver still holds
// bytes of ours (TIOCOUTQ), a frame presented while the line is busy with
// the last one is not sent, nor on a slow line one presented right after a
// pause (sleepMs: the steps of an animation): the next frame sent, or the next
// wait for a key, sends what the screen changed since the last one sent.
// An animation then costs its last frame, not each step, and a notice
// presented before long work still goes out; a fast terminal gets every
// frame as before.
//
// While a terminal too small for the screen shows its notice, typed keys are
// dropped, the user cannot see what they would act on, except Esc and
// Ctrl-C, which leave the program (readKey throws LeaveRequested).
//
// Environment: TERM (its capabilities, terminal_caps.h; the Linux console
// has its own cursor-shape codes), NO_COLOR, COLORTERM and PLOVBASE_COLOURS
// (rendition.h), ESCDELAY (the lone-Esc delay in milliseconds, 25 by
// default), PLOVBASE_MOUSE (0: no mouse reports), and the locale's character set
// (nl_langinfo(CODESET)) for what is written and read.
#pragma once

#include <termios.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/screen/terminal.h"
#include "platform/screen/tty/frame_writer.h"
#include "platform/screen/tty/key_decoder.h"
#include "platform/screen/tty/rendition.h"
#include "platform/screen/tty/terminal_answers.h"
#include "platform/screen/tty/terminal_caps.h"

namespace plat {

struct TtyConfig {
    int inFd = -1;  // -1: stdin/stdout when both are terminals, else /dev/tty
    int outFd = -1;
    ColourMode colours = ColourMode::Ansi16;
    std::string codeset = "UTF-8";
    CursorCodes cursor = CursorCodes::Xterm;
    TerminalCaps caps = builtinCaps("xterm");
    int escDelayMs = KeyDecoder::kDefaultEscDelayMs;
    // Mouse reports where the terminal has them; PLOVBASE_MOUSE=0 turns
    // them off.
    bool mouse = true;
    // The terminal's size; empty asks the tty (TIOCGWINSZ).
    std::function<TermSize()> size;

    static TtyConfig fromEnvironment(const EnvLookup& env);
};

struct TtyError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class TtyTerminal : public Terminal {
  public:
    // The longest the first frame waits for the terminal's answers.
    static constexpr int kFirstFrameWaitMs = 500;
    // The longest, from the questions, what may begin an answer is held:
    // a lone ESC typed on a terminal that answers nothing reaches the key
    // decoder then.
    static constexpr int kAnswerWaitMs = 2000;

    // Throws TtyError when there is no terminal to take.
    explicit TtyTerminal(TtyConfig config);
    ~TtyTerminal() override;
    TtyTerminal(const TtyTerminal&) = delete;
    TtyTerminal& operator=(const TtyTerminal&) = delete;

    void present(const Screen& screen) override;
    std::optional<int> readKey(int timeoutMs) override;
    void bell() override;
    Clock::time_point now() override { return Clock::now(); }
    void sleepMs(int ms) override;
    void suspend() override;
    void resume() override;
    void preludeWrite(std::string_view cp437) override;
    void discardTypeAhead() override;

    enum class Leave {
        Restore,      // the user's screen and cursor come back
        Clear,        // then a cleared screen, cursor at the top
        LeaveScreen,  // then `finalScreen` as text, cursor on its row 24
    };
    // Gives the terminal back for good; later calls do nothing.
    void leave(Leave how, const Screen* finalScreen = nullptr);

  private:
    TermSize currentSize() const;
    void writeAll(const std::string& bytes);
    // A frame, between the marks of synchronized output where the terminal
    // confirmed it has that.
    void writeFrame(const std::string& bytes);
    // The frame of last_ sent, if it is not already.
    void sendFrame();
    // Whether the line is still sending what was written.
    bool lineBusy() const;
    // Whether a frame presented now is the step of an animation: it comes
    // right after a pause.
    bool animating() const;
    void takeLineSpeed();
    void enterRaw();
    void handleEvents();
    std::optional<int> nextKey();
    // Bytes read from the terminal: its answers taken out, the keys decoded.
    void received(std::string_view bytes);
    // The questions of the start, and their answers read whole.
    void askTerminal();
    // What the terminal answered to our questions.
    void takeAnswers();
    // The answers given up once kAnswerWaitMs has passed.
    void giveUpLateAnswers();
    void redraw();
    void updateRestore();
    void takeOwnScreen(std::string& out);
    std::string leaveOwnScreen() const;

    TtyConfig config_;
    int in_ = -1;
    int out_ = -1;
    bool ownFd_ = false;
    termios original_{};
    FrameWriter writer_;
    KeyDecoder decoder_;
    TerminalAnswers answers_;
    TermSize size_;
    std::optional<Screen> last_;
    bool unsent_ = false;  // last_ was presented and not sent
    // When the last pause (sleepMs) ended; 0 after a wait for a key.
    std::int64_t pauseEndMs_ = 0;
    // The output speed, bit/s, when it is slow (0: fast or not known),
    // and when the line is done with what was written, as that speed has
    // it.
    long slowBits_ = 0;
    std::int64_t lineFreeAtMs_ = 0;
    bool ownScreen_ = false;  // taken (and still ours unless suspended)
    bool taken_ = false;      // raw mode is on and the tty is ours
    bool left_ = false;
    bool synchronized_ = false;      // the terminal confirmed mode 2026
    std::int64_t answersDueMs_ = 0;  // the answers held until then
};

}  // namespace plat
