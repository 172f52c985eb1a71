// SPDX-License-Identifier: MIT
#include "store/in_use.h"

namespace app {

SharedTable useShared(Store& a, const std::string& file, const std::vector<std::string>& indexes) {
    // Every other failed open ends in the open error window: a use that
    // comes back empty was given up because another copy holds the file.
    plat::db::Area* area = a.db.use(file, indexes);
    if (area == nullptr) return {};
    return {area, SharedTable::Status::Open};
}

}  // namespace app
