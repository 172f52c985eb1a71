/*
 * Works out how a CP437 text screen is shown on a terminal: which colours and attributes to send,
 * and which bytes stand for each glyph. The environment picks a ColourMode, renditionOf turns an
 * attribute byte into a Rendition under that mode, and sgrChange writes the escape sequence that
 * moves the terminal from one Rendition to the next. Apart from that path, makeGlyphSet builds the
 * output string of each CP437 byte and, outside UTF-8, the table that maps typed high bytes back
 * to CP437. Nothing is remembered between calls, so the caller has to hold the Rendition last
 * sent.
 */
#include "platform/screen/tty/output_style.h"

#include <iconv.h>

#include <cstring>

#include "platform/core/cp437.h"

namespace plat {

namespace {

// An unset variable and an empty one both give an empty view, so NO_COLOR= counts as not set. The
// view borrows the looked-up string and must not outlive it.
std::string_view envText(const EnvLookup& env, const char* name) {
    const char* v = env(name);
    return v ? std::string_view(v) : std::string_view();
}

bool contains(std::string_view s, std::string_view part) {
    return s.find(part) != std::string_view::npos;
}

// The size test comes first because the unsigned subtraction would wrap for a string shorter than
// the ending.
bool endsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// One character per CP437 byte, for terminals whose character set lacks the
// glyph: box lines as + - |, blocks as #, letters without their accents.
constexpr char kLookAlike[257] =
    " oo*****#o#mf***><|!PS-|^v><L-^v"
    " !\"#$%&'()*+,-./"
    "0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~^"
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--24!<>"
    "###|++++++|+++++"
    "++++-++++++++-++"
    "+++++++++++#####"
    "asGpSsutFOOd8fen"
    "=+><||/~o..vn2# ";
static_assert(sizeof(kLookAlike) == 257);

// Three bytes are the longest form written, so the code point must be below U+10000. U+2500
// becomes E2 94 80.
std::string toUtf8(char32_t u) {
    std::string s;
    if (u < 0x80) {
        s += static_cast<char>(u);
    } else if (u < 0x800) {
        s += static_cast<char>(0xC0 | (u >> 6));
        s += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (u >> 12));
        s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (u & 0x3F));
    }
    return s;
}

// Drops hyphens and underscores and uppercases ASCII by hand, independent of the locale, so
// "utf-8", "UTF8" and "utf_8" all match.
bool isUtf8Name(std::string_view cs) {
    std::string n;
    for (char c : cs)
        if (c != '-' && c != '_') n += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return n == "UTF8";
}

// One conversion through iconv; empty when the target lacks the character.
std::string convert(iconv_t cd, const char* in, std::size_t inLen) {
    char buf[16];
    char* src = const_cast<char*>(in);
    char* dst = buf;
    std::size_t left = sizeof(buf);
    // Puts the descriptor back in its initial state, since it is reused for many characters and an
    // earlier conversion may have left a shift state behind.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A result too long for buf fails here as well, and gives the same empty string as a missing
    // character.
    if (iconv(cd, &src, &inLen, &dst, &left) == static_cast<std::size_t>(-1)) return {};
    return std::string(buf, sizeof(buf) - left);
}

}  // namespace

// The first rule that matches wins: NO_COLOR, then the explicit override, then COLORTERM, then the
// terminal's name. An override with an unknown value is passed over. Exact can only come from the
// override.
ColourMode chooseColourMode(const EnvLookup& env) {
    if (!envText(env, "NO_COLOR").empty()) return ColourMode::Mono;
    std::string_view force = envText(env, "PLOVBASE_COLOURS");
    if (force == "exact") return ColourMode::Exact;
    if (force == "16") return ColourMode::Ansi16;
    if (force == "8") return ColourMode::Ansi8;
    if (force == "mono") return ColourMode::Mono;
    std::string_view term = envText(env, "TERM");
    // Tested before the monochrome names below, so a non-empty COLORTERM gives 16 colours even
    // with TERM=vt100.
    if (!envText(env, "COLORTERM").empty()) return ColourMode::Ansi16;
    if (contains(term, "256color") || contains(term, "direct") || contains(term, "16color") ||
        contains(term, "truecolor"))
        return ColourMode::Ansi16;
    if (term == "vt52" || term == "vt100" || term == "vt102" || term == "vt220" ||
        term == "vt320" || endsWith(term, "-mono") || endsWith(term, "-m"))
        return ColourMode::Mono;
    return ColourMode::Ansi8;
}

// PC colours keep blue in bit 0 and red in bit 2, ANSI the reverse, so those two bits trade places
// while green and the intensity bit stay: 1 becomes 4, and 14 becomes 11.
int pcToAnsi(int pc) {
    static constexpr int kSwap[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return kSwap[pc & 7] | (pc & 8);
}

std::uint32_t cgaRgb(int pc) {
    static constexpr std::uint32_t kCga[16] = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
    };
    return kCga[pc & 15];
}

// Bits 0-3 of the attribute are the foreground, 4-6 the background and 7 blink, so a background is
// never a bright colour. 0x1E is 14 on 1: Ansi16 gives 11 on 4, Ansi8 gives bold 3 on 4.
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
        case ColourMode::Ansi8:
            r.fg = pcToAnsi(fg & 7);
            r.bg = pcToAnsi(bg);
            r.bold = (fg & 8) != 0;
            break;
        case ColourMode::Exact:
            r.fg = Rendition::kRgb | static_cast<int>(cgaRgb(fg));
            r.bg = Rendition::kRgb | static_cast<int>(cgaRgb(bg));
            break;
        case ColourMode::Mono:
            r.bold = (fg & 8) != 0;
            // Foreground 1 and its bright form 9 are shown underlined, as there is no colour to
            // tell them apart by.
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

// The order of the tests matters: a negative colour, meaning the terminal's default, has high bits
// set and could pass for an RGB value, so it goes first. Palette colours 0-7 become 30-37 or
// 40-47, and 8-15 become 90-97 or 100-107, so foreground 11 is "93".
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

std::string sgrChange(const Rendition& from, const Rendition& to) {
    // Without this return, equal renditions would leave inc empty and send ESC [ m, which resets
    // everything.
    if (from == to) return {};
    std::string inc;
    if (from.bold != to.bold) flagParam(inc, to.bold, "1", "22");
    if (from.underline != to.underline) flagParam(inc, to.underline, "4", "24");
    if (from.reverse != to.reverse) flagParam(inc, to.reverse, "7", "27");
    if (from.blink != to.blink) flagParam(inc, to.blink, "5", "25");
    if (from.fg != to.fg) colourParam(inc, to.fg, false);
    if (from.bg != to.bg) colourParam(inc, to.bg, true);

    // The second candidate clears all attributes and names only what `to` needs. Negative colours
    // are skipped because the 0 has already restored the defaults.
    std::string reset = "0";
    if (to.bold) reset += ";1";
    if (to.underline) reset += ";4";
    if (to.reverse) reset += ";7";
    if (to.blink) reset += ";5";
    if (to.fg >= 0) colourParam(reset, to.fg, false);
    if (to.bg >= 0) colourParam(reset, to.bg, true);

    // The shorter candidate is sent, and a tie goes to the incremental one. Going from bold 3 on 4
    // to plain defaults, "0" beats "22;39;49"; changing only the foreground to 3, "33" beats
    // "0;33".
    return "\x1b[" + (reset.size() < inc.size() ? reset : inc) + "m";
}

char asciiLookAlike(std::uint8_t cp437) {
    return kLookAlike[cp437];
}

GlyphSet makeGlyphSet(std::string_view codeset) {
    GlyphSet g;
    if (isUtf8Name(codeset)) {
        for (int b = 0; b < 256; ++b)
            g.out[static_cast<std::size_t>(b)] =
                toUtf8(kCp437ToUnicode[static_cast<std::size_t>(b)]);
        return g;
    }
    g.utf8 = false;
    const std::string name(codeset);
    // iconv_open takes the target first. Naming the byte order keeps a byte order mark out of the
    // output. Either descriptor may fail to open, and each loop below copes without its own.
    iconv_t toLocale = iconv_open(name.c_str(), "UTF-32LE");
    iconv_t fromLocale = iconv_open("UTF-32LE", name.c_str());
    for (int b = 0; b < 256; ++b) {
        auto& slot = g.out[static_cast<std::size_t>(b)];
        if (b >= 0x20 && b < 0x7F) {
            slot = std::string(1, static_cast<char>(b));
            continue;
        }
        if (toLocale != reinterpret_cast<iconv_t>(-1)) {
            char32_t u = kCp437ToUnicode[static_cast<std::size_t>(b)];
            // The bytes are laid out by hand to match UTF-32LE whatever the host's byte order.
            char in[4] = {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                          static_cast<char>((u >> 16) & 0xFF), 0};
            std::string s = convert(toLocale, in, 4);
            // Only a single byte keeps the grid: a two-byte character set
            // draws box lines twice as wide.
            auto c = s.size() == 1 ? static_cast<unsigned char>(s[0]) : 0;
            // An empty or multi-byte result was turned into 0 above, so this one test rejects it
            // along with the control codes.
            if (c >= 0x20 && c != 0x7F) {
                slot = s;
                continue;
            }
        }
        slot = std::string(1, kLookAlike[b]);
    }
    KeyDecoder::HighByteTable in{};
    // -1 marks a byte that yields no key, and stays wherever the conversion below finds nothing
    // usable.
    in.fill(-1);
    if (fromLocale != reinterpret_cast<iconv_t>(-1)) {
        for (int x = 0x80; x < 0x100; ++x) {
            char byte = static_cast<char>(x);
            std::string s = convert(fromLocale, &byte, 1);
            // Four bytes are exactly one code point. A lead byte of a multi-byte set cannot be
            // converted alone, comes back empty and keeps its -1.
            if (s.size() != 4) continue;
            char32_t u = static_cast<unsigned char>(s[0]) |
                         (static_cast<char32_t>(static_cast<unsigned char>(s[1])) << 8) |
                         (static_cast<char32_t>(static_cast<unsigned char>(s[2])) << 16);
            int cp = u >= 0x80 ? unicodeToCp437(u) : -1;
            // CP437 codes below 0x20 are also control keys, so a typed arrow or symbol must not
            // map to one. In ISO-8859-1, byte 0xE9 is U+00E9 and stores 0x82 at index 0x69.
            if (cp >= 0x20 && cp != 0x7F) in[static_cast<std::size_t>(x - 0x80)] = cp;
        }
    }
    g.input = in;
    if (toLocale != reinterpret_cast<iconv_t>(-1)) iconv_close(toLocale);
    if (fromLocale != reinterpret_cast<iconv_t>(-1)) iconv_close(fromLocale);
    return g;
}

}  // namespace plat
