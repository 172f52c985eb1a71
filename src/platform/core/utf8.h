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
#include <cstdint>
#include <cstring>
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

// Whether a text read piece by piece is UTF-8 from end to end, strictly (no
// overlong form, surrogate, code point past U+10FFFF or sequence cut short
// at the end), and whether it holds a character of more than one byte. A
// text in a single-byte code page with a letter above 0x7F almost never
// passes: its accented letters stand alone where UTF-8 needs a lead byte
// followed by continuation bytes.
class Scan {
  public:
    void feed(std::string_view bytes);
    // The whole text fed is UTF-8 and holds a multi-byte character.
    bool isMultibyteText() const { return valid_ && need_ == 0 && multibyte_; }

  private:
    bool valid_ = true;
    bool multibyte_ = false;
    int need_ = 0;  // continuation bytes still due
    // The range the next continuation byte must fall in.
    unsigned char low_ = 0x80, high_ = 0xBF;
};

inline void Scan::feed(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (valid_ && p < end) {
        // Plain ASCII, the bulk of a capture, eight bytes at a time.
        if (need_ == 0) {
            std::uint64_t w;
            while (end - p >= 8 && (std::memcpy(&w, p, 8), (w & 0x8080808080808080u) == 0)) p += 8;
            if (p == end) break;
        }
        const unsigned char c = *p++;
        if (need_ > 0) {
            if (c < low_ || c > high_) {
                valid_ = false;
                break;
            }
            low_ = 0x80, high_ = 0xBF;
            if (--need_ == 0) multibyte_ = true;
            continue;
        }
        if (c < 0x80) continue;
        if (c >= 0xC2 && c <= 0xDF) {
            need_ = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need_ = 2;
            if (c == 0xE0) low_ = 0xA0;   // no overlong form
            if (c == 0xED) high_ = 0x9F;  // no surrogate
        } else if (c >= 0xF0 && c <= 0xF4) {
            need_ = 3;
            if (c == 0xF0) low_ = 0x90;
            if (c == 0xF4) high_ = 0x8F;  // up to U+10FFFF
        } else {
            valid_ = false;  // a continuation byte alone, C0, C1, F5 and up
        }
    }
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
