// SPDX-License-Identifier: MIT
// Colour strings: "W+/GR,GR+/N,,,W+/GR" and the like.
//
// Five comma-separated foreground/background pairs: standard, enhanced,
// border, background, unselected. Letters N B G BG R RB GR W (any case),
// "+" after the foreground for bright, "*" for blink. A pair left empty keeps
// the value it had, so a colour setting is always complete. PC attribute =
// background * 16 + foreground, bit 7 blink.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

enum class ColourSlot { Standard = 0, Enhanced = 1, Border = 2, Background = 3, Unselected = 4 };

struct ColourSet {
    std::array<std::uint8_t, 5> attr{0x07, 0x70, 0x00, 0x00, 0x70};

    std::uint8_t standard() const { return attr[0]; }
    std::uint8_t enhanced() const { return attr[1]; }
    std::uint8_t unselected() const { return attr[4]; }

    static ColourSet defaults() { return ColourSet{}; }
    // Applies a colour string over this set (empty pairs keep their value);
    // an empty string gives the defaults.
    static ColourSet parse(std::string_view text, const ColourSet& base);
    // The canonical text of the five pairs, e.g. "W/N,N/W,N/N,N/N,N/W".
    std::string toString() const;
};

// Parses one pair such as "GR+/BG" or "N*/W"; returns false when it is not one.
bool parseColourPair(std::string_view pair, std::uint8_t& attr);
std::string colourPairText(std::uint8_t attr);

}  // namespace plat
