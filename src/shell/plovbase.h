// SPDX-License-Identifier: MIT
// The program: PLOVBASE on a terminal, from start-up to the way out.
#pragma once

#include <string>

#include "platform/screen/screen.h"
#include "platform/screen/terminal.h"

namespace app {

enum class ExitKind {
    Restored,     // quit: the user's screen and cursor are given back
    Cleared,      // quit after the communication program ran: a cleared screen
    ErrorWindow,  // a fatal error: the error window stays, cursor on row 24
};

struct ExitResult {
    ExitKind kind = ExitKind::Restored;
    plat::Screen finalScreen;  // what to leave behind for ErrorWindow
    int status = 0;            // process exit status
};

// Runs the whole program in the current directory on `term`. The screen
// model starts as `userScreen` when one is given (what the user had before
// the program, with its cursor), blank otherwise; quitting gives it back.
ExitResult runPlovbase(plat::Terminal& term, const plat::Screen* userScreen = nullptr);

// Why the program must not start in the current directory, for standard
// error (UTF-8): journals there that are not this user's to act on, a BAL
// that is not theirs. Empty when it may start. Changes nothing; opens BAL
// for the run when it is the user's (store/recovery.h).
std::string startRefusal();

}  // namespace app
