// The table browser (DBEDIT) over a work area's current order.
//
// One row per record in the rectangle (no heading rows: the program always
// passes empty headings and separators). Columns are the caller's functions
// of the current record. It moves itself on arrows, PgUp, PgDn, Home, End,
// Ctrl-PgUp, Ctrl-PgDn; the user function gets (mode, column): 0 once the
// keys typed so far are used up, 1 a move above the first record tried, 2
// below the last, 3 table empty, 4 any other key; it answers 0 leave, 1 go
// on, 2 re-read and redraw all rows. Only the rows shown are read.
// Rows show in the standard colour, the current one in the enhanced colour.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/record_cursor.h"
#include "platform/screen/platform.h"

namespace plat {

namespace dbedit {
inline constexpr int kIdle = 0, kHitTop = 1, kHitBottom = 2, kEmpty = 3, kException = 4;
inline constexpr int kAbort = 0, kContinue = 1, kRefresh = 2;
}  // namespace dbedit

using DbeditColumn = std::function<std::string()>;  // of the current record
using DbeditUdf = std::function<int(int mode, int column)>;

void dbeditRun(Platform& p, RecordCursor& area, int top, int left, int bottom, int right,
               const std::vector<DbeditColumn>& columns, const DbeditUdf& udf);

}  // namespace plat
