// SPDX-License-Identifier: MIT
// What the terminal answers to the program's questions, taken out of the
// bytes it sends before they reach the key decoder.
//
// The program asks its questions at start (mode queries, CSI ? n $ p),
// then the primary device attributes (CSI c), which every terminal
// answers, and in order: once that answer is in, every mode report that
// will come has come. Until then (`awaitAttributes`), bytes that may begin
// an answer are held however long the rest takes, a lone ESC included,
// without the key decoder's ESC wait; the bytes around the answers are the
// keys typed meanwhile, handed on in their order.
//
// Answers:
// - a mode report, CSI ? mode ; value $ y: kept for takeModeReport;
// - the terminal's name and version, DCS > | text ST (ESC P > | ... ESC \),
//   the answer to CSI > q: the text kept for takeVersion;
// - the attributes, CSI ? n ; ... c: ends the wait;
// all dropped whole, wherever they come. Past the wait, only bytes that
// no key begins with (CSI ?, ESC P >) are held: a lone ESC, CSI or ESC P
// then goes on to the decoder at once, as a key would, and comes back
// with the bytes that follow while the decoder still holds it whole
// (feedTerminal), so that an answer cut there is taken whole all the
// same. A version's text cut by
// another sequence is dropped up to it, with no version kept; one longer
// than any name is dropped up to its ST all the same, never taken as keys.
// Between the marks of a bracketed paste (CSI 200 ~ ... CSI 201 ~) nothing
// is an answer: what the user pasted goes to the decoder as it is, and
// never sets a mode or the terminal's name.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/screen/tty/key_decoder.h"

namespace plat {

class TerminalAnswers {
  public:
    struct ModeReport {
        int mode = 0;
        int value = 0;  // 0 not recognised, 1 set, 2 reset, 3 always set, 4 always reset
        bool operator==(const ModeReport&) const = default;
    };

    // The attributes were asked: hold what may begin an answer until they
    // come.
    void awaitAttributes() { awaiting_ = true; }
    bool awaiting() const { return awaiting_; }
    // The wait is given up (no answer in time): what was held that may be
    // keys is handed on.
    std::string stopAwaiting();
    // Bytes held that may be an answer, or the rest of one being dropped.
    bool holding() const { return !held_.empty() || skipping_; }
    // How many bytes are held: bounded, whatever comes.
    std::size_t heldBytes() const { return held_.size(); }
    // Between a paste's marks, as the bytes handed on so far show.
    bool inPaste() const { return inPaste_; }
    // The last `n` bytes handed on come back from the decoder, to be fed
    // again (feedTerminal): the paste's marks are followed as before them.
    void handedBack(std::size_t n);

    // Bytes from the terminal in; the bytes that are not answers out, in
    // their order.
    std::string feed(std::string_view bytes);

    // The oldest mode report not yet taken.
    std::optional<ModeReport> takeModeReport();
    // The text of the last version answer not yet taken.
    std::optional<std::string> takeVersion();

  private:
    enum class Scan { Answer, Partial, NotAnswer };
    Scan scan(std::size_t at, std::size_t& end);
    Scan scanVersion(std::size_t at, std::size_t& end);
    // One byte handed on to the decoder, the paste's marks followed.
    void handOn(char c, std::string& out);

    std::string held_;
    bool awaiting_ = false;
    // Inside a version answer too long to hold: dropped up to its ST.
    bool skipping_ = false;
    bool inPaste_ = false;
    std::size_t markMatched_ = 0;  // bytes of the next paste mark handed on
    // Before each of the last bytes handed on: inPaste_ and markMatched_,
    // for handedBack(). No more than the decoder can hold.
    std::deque<std::pair<bool, std::size_t>> before_;
    std::vector<ModeReport> reports_;
    std::optional<std::string> version_;
};

// Bytes read from the terminal through the answers into the key decoder.
void feedTerminal(TerminalAnswers& answers, KeyDecoder& decoder, std::string_view bytes);

}  // namespace plat
