// SPDX-License-Identifier: MIT
#include "platform/screen/tty/codeset.h"

#include <iconv.h>

namespace plat {

// Compares codeset names by ASCII letters alone, and wraps iconv to convert single characters,
// with four-byte UTF-32LE strings as the Unicode side; failure yields an empty string or 0.
bool isUtf8Codeset(std::string_view cs) {
    std::string n;
    for (char c : cs)
        if (c != '-' && c != '_') n += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return n == "UTF8";
}

CodesetConverter::CodesetConverter(std::string_view to, std::string_view from) {
    iconv_t cd = iconv_open(std::string(to).c_str(), std::string(from).c_str());
    // A failed iconv_open returns -1, the same value as kNone, so usable() needs no separate flag.
    cd_ = reinterpret_cast<void*>(cd);
}

CodesetConverter::~CodesetConverter() {
    if (usable()) iconv_close(reinterpret_cast<iconv_t>(cd_));
}

std::string CodesetConverter::convert(std::string_view in) const {
    if (!usable()) return {};
    auto cd = reinterpret_cast<iconv_t>(cd_);
    // Room for one character; output that overflows it makes iconv fail, giving an empty result.
    char buf[16];
    std::string copy(in);
    char* src = copy.data();
    std::size_t inLen = copy.size();
    char* dst = buf;
    std::size_t left = sizeof(buf);
    // Resets the shift state an earlier call may have left in the shared descriptor.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &src, &inLen, &dst, &left) == static_cast<std::size_t>(-1)) return {};
    return std::string(buf, sizeof(buf) - left);
}

std::string utf32le(char32_t u) {
    return {static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
            static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
}

char32_t fromUtf32le(std::string_view s) {
    if (s.size() != 4) return 0;
    char32_t u = 0;
    // From the most significant byte down: AC 20 00 00 gives 0x20AC.
    for (int i = 3; i >= 0; --i)
        u = (u << 8) | static_cast<unsigned char>(s[static_cast<std::size_t>(i)]);
    return u;
}

}  // namespace plat
