// SPDX-License-Identifier: MIT
#include "platform/screen/colour.h"

#include <cctype>
#include <vector>

namespace plat {
namespace {

// PC colour numbers: 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey.
int colourNumber(std::string_view letters) {
    std::string s;
    for (char c : letters) s += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Empty letters count as black, so a pair without a slash, such as "W", gets background 0 and
    // gives 0x07.
    if (s == "N" || s.empty()) return 0;
    if (s == "B") return 1;
    if (s == "G") return 2;
    if (s == "BG" || s == "GB") return 3;
    if (s == "R") return 4;
    if (s == "RB" || s == "BR") return 5;
    if (s == "GR" || s == "RG") return 6;
    if (s == "W") return 7;
    return -1;
}

// Indexed by the three colour bits; each spelling is one that colourNumber reads back to the same
// index.
const char* kNames[8] = {"N", "B", "G", "BG", "R", "RB", "GR", "W"};

std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

}  // namespace

// Writes attr only on success, so a refused pair leaves the caller's value alone.
bool parseColourPair(std::string_view pair, std::uint8_t& attr) {
    pair = trim(pair);
    auto slash = pair.find('/');
    std::string_view fg = slash == std::string_view::npos ? pair : pair.substr(0, slash);
    std::string_view bg =
        slash == std::string_view::npos ? std::string_view{} : pair.substr(slash + 1);
    bool bright = false, blink = false;
    // Both sides feed the same two flags, so a "+" or "*" after the background acts on the whole
    // pair too.
    auto strip = [&](std::string_view& part) {
        std::string out;
        for (char c : part) {
            if (c == '+')
                bright = true;
            else if (c == '*')
                blink = true;
            else if (c != ' ')
                out += c;
        }
        return out;
    };
    std::string f = strip(fg), b = strip(bg);
    int fn = colourNumber(f), bn = colourNumber(b);
    if (fn < 0 || bn < 0) return false;
    attr = static_cast<std::uint8_t>(bn * 16 + fn + (bright ? 8 : 0) + (blink ? 128 : 0));
    return true;
}

std::string colourPairText(std::uint8_t attr) {
    std::string s = kNames[attr & 7];
    if (attr & 8) s += '+';
    if (attr & 0x80) s += '*';
    s += '/';
    s += kNames[(attr >> 4) & 7];
    return s;
}

ColourSet ColourSet::parse(std::string_view text, const ColourSet& base) {
    // Only a blank text resets to the defaults; a lone "," goes on to the loop and keeps all of
    // base.
    if (trim(text).empty()) return defaults();
    ColourSet out = base;
    std::size_t slot = 0;
    std::size_t start = 0;
    // Pairs past the fifth are ignored, and slots the text does not reach keep their base value.
    while (slot < out.attr.size()) {
        auto comma = text.find(',', start);
        std::string_view part = text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        std::uint8_t a;
        // An empty or unreadable pair still uses up its slot, so later pairs stay in position.
        if (!trim(part).empty() && parseColourPair(part, a)) out.attr[slot] = a;
        ++slot;
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return out;
}

std::string ColourSet::toString() const {
    std::string s;
    for (std::size_t i = 0; i < attr.size(); ++i) {
        if (i) s += ',';
        s += colourPairText(attr[i]);
    }
    return s;
}

}  // namespace plat
