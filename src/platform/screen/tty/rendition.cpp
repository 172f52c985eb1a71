// SPDX-License-Identifier: MIT
#include "platform/screen/tty/rendition.h"

#include <string_view>

namespace plat {

namespace {

// Folds a null lookup into an empty view, so callers need only test for empty.
std::string_view envText(const EnvLookup& env, const char* name) {
    const char* v = env(name);
    return v ? std::string_view(v) : std::string_view();
}

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

// Checks the length before subtracting, which keeps substr from being given a wrapped position.
bool endsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

}  // namespace

// Decides from the most explicit source to the vaguest: NO_COLOR, the override, COLORTERM, the
// terminfo colour count, and last the terminal's name. An unknown override value falls through to
// the later rules.
ColourMode chooseColourMode(const EnvLookup& env, std::optional<int> terminfoColours) {
    if (!envText(env, "NO_COLOR").empty()) return ColourMode::Mono;
    std::string_view force = envText(env, "PLOVBASE_COLOURS");
    if (force == "exact") return ColourMode::Exact;
    if (force == "16") return ColourMode::Ansi16;
    if (force == "8") return ColourMode::Ansi8;
    if (force == "mono") return ColourMode::Mono;
    const std::string_view colorterm = envText(env, "COLORTERM");
    // Only these two values count, and they choose the 16-colour palette; Exact has to be asked
    // for through the override.
    if (colorterm == "truecolor" || colorterm == "24bit") return ColourMode::Ansi16;
    // A known count settles the matter, so TERM is read only when there is none. 256 gives Ansi16,
    // 8 gives Ansi8, and anything lower, negative included, gives Mono.
    if (terminfoColours)
        return *terminfoColours >= 16  ? ColourMode::Ansi16
               : *terminfoColours >= 8 ? ColourMode::Ansi8
                                       : ColourMode::Mono;
    std::string_view term = envText(env, "TERM");
    if (contains(term, "256color") || contains(term, "direct") || contains(term, "16color") ||
        contains(term, "truecolor"))
        return ColourMode::Ansi16;
    if (term == "vt52" || term == "vt100" || term == "vt102" || term == "vt220" ||
        term == "vt320" || endsWith(term, "-mono") || endsWith(term, "-m"))
        return ColourMode::Mono;
    return ColourMode::Ansi8;
}

// Swaps the red and blue bits between PC and ANSI order and keeps bit 3: 4 becomes 1, and 9
// becomes 12.
int pcToAnsi(int pc) {
    static constexpr int kSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kSwap[pc & 7] | (pc & 8);
}

// Entry 6 is brown (AA5500), with half the green that the pattern of the other dark colours would
// give.
std::uint32_t cgaRgb(int pc) {
    static constexpr std::uint32_t kCga[16] = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
    };
    return kCga[pc & 15];
}

// Splits the attribute into foreground, a three-bit background and blink. For 0x4F, Ansi16 gives
// 15 on 1, Ansi8 gives bold 7 on 1, and Exact gives FFFFFF on AA0000.
Rendition renditionOf(std::uint8_t attr, ColourMode mode) {
    const int fg = attr & 0x0F;
    const int bg = (attr >> 4) & 0x07;
    Rendition r;
    r.blink = (attr & 0x80) != 0;
    switch (mode) {
        case ColourMode::Ansi16:
            r.fg = pcToAnsi(fg);
            r.bg = pcToAnsi(bg);
            break;
        // With eight colours the intensity bit cannot be part of the colour number, so bold
        // carries it.
        case ColourMode::Ansi8:
            r.fg = pcToAnsi(fg & 7);
            r.bg = pcToAnsi(bg);
            r.bold = (fg & 8) != 0;
            break;
        case ColourMode::Exact:
            r.fg = Rendition::kRgb | static_cast<int>(cgaRgb(fg));
            r.bg = Rendition::kRgb | static_cast<int>(cgaRgb(bg));
            break;
        // The colours keep Rendition's defaults here; bold, underline and reverse have to carry
        // the whole difference. 0x30, black on cyan, comes out reversed, while 0x1F is only bold.
        case ColourMode::Mono:
            r.bold = (fg & 8) != 0;
            r.underline = (fg & 7) == 1;
            // Black text on any colour is the light-on-dark inversion of
            // what the highlight shows (white on black): without it the
            // menus and lists, black on cyan or green, would look exactly
            // like their highlighted item.
            r.reverse = bg == 7 || (bg != 0 && (fg & 7) == 0);
            break;
    }
    return r;
}

namespace {

// Appends one colour, with a separator if something precedes it. Negative means default and must
// be caught before the kRgb bit test, which a negative number could satisfy. Background 1 gives
// "41", background 12 gives "104", and an RGB foreground of AA5500 gives "38;2;170;85;0".
void colourParam(std::string& out, int c, bool background) {
    if (!out.empty()) out += ';';
    if (c < 0) {
        out += background ? "49" : "39";
    } else if (c & Rendition::kRgb) {
        out += background ? "48;2;" : "38;2;";
        out += std::to_string((c >> 16) & 0xFF);
        out += ';';
        out += std::to_string((c >> 8) & 0xFF);
        out += ';';
        out += std::to_string(c & 0xFF);
    } else if (c < 8) {
        out += background ? '4' : '3';
        out += static_cast<char>('0' + c);
    } else {
        out += background ? "10" : "9";
        out += static_cast<char>('0' + c - 8);
    }
}

void flagParam(std::string& out, bool on, const char* onCode, const char* offCode) {
    if (!out.empty()) out += ';';
    out += on ? onCode : offCode;
}

}  // namespace

// Builds both the list of differences and a full reset followed by the wanted state, then sends
// the shorter. `from` must be what the terminal really shows, as attributes that match are left
// out of the differences.
std::string sgrChange(const Rendition& from, const Rendition& to) {
    // Must stay ahead of the rest: an empty parameter list would act as a reset.
    if (from == to) return {};
    std::string inc;
    if (from.bold != to.bold) flagParam(inc, to.bold, "1", "22");
    if (from.underline != to.underline) flagParam(inc, to.underline, "4", "24");
    if (from.reverse != to.reverse) flagParam(inc, to.reverse, "7", "27");
    if (from.blink != to.blink) flagParam(inc, to.blink, "5", "25");
    if (from.fg != to.fg) colourParam(inc, to.fg, false);
    if (from.bg != to.bg) colourParam(inc, to.bg, true);

    std::string reset = "0";
    if (to.bold) reset += ";1";
    if (to.underline) reset += ";4";
    if (to.reverse) reset += ";7";
    if (to.blink) reset += ";5";
    if (to.fg >= 0) colourParam(reset, to.fg, false);
    if (to.bg >= 0) colourParam(reset, to.bg, true);

    // Dropping bold from 7 on 4 sends "22" rather than "0;37;44"; dropping bold and underline on
    // default colours sends "0" rather than "22;24".
    return "\x1b[" + (reset.size() < inc.size() ? reset : inc) + "m";
}

}  // namespace plat
