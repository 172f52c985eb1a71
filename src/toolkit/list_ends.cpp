// SPDX-License-Identifier: MIT
#include "toolkit/list_ends.h"

#include "platform/screen/keys.h"

namespace tk {

// Turns Home and End into a queued jump key and reports whether it did, moving no highlight
// itself.
bool listEnds(plat::Platform& p, int key) {
    if (key != plat::key::kHome && key != plat::key::kEnd) return false;
    p.kbd.push(key == plat::key::kHome ? plat::key::kCtrlPgUp : plat::key::kCtrlPgDn);
    return true;
}

}  // namespace tk
