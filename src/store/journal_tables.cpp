/*
 * Each name, table or index, goes through the one lookup in realPath before the transaction gets
 * it, and the indexes keep the caller's order.
 */
#include "store/journal_tables.h"

#include "platform/core/files.h"

namespace app {

std::string realPath(const std::string& dosName) {
    return plat::files::resolve(dosName);
}

void declareTable(plat::db::Transaction& t, const std::string& table,
                  const std::vector<std::string>& indexes) {
    std::vector<std::string> real;
    for (const std::string& ix : indexes) real.push_back(realPath(ix));
    t.table(realPath(table), real);
}

}  // namespace app
