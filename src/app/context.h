// SPDX-License-Identifier: MIT
// The screens' context: the store's (app::Store: the work areas, the
// alternate output, the message numbering, the routine running) and what
// only the screens need: the platform's screen, keyboard, console and
// windows, the printer the console prints on, and the globals that last
// the whole run.
#pragma once

#include <optional>
#include <string>

#include "platform/core/printer.h"
#include "platform/screen/platform.h"
#include "plovbase_version.h"
#include "store/context.h"

namespace app {

// A cursor position as INITLIGCOL holds it: four digits, "rrcc" (row and
// column, each from 0 to 99), and read back as numbers.
class CursorAt {
  public:
    CursorAt(int row, int col);

    const std::string& text() const { return text_; }  // "rrcc"
    int row() const;
    int col() const;

  private:
    std::string text_;
};

// The program's global variables: what lasts the whole run. Each screen's
// own state lives in a type of its own while the screen runs
// (NewsListVisit, SoftListVisit, MailboxVisit). Launching the
// communication program releases all of them (Globals{}).
struct Globals {
    // Shell.
    std::optional<std::string> INITSCREEN;  // the user's screen at start-up
    std::optional<CursorAt> INITLIGCOL;     // its cursor
    std::string VERSDUSOFT{kVersion};
    int QUELLEAIDE = 0;            // help page of the active screen
    std::optional<int> CHOIXMENU;  // last main-menu choice
};

struct App : Store {
    explicit App(plat::Platform& p) : Store(p), p(p), printer(p) { p.console.printer = &printer; }

    plat::Platform& p;
    plat::Printer printer;
    Globals g;
};

}  // namespace app
