// SPDX-License-Identifier: MIT
// RUN: hands a command line to the command processor and waits.
//
// When COMSPEC is set, it is run as `$COMSPEC /c <line>`. Otherwise a batch
// file ("COMMAND /Cname.BAT", or a line naming a .BAT) is run by a small
// interpreter: the "@" prefix, ECHO OFF/ON, REM, CLS, and every other line
// passed to /bin/sh -c in the working directory; "MD dir" is a mkdir and
// "> NUL" is dropped. The terminal is suspended around it.
// When a line of the batch fails (a status other than 0, a batch file or a
// directory that cannot be had), or the command processor does, its output
// stays on the screen until a key is pressed after "Appuyez sur une
// touche..." (Core::terminal.pause when installed). A line whose program
// the shell cannot find (status 127) is followed by a French message naming
// the program and the batch file to edit.
// A command processor that cannot be started raises "RUN error".
#pragma once

#include <string_view>

#include "platform/core/core.h"

namespace plat {

inline constexpr std::string_view kPressAKey = "Appuyez sur une touche...";

// The pause on the real terminal while it is suspended: the prompt on the
// line below the child's output, then one key, read without echo.
void awaitKeyOnTerminal(std::string_view prompt);

void runCommand(Core& p, std::string_view commandLine);

}  // namespace plat
