// SPDX-License-Identifier: MIT
#include "store/text_fields.h"

#include <cstdint>
#include <cstring>

namespace app {

std::string_view trimBlanks(std::string_view txt) {
    while (!txt.empty() && txt.front() == ' ') txt.remove_prefix(1);
    // A field's text is blank-filled to its width (a capture's line to
    // 100): the spaces at the end go eight at a time.
    constexpr std::uint64_t kEightBlanks = 0x2020202020202020;
    while (txt.size() >= 8) {
        std::uint64_t w;
        std::memcpy(&w, txt.data() + txt.size() - 8, 8);
        if (w != kEightBlanks) break;
        txt.remove_suffix(8);
    }
    while (!txt.empty() && txt.back() == ' ') txt.remove_suffix(1);
    return txt;
}

std::string CFILL(std::string_view txt, int l) {
    if (l <= 0) return {};
    auto n = static_cast<std::size_t>(l);
    std::string out(txt.substr(0, n));
    out.resize(n, ' ');
    return out;
}

std::string FORMTAB(std::string_view t) {
    t = trimBlanks(t);
    std::size_t point = t.find('.');
    std::string_view name =
        point == std::string_view::npos ? std::string_view{} : t.substr(0, point);
    std::string_view ext = point == std::string_view::npos ? t : t.substr(point);
    return CFILL(name, 8) + CFILL(ext, 4);
}

std::string FILTREBLAN(std::string_view t) {
    std::string out;
    if (t.empty()) return out;
    for (char c : t.substr(1))
        if (c != ' ') out += c;
    return out;
}

}  // namespace app
