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
// A command processor that cannot be started raises "RUN error". COMSPEC
// is the user's own choice and is run as it is; the batch file a line
// names runs only when it is the user's (BatchTrust below), whether COMSPEC
// or the interpreter here reads it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/core/core.h"

namespace plat {

inline constexpr std::string_view kPressAKey = "Appuyez sur une touche...";

// The pause on the real terminal while it is suspended: the prompt on the
// line below the child's output, then one key, read without echo.
void awaitKeyOnTerminal(std::string_view prompt);

// Whether a batch file is the user's to run. A batch file (the one named,
// and any .BAT it hands over to) runs only when it is a regular file owned
// by the user running the program that neither group nor others may write;
// a link at its name is followed only when the link is the user's too.
// Anything else runs nothing: another user's file may say anything.
enum class BatchTrust {
    Run,
    Missing,
    OthersLink,        // a link another user made
    NotRegular,        // a directory, a named pipe, a device...
    OtherOwner,        // another user's file
    WritableByOthers,  // the user's, but the group or others may write it
    Unreadable,        // it could not be read
};
// Opens the batch file at `path` without waiting (O_NONBLOCK) and judges it
// on the descriptor; `st` is what was judged (the link, or the file). `fd`
// is the open file when Run, -1 otherwise.
BatchTrust openBatch(const std::string& path, int& fd, struct stat& st);
// The file's text when Run; otherwise `notice` gets what row 24 says
// (CP437): the file, its owner and mode, and what to do.
BatchTrust readBatch(const std::string& path, std::string& text, std::string& notice);

// Runs the line; the terminal is handed over only when something is to
// run. Returns the notice of a batch file refused (empty when none was),
// for the caller to show on row 24.
std::string runCommand(Core& p, std::string_view commandLine);

}  // namespace plat
