// SPDX-License-Identifier: MIT
#include "store/message_date.h"

#include <array>
#include <string>

#include "platform/core/cp437.h"
#include "store/text_fields.h"

namespace app {

namespace {

// Tested in this order: "JUI" before "JUL", so 'JUIL' reads as June.
constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEV", "MAR", "AVR", "MAI", "JUI",
                                                      "JUL", "AOU", "SEP", "OCT", "NOV", "DEC"};

}  // namespace

plat::db::Date MOIS2DATE(std::string_view id) {
    std::string_view t = trimBlanks(id);
    std::string_view day = t.substr(0, 2);
    std::string_view year = t.size() > 2 ? t.substr(t.size() - 2) : t;
    // For '12 FEV 94' the five characters from position 2 are " FEV ", trimmed to "FEV". With a
    // one-digit day, '1 FEV 94', they are "FEV 9", which is why the month is matched as a prefix.
    std::string month =
        plat::upperAZ(trimBlanks(t.size() > 2 ? t.substr(2, 5) : std::string_view{}));
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (month.starts_with(kMonths[i])) {
            // FEV, at index 1, gives "02" and OCT, at index 9, gives "10". A month that matches
            // nothing goes into the text unchanged.
            month = (i < 9 ? "0" : "") + std::to_string(i + 1);
            break;
        }
    }
    std::string text(day);
    text += '/';
    text += month;
    text += '/';
    text += year;
    return plat::db::Date::fromText(text);
}

}  // namespace app
