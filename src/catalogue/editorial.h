// SPDX-License-Identifier: MIT
// The editorial texts kept from the imported news files (BAL\NEWS*.TXT):
// the list of their names and the read-only viewer.
#pragma once

#include <string>

#include "app/context.h"

namespace app {

// F2 in the news list: none -> a notice, one -> shown at once, several ->
// a sorted pick list. Screen and colour are given back as they were.
void LISTEDITO(App& a);
// Shows BAL\<name> in the text viewer until Esc.
void AFFEDITO(App& a, const std::string& name);

}  // namespace app
