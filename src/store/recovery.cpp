#include "store/recovery.h"

#include "platform/tables/journal.h"
#include "store/tables.h"

namespace app {

void resolveJournals(App& a) {
    plat::db::recoverJournals(a.p, {kFreebase, kSoftbase, kBalbase, kImport});
}

}  // namespace app
