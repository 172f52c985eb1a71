// SPDX-License-Identifier: MIT
// The flag and version texts of the software list's row.
//
// FLAG_SOFT holds one "0"/"1" per flag: 1 available on the server, 2 owned
// by the user, 3 marked for download; 4 and 5 are carried unchanged by every
// writer. Anything but "1" (a blank, a short field) counts as clear.
// VER_SOFT is major * 100 + minor, 0 for no version.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace app {

// Positions of FLAG_SOFT, from 0.
inline constexpr std::size_t kFlagPloven = 0;
inline constexpr std::size_t kFlagHere = 1;
inline constexpr std::size_t kFlagMarque = 2;

bool flagSet(std::string_view flags, std::size_t pos);
// FLAG_SOFT with one position replaced, the other four kept as they are
// (a shorter value is blank-filled to 5 first).
std::string withFlag(std::string_view flags, std::size_t pos, char value);

// "√" (CP437 251) when the flag is set, else " ".
std::string ISPLOVEN(std::string_view flags);
std::string ISHERE(std::string_view flags);
std::string ISMARQUE(std::string_view flags);

// Five characters: blanks for 0, else the version right-aligned in four
// blank-filled characters with a point after the first two (120 -> " 1.20",
// 5 -> "  . 5").
std::string AFFVER(std::int64_t version);

}  // namespace app
