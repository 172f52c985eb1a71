// SPDX-License-Identifier: MIT
#include "catalogue/flags.h"

#include <cstdio>

namespace app {

namespace {
constexpr char kCheck = static_cast<char>(251);

std::string mark(std::string_view flags, std::size_t pos) {
    return std::string(1, flagSet(flags, pos) ? kCheck : ' ');
}
}  // namespace

bool flagSet(std::string_view flags, std::size_t pos) {
    return pos < flags.size() && flags[pos] == '1';
}

std::string withFlag(std::string_view flags, std::size_t pos, char value) {
    std::string f(flags);
    if (f.size() < 5) f.resize(5, ' ');
    f[pos] = value;
    return f;
}

std::string ISPLOVEN(std::string_view flags) {
    return mark(flags, kFlagPloven);
}
std::string ISHERE(std::string_view flags) {
    return mark(flags, kFlagHere);
}
std::string ISMARQUE(std::string_view flags) {
    return mark(flags, kFlagMarque);
}

std::string AFFVER(std::int64_t version) {
    if (version == 0) return "     ";
    char s[32];
    std::snprintf(s, sizeof s, "%4lld", static_cast<long long>(version));
    std::string t(s);
    // A value wider than the field (never stored: VER_SOFT holds 4 digits)
    // keeps its last four digits rather than breaking the row's width.
    if (t.size() > 4) t = t.substr(t.size() - 4);
    return t.substr(0, 2) + "." + t.substr(2, 2);
}

}  // namespace app
