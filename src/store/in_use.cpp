#include "store/in_use.h"

#include "platform/core/cp437.h"
#include "toolkit/messages.h"

namespace app {

using namespace plat::literals;

void sayInUse(App& a) {
    tk::ERREUR24(a.p, "Base utilisée par un autre programme..."_cp);
}

plat::db::Area* useOrSayInUse(App& a, const std::string& file,
                              const std::vector<std::string>& indexes) {
    // Every other failed open ends in the open error window: a use that
    // comes back empty was given up because another copy holds the file.
    plat::db::Area* area = a.db.use(file, indexes);
    if (area == nullptr) sayInUse(a);
    return area;
}

}  // namespace app
