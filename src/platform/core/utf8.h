// SPDX-License-Identifier: MIT
// The one UTF-8 codec: the _cp literals at compile time, the conversions
// of the code page, and the keys a UTF-8 terminal types all read and write
// characters through it.
//
// Decoding takes the sequence's length from its lead byte and checks each
// continuation byte; it does not reject overlong forms or surrogates, which
// the callers drop anyway because no CP437 byte maps to them. A broken
// sequence is one byte long, so that the next byte is read afresh: the
// character after a stray lead byte is never lost with it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plat::utf8 {

enum class Status {
    Ok,          // a whole character
    Incomplete,  // a lead byte whose continuation has not come yet
    Broken,      // no character starts here: skip this one byte
};

struct Decoded {
    Status status = Status::Broken;
    char32_t cp = 0;
    std::size_t length = 1;  // bytes taken
};

// The character at the start of `s`, which must not be empty.
constexpr Decoded decode(std::string_view s) {
    const auto c = static_cast<unsigned char>(s[0]);
    if (c < 0x80) return {Status::Ok, c, 1};
    const std::size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0) return {};
    char32_t u = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        if (k >= s.size()) return {Status::Incomplete, 0, 1};
        const auto cc = static_cast<unsigned char>(s[k]);
        if ((cc >> 6) != 2) return {};
        u = (u << 6) | (cc & 0x3F);
    }
    return {Status::Ok, u, len};
}

// Appends the bytes of code point `u`.
inline void append(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (u >> 18));
        out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

}  // namespace plat::utf8
