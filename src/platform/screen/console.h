// SPDX-License-Identifier: MIT
// Console output: line output (CR LF, then the value) and item output (the
// value alone), each going to the screen while console output is on, to the
// printer while printer output is on, and to the alternate file while that
// is on. On the screen, character 7 rings the bell instead of showing.
#pragma once

#include <string_view>

#include "platform/core/core.h"
#include "platform/screen/screen.h"
#include "platform/screen/terminal.h"

namespace plat {

class Console {
  public:
    Console(Core& core, Screen& screen, Terminal& term)
        : core_(core), screen_(screen), term_(term) {}

    void lineOut(std::string_view text);  // ? text
    void itemOut(std::string_view text);  // ?? text
    void bell();                          // ?? CHR(7)

    bool consoleOn = true;        // SET CONSOLE
    bool printerOn = false;       // SET PRINTER ON/OFF
    bool alternateOn = false;     // SET ALTERNATE ON/OFF
    TextSink* printer = nullptr;  // SET PRINTER TO
    // SET ALTERNATE TO is Core::alternate, which the table layer sets.

  private:
    void emit(std::string_view bytes);
    Core& core_;
    Screen& screen_;
    Terminal& term_;
};

}  // namespace plat
