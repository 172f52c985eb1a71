// SPDX-License-Identifier: MIT
#include "import/screen/import_window.h"

#include <string>

#include "platform/core/cp437.h"
#include "platform/screen/keyboard.h"
#include "store/text_fields.h"
#include "toolkit/messages.h"
#include "toolkit/window.h"

namespace app {

using namespace plat::literals;

void ImportWindow::begin() {
    auto& s = a_.p.screen;
    tk::OPENWINDOW(a_.p, 18, 10, 22, 70, 2, 0, 0, "N/BG,W/N,N/BG");
    s.setColour("N/W");
    s.say(18, 13, " IMPORTATION ");
    s.setColour("N/BG");
    s.say(19, 12, "FICHIER: ");
    s.say(19, 36, "DESIGNATION: ");
    s.say(21, 12, "ACTION : ");
}

void ImportWindow::file(std::string_view name, std::string_view designation) {
    auto& s = a_.p.screen;
    tk::LIGNE24(a_.p, "Traitement Importation de fichier...");
    s.setColour("W+/BG");
    s.say(19, 21, name);
    s.say(19, 49, designation);
    sent_ = -1;
}

// The screen is otherwise only sent to the terminal when something waits for
// a key, so a long import would look frozen: each step and each new percent
// is shown as it comes (at most a hundred frames a file, each a small diff).
void ImportWindow::action(std::string_view text) {
    a_.p.screen.setColour("GR+/BG");
    a_.p.screen.say(21, 21, CFILL(text, 47));
    a_.p.term.present(a_.p.screen);
}

void ImportWindow::progress(std::uint32_t line, std::uint32_t lines) {
    plat::leaveIfSignalled();
    if (lines == 0) return;
    auto percent = static_cast<std::int64_t>(static_cast<std::uint64_t>(line) * 100 / lines);
    a_.p.screen.say(21, 60, std::to_string(percent) + "%");
    if (percent == sent_) return;
    a_.p.term.present(a_.p.screen);
    sent_ = percent;
}

void ImportWindow::notice(std::string_view text) {
    tk::ERREUR24(a_.p, text);
}

void ImportWindow::inUse() {
    tk::sayInUse(a_.p);
}

}  // namespace app
