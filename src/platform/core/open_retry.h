// SPDX-License-Identifier: MIT
// The open-and-retry loop every file the user names goes through: one
// attempt, and on failure the open handler's answer decides another.
//
// The handler sees the error of the last attempt; when it gives up, that
// error stays with the caller, which decides what giving up means (an area
// left empty, a command skipped, the end of the program).
#pragma once

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/core/runtime_error.h"

namespace plat {

// `attempt(e)` tries once: true on success, else false with `e` filled in.
// False when the handler gave up.
template <class Attempt>
bool retryOpen(ErrorHandlers& h, RuntimeError& e, Attempt&& attempt) {
    while (!attempt(e))
        if (!h.open(e)) return false;
    return true;
}

// `openOnce()` (a descriptor, or -1 with errno set) until it succeeds or the
// handler gives up (-1). `e` comes prepared (openError(model, shown)); each
// failure sets its osError.
template <class OpenOnce>
int fdRetrying(ErrorHandlers& h, RuntimeError& e, OpenOnce&& openOnce) {
    int fd = -1;
    retryOpen(h, e, [&](RuntimeError& err) {
        fd = openOnce();
        if (fd >= 0) return true;
        err.osError = errno;
        return false;
    });
    return fd;
}

// An existing file, by files::openRegular: a named pipe, a device or a
// directory at the name is an open error like any other, never a wait.
inline int openFileRetrying(ErrorHandlers& h, RuntimeError& e, const std::string& path, int flags) {
    return fdRetrying(h, e, [&] { return files::openRegular(path, flags); });
}

// A new file, by files::createFresh(path, flags, 0666).
inline int createFileRetrying(ErrorHandlers& h, RuntimeError& e, const std::string& path,
                              int flags) {
    return fdRetrying(h, e, [&] { return files::createFresh(path, flags, 0666); });
}

}  // namespace plat
