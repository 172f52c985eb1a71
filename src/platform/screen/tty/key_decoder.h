// SPDX-License-Identifier: MIT
// Bytes from the terminal in, key codes (keys.h) out.
//
// The decoder knows the sequences of xterm, tmux, screen, rxvt, PuTTY and the
// Linux console without any terminal database. It owns no file descriptor:
// the terminal feeds it what it read and asks for keys, so every path is
// testable on a fake clock.
//
// Contract:
// - A sequence split across reads is held until it completes; it never turns
//   into Esc followed by letters.
// - A lone Esc becomes the Esc key only once `escDelayMs` has passed since the
//   last byte arrived with nothing after it.
// - A sequence that completes but means nothing here is dropped whole; one
//   that stays incomplete past the delay is dropped whole as well, and one
//   longer than any key is dropped up to its final byte as it comes.
// - An ESC followed by a whole key sequence is Esc then that key (ESC ESC O B
//   is Esc then Down): no screen has an Alt key to read the prefix as.
// - Modifiers: Ctrl gives the Ctrl variant where the keyboard has one (Left,
//   Right, Home, End, PgUp, PgDn); any other modified key decodes as the key
//   itself.
// - Typed text is turned into CP437 (UTF-8, or a single-byte locale through
//   `highBytes`); a character that CP437 lacks, or whose CP437 form is the
//   glyph of a control code, is ignored, so typing "←" never acts as Esc.
// - Control bytes pass as their codes (Ctrl-W 23, Ctrl-E 5), with CR and LF
//   both 13 and DEL 8; NUL is ignored.
// - The key strings of the terminal's own entry (setTerminalKeys) come
//   first: where one of them and a built-in sequence are the same bytes
//   (vt100's F5-F10, ESC O t to ESC O x, are keypad digits here), the
//   entry's key wins; every built-in sequence the entry does not name
//   stays.
// - Mouse reports in the SGR form (CSI < b ; x ; y M) give key::mouse codes
//   with the terminal's 0-based row and column: a press of the first
//   button, a notch of the wheel. A release, a move, another button, any
//   report with the Shift bit, and the old X10 form (CSI M and three raw
//   bytes) are dropped whole, never keys.
// - A bracketed paste (CSI 200 ~ ... CSI 201 ~) gives key::pasted codes,
//   one per character in CP437, "?" for one CP437 lacks; its control bytes
//   (CR, LF, Del, ESC...) are dropped.
// - The terminal's answers to the program's questions never reach it
//   (terminal_answers.h); one that did would be dropped whole, as any
//   sequence that means nothing here. ESC P, which begins the terminal's
//   name, is held as an unfinished sequence is, then read as Esc and P.
//   A lone ESC, a CSI or an ESC P that ends what is held waits, and
//   nothing before it is judged by it, until more comes or the delay
//   passes: the answers in front take it back with the bytes that follow
//   it, so that an answer cut there is theirs whole.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/tty/terminal_caps.h"

namespace plat {

class KeyDecoder {
  public:
    using MsClock = std::function<std::int64_t()>;
    // For a single-byte locale: the CP437 code of each byte 0x80-0xFF, or -1.
    using HighByteTable = std::array<int, 128>;

    static constexpr int kDefaultEscDelayMs = 25;

    explicit KeyDecoder(MsClock clock, int escDelayMs = kDefaultEscDelayMs);

    // Input is UTF-8 unless a table for a single-byte locale is given.
    void setHighBytes(std::optional<HighByteTable> table) { highBytes_ = table; }
    // The key strings of the terminal's entry, each beginning with ESC.
    void setTerminalKeys(std::vector<KeyString> keys) { terminalKeys_ = std::move(keys); }

    void feed(std::string_view bytes);
    // The next complete key, if any. Judging a lone Esc needs the clock.
    std::optional<int> next();
    // Milliseconds until held bytes must be judged (a lone Esc or an
    // incomplete sequence), or -1 when nothing is held.
    int msUntilDeadline() const;
    bool holding() const { return !pending_.empty(); }
    // How many bytes are held: bounded, whatever comes.
    std::size_t heldBytes() const { return pending_.size(); }
    // When what is held ends with a lone ESC, a CSI or an ESC P, which may
    // begin one of the terminal's answers as well as a key: those bytes,
    // given back to go round again with what follows (feedTerminal);
    // otherwise nothing.
    std::string takeAnswerStart();
    // The byte the last key came from when it was one byte, else -1: tells
    // Ctrl-C (3) from PgDn, which decodes to the same code.
    int lastByte() const { return lastByte_; }

    // The delay from ESCDELAY (milliseconds) when it holds a number, else 25.
    static int escDelayFromEnv(const char* value);

  private:
    // Overlong: dropped, and the rest of it as it comes.
    enum class Parse { Key, Dropped, Overlong, Incomplete, NoMatch };
    std::optional<int> nextHeld();
    Parse parseTerminalKey(std::size_t& used, int& code, bool mayWait) const;
    Parse parseEscape(std::size_t& used, int& code, bool mayWait = true) const;
    Parse parseCsi(std::size_t start, std::size_t& used, int& code) const;
    Parse parseMouse(std::size_t start, std::size_t& used, int& code) const;
    // Inside a bracketed paste: the next pasted character, if one is whole;
    // `wait` when the held bytes need more.
    std::optional<int> nextPasted(bool& wait);
    Parse parseSs3(std::size_t start, std::size_t& used, int& code) const;
    Parse parseText(std::size_t& used, int& code) const;

    MsClock clock_;
    int escDelayMs_;
    std::string pending_;
    std::int64_t lastByteAt_ = 0;
    int lastByte_ = -1;
    std::optional<HighByteTable> highBytes_;
    std::vector<KeyString> terminalKeys_;
    bool pasting_ = false;   // between the marks of a bracketed paste
    bool overlong_ = false;  // inside a sequence too long for any key
};

}  // namespace plat
