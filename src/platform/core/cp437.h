// SPDX-License-Identifier: MIT
// CP437 text, end to end.
//
// Every text the program handles (tables, captured files, the screen model)
// is CP437 bytes. Source literals are written in UTF-8 and converted at
// compile time with the _cp literal: "Création"_cp is the bytes of
// "Cr\x82ation". A character that CP437 lacks is a build error.
// Bytes below 0x80 in a literal stay as they are, so "\r\n"_cp works.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/core/utf8.h"

namespace plat {

// CP437 byte -> Unicode code point, as shown on screen. 0x00 is a blank and
// 0x01-0x1F, 0x7F are their glyphs, so no byte can reach a terminal as a
// control code.
// clang-format off
inline constexpr std::array<char32_t, 256> kCp437ToUnicode = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 0x00
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 0x10
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 0x20
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 0x30
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 0x40
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 0x50
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 0x60
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 0x70
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x80
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x90
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC0
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD0
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE0
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF0
};
// clang-format on

// Unicode code point -> CP437 byte, or -1 when CP437 lacks it. Code points
// below 0x80 map to themselves (control codes included).
constexpr int unicodeToCp437(char32_t u) {
    if (u < 0x80) return static_cast<int>(u);
    for (int i = 1; i < 256; ++i) {
        if (i >= 0x20 && i < 0x7F) continue;
        if (kCp437ToUnicode[static_cast<std::size_t>(i)] == u) return i;
    }
    return -1;
}

namespace detail {

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i.
// Throws (a build error in a constant expression) on malformed input.
constexpr char32_t decodeUtf8(const char* s, std::size_t n, std::size_t& i) {
    const utf8::Decoded d = utf8::decode(std::string_view(s + i, n - i));
    if (d.status != utf8::Status::Ok) throw "malformed UTF-8";
    i += d.length;
    return d.cp;
}

constexpr std::size_t cp437Length(const char* s, std::size_t n) {
    std::size_t len = 0;
    for (std::size_t i = 0; i < n;) {
        decodeUtf8(s, n, i);
        ++len;
    }
    return len;
}

// The converted text of one literal, computed once at compile time. The
// literal's characters come as a template pack, a form every compiler we
// build with handles well in constant evaluation.
template <char... Cs>
struct Cp437Text {
    static constexpr char in[sizeof...(Cs) + 1] = {Cs..., 0};
    static constexpr std::size_t size = cp437Length(in, sizeof...(Cs));
    static constexpr std::array<char, size + 1> value = [] {
        std::array<char, size + 1> out{};
        std::size_t o = 0;
        for (std::size_t i = 0; i < sizeof...(Cs);) {
            int b = unicodeToCp437(decodeUtf8(in, sizeof...(Cs), i));
            if (b < 0) throw "character not in code page 437";
            out[o++] = static_cast<char>(b);
        }
        return out;
    }();
};

}  // namespace detail

namespace literals {
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wgnu-string-literal-operator-template"
#endif
template <typename C, C... Cs>
constexpr std::string_view operator""_cp() {
    static_assert(sizeof(C) == 1, "_cp takes narrow (UTF-8) literals");
    using T = detail::Cp437Text<static_cast<char>(Cs)...>;
    return {T::value.data(), T::size};
}
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
}  // namespace literals

// Upper case as the program knows it: a to z only. Accented letters keep
// their code, so names, keys and searches compare the way stored files were
// written.
std::string upperAZ(std::string_view s);

// Converts CP437 bytes to UTF-8 for tests and diagnostics (0x00 shows as a blank).
std::string cp437ToUtf8(std::string_view cp437);
// Converts UTF-8 to CP437; characters that CP437 lacks are dropped.
std::string utf8ToCp437(std::string_view utf8);
// Converts the first `maxChars` characters of a UTF-8 text to CP437, each
// character that CP437 has no glyph for (and each broken sequence) as "?",
// counted in `replaced`.
std::string utf8ToCp437Marked(std::string_view utf8, std::size_t maxChars, std::uint64_t& replaced);

}  // namespace plat
