// SPDX-License-Identifier: MIT
// The application context: the platform, the tables, the alternate output
// and every global variable of the program in one struct. Procedures take
// it by reference; there are no mutable C++ globals.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/printer.h"
#include "platform/screen/platform.h"
#include "platform/tables/alternate_output.h"
#include "platform/tables/workareas.h"
#include "plovbase_version.h"
#include "store/mark_set.h"

namespace app {

// The program's global variables. Launching the communication program
// releases all of them (Globals{}).
struct Globals {
    // Shell.
    std::optional<std::string> INITSCREEN;  // the user's screen at start-up
    std::optional<std::string> INITLIGCOL;  // its cursor, "rrcc"
    std::string VERSDUSOFT{kVersion};
    int QUELLEAIDE = 0;                   // help page of the active screen
    std::optional<int> CHOIXMENU;         // last main-menu choice
    std::optional<std::uint32_t> NEWREC;  // record to go back to

    // News list.
    std::optional<int> POSITION;       // highlighted row in the list window
    std::optional<bool> FLAGSOFT;      // Space pressed in this visit
    std::vector<std::string> NEWSOFT;  // the news list's items

    // Software list.
    std::optional<bool> ISDELETE;
    std::optional<int> ISMARQUE;  // net count of this visit's marks
    MarkSet SOFTMARKS;            // the marked list (its NEWSOFT)

    // Mailbox.
    std::string OLDECRBAL;  // screen under the message list
    std::string FICREAD;    // path of the message shown
    int NBRLIGNE = 0;       // its line count (at 79 columns)
    int viewerLines = 0;    // its line count as the viewer wraps it
};

// What UNIQUEFILE knows of the message numbers taken in BAL\, so that the
// n-th message of an import does not cost n existence tests. Filled from one
// listing of the directory; kept between calls only while `keep` is set (the
// mailbox import sets it for its own run, during which nothing else deletes
// message files), and each number it gives is still checked on disk.
struct MessageNumbers {
    bool keep = false;
    bool loaded = false;
    std::vector<bool> taken;  // by number
    // The names of the message files there, as spelled, and those handed
    // out since: what an import's journal names as there before it.
    std::vector<std::string> names;
    std::uint32_t low = 1;  // every number below is taken
    std::string dir;        // the directory's real path
};

struct App {
    App(plat::Platform& p) : p(p), db(p), alt(p), printer(p) {
        p.alternate = &alt;
        p.console.printer = &printer;
    }

    plat::Platform& p;
    plat::db::WorkAreas db;
    plat::db::AlternateOutput alt;
    plat::Printer printer;
    Globals g;
    MessageNumbers msgNumbers;

    // The routine running now, for the error window ("<startup>" before any).
    std::vector<std::string> procs;
    std::string procName() const { return procs.empty() ? "<startup>" : procs.back(); }
};

// Records the routine's name for the error window while it runs.
class Proc {
  public:
    Proc(App& a, std::string name) : a_(a) { a_.procs.push_back(std::move(name)); }
    ~Proc() { a_.procs.pop_back(); }
    Proc(const Proc&) = delete;
    Proc& operator=(const Proc&) = delete;

  private:
    App& a_;
};

}  // namespace app
