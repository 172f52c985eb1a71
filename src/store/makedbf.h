// SPDX-License-Identifier: MIT
// Start-up creation of whatever table, index, directory or batch file is
// missing.
#pragma once

#include <functional>
#include <vector>

#include "store/context.h"

namespace app {

// What MAKEDBF creates, in the order it goes through them.
enum class Made {
    BalDir,    // the message directory BAL\.
    Freebase,  // FREEBASE.DAT
    Softbase,  // SOFTBASE.DAT and its three index files
    Balbase,   // BALBASE.DAT and its two index files
    Import,    // the IMPORT.DAT work table
    Logcomm,   // LOGCOMM.BAT, left open on the alternate output
};

// Creates what is missing and returns what it created. `creating` is told
// of each one just before it is created (the start prints its line then,
// so that an error window over a creation has the lines of the ones before
// above it). Nothing here draws.
std::vector<Made> MAKEDBF(Store& a, const std::function<void(Made)>& creating = {});

}  // namespace app
