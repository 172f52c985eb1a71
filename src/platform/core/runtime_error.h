// SPDX-License-Identifier: MIT
// Typed run-time errors and the handlers they are routed to.
//
// A platform operation that fails builds a RuntimeError and hands it to the
// ErrorHandlers installed in the Platform: open() decides a retry, print()
// decides whether refused printer output is sent again, fatal() ends the
// program and never returns. The application installs its own handlers
// (the error windows); the default ones throw, which suits tests.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace plat {

enum class ErrorClass { Expr, Undef, Misc, Open, Db, Print };

struct RuntimeError {
    ErrorClass cls = ErrorClass::Misc;
    std::string info;              // "open error", "index file corrupted", "printer error"...
    std::string model;             // the operation: "USE", "INDEX ON", "RUN"...
    std::string arg1;              // e.g. the file name of a failed open
    int osError = 0;               // errno of the failure, 0 where there is none
    bool networkConflict = false;  // the file is locked by another program
};

// The open error of an operation on a file, as open() is shown it.
inline RuntimeError openError(std::string model, std::string file, int osError = 0) {
    RuntimeError e;
    e.cls = ErrorClass::Open;
    e.info = "open error";
    e.model = std::move(model);
    e.arg1 = std::move(file);
    e.osError = osError;
    return e;
}

// Thrown by the default handlers, and by fatal() paths to unwind to main.
class FatalError : public std::runtime_error {
  public:
    explicit FatalError(RuntimeError e)
        : std::runtime_error(e.info + " (" + e.model + (e.arg1.empty() ? "" : " " + e.arg1) + ")"),
          error(std::move(e)) {}
    RuntimeError error;
};

// Unwinds to main after a fatal handler has shown its window: every file is
// closed on the way out and the screen is left as it stands.
class ProgramExit {
  public:
    int status = 1;
};

class ErrorHandlers {
  public:
    virtual ~ErrorHandlers() = default;
    // True: try the same open again. False: give up, the file is not opened.
    virtual bool open(const RuntimeError& e) = 0;
    // True: send the refused output again. False: give up printing.
    virtual bool print(const RuntimeError& e) = 0;
    // Every other class: shows the error and ends the program.
    [[noreturn]] virtual void fatal(const RuntimeError& e) = 0;
    // Not an error: what the user is to be told while the program goes on,
    // such as an index file found damaged and rebuilt from its table
    // (info "index file rebuilt", arg1 the file). Nothing by default.
    virtual void notice(const RuntimeError& e) { (void)e; }
};

// Gives up every open and every print, and throws FatalError for the rest.
class ThrowingErrorHandlers : public ErrorHandlers {
  public:
    bool open(const RuntimeError& e) override {
        if (e.networkConflict) return false;
        throw FatalError(e);
    }
    bool print(const RuntimeError& e) override { throw FatalError(e); }
    [[noreturn]] void fatal(const RuntimeError& e) override { throw FatalError(e); }
};

// Hands `e` to the fatal handler. A handler that returns all the same must
// not resume the failed operation: the error is thrown then.
[[noreturn]] inline void raiseFatal(ErrorHandlers& h, const RuntimeError& e) {
    h.fatal(e);
    throw FatalError(e);
}

}  // namespace plat
