// SPDX-License-Identifier: MIT
// The printer device PRN.
//
// Output is collected while printer output is on and handed to the system
// spooler (`lp`), in UTF-8, when the job ends. When PLOVBASE_PRINTER names
// a file, the job is appended to that file instead, bytes as written: a
// regular file or a character device, reached through no link but the
// user's own, opened without waiting (anything else is a printer that is
// not ready, with its reason). A
// spooler that is missing or refuses the job, like a file that cannot take
// it, is a printer that is not ready: the print error is raised
// (Core::errors->print) with the reason in `arg1` (in French, CP437: what
// failed and why, then the spooler's first line of error output where it
// ran and refused), and the job is sent again, whole and once, while it
// answers true.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/core.h"

namespace plat {

// The job as a spooler reads it: CP437 characters in UTF-8, the control
// codes (CR, LF, form feed...) as they are, not as the screen's glyphs.
std::string printerText(std::string_view cp437);

class Printer : public TextSink {
  public:
    explicit Printer(Core& p) : p_(p) {}
    void write(std::string_view bytes) override { job_.append(bytes); }
    // Sends what was written since the last endJob. Returns false when the
    // user gave up on a printer that is not ready.
    bool endJob();

  private:
    Core& p_;
    std::string job_;
};

}  // namespace plat
