// The program's tables and files as a transaction declares them: by their
// real paths, found through the case-blind lookup the opens use, so that
// recovery cuts back and rebuilds the very files the operation wrote.
#pragma once

#include <string>
#include <vector>

#include "platform/tables/journal.h"

namespace app {

// A table (a DOS name such as kSoftbase) with its index files.
void declareTable(plat::db::Transaction& t, const std::string& table,
                  const std::vector<std::string>& indexes = {});

// The real path of a DOS name ("BAL\00000001.BAL" is BAL/00000001.BAL).
std::string realPath(const std::string& dosName);

}  // namespace app
