// SPDX-License-Identifier: MIT
// The window both imports work in: the file at hand, what it is, the step
// under way and the progress through its lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/context.h"

namespace app {

// The framed window on rows 18 to 22 with its title and labels.
void openImportWindow(App& a);
// The file's name (upper case) and what it holds, on row 19; the status row
// says an import is under way.
void showImportFile(App& a, std::string_view name, std::string_view designation);
// The step under way, padded so that it wipes out a longer one shown before.
void showImportAction(App& a, std::string_view text);
// "<n>%" at row 21, column 60, in the colour the action text set: written at
// each line the scan visits, and sent to the terminal whenever it differs
// from the last one sent (the scan passes over whole messages and entries,
// so the line before the one visited says nothing about what was sent).
class Progress {
  public:
    Progress(App& a, std::uint32_t lines) : a_(a), lines_(lines) {}
    void at(std::uint32_t line);

  private:
    App& a_;
    std::uint32_t lines_;
    std::int64_t sent_ = -1;
};

}  // namespace app
