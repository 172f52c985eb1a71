// SPDX-License-Identifier: MIT
// The error windows. Every handler draws the same framed window over rows 9
// to 17 (the printer's over 11 to 13) in black on white with the blinking
// title, and either ends the program or puts the screen back and returns
// into the operation that failed.
//
// Ending the program means: the window stays on the screen, the cursor
// waits on row 24 in the default colours, and plat::ProgramExit unwinds to
// the top, which closes every file on its way out.
#include "shell/error_windows.h"

#include <cerrno>
#include <string>
#include <vector>

#include "platform/core/cp437.h"
#include "platform/core/os_errors.h"
#include "platform/screen/keys.h"
#include "toolkit/messages.h"
#include "toolkit/window.h"

namespace app {

namespace {

constexpr std::string_view kTitle = "< E R R E U R >";
constexpr std::string_view kPressKey = "[ Appuyez Sur une Touche... ]";
constexpr std::string_view kRetry = "[ Recommencer (O/n) ]";
constexpr std::string_view kPrinterNotReady = "IMPRIMANTE NON PRETE !";
constexpr int kDetailCol = 25;

struct Line {
    int row;
    std::string text;
};

// Saves rows 9 to 17 (returned), then draws the frame, the title, the
// detail lines from column 25 and the centred lines. Positioned output goes
// to the screen from here on, whatever device it was going to.
std::string showWindow(App& a, int top, int bottom, const std::vector<Line>& details,
                       const std::vector<Line>& centred) {
    plat::Platform& p = a.p;
    std::string under = p.screen.save(9, 0, 17, 80);
    p.settings.deviceIsPrinter = false;
    tk::OPENWINDOW(p, top, 0, bottom, 80, 1, 0, 1, "N/W");
    p.screen.setColour("N*/W");
    tk::CENTRE(p, 9, kTitle);
    p.screen.setColour("N/W");
    for (const Line& d : details) p.screen.say(d.row, kDetailCol, d.text);
    for (const Line& c : centred) tk::CENTRE(p, c.row, c.text);
    return under;
}

[[noreturn]] void endProgram(App& a) {
    plat::Screen& s = a.p.screen;
    s.setColour("");
    s.moveCursor(24, 0);
    s.setCursorOn(true);
    throw plat::ProgramExit{1};
}

// The window of the four handlers that end the program: the four common
// lines from row 11, the extra ones, the prompt; one key, and the end.
[[noreturn]] void fatalWindow(App& a, int bottom, std::string_view name, int line,
                              std::string_view info, std::string_view model,
                              const std::vector<Line>& extra, int promptRow) {
    std::vector<Line> details = {{11, "Procedure: " + plat::upperAZ(name)},
                                 {12, "Ligne    : " + std::to_string(line)},
                                 {13, "Type Err : " + std::string(info)},
                                 {14, "Modele   : " + std::string(model)}};
    details.insert(details.end(), extra.begin(), extra.end());
    showWindow(a, 9, bottom, details, {{promptRow, std::string(kPressKey)}});
    a.p.kbd.inkey(0);
    endProgram(a);
}

// "text (reason)" for a system error the table has words for; `text` alone
// otherwise.
std::string withReason(std::string text, int osError) {
    std::string_view why = plat::frenchReason(osError);
    if (!why.empty()) text += " (" + std::string(why) + ")";
    return text;
}

// The system error of a window that ends the program: after the
// description while the row has room inside the frame, else on row 15.
std::vector<Line> reasonLine(std::string_view info, int osError) {
    constexpr std::size_t kRoom = plat::Screen::kCols - 1 - kDetailCol;
    std::string_view why = plat::frenchReason(osError);
    if (why.empty()) return {};
    std::string typed = withReason("Type Err : " + std::string(info), osError);
    if (typed.size() <= kRoom) return {{13, typed}};
    return {{15, std::string("Cause    : ") + std::string(why)}};
}

}  // namespace

void EXPR_ERROR(App& a, std::string_view name, int line, std::string_view info,
                std::string_view model, std::string_view) {
    fatalWindow(a, 17, name, line, info, model, {}, 16);
}

void UNDEF_ERRO(App& a, std::string_view name, int line, std::string_view info,
                std::string_view model, std::string_view _1) {
    fatalWindow(a, 17, name, line, info, model, {{15, "Info _1  : " + std::string(_1)}}, 17);
}

void MISC_ERROR(App& a, std::string_view name, int line, std::string_view info,
                std::string_view model, std::string_view, int osError) {
    fatalWindow(a, 16, name, line, info, model, reasonLine(info, osError), 16);
}

void DB_ERROR(App& a, std::string_view name, int line, std::string_view info,
              std::string_view model, std::string_view, int osError) {
    fatalWindow(a, 16, name, line, info, model, reasonLine(info, osError), 16);
}

bool OPEN_ERROR(App& a, std::string_view name, int line, std::string_view info,
                std::string_view model, std::string_view _1, bool networkConflict, int osError) {
    // A table held by another copy of the program: the caller reports it
    // in its own way.
    if (networkConflict && model == "USE") return false;

    plat::Screen& s = a.p.screen;
    std::string colours = s.colourString();
    std::vector<Line> details = {{11, "Procedure : " + plat::upperAZ(name)},
                                 {12, "Ligne     : " + std::to_string(line)},
                                 {13, "Type Err  : " + std::string(info)},
                                 {14, "Modele    : " + std::string(model)},
                                 {15, "Info _1   : " + std::string(_1)}};
    // The DOS error code takes the one free inner row, under the file
    // name, so that nothing covers it; without one the row stays empty.
    if (osError != 0)
        details.push_back(
            {16, withReason("Erreur Dos: " + std::to_string(dosError(osError)), osError)});
    std::string under = showWindow(a, 9, 17, details, {{17, std::string(kRetry)}});
    if (!tk::OUI(a.p)) endProgram(a);
    s.setColour(colours);
    s.restore(9, 0, 17, 80, under);
    s.moveCursor(0, 0);
    return true;
}

bool PRINT_ERRO(App& a, std::string_view, int, std::string_view reason) {
    plat::Screen& s = a.p.screen;
    int row = s.row(), col = s.col();
    bool cursorOn = s.cursorSetting();
    plat::CursorShape shape = s.cursorShape();
    std::string colours = s.colourString();
    // The key is the window's answer, not a key of the screen below: that
    // screen's next look at the last key must still see its own.
    const int lastKey = a.p.kbd.lastKey();

    std::string under = showWindow(
        a, 11, 13, {}, {{12, std::string(kPrinterNotReady)}, {13, std::string(kPressKey)}});
    // The window has no free row: why it failed is on the notice row while
    // the window waits, so that the user chooses between the retry and Esc
    // with the reason in view. The window's key is the only one waited for.
    const std::string row24 = reason.empty() ? std::string() : tk::showNotice24(a.p, reason);
    int k = a.p.kbd.inkey(0);

    s.setColour(colours);
    s.restore(9, 0, 17, 80, under);
    if (!reason.empty()) tk::restoreRow24(a.p, row24);
    a.p.kbd.setLastKey(lastKey);
    s.moveCursor(row, col);
    s.setCursorOn(cursorOn);
    if (shape == plat::CursorShape::Big) s.setBigCursor();
    // Esc gives the printing up, so that a printer that never comes back
    // does not hold the user in this window for good.
    return k != plat::key::kEsc;
}

void ErrorWindows::multipleErrors() {
    // No window now: the one on the screen may be half drawn, and drawing
    // may be what failed. A bare line on row 24, and out.
    plat::Screen& s = a_.p.screen;
    s.setColour("");
    s.fill(24, 0, 24, plat::Screen::kCols - 1, ' ', s.colours().standard());
    s.moveCursor(24, 0);
    s.consoleWrite("multiple errors");
    s.setCursorOn(true);
    throw plat::ProgramExit{1};
}

bool ErrorWindows::open(const plat::RuntimeError& e) {
    if (inside_) multipleErrors();
    inside_ = true;
    bool retry =
        OPEN_ERROR(a_, a_.procName(), 0, e.info, e.model, e.arg1, e.networkConflict, e.osError);
    inside_ = false;
    return retry;
}

bool ErrorWindows::print(const plat::RuntimeError& e) {
    if (inside_) multipleErrors();
    inside_ = true;
    bool retry = PRINT_ERRO(a_, a_.procName(), 0, e.arg1);
    inside_ = false;
    return retry;
}

void ErrorWindows::notice(const plat::RuntimeError& e) {
    if (e.info == "index file rebuilt") tk::sayIndexRebuilt(a_.p, e.arg1);
}

void ErrorWindows::fatal(const plat::RuntimeError& e) {
    if (inside_) multipleErrors();
    // Left set: whatever fails while the program unwinds must not open a
    // second window over this one.
    inside_ = true;
    const std::string name = a_.procName();
    switch (e.cls) {
        case plat::ErrorClass::Expr:
            EXPR_ERROR(a_, name, 0, e.info, e.model, e.arg1);
        case plat::ErrorClass::Undef:
            UNDEF_ERRO(a_, name, 0, e.info, e.model, e.arg1);
        case plat::ErrorClass::Db:
            DB_ERROR(a_, name, 0, e.info, e.model, e.arg1, e.osError);
        case plat::ErrorClass::Misc:
        case plat::ErrorClass::Open:   // an open or a print that cannot be
        case plat::ErrorClass::Print:  // retried ends like any other error
            break;
    }
    MISC_ERROR(a_, name, 0, e.info, e.model, e.arg1, e.osError);
}

}  // namespace app
