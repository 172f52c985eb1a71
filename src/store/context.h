// SPDX-License-Identifier: MIT
// What the store works with: the work areas, the alternate output, the
// numbering of the message files and the name of the routine running, over
// the platform's core (its error handlers and terminal hooks) and nothing
// of the screen. A run with no terminal (the command line's import and
// check) builds one on a plain plat::Core; the screens' app::App is one.
// Procedures take it by reference; there are no mutable C++ globals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "platform/tables/alternate_output.h"
#include "platform/tables/workareas.h"

namespace app {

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

struct Store {
    explicit Store(plat::Core& core) : core(core), db(core), alt(core) { core.alternate = &alt; }
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    plat::Core& core;
    plat::db::WorkAreas db;
    plat::db::AlternateOutput alt;
    MessageNumbers msgNumbers;

    // The routine running now, for the error window ("<startup>" before any).
    std::vector<std::string> procs;
    std::string procName() const { return procs.empty() ? "<startup>" : procs.back(); }
};

// Records the routine's name for the error window while it runs.
class Proc {
  public:
    Proc(Store& s, std::string name) : s_(s) { s_.procs.push_back(std::move(name)); }
    ~Proc() { s_.procs.pop_back(); }
    Proc(const Proc&) = delete;
    Proc& operator=(const Proc&) = delete;

  private:
    Store& s_;
};

}  // namespace app
