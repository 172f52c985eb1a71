// The fixed-width text helpers the catalogue needs (FORMTAB, FILTREBLAN,
// CFILL), until the import layer's own versions are available to link.
#pragma once

#include <string>
#include <string_view>

namespace app::cattext {

inline std::string trimBlanks(std::string_view t) {
    std::size_t b = t.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    std::size_t e = t.find_last_not_of(' ');
    return std::string(t.substr(b, e - b + 1));
}

inline std::string CFILL(std::string_view txt, std::size_t width) {
    std::string s(txt.substr(0, std::min(txt.size(), width)));
    s.resize(width, ' ');
    return s;
}

// "README.TXT" -> "README  .TXT": the name in 8, the point and extension in 4.
inline std::string FORMTAB(std::string_view name) {
    std::string t = trimBlanks(name);
    std::size_t dot = t.find('.');
    std::string base = dot == std::string::npos ? std::string() : t.substr(0, dot);
    std::string ext = dot == std::string::npos ? t : t.substr(dot);
    return CFILL(base, 8) + CFILL(ext, 4);
}

// A list item back to a file name: without its mark column and any blank.
inline std::string FILTREBLAN(std::string_view item) {
    std::string out;
    for (std::size_t i = 1; i < item.size(); ++i)
        if (item[i] != ' ') out += item[i];
    return out;
}

}  // namespace app::cattext
