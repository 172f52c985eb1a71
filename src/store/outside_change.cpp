// SPDX-License-Identifier: MIT
#include "store/outside_change.h"

#include "platform/core/cp437.h"
#include "toolkit/messages.h"

namespace app {

using namespace plat::literals;

void sayChangedOutside(App& a) {
    tk::ERREUR24(a.p, "Base modifiée par un autre programme..."_cp);
}

void sayMarksDropped(App& a) {
    tk::ERREUR24(a.p, "Base modifiée par un autre programme, marques retirées..."_cp);
}

bool followedOutsideChange(App& a, plat::db::Area& area, bool quiet) {
    if (!area.followOutsideChanges()) return false;
    if (!quiet) sayChangedOutside(a);
    return true;
}

bool currentGone(const plat::db::Area& area) {
    return area.eof() || area.deleted();
}

}  // namespace app
