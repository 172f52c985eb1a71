// SPDX-License-Identifier: MIT
// A field's value read from and written into its bytes: numbers and dates.
#include <cstring>
#include <string>

#include "platform/core/number.h"
#include "platform/tables/dbf_table.h"

namespace plat::db {

std::int64_t readNumber(std::string_view b) {
    return readLeadingNumber(b);
}

bool formatNumber(std::int64_t v, const FieldDef& f, char* out) {
    std::string s = std::to_string(v);
    // Appended in place: g++ 12 sees a false overlap in `"." + std::string(...)`.
    if (f.decimals > 0) {
        s += '.';
        s.append(static_cast<std::size_t>(f.decimals), '0');
    }
    if (static_cast<int>(s.size()) > f.width) return false;
    std::memset(out, ' ', static_cast<std::size_t>(f.width));
    std::memcpy(out + f.width - static_cast<int>(s.size()), s.data(), s.size());
    return true;
}

Date readDate(std::string_view b) {
    if (b.size() < 8) return Date{};
    int v[3] = {0, 0, 0};
    const int len[3] = {4, 2, 2};
    std::size_t pos = 0;
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < len[k]; ++j, ++pos) {
            if (b[pos] < '0' || b[pos] > '9') return Date{};
            v[k] = v[k] * 10 + (b[pos] - '0');
        }
    return Date::of(v[0], v[1], v[2]);
}

void formatDate(Date d, char* out) {
    if (d.empty() || d.ymd < 0 || d.year() > 9999) {
        std::string s = d.dtos();
        std::memcpy(out, s.data(), 8);
        return;
    }
    // The digits of dtos(), written in place: one per appended record.
    auto put = [](char* at, int v, int digits) {
        for (int k = digits - 1; k >= 0; --k, v /= 10) at[k] = static_cast<char>('0' + v % 10);
    };
    put(out, d.year(), 4);
    put(out + 4, d.month(), 2);
    put(out + 6, d.day(), 2);
}

}  // namespace plat::db
