// SPDX-License-Identifier: MIT
// Start-up creation of whatever table, index, directory or batch file is
// missing.
#pragma once

#include <string>

#include "store/context.h"

namespace app {

std::string MAKEDBF(App& a);

}  // namespace app
