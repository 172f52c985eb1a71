// SPDX-License-Identifier: MIT
// The read-only text viewer (MEMOEDIT with editing off), and the text
// helpers that go with it: MEMOREAD, MLCOUNT, ASORT.
//
// The user function gets (mode, key, line, column) and answers what the
// viewer does next (memoedit::Mode, memoedit::Answer). Lines and columns
// count from 1. Hot keys are dispatched.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/platform.h"

namespace plat {

namespace memoedit {
// Why the user function is called.
enum class Mode {
    Idle = 0,        // the keys typed so far are used up
    KeyUnknown = 1,  // a key the viewer does not handle itself (Esc, Ctrl-W,
                     // function keys); editing keys show only as the key of
                     // the next idle call
    Init = 3,        // at the start, again until it answers Default
};
enum class Answer {
    Default = 0,  // the key's own action: Esc and Ctrl-W end the view
    End = 27,     // the view ends
    Ignore = 33,  // the key is taken as text, which does nothing read-only
};
}  // namespace memoedit

// `key` is the key that led to the call; for an idle or start call, the
// last key read by any facility.
using MemoUdf = std::function<memoedit::Answer(memoedit::Mode mode, int key, int line, int column)>;

void memoView(Platform& p, std::string_view text, int top, int left, int bottom, int right,
              const MemoUdf& udf, int lineWidth, int tabSize);

// The lines of `text` word-wrapped at `width` with tab stops every `tab`.
std::vector<std::string> wrapLines(std::string_view text, int width, int tab);
// MLCOUNT(text): the number of those lines (default width 79, tab 4).
int mlcount(std::string_view text, int width = 79, int tab = 4);
// MEMOREAD: at most 65,500 bytes, one final 0x1A dropped; empty when the
// file cannot be opened. `path` is a system path (resolve DOS names first).
std::string memoread(const std::string& path);
// ASORT: ascending byte order.
void asort(std::vector<std::string>& items);

}  // namespace plat
