// SPDX-License-Identifier: MIT
// Home and End in the program's lists (news, software, mailbox): the first
// and the last item, as Ctrl-PgUp and Ctrl-PgDn give them. The lists hand
// Home and End to their user function, which calls this.
#pragma once

#include "platform/screen/platform.h"

namespace tk {

// When `key` is Home or End, queues Ctrl-PgUp or Ctrl-PgDn for the list to
// act on next and returns true; any other key is left alone (false).
bool listEnds(plat::Platform& p, int key);

}  // namespace tk
