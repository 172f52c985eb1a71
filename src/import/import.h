// SPDX-License-Identifier: MIT
// Import of the captured files: NEWS*.TXT into FREEBASE and the editorial
// copies, BAL*.TXT into BALBASE and the message files. The work of the
// store, for a caller with a screen or without one: what the screens show
// of it goes to `report` (the import window is import/screen/).
#pragma once

#include "import/report.h"
#include "store/context.h"

namespace app {

// Each does nothing, and tells nothing, when there is no capture of its kind.
void importNews(Store& a, ImportReport& report);
void importMail(Store& a, ImportReport& report);

}  // namespace app
