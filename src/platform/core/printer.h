// The printer device PRN.
//
// Output is collected while printer output is on and handed to the system
// spooler (`lp`) when the job ends. When PLOVBASE_PRINTER names a file, the
// job is appended to that file instead. A spooler that is missing or
// refuses the job is a printer that is not ready: the print error is raised
// (Core::errors->print) and the job is sent again while it answers true.
#pragma once

#include <string>
#include <string_view>

#include "platform/core/core.h"

namespace plat {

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
