// SPDX-License-Identifier: MIT
// The table browser (DBEDIT) over a work area's current order.
//
// One row per record in the rectangle (no heading rows: the program always
// passes empty headings and separators). Columns are the caller's functions
// of the current record. It moves itself on arrows, PgUp, PgDn, Ctrl-PgUp,
// Ctrl-PgDn; Home and End, the moves to the first and last column, have no
// column to go to and are the user function's (Exception) when there is
// one. The user function gets (mode, key, column) and
// answers what the browser does next (dbedit::Mode, dbedit::Answer). Only
// the rows shown are read.
// Rows show in the standard colour, the current one in the enhanced colour.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/core/record_cursor.h"
#include "platform/screen/platform.h"
#include "platform/screen/udf_answer.h"

namespace plat {

namespace dbedit {
// Why the user function is called.
enum class Mode {
    Idle = 0,       // the keys typed so far are used up
    HitTop = 1,     // a move above the first record tried
    HitBottom = 2,  // a move below the last record tried
    Empty = 3,      // the table shows no record
    Exception = 4,  // a key the browser does not use itself
};
enum class Answer {
    Abort = udf::kAbort,        // the browser ends
    Continue = udf::kContinue,  // the current row is read again
    Refresh = udf::kRefresh,    // every row is read again and redrawn
};
}  // namespace dbedit

using DbeditColumn = std::function<std::string()>;  // of the current record
// `key` is the key that led to the call; for an idle call, the last key read
// by any facility (the user function may have read keys itself).
using DbeditUdf = std::function<dbedit::Answer(dbedit::Mode mode, int key, int column)>;

void dbeditRun(Platform& p, RecordCursor& area, int top, int left, int bottom, int right,
               const std::vector<DbeditColumn>& columns, const DbeditUdf& udf);

}  // namespace plat
