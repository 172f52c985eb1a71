// SPDX-License-Identifier: MIT
// What the table engine, the printer and RUN need of the program around
// them, without knowing the screen: the error handlers, the alternate output
// slot that console output writes to, and the hooks that give the terminal
// up to a child process and take it back.
//
// The screen layer's Platform is a Core; it installs the terminal hooks.
// A destructor that must not throw records its failure on the Core.
// A Core on its own (tests of the lower layers) has throwing handlers and
// hooks that do nothing.
#pragma once

#include <exception>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/core/runtime_error.h"
#include "platform/core/text_sink.h"

namespace plat {

struct TerminalHooks {
    std::function<void()> suspend;  // before a child process owns the terminal
    std::function<void()> resume;   // after it has ended: redraw
    // While suspended, after a child failed: shows the prompt and waits for
    // one key.
    std::function<void(std::string_view prompt)> pause;
};

class Core {
  public:
    Core() = default;
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    ThrowingErrorHandlers defaultHandlers;
    ErrorHandlers* errors = &defaultHandlers;
    TextSink* alternate = nullptr;  // SET ALTERNATE TO
    TerminalHooks terminal;

    // A failure that a destructor must not throw (work given up as it went
    // out of scope, whose undo failed) is recorded here by it, the first
    // one kept, and raised at the program's next key wait or operation
    // (raiseOwed): the program then ends as the error window said.
    void owe(std::exception_ptr failure) noexcept {
        if (!owed_) owed_ = std::move(failure);
    }
    void raiseOwed() {
        if (owed_) std::rethrow_exception(std::exchange(owed_, nullptr));
    }

  private:
    std::exception_ptr owed_;
};

}  // namespace plat
