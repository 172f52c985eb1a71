// SPDX-License-Identifier: MIT
// Console lines sent to a file or the printer instead of the screen.
//
// While an OffScreenWriter lives, console output is off and its
// destination's switch is on: the alternate file (SET ALTERNATE TO) or the
// printer (SET PRINTER TO). Every way out of its scope, an exception
// included, sets both switches back as they were, so that a failure half-way
// through a file never leaves the screen without its console output. It
// only switches: each line is the console's line output (CR LF, then the
// text), and the file itself is opened and closed (with its 0x1A) by whoever
// redirected it, so one file may outlive several writers.
#pragma once

#include <string_view>

#include "platform/screen/console.h"

namespace plat {

class OffScreenWriter {
  public:
    enum class To { Alternate, Printer };

    OffScreenWriter(Console& con, To to)
        : con_(con),
          destination_(to == To::Alternate ? con.alternateOn : con.printerOn),
          consoleWas_(con.consoleOn),
          destinationWas_(destination_) {
        con_.consoleOn = false;
        destination_ = true;
    }
    ~OffScreenWriter() {
        destination_ = destinationWas_;
        con_.consoleOn = consoleWas_;
    }
    OffScreenWriter(const OffScreenWriter&) = delete;
    OffScreenWriter& operator=(const OffScreenWriter&) = delete;

    // CR LF, then `text`.
    void line(std::string_view text) { con_.lineOut(text); }

  private:
    Console& con_;
    bool& destination_;
    const bool consoleWas_;
    const bool destinationWas_;
};

}  // namespace plat
