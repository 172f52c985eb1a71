// SPDX-License-Identifier: MIT
// The mailbox screen reached from the main menu, and the routines behind it:
// the list's user function, the count line, the deletion, the message
// viewer and its printing. VOIRBAL is the only one the menu calls; the
// others are here for the screen's own files and for the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/context.h"
#include "platform/screen/dbedit.h"
#include "platform/screen/memoedit.h"

namespace app {

void VOIRBAL(App& a);  // the message list (and the viewer behind Enter)

// The mailbox while it runs: the table it shows and what the list and the
// viewer keep from one key to the next.
struct MailboxVisit {
    explicit MailboxVisit(plat::db::Area& bal) : bal(bal) {}

    plat::db::Area& bal;       // BALBASE with its two indexes
    std::string OLDECRBAL;     // the screen under the list window
    std::uint32_t NEWREC = 0;  // the record a reorder or a deletion goes back to
    std::string FICREAD;       // "BAL\" and the file of the message shown
    int NBRLIGNE = 0;          // its line count (at 79 columns)
    int viewerLines = 0;       // its line count as the viewer wraps it
};

// The browser's user function of the list. Enter runs the viewer and leaves
// the list with it.
plat::dbedit::Answer UDFVOIRBAL(App& a, MailboxVisit& visit, plat::dbedit::Mode mode, int key,
                                int column);
// The count line of `bal` under the list window.
void NBMSG(App& a, const plat::db::Area& bal);
// Deletes the current message and its file; NEWREC is where it stood.
void EFFACEBAL(App& a, MailboxVisit& visit);

// The viewer loop, shown over the list until Esc (or until the mailbox is
// emptied from inside it).
void viewMessages(App& a, MailboxVisit& visit);
// The text viewer's user function.
plat::memoedit::Answer UDFMEMOBAL(App& a, MailboxVisit& visit, plat::memoedit::Mode mode, int key,
                                  int line, int column);
// F2 in the viewer: the message shown to the printer.
void printMessage(App& a, const MailboxVisit& visit);

// The DOS path "BAL\" + FIC_MSG of a message file, or nothing when the
// stored name is not eight digits and ".BAL". The field is open to anyone
// with a table editor, so no other value may reach the file system.
std::optional<std::string> messageFile(std::string_view ficMsg);

// The status line of the viewer, shown again after printing.
void viewerStatus(App& a);

}  // namespace app
