// SPDX-License-Identifier: MIT
#include "platform/screen/tty/typed_bytes.h"

#include "platform/core/cp437.h"
#include "platform/screen/tty/codeset.h"

namespace plat {

// Converts the bytes 0x80-0xFF one at a time from the locale's codeset to Unicode and on to CP437,
// starting from a table filled with -1.
std::optional<KeyDecoder::HighByteTable> typedBytesTable(std::string_view codeset) {
    if (isUtf8Codeset(codeset)) return std::nullopt;
    KeyDecoder::HighByteTable in{};
    in.fill(-1);
    const CodesetConverter fromLocale("UTF-32LE", codeset);
    for (int x = 0x80; x < 0x100; ++x) {
        const char byte = static_cast<char>(x);
        const std::string s = fromLocale.convert(std::string_view(&byte, 1));
        // One UTF-32 character is 4 bytes; a byte that yields none or several keeps its -1.
        if (s.size() != 4) continue;
        const char32_t u = fromUtf32le(s);
        const int cp = u >= 0x80 ? unicodeToCp437(u) : -1;
        if (cp >= 0x20 && cp != 0x7F) in[static_cast<std::size_t>(x - 0x80)] = cp;
    }
    return in;
}

}  // namespace plat
