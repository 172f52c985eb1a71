// SPDX-License-Identifier: MIT
// Dates as the tables keep them: a calendar day or the empty date.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plat::db {

struct Date {
    // yyyymmdd, or 0 for the empty date.
    std::int32_t ymd = 0;

    bool empty() const { return ymd == 0; }
    int year() const { return ymd / 10000; }
    int month() const { return ymd / 100 % 100; }
    int day() const { return ymd % 100; }
    bool operator==(const Date&) const = default;

    // A valid calendar date or the empty date.
    static Date of(int year, int month, int day);
    // CTOD with the dd/mm/yy format: reads the first three groups of digits
    // as day, month and year, skipping every other character; a year below
    // 100 means 19yy; an impossible date or no digits gives the empty date.
    static Date fromText(std::string_view text);
    // DTOS: eight digits yyyymmdd, eight blanks when empty.
    std::string dtos() const;
    // DTOC with the dd/mm/yy format, "  /  /  " when empty.
    std::string dtoc() const;
};

}  // namespace plat::db
