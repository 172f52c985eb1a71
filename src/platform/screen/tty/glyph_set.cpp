#include "platform/screen/tty/glyph_set.h"

#include "platform/core/cp437.h"
#include "platform/screen/tty/codeset.h"

namespace plat {

namespace {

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

}  // namespace

char asciiLookAlike(std::uint8_t cp437) {
    return kLookAlike[cp437];
}

GlyphSet makeGlyphSet(std::string_view codeset) {
    GlyphSet g;
    if (isUtf8Codeset(codeset)) {
        for (int b = 0; b < 256; ++b) {
            const char byte = static_cast<char>(b);
            g.out[static_cast<std::size_t>(b)] = cp437ToUtf8(std::string_view(&byte, 1));
        }
        return g;
    }
    g.utf8 = false;
    const CodesetConverter toLocale(codeset, "UTF-32LE");
    for (int b = 0; b < 256; ++b) {
        auto& slot = g.out[static_cast<std::size_t>(b)];
        if (b >= 0x20 && b < 0x7F) {
            slot = std::string(1, static_cast<char>(b));
            continue;
        }
        std::string s = toLocale.convert(utf32le(kCp437ToUnicode[static_cast<std::size_t>(b)]));
        // Only a single byte keeps the grid: a two-byte character set draws
        // box lines twice as wide.
        auto c = s.size() == 1 ? static_cast<unsigned char>(s[0]) : 0;
        slot = c >= 0x20 && c != 0x7F ? s : std::string(1, kLookAlike[b]);
    }
    return g;
}

}  // namespace plat
