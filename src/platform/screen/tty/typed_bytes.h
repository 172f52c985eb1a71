// SPDX-License-Identifier: MIT
// What the bytes a single-byte locale types are as CP437 keys: the key
// decoder's table for a terminal that does not speak UTF-8.
#pragma once

#include <optional>
#include <string_view>

#include "platform/screen/tty/key_decoder.h"

namespace plat {

// Nothing for UTF-8, whose input the decoder reads by itself; otherwise the
// CP437 code of each byte 0x80-0xFF, or -1 where CP437 lacks the character
// or holds it only as the glyph of a control code.
std::optional<KeyDecoder::HighByteTable> typedBytesTable(std::string_view codeset);

}  // namespace plat
