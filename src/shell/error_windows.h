// The run-time error handlers: EXPR_ERROR, UNDEF_ERRO, MISC_ERROR,
// OPEN_ERROR, DB_ERROR, PRINT_ERRO, each showing its window, installed as
// the platform's ErrorHandlers.
#pragma once

#include "platform/screen/runtime_error.h"
#include "store/context.h"

namespace app {

class ErrorWindows : public plat::ErrorHandlers {
public:
    explicit ErrorWindows(App& a) : a_(a) {}
    bool open(const plat::RuntimeError& e) override;   // OPEN_ERROR
    bool print(const plat::RuntimeError& e) override;  // PRINT_ERRO
    // EXPR_ERROR, UNDEF_ERRO, MISC_ERROR, DB_ERROR by class: show the window,
    // wait for a key, then end the program (throws plat::ProgramExit).
    [[noreturn]] void fatal(const plat::RuntimeError& e) override;

private:
    App& a_;
    bool inside_ = false;  // a second error inside a handler ends at once
};

}  // namespace app
