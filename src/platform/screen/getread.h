// SPDX-License-Identifier: MIT
// Entry fields (@ ... GET ... PICTURE ... VALID) and READ.
//
// Fields are edited in the enhanced colour, the others shown in the
// unselected colour. Enter, Down or typing past the end (not in confirm
// mode) goes to the next field, Up to the previous one; leaving the last
// field, PgUp, PgDn, Esc or Ctrl-W ends the reading; a field is left only
// while its condition holds (Esc ends without checking). Ins toggles insert
// and overwrite; Backspace, Del, Home, End, Left, Right edit. A hot key whose
// procedure calls Keyboard::requestEndWait() ends the reading at once.
// LASTKEY is the key that ended it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/screen/platform.h"

namespace plat {

struct GetField {
    enum class Kind { Text, Number, Date };
    int row = 0;
    int col = 0;
    Kind kind = Kind::Text;
    int width = 0;                // display width
    std::string picture;          // "", "9", "99.99", "99/99/99", "9999999999"
    std::string* text = nullptr;  // Text fields and Date fields ("dd/mm/yy")
                                  // (a Date's empty value is "  /  /  ")
    long long* number = nullptr;  // Number fields
    std::function<bool(const std::string& shown)> valid;  // may be empty
};

// Runs READ over the fields, the cursor in field `first` to begin with;
// returns LASTKEY (the key that ended it).
// Values are written back as each field is left (and, on an ending by a
// hot key or PgUp/PgDn/Ctrl-W, the field that held the cursor too; Esc
// writes nothing back from the field being edited).
int readFields(Platform& p, std::vector<GetField>& fields, std::size_t first = 0);

}  // namespace plat
