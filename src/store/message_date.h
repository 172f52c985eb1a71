// SPDX-License-Identifier: MIT
// The date of a mail message as the service writes it: day, French month
// abbreviation, two-digit year ('12 FEV 94').
#pragma once

#include <string_view>

#include "platform/core/date.h"

namespace app {

// The date, or the empty date when the month is not recognised or the day
// does not exist.
plat::db::Date MOIS2DATE(std::string_view id);

}  // namespace app
