// SPDX-License-Identifier: MIT
#include "platform/core/cp437.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/core/utf8.h"

namespace plat {

// Converts text between CP437 bytes and UTF-8 and upper-cases a to z. Of the two ways back to
// CP437, one drops what has no byte, the other writes a mark and counts it. The marking one
// searches a sorted table that its calls share.
std::string upperAZ(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string cp437ToUtf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    // Unsigned, since byte 0x82 as a signed char would be a negative index.
    for (unsigned char c : cp437) utf8::append(out, kCp437ToUnicode[c]);
    return out;
}

std::string utf8ToCp437(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const utf8::Decoded d = utf8::decode(s.substr(i));
        i += d.length;
        if (d.status != utf8::Status::Ok) continue;
        int b = unicodeToCp437(d.cp);
        if (b >= 0) out += static_cast<char>(b);
    }
    return out;
}

namespace {

// The code points above 0x7F that CP437 has, with their bytes, in code
// point order, for a search in place of unicodeToCp437's walk.
struct ByCodePoint {
    std::vector<std::pair<char32_t, unsigned char>> glyphs;
    ByCodePoint() {
        for (int b = 1; b < 256; ++b) {
            const char32_t u = kCp437ToUnicode[static_cast<std::size_t>(b)];
            // Keeps one byte per code point, the one unicodeToCp437 gives, so both lookups agree.
            if (u >= 0x80 && unicodeToCp437(u) == b) glyphs.emplace_back(u, b);
        }
        std::sort(glyphs.begin(), glyphs.end());
    }
    int find(char32_t u) const {
        // Byte 0 sorts before every stored byte, so the search lands on u's own entry: U+00E9
        // finds 0x82, returned as 130.
        auto it = std::lower_bound(glyphs.begin(), glyphs.end(), std::pair{u, (unsigned char)0});
        return it != glyphs.end() && it->first == u ? it->second : -1;
    }
};

}  // namespace

std::string utf8ToCp437Marked(std::string_view s, std::size_t maxChars, std::uint64_t& replaced) {
    static const ByCodePoint table;
    std::string out;
    // Each pass adds one byte, so out.size() counts characters; those past maxChars are neither
    // converted nor counted.
    for (std::size_t i = 0; i < s.size() && out.size() < maxChars;) {
        const utf8::Decoded d = utf8::decode(s.substr(i));
        i += d.length;
        const int b = d.status != utf8::Status::Ok ? -1
                      : d.cp < 0x80                ? static_cast<int>(d.cp)
                                                   : table.find(d.cp);
        if (b < 0) ++replaced;
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

}  // namespace plat
