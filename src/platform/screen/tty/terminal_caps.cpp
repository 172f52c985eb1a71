// SPDX-License-Identifier: MIT
#include "platform/screen/tty/terminal_caps.h"

#include "platform/screen/keys.h"

#ifdef PLOVBASE_HAVE_TERMINFO
#include <curses.h>
#include <term.h>
#include <unistd.h>
#endif

namespace plat {

namespace {

// Pairs in which each VT100 character maps to itself, so lineByte('q') gives 'q' once the set is
// switched in.
constexpr const char* kDecLines = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

// substr clamps to the length of s, so a string shorter than the prefix compares unequal instead
// of reading past its end.
bool startsWith(std::string_view s, std::string_view start) {
    return s.substr(0, start.size()) == start;
}

#ifdef PLOVBASE_HAVE_TERMINFO
// Without the delays ("$<5>") that terminfo writes for slow terminals: a
// terminal emulator needs none, and written out they would be shown.
std::string withoutPadding(const char* s) {
    std::string out;
    for (std::string_view v(s); !v.empty();) {
        if (startsWith(v, "$<")) {
            // "\x1b[H$<5>" comes out as "\x1b[H"; a "$<" with no closing '>' is no delay and is
            // copied like other text.
            const auto end = v.find('>');
            if (end != std::string_view::npos) {
                v.remove_prefix(end + 1);
                continue;
            }
        }
        out += v.front();
        v.remove_prefix(1);
    }
    return out;
}
#endif

}  // namespace

char TerminalCaps::lineByte(char vt) const {
    // Steps by pairs, so a byte in the drawing half is never taken for a VT100 character; an odd
    // byte at the end is ignored.
    for (std::size_t i = 0; i + 1 < acsc.size(); i += 2)
        if (acsc[i] == vt) return acsc[i + 1];
    return 0;
}

TerminalCaps builtinCaps(std::string_view term) {
    TerminalCaps c;
    const bool linux = startsWith(term, "linux");
    if (!linux) {
        c.enterAlt = "\x1b[?1049h";
        c.leaveAlt = "\x1b[?1049l";
    }
    // A family matches by prefix, so "xterm-256color" takes the xterm row. colours stays unset
    // here, which leaves the choice of colour mode to TERM's name.
    for (std::string_view family : {"xterm", "screen", "tmux", "rxvt", "putty", "linux"}) {
        if (!startsWith(term, family)) continue;
        c.acsc = kDecLines;
        c.enterLines = "\x1b(0";
        c.leaveLines = "\x1b(B";
        c.scroll.region = c.scroll.index = c.scroll.insertDelete = true;
        c.scroll.margins = family == "xterm";
        c.runs.repeat = c.runs.erase = family == "xterm";
        c.wrapDeferred = true;
        break;
    }
    return c;
}

std::optional<TerminalCaps> terminfoCaps(std::string_view term) {
#ifdef PLOVBASE_HAVE_TERMINFO
    if (term.empty()) return std::nullopt;
    const std::string name(term);
    int err = 0;
    // A missing entry is an answer, not an error to print.
    if (setupterm(name.c_str(), STDOUT_FILENO, &err) != OK) return std::nullopt;
    auto text = [](const char* cap) {
        const char* s = tigetstr(const_cast<char*>(cap));
        // tigetstr gives null for an absent capability and -1 for a name that is no string
        // capability; both become empty. The result is a copy, so it outlives the entry freed
        // below.
        return s && s != reinterpret_cast<const char*>(-1) ? withoutPadding(s) : std::string();
    };
    TerminalCaps c;
    c.enterAlt = text("smcup");
    c.leaveAlt = text("rmcup");
    c.acsc = text("acsc");
    c.enableLines = text("enacs");
    c.enterLines = text("smacs");
    c.leaveLines = text("rmacs");
    // A capability counts only in the form the frame writer sends.
    c.scroll.region = text("csr") == "\x1b[%i%p1%d;%p2%dr";
    const std::string ind = text("ind");
    // The literal is split because "\x1bD" would be read as a single hex escape, D being a hex
    // digit.
    c.scroll.index = (ind == "\n" || ind ==
                                         "\x1b"
                                         "D") &&
                     text("ri") == "\x1bM";
    // Both the one-line and the counted forms must match; an entry with only one of them leaves
    // the flag off.
    c.scroll.insertDelete = text("il1") == "\x1b[L" && text("dl1") == "\x1b[M" &&
                            text("il") == "\x1b[%p1%dL" && text("dl") == "\x1b[%p1%dM";
    c.scroll.margins = text("smglr") == "\x1b[?69h\x1b[%i%p1%d;%p2%ds";
    // The repeat as terminfo writes it: the character, then the count of
    // the others. The erase counts only where it leaves the background in
    // force (bce), as the cells it stands for have.
    c.runs.repeat = text("rep") == "%p1%c\x1b[%p2%{1}%-%db";
    c.runs.erase = text("ech") == "\x1b[%p1%dX" && tigetflag(const_cast<char*>("bce")) > 0;
    static constexpr std::pair<const char*, int> kKeys[] = {
        {"kf1", key::kF1},     {"kf2", key::kF2},     {"kf3", key::kF3},      {"kf4", key::kF4},
        {"kf5", key::kF5},     {"kf6", key::kF6},     {"kf7", key::kF7},      {"kf8", key::kF8},
        {"kf9", key::kF9},     {"kf10", key::kF10},   {"kf11", key::kF11},    {"kf12", key::kF12},
        {"kcuu1", key::kUp},   {"kcud1", key::kDown}, {"kcuf1", key::kRight}, {"kcub1", key::kLeft},
        {"khome", key::kHome}, {"kend", key::kEnd},   {"kpp", key::kPgUp},    {"knp", key::kPgDn},
        {"kdch1", key::kDel},  {"kich1", key::kIns},
    };
    for (const auto& [cap, code] : kKeys) {
        std::string bytes = text(cap);
        // An absent key is an empty string and drops out here, as does a lone ESC.
        if (bytes.size() >= 2 && bytes[0] == '\x1b') c.keys.push_back({std::move(bytes), code});
    }
    c.wrapDeferred =
        tigetflag(const_cast<char*>("xenl")) > 0 || tigetflag(const_cast<char*>("am")) == 0;
    c.mouse = !text("kmous").empty();
    c.bracketedPaste = !text("BE").empty();
    const int colours = tigetnum(const_cast<char*>("colors"));
    // An absent count is negative and becomes 0, which means no colour; that differs from leaving
    // the field unset.
    c.colours = colours > 0 ? colours : 0;
    // Frees what setupterm allocated, so every lookup must come before it.
    del_curterm(cur_term);
    return c;
#else
    (void)term;
    return std::nullopt;
#endif
}

// The entry is taken whole or not at all: what it lacks is not filled in from the built-in table.
TerminalCaps capsFor(std::string_view term) {
    if (auto c = terminfoCaps(term)) return *c;
    return builtinCaps(term);
}

}  // namespace plat
