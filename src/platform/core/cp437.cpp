// SPDX-License-Identifier: MIT
#include "platform/core/cp437.h"

#include "platform/core/utf8.h"

namespace plat {

std::string upperAZ(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string cp437ToUtf8(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    // The unsigned char matters: a plain char may be signed, and bytes from 0x80 up would then
    // index the table out of range.
    for (unsigned char c : cp437) utf8::append(out, kCp437ToUnicode[c]);
    return out;
}

std::string utf8ToCp437(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const utf8::Decoded d = utf8::decode(s.substr(i));
        // Advancing before the status check lets a malformed sequence be dropped while the
        // conversion carries on behind it.
        i += d.length;
        if (d.status != utf8::Status::Ok) continue;
        int b = unicodeToCp437(d.cp);
        if (b >= 0) out += static_cast<char>(b);
    }
    return out;
}

}  // namespace plat
