// SPDX-License-Identifier: MIT
// The message viewer: the message in a larger window, with its header,
// read counter and line count, and "+", "-", Del and F2 inside the text.
#include <string>

#include "mailbox/mailbox.h"
#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/screen/keys.h"
#include "platform/screen/memoedit.h"
#include "toolkit/messages.h"
#include "toolkit/window.h"

using namespace plat::literals;

namespace app {

namespace {

constexpr int kMaxReads = 999;
constexpr int kCountEnd = 55;  // the column of the line count's "("
constexpr int kViewWidth = 40;

// The text of a message file; a name that fails the check, like a missing
// file, gives an empty text.
std::string messageText(const plat::db::Area& bal) {
    std::optional<std::string> dos = messageFile(bal.getC("FIC_MSG"));
    if (!dos) return {};
    return plat::memoread(plat::files::resolve(*dos));
}

// Header labels in "N/G", values in "GR+/G"; the blanks of the labels wipe
// what the previous message left.
void showHeader(App& a, const MailboxVisit& visit, int reads) {
    const plat::db::Area& bal = visit.bal;
    plat::Screen& s = a.p.screen;
    s.setColour("N/G");
    s.say(4, 37,
          "Msg de " + std::string(10, ' ') + " le " + std::string(8, ' ') + std::string(" à "_cp));
    s.say(5, 37, "Msg lu ");
    s.say(5, 55, "(");

    s.setColour("GR+/G");
    s.say(4, 44, bal.getC("NOM_MSG"));
    s.say(4, 58, bal.getD("DATE_MSG").dtoc());
    s.say(4, 69, bal.getC("HEURE_MSG"));
    int col = s.say(5, 44, std::to_string(reads));
    s.setColour("N/G");
    col = s.say(5, col, " fois");
    // Up to the "(": a shorter count than the last one shown leaves no tail.
    if (col < kCountEnd) s.say(5, col, std::string(kCountEnd - col, ' '));

    s.setColour("GR+/G");
    col = s.say(5, 56, std::to_string(visit.NBRLIGNE));
    s.setColour("N/G");
    s.say(5, col, " Lignes)      ");
}

}  // namespace

void viewerStatus(App& a) {
    tk::LIGNE24(a.p, "<Esc> Quitter │ <↓↑> │ <PgUp/PgDn> │ <+/-> │ <Del> │ [F2] │"_cp);
}

void viewMessages(App& a, MailboxVisit& visit) {
    plat::Screen& s = a.p.screen;
    s.restore(5, 41, 20, 72, visit.OLDECRBAL);
    viewerStatus(a);
    tk::OPENWINDOW(a.p, 3, 35, 19, 76, 1, 1, 0, "N/G");
    s.say(6, 36, std::string(40, static_cast<char>(196)));

    while (a.p.kbd.lastKey() != plat::key::kEsc) {
        plat::db::Area& bal = visit.bal;
        // The read count is written below: a message another program
        // deleted meanwhile gives its place to the next one.
        if (bal.followOutsideChanges()) {
            tk::sayChangedOutside(a.p);
            if (!bal.eof() && bal.deleted()) bal.skip(1);
        }
        // Only a deletion leaves the table at its end. An emptied mailbox
        // has nothing left to show, so the viewer and the list close;
        // otherwise the last message takes the place of the blank one.
        if (bal.eof()) {
            if (bal.recCount() == 0) break;
            bal.goBottom();
        }

        a.g.QUELLEAIDE = 41;
        visit.FICREAD = "BAL\\" + bal.getC("FIC_MSG");
        std::string text = messageText(bal);
        visit.NBRLIGNE = plat::mlcount(text);
        visit.viewerLines = plat::mlcount(text, kViewWidth, 4);

        // The counter is shown as it stood before this reading.
        const int reads = static_cast<int>(bal.getN("FLAGBAL"));
        showHeader(a, visit, reads);
        s.setColour("W+/G");
        s.setCursorOn(false);
        if (reads != kMaxReads) bal.setN("FLAGBAL", reads + 1);

        plat::memoView(
            a.p, text, 7, 36, 18, 75,
            [&a, &visit](plat::memoedit::Mode mode, int key, int line, int column) {
                return UDFMEMOBAL(a, visit, mode, key, line, column);
            },
            kViewWidth, 4);
    }
    // The line-up key queued on the last call of the text viewer's function
    // has no view left to act on; left in the buffer it would move the main
    // menu's highlight off the mailbox entry.
    a.p.kbd.clearBuffer();
}

plat::memoedit::Answer UDFMEMOBAL(App& a, MailboxVisit& visit, plat::memoedit::Mode mode, int k,
                                  int line, int /*column*/) {
    app::Proc proc(a, "UDFMEMOBAL");
    using Mode = plat::memoedit::Mode;
    using Answer = plat::memoedit::Answer;
    if (mode == Mode::Init) return Answer::Default;

    // The cursor may not go below the line that puts the text's last line
    // on the window's last row: 11 is the 12 text rows less one. The lines
    // are those the viewer shows; the header's count, at 79 columns, would
    // keep the end of a text with wrapped lines out of reach.
    const bool lineUp = line + 11 > visit.viewerLines;

    // F2 comes as a key the viewer leaves to us; the idle call that follows
    // still sees it as the last key and must not print a second time. The
    // line-up goes in after the printing: a printer window that waits for a
    // key must get the user's, not ours.
    if (k == plat::key::kF2) {
        if (mode != Mode::Idle) printMessage(a, visit);
        if (lineUp) a.p.kbd.push(plat::key::kUp);
        return mode == Mode::Idle ? Answer::Default : Answer::Ignore;
    }
    if (lineUp) a.p.kbd.push(plat::key::kUp);

    plat::db::Area& bal = visit.bal;
    switch (k) {
        case plat::key::kDel:
            EFFACEBAL(a, visit);
            a.p.kbd.push(plat::key::kCtrlW);
            bal.skip(1);
            return Answer::Ignore;
        case plat::key::kEsc:
            return Answer::End;
        case '+':
            if (bal.followOutsideChanges()) tk::sayChangedOutside(a.p);
            bal.skip(1);
            if (bal.eof()) {
                a.p.console.itemOut("\a");
                bal.skip(-1);
            } else {
                a.p.kbd.push(plat::key::kCtrlW);
            }
            return Answer::Default;
        case '-':
            if (bal.followOutsideChanges()) tk::sayChangedOutside(a.p);
            bal.skip(-1);
            if (bal.bof()) {
                a.p.console.itemOut("\a");
            } else {
                a.p.kbd.push(plat::key::kCtrlW);
            }
            return Answer::Default;
        default:
            return Answer::Default;
    }
}

}  // namespace app
