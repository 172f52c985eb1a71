// SPDX-License-Identifier: MIT
#include "store/outside_change.h"

namespace app {

bool currentGone(const plat::db::Area& area) {
    return area.eof() || area.deleted();
}

}  // namespace app
