// SPDX-License-Identifier: MIT
// Key codes, as the keyboard functions return them and as the program pushes
// them into the type-ahead buffer. Printable keys give their CP437 code.
#pragma once

namespace plat::key {

inline constexpr int kNone = 0;
inline constexpr int kHome = 1;
inline constexpr int kCtrlRight = 2;
inline constexpr int kPgDn = 3;
inline constexpr int kRight = 4;
inline constexpr int kUp = 5;  // also Ctrl-E
inline constexpr int kEnd = 6;
inline constexpr int kDel = 7;
inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kEnter = 13;
inline constexpr int kPgUp = 18;
inline constexpr int kLeft = 19;
inline constexpr int kIns = 22;
inline constexpr int kCtrlW = 23;
inline constexpr int kCtrlEnd = 23;
inline constexpr int kDown = 24;
inline constexpr int kCtrlLeft = 26;
inline constexpr int kEsc = 27;
inline constexpr int kF1 = 28;
inline constexpr int kCtrlHome = 29;
inline constexpr int kCtrlPgDn = 30;
inline constexpr int kCtrlPgUp = 31;
inline constexpr int kSpace = 32;
inline constexpr int kShiftTab = 271;
inline constexpr int kF2 = -1;
inline constexpr int kF3 = -2;
inline constexpr int kF4 = -3;
inline constexpr int kF5 = -4;
inline constexpr int kF6 = -5;
inline constexpr int kF7 = -6;
inline constexpr int kF8 = -7;
inline constexpr int kF9 = -8;
inline constexpr int kF10 = -9;
// F11 and F12 have no use in the program; they decode to these.
inline constexpr int kF11 = -40;
inline constexpr int kF12 = -41;

// The mouse, as the terminal reports it (a press of the first button, a
// notch of the wheel), made a key with the cell it came at: the screen's
// row and column once the terminal has placed it (the decoder gives the
// terminal's own). Far outside every other code.
enum class Mouse { Click = 0, WheelUp = 1, WheelDown = 2 };
inline constexpr int kMouseBase = 1 << 24;
constexpr int mouse(Mouse kind, int row, int col) {
    return kMouseBase | (static_cast<int>(kind) << 20) | ((row & 0x3FF) << 10) | (col & 0x3FF);
}
constexpr bool isMouse(int k) {
    return (k & ~0xFFFFFF) == kMouseBase;
}
constexpr Mouse mouseKind(int k) {
    return static_cast<Mouse>((k >> 20) & 3);
}
constexpr int mouseRow(int k) {
    return (k >> 10) & 0x3FF;
}
constexpr int mouseCol(int k) {
    return k & 0x3FF;
}

// A character of pasted text (CP437), told apart from a typed one: only an
// entry field takes it.
inline constexpr int kPasteBase = 1 << 23;
constexpr int pasted(unsigned char ch) {
    return kPasteBase | ch;
}
constexpr bool isPaste(int k) {
    return (k & ~0xFF) == kPasteBase;
}
constexpr unsigned char pastedChar(int k) {
    return static_cast<unsigned char>(k & 0xFF);
}

// Upper case of a key for letter comparisons ("t" acts as "T"): a to z only.
constexpr int upper(int k) {
    return (k >= 'a' && k <= 'z') ? k - 32 : k;
}

}  // namespace plat::key
