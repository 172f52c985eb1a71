// SPDX-License-Identifier: MIT
// Memory a finished screen or operation freed, handed back to the system.
//
// The allocator keeps freed heap for the next allocation, and at the top of
// the heap only what lies past the last block still in use: after a million
// records read and freed, the program would otherwise hold tens of
// megabytes at the menu that nothing uses.
#pragma once

namespace plat {

// Gives the freed heap back (every arena, every whole free page).
void handBackFreedMemory();

}  // namespace plat
