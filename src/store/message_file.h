// SPDX-License-Identifier: MIT
// Names of the message files in BAL\: eight digits, zero-filled, and ".BAL".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/context.h"

namespace app {

// The lowest-numbered message file name that does not exist yet in the
// directory BAL ('00000001.BAL' when it is empty), without the directory. A
// number freed by a deleted message is taken again. Empty when all
// 10,000,000 names are taken. The names of BAL are read once (once per
// import while `a.msgNumbers.keep` is set) and no name is tested on disk:
// the caller creates the file with O_EXCL and asks again when it is there.
std::string UNIQUEFILE(Store& a);

// The message file names of BAL\ as UNIQUEFILE knows them: those it read,
// as spelled there, and those it handed out since.
const std::vector<std::string>& messageNames(Store& a);

// The path on this system of a message file of BAL\, as UNIQUEFILE read
// the directory: no lookup per name.
std::string messagePath(Store& a, const std::string& name);

// True for exactly eight digits followed by ".BAL" (any case): the only
// names that may be opened or erased in BAL\ on the word of a table.
bool isMessageFileName(std::string_view name);

}  // namespace app
