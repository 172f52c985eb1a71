// SPDX-License-Identifier: MIT
// Colour strings come from the program's own code only, but the parser must
// never read past its input or produce an attribute it cannot explain.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/screen/colour.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto set = plat::ColourSet::parse(text, plat::ColourSet::defaults());
    // What the set prints must parse back to the same set.
    auto again = plat::ColourSet::parse(set.toString(), plat::ColourSet::defaults());
    if (again.attr != set.attr) __builtin_trap();
    return 0;
}
