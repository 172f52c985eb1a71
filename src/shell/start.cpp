// SPDX-License-Identifier: MIT
#include "shell/start.h"

#include "platform/core/cp437.h"
#include "store/recovery.h"
#include "toolkit/messages.h"

namespace app {

using namespace plat::literals;

// The switch has no default, so a compiler with switch warnings on can point out a new Made value
// left without a case.
std::string_view creationLine(Made what) {
    switch (what) {
        case Made::Freebase:
            return "Création Structure FREEBASE..."_cp;
        case Made::Softbase:
            return "Création Structure SOFTBASE..."_cp;
        case Made::Balbase:
            return "Création Structure BALBASE...."_cp;
        case Made::Logcomm:
            return "Création Batch LOGCOMM..."_cp;
        case Made::BalDir:
        case Made::Import:
            break;
    }
    // BalDir and Import break out to here; startUp tests for the empty view and prints no line for
    // them.
    return {};
}

// The lock is held until return, so it also covers MAKEDBF, which erases leftover working files on
// the premise that no other start is creating tables.
void startUp(App& a) {
    StartupLock lock;
    for (const std::string& table : resolveJournals(a)) tk::sayNotUndone(a.p, table);
    MAKEDBF(a, [&a](Made what) {
        if (const std::string_view line = creationLine(what); !line.empty())
            a.p.console.lineOut(line);
    });
}

}  // namespace app
