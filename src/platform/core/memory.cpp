// SPDX-License-Identifier: MIT
#include "platform/core/memory.h"

#include <cstdlib>  // which C library: __GLIBC__

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace plat {

void handBackFreedMemory() {
#if defined(__GLIBC__)
    ::malloc_trim(0);
#endif
}

}  // namespace plat
