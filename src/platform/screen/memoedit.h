// The read-only text viewer (MEMOEDIT with editing off), and the text
// helpers that go with it: MEMOREAD, MLCOUNT, ASORT.
//
// The user function gets (mode, line, column): mode 3 at start until it
// answers 0; mode 0 each time the keys typed so far are used up; mode 1 or 2
// for a key the viewer does not handle itself (Esc, Ctrl-W, function keys).
// It answers 0 default action (Esc and Ctrl-W end the view), 27 end the
// view, 33 key taken as text (no effect read-only). Lines and columns count
// from 1. Hot keys are dispatched.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/platform.h"

namespace plat {

namespace memoedit {
inline constexpr int kIdle = 0, kKeyUnknown1 = 1, kKeyUnknown2 = 2, kInit = 3;
inline constexpr int kDefault = 0, kEnd = 27, kIgnore = 33;
}  // namespace memoedit

using MemoUdf = std::function<int(int mode, int line, int column)>;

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
