// SPDX-License-Identifier: MIT
// The mailbox screen reached from the main menu, and the routines behind it:
// the list's user function, the count line, the deletion, the message
// viewer and its printing. VOIRBAL is the only one the menu calls; the
// others are here for the screen's own files and for the tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/context.h"
#include "platform/screen/dbedit.h"
#include "platform/screen/memoedit.h"

namespace app {

std::string VOIRBAL(App& a);  // the message list (and the viewer behind Enter)

// The browser's user function of the list. Enter runs the viewer and leaves
// the list with it.
plat::dbedit::Answer UDFVOIRBAL(App& a, plat::dbedit::Mode mode, int key, int column);
// The count line under the list window.
std::string NBMSG(App& a);
// Deletes the current message of BALBASE and its file; NEWREC is where it
// stood.
std::string EFFACEBAL(App& a);

// The viewer loop, shown over the list until Esc (or until the mailbox is
// emptied from inside it).
void viewMessages(App& a);
// The text viewer's user function.
plat::memoedit::Answer UDFMEMOBAL(App& a, plat::memoedit::Mode mode, int key, int line, int column);
// F2 in the viewer: the current message to the printer.
void printMessage(App& a);

// The DOS path "BAL\" + FIC_MSG of a message file, or nothing when the
// stored name is not eight digits and ".BAL". The field is open to anyone
// with a table editor, so no other value may reach the file system.
std::optional<std::string> messageFile(std::string_view ficMsg);

// The status line of the viewer, shown again after printing.
void viewerStatus(App& a);

}  // namespace app
