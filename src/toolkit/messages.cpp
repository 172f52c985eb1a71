// SPDX-License-Identifier: MIT
// Row 0 and row 24 belong to every screen; these routines are the only ones
// that draw them, and each puts the colour setting back as it found it.
#include "toolkit/messages.h"

#include <algorithm>

#include "platform/core/cp437.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/keys.h"

namespace tk {

using namespace plat::literals;

namespace {

// The Minitel access code of the service as the title row shows it; the
// title's layout relies on its 14 characters.
constexpr std::string_view kAccessCode = "3615 PLOVEN   ";
static_assert(kAccessCode.size() == 14);

std::string fitted(std::string_view text, std::size_t width) {
    std::string s(text.substr(0, std::min(text.size(), width)));
    s.resize(width, ' ');
    return s;
}

}  // namespace

void LIGNE24(plat::Platform& p, std::string_view text) {
    std::string old = p.screen.setColour("B/W");
    p.screen.say(24, 0, std::string(80, ' '));
    std::string line("│ "_cp);
    line += fitted(text, 65);
    line += "│ [F1]:AIDE │"_cp;
    p.screen.say(24, 0, line);
    p.screen.setColour(old);
}

void LIGNE0(plat::Platform& p, std::string_view version) {
    std::string old = p.screen.setColour("B/W");
    p.screen.say(0, 0, std::string(80, ' '));
    std::string title = "P L O V E N - B A S E   Utilitaire de Gestion ";
    title += kAccessCode;
    title += "  Version ";
    title += version;
    CENTRE(p, 0, title);
    p.screen.setColour(old);
}

std::string showNotice24(plat::Platform& p, std::string_view text) {
    std::string row = p.screen.save(24, 0, 24, 80);
    std::string old = p.screen.setColour("R*/W");
    p.console.bell();
    p.screen.say(24, 2, fitted(text, 62));
    p.screen.setColour(old);
    return row;
}

void restoreRow24(plat::Platform& p, const std::string& saved) {
    p.screen.restore(24, 0, 24, 80, saved);
}

void ERREUR24(plat::Platform& p, std::string_view text) {
    const std::string row = showNotice24(p, text);
    // A click closes the notice as a key does.
    p.kbd.inkey(3, plat::Keyboard::kClicks);
    restoreRow24(p, row);
}

int CENTRE(plat::Platform& p, int row, std::string_view text, int left, int right) {
    int width = right - left;
    int len = static_cast<int>(text.size());
    // A text wider than the span starts at its left edge rather than before it.
    int col = left + std::max(0, (width - len) / 2);
    return p.screen.say(row, col, text);
}

bool OUI(plat::Platform& p) {
    // Drops whatever was typed ahead and leaves LASTKEY on a blank.
    p.kbd.keyboard(" ");
    p.kbd.inkey(-1);
    p.screen.setCursorOn(false);
    // The question's row, from its first character: the cursor stands
    // after the question.
    const int row = p.screen.row();
    int col = 0;
    while (col + 1 < plat::Screen::kCols && p.screen.at(row, col).ch == ' ') ++col;
    p.screen.setFocus(row, col);
    for (;;) {
        int k = plat::key::upper(p.kbd.inkey(0));
        if (k == 'O' || k == 'Y') return true;
        if (k == 'N') return false;
    }
}

void sayInUse(plat::Platform& p) {
    ERREUR24(p, "Base utilisée par un autre programme..."_cp);
}

void sayChangedOutside(plat::Platform& p) {
    ERREUR24(p, "Base modifiée par un autre programme..."_cp);
}

void sayMarksDropped(plat::Platform& p) {
    ERREUR24(p, "Base modifiée par un autre programme, marques retirées..."_cp);
}

void sayChangedDuring(plat::Platform& p, std::string_view undone) {
    // Wider than the row: the change first, then what was made of it.
    ERREUR24(p, "Base modifiée par un autre programme pendant l'opération :"_cp);
    ERREUR24(p, undone);
}

void sayStillBeingWritten(plat::Platform& p, std::string_view capture) {
    ERREUR24(p, std::string("Fichier en cours d'écriture : "_cp) + std::string(capture) +
                    std::string(" importation annulée"_cp));
}

void sayLayoutChanged(plat::Platform& p) {
    ERREUR24(p, "Structure de la table modifiée par un autre programme..."_cp);
}

void sayNotUndone(plat::Platform& p, std::string_view table) {
    ERREUR24(p, std::string("Opération interrompue non annulée sur "_cp) + plat::upperAZ(table));
}

void sayIndexRebuilt(plat::Platform& p, std::string_view file) {
    const std::size_t slash = file.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? file : file.substr(slash + 1);
    ERREUR24(p, "Index " + plat::upperAZ(name) +
                    std::string(" endommagé : reconstruit depuis sa table"_cp));
}

}  // namespace tk
