// SPDX-License-Identifier: MIT
// Everything below the application, in one place: the screen model, the
// keyboard, console output, the settings the program applies, and the error
// handlers. The application context holds a reference to it.
#pragma once

#include "platform/core/core.h"
#include "platform/screen/console.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/screen.h"
#include "platform/screen/terminal.h"

namespace plat {

struct Settings {
    bool scoreboard = true;        // platform indicators on row 0
    bool menuWrap = false;         // light-bar menus wrap around
    int messageRow = 24;           // row of menu item messages
    bool confirm = false;          // SET CONFIRM: fields left only by Enter or a move
    bool deviceIsPrinter = false;  // positioned output to the printer
};

class Platform : public Core {
  public:
    explicit Platform(Terminal& term)
        : term(term), kbd(term, screen, *this), console(*this, screen, term) {
        Core::terminal.suspend = [this] { this->term.suspend(); };
        Core::terminal.resume = [this] { this->term.resume(); };
        Core::terminal.pause = [this](std::string_view prompt) {
            this->term.pauseSuspended(prompt);
        };
    }

    Terminal& term;
    Screen screen;
    Keyboard kbd;
    Console console;
    Settings settings;

    void bell() { term.bell(); }
};

}  // namespace plat
