// SPDX-License-Identifier: MIT
// The run-time error handlers: EXPR_ERROR, UNDEF_ERRO, MISC_ERROR,
// OPEN_ERROR, DB_ERROR, PRINT_ERRO, each showing its window, installed as
// the platform's ErrorHandlers.
#pragma once

#include <string_view>

#include "app/context.h"
#include "platform/core/os_errors.h"
#include "platform/core/runtime_error.h"

namespace app {

class ErrorWindows : public plat::ErrorHandlers {
  public:
    explicit ErrorWindows(App& a) : a_(a) {}
    bool open(const plat::RuntimeError& e) override;   // OPEN_ERROR
    bool print(const plat::RuntimeError& e) override;  // PRINT_ERRO
    // EXPR_ERROR, UNDEF_ERRO, MISC_ERROR, DB_ERROR by class: show the window,
    // wait for a key, then end the program (throws plat::ProgramExit).
    [[noreturn]] void fatal(const plat::RuntimeError& e) override;
    // An index file rebuilt: told on row 24 (tk::sayIndexRebuilt).
    void notice(const plat::RuntimeError& e) override;

  private:
    // A second error while a window is up: "multiple errors" on row 24 and
    // the program ends at once.
    [[noreturn]] void multipleErrors();

    App& a_;
    bool inside_ = false;  // a second error inside a handler ends at once
};

// The handlers themselves, by the names the error classes are routed to.
// `name` is the routine that was running, `line` its line (0 where none is
// known), `info` the description of the error, `model` the operation that
// failed, `_1` the extra value (identifier, file name).
//
// These four show their window, wait for a key and end the program
// (plat::ProgramExit). The database and miscellaneous windows tell the
// system error `osError`, when it is one the user can act on, in French
// words: after the description when the row has room, else on the free
// row 15.
[[noreturn]] void EXPR_ERROR(App& a, std::string_view name, int line, std::string_view info,
                             std::string_view model, std::string_view _1);
[[noreturn]] void UNDEF_ERRO(App& a, std::string_view name, int line, std::string_view info,
                             std::string_view model, std::string_view _1);
[[noreturn]] void MISC_ERROR(App& a, std::string_view name, int line, std::string_view info,
                             std::string_view model, std::string_view _1, int osError = 0);
[[noreturn]] void DB_ERROR(App& a, std::string_view name, int line, std::string_view info,
                           std::string_view model, std::string_view _1, int osError = 0);

// True: try the same open again (the screen under the window is back).
// A file locked by another program (`networkConflict`) on "USE" gives up
// silently. Declining ends the program. `osError`, when not 0, is shown as
// its DOS error code followed by its meaning in French.
bool OPEN_ERROR(App& a, std::string_view name, int line, std::string_view info,
                std::string_view model, std::string_view _1, bool networkConflict = false,
                int osError = 0);

// The DOS error code of a system error number (2 file not found, 5 access
// denied, ...), or the number itself where DOS has no code of that meaning.
using plat::dosError;

// True: send the refused output again; false: the user gave up (Esc).
// `reason`, when given, is shown under the window: why the printer refused.
bool PRINT_ERRO(App& a, std::string_view name, int line, std::string_view reason = {});

}  // namespace app
