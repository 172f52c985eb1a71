// SPDX-License-Identifier: MIT
// What a terminal can do beyond the ANSI sequences every one of ours knows:
// whether it has an alternate screen, its line-drawing set, what it can
// scroll, the strings its keys send and how many colours it shows.
//
// Taken from terminfo where it is installed and has the terminal's entry;
// otherwise from built-in tables for xterm, screen/tmux, rxvt, PuTTY and the
// Linux console, so that the program runs the same without a terminal
// database.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

// What the terminal can do to move rows instead of having them rewritten.
// Each is taken only in its ANSI form, the one the frame writer sends.
struct ScrollCaps {
    bool region = false;        // a scroll region, CSI top;bottom r
    bool index = false;         // LF at its bottom scrolls up, ESC M at its top down
    bool insertDelete = false;  // CSI n L inserts lines, CSI n M deletes them
    bool margins = false;       // left and right margins, CSI l;r s in mode CSI ?69h
    bool canScroll() const { return region && (index || insertDelete); }
    bool operator==(const ScrollCaps&) const = default;
};

// What the terminal can do to send a run of like cells in fewer bytes than
// the cells, each taken only in its ANSI form, the one the frame writer
// sends.
struct RunCaps {
    bool repeat = false;  // CSI n b repeats the character just written n times
    bool erase = false;   // CSI n X blanks n cells in the background in force
    // The repeat holds after a character of more than one byte as well.
    // No entry says so, and terminals that take an xterm entry differ (some
    // drop the repeat after any character but ASCII): set only where the
    // terminal itself answers that it is xterm (tty_terminal.h).
    bool repeatMultiByte = false;
    // Box lines may go through the line-drawing set (ESC ( 0), one byte a
    // cell, and be repeated there as ASCII is, on a terminal that uses
    // UTF-8 otherwise. Some show that set wrongly in UTF-8 mode, and no
    // entry says which: set only where the terminal names itself as one
    // that shows it right with the repeat (tty_terminal.h).
    bool lines = false;
    bool operator==(const RunCaps&) const = default;
};

// The bytes one key sends, and the key code (keys.h) they stand for.
struct KeyString {
    std::string bytes;
    int key = 0;
    bool operator==(const KeyString&) const = default;
};

struct TerminalCaps {
    // Entering and leaving the alternate screen; both empty where the
    // terminal has none (the Linux console), so that the program draws on
    // the one screen there is and clears it on the way out.
    std::string enterAlt;
    std::string leaveAlt;
    // The line-drawing set: acsc pairs (VT100 character, the byte that
    // draws it in the set), and the sequences that enable the set once,
    // switch into it and back. `acsc` is empty where there is none.
    std::string acsc;
    std::string enableLines;
    std::string enterLines;
    std::string leaveLines;

    ScrollCaps scroll;
    RunCaps runs;
    // The function keys, arrows, Home, End, PgUp, PgDn, Del and Ins as the
    // entry gives them, those that begin with ESC (a key sent as a bare
    // control byte would take Ctrl-H or Ctrl-J away from the user). Empty
    // in the built-in tables: the key decoder knows those terminals.
    std::vector<KeyString> keys;
    // The entry's number of colours (0 when it has none); nothing when the
    // colours are not known from terminfo.
    std::optional<int> colours;
    // The entry names mouse reports (kmous) and bracketed paste (BE); a
    // terminal may also confirm either itself.
    bool mouse = false;
    bool bracketedPaste = false;
    // Writing the last column leaves the cursor on its row until the next
    // glyph (the deferred wrap, xenl, or no automatic margins at all), so
    // that a CR then goes to the start of that row.
    bool wrapDeferred = false;

    bool hasAltScreen() const { return !enterAlt.empty() && !leaveAlt.empty(); }
    bool hasLines() const { return !acsc.empty() && !enterLines.empty() && !leaveLines.empty(); }
    // The byte that draws VT100 line character `vt` ('q' a horizontal line,
    // 'x' a vertical one, 'l' 'k' 'm' 'j' the corners, 't' 'u' 'v' 'w' the
    // tees, 'n' the cross), or 0 when the set lacks it.
    char lineByte(char vt) const;
};

// The built-in table for TERM: the Linux console has no alternate screen;
// every family named above has the DEC line-drawing set, a scroll region,
// index and insert/delete line and the deferred wrap, and xterm alone left
// and right margins and the repeat and erase of runs;
// another terminal gets the alternate screen and none of these.
TerminalCaps builtinCaps(std::string_view term);

// The terminal's terminfo entry; nothing when this build has no terminfo or
// the database lacks the entry.
std::optional<TerminalCaps> terminfoCaps(std::string_view term);

// terminfo first, the built-in table as the fallback.
TerminalCaps capsFor(std::string_view term);

}  // namespace plat
