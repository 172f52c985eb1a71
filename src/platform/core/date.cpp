// SPDX-License-Identifier: MIT
#include "platform/core/date.h"

#include <cstdio>

namespace plat::db {

namespace {

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int daysIn(int y, int m) {
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

}  // namespace

Date Date::of(int year, int month, int day) {
    // The month range is tested before daysIn, which indexes its table with month - 1 and must not
    // see a month outside 1 to 12.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysIn(year, month))
        return Date{};
    // 15 March 1994 packs to 19940315, so year(), month() and day() can divide it apart again, and
    // numeric order is date order.
    return Date{year * 10000 + month * 100 + day};
}

Date Date::fromText(std::string_view text) {
    long groups[3] = {0, 0, 0};
    int found = 0;
    std::size_t i = 0;
    while (found < 3 && i < text.size()) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        long v = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            // Saturate: a group this long is no date part anyway.
            if (v < 100000) v = v * 10 + (text[i] - '0');
            ++i;
        }
        groups[found++] = v;
    }
    if (found < 3) return Date{};
    // The test is on the value, not on the digits written: 94 and 0094 both give 1994, and 00
    // gives 1900.
    long year = groups[2] < 100 ? 1900 + groups[2] : groups[2];
    if (year > 9999 || groups[1] > 12 || groups[0] > 31) return Date{};
    return of(static_cast<int>(year), static_cast<int>(groups[1]), static_cast<int>(groups[0]));
}

std::string Date::dtos() const {
    if (empty()) return std::string(8, ' ');
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", year(), month(), day());
    return buf;
}

std::string Date::dtoc() const {
    if (empty()) return "  /  /  ";
    char buf[16];
    // The century is lost here: 2005 prints as 05, which fromText reads back as 1905.
    std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", day(), month(), year() % 100);
    return buf;
}

}  // namespace plat::db
