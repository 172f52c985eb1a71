// The mailbox screen reached from the main menu, and the routines behind it:
// the list's user function, the count line, the deletion, the message
// viewer and its printing. VOIRBAL is the only one the menu calls; the
// others are here for the screen's own files and for the tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/context.h"

namespace app {

std::string VOIRBAL(App& a);  // the message list (and the viewer behind Enter)

// The browser's user function of the list: (mode, column) -> 0 leave,
// 1 go on, 2 redraw. Enter runs the viewer and leaves the list with it.
int UDFVOIRBAL(App& a, int mode, int column);
// The count line under the list window.
std::string NBMSG(App& a);
// Deletes the current message of BALBASE and its file; NEWREC is where it
// stood.
std::string EFFACEBAL(App& a);

// The viewer loop, shown over the list until Esc (or until the mailbox is
// emptied from inside it).
void viewMessages(App& a);
// The text viewer's user function: (mode, line, column) -> 0 default,
// 27 end the view, 33 key taken as text.
int UDFMEMOBAL(App& a, int mode, int line, int column);
// F2 in the viewer: the current message to the printer.
void printMessage(App& a);

// The DOS path "BAL\" + FIC_MSG of a message file, or nothing when the
// stored name is not eight digits and ".BAL". The field is open to anyone
// with a table editor, so no other value may reach the file system.
std::optional<std::string> messageFile(std::string_view ficMsg);

// The status line of the viewer, shown again after printing.
void viewerStatus(App& a);

}  // namespace app
