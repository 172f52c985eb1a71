// SPDX-License-Identifier: MIT
// The title row, the status row and the small dialogue routines every
// screen shares: LIGNE0, LIGNE24, ERREUR24, CENTRE, OUI, and the notices of
// what the store reports: a table in use, changed by another program, or
// not undone.
#pragma once

#include <string>
#include <string_view>

#include "platform/screen/platform.h"

namespace tk {

// Row 24 in "B/W": "│ " + text cut or filled to 65 + "│ [F1]:AIDE │".
void LIGNE24(plat::Platform& p, std::string_view text);
// Row 0 in "B/W": the title with `version` (VERSDUSOFT), centred.
void LIGNE0(plat::Platform& p, std::string_view version);
// A notice on row 24 in blinking red on white with the bell, for up to
// three seconds or one key (consumed); row 24 and the colours come back.
void ERREUR24(plat::Platform& p, std::string_view text);
// The ERREUR24 notice without its wait, for a caller that waits for its own
// key with the notice in view: returns row 24 as it was, which
// restoreRow24 puts back.
std::string showNotice24(plat::Platform& p, std::string_view text);
void restoreRow24(plat::Platform& p, const std::string& saved);
// Writes `text` centred between left and right on `row`; returns the column
// after it.
int CENTRE(plat::Platform& p, int row, std::string_view text, int left = 0, int right = 80);
// Waits for O, Y (true) or N (false), any case; every other key is ignored.
bool OUI(plat::Platform& p);

// The ERREUR24 notice of an operation that did not happen because another
// program holds one of its tables.
void sayInUse(plat::Platform& p);
// The notices of a table another program changed while a screen held it,
// and of one whose marks were dropped because their records are gone.
void sayChangedOutside(plat::Platform& p);
void sayMarksDropped(plat::Platform& p);
// The notices of an operation undone because another program wrote one of
// its tables while it ran: the change, then what became of the operation
// (`undone`, in CP437: "importation annulée, fichier conservé" and the
// like); and of
// an import undone because its capture was still being written.
void sayChangedDuring(plat::Platform& p, std::string_view undone);
void sayStillBeingWritten(plat::Platform& p, std::string_view capture);
// The notice of a table whose layout another program changed while a
// screen held it: the screen closed, back to the menu.
void sayLayoutChanged(plat::Platform& p);
// The notice of a table an interrupted operation could not be undone on.
void sayNotUndone(plat::Platform& p, std::string_view table);
// The notice of an index file found damaged and rebuilt from its table
// (`file` as opened: its name is shown).
void sayIndexRebuilt(plat::Platform& p, std::string_view file);

}  // namespace tk
