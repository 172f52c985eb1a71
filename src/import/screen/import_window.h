// SPDX-License-Identifier: MIT
// The window both imports work in: the file at hand, what it is, the step
// under way and the progress through its lines; the imports' notices on
// row 24.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/context.h"
#include "import/report.h"

namespace app {

class ImportWindow : public ImportReport {
  public:
    explicit ImportWindow(App& a) : a_(a) {}

    // The framed window on rows 18 to 22 with its title and labels.
    void begin() override;
    // The file's name (upper case) and what it holds, on row 19; the status
    // row says an import is under way.
    void file(std::string_view name, std::string_view designation) override;
    // The step under way, padded so that it wipes out a longer one shown
    // before.
    void action(std::string_view text) override;
    // "<n>%" at row 21, column 60, in the colour the action text set: written
    // at each line the scan visits, and sent to the terminal whenever it
    // differs from the last one sent in this file (the scan passes over
    // whole messages and entries, so the line before the one visited says
    // nothing about what was sent).
    void progress(std::uint32_t line, std::uint32_t lines) override;
    // On row 24 (ERREUR24).
    void notice(std::string_view text) override;
    void inUse() override;

  private:
    App& a_;
    std::int64_t sent_ = -1;
};

}  // namespace app
