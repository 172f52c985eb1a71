// RUN: hands a command line to the command processor and waits.
//
// When COMSPEC is set, it is run as `$COMSPEC /c <line>`. Otherwise a batch
// file ("COMMAND /Cname.BAT", or a line naming a .BAT) is run by a small
// interpreter: the "@" prefix, ECHO OFF/ON, REM, CLS, and every other line
// passed to /bin/sh -c in the working directory; "MD dir" is a mkdir and
// "> NUL" is dropped. The terminal is suspended around it.
// A command processor that cannot be started raises "RUN error".
#pragma once

#include <string_view>

#include "platform/core/core.h"

namespace plat {

void runCommand(Core& p, std::string_view commandLine);

}  // namespace plat
