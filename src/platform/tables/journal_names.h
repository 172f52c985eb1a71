// SPDX-License-Identifier: MIT
//
// The names a journal may hold, checked before recovery cuts or erases
// anything on its word: tables are the caller's own names, index files
// ".DAX" beside them, a capture a ".TXT" file of the working directory,
// created files plain names inside BAL/, a file erased forward and a
// message file removed on rollback eight digits and ".BAL" inside BAL/.
// Before-images and final changes only name tables the journal declares.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/tables/journal_format.h"

namespace plat::db::journal {

// `tables`: the only table files (upper-case DOS names) it may name.
bool namesAreOurs(const Contents& c, const std::vector<std::string>& tables);

// Eight digits and ".BAL", any case: a message file of BAL/.
bool isMessageFileName(std::string_view name);

}  // namespace plat::db::journal
