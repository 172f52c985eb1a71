// The bytes a terminal needs for each CP437 glyph.
//
// For UTF-8 the glyphs of kCp437ToUnicode; for another character set the
// locale's own byte where it has the glyph, and an ASCII look-alike
// otherwise (+ - | for box lines, # for blocks, the letter without its
// accent). No entry is ever a control code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

struct GlyphSet {
    std::array<std::string, 256> out;
    bool utf8 = true;
};

// `codeset` is what nl_langinfo(CODESET) names.
GlyphSet makeGlyphSet(std::string_view codeset);
// The ASCII look-alike of a CP437 byte.
char asciiLookAlike(std::uint8_t cp437);

}  // namespace plat
