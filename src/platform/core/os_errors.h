// SPDX-License-Identifier: MIT
// What a failed system call means, for the user: the DOS error code our
// users know from their manuals and the reason in French words. One table
// serves every window that tells a system error.
#pragma once

#include <string_view>

namespace plat {

// The DOS error code of a system error number, where the meaning is the
// same; any other number is returned as it is.
int dosError(int sysError);

// The reason in French, CP437 ("disque plein", "accès refusé"...); empty
// for 0 and for a number the table does not know.
std::string_view frenchReason(int sysError);

}  // namespace plat
