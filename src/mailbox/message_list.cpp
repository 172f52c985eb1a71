// SPDX-License-Identifier: MIT
// The mailbox list: one row per message in a small window on the right,
// in date or pseudonym order, with deletion and the way into the viewer.
#include <cstdint>
#include <string>

#include "mailbox/mailbox.h"
#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/screen/dbedit.h"
#include "platform/screen/keys.h"
#include "store/area_guard.h"
#include "store/in_use.h"
#include "store/operation.h"
#include "store/outside_change.h"
#include "store/tables.h"
#include "toolkit/list_ends.h"
#include "toolkit/messages.h"
#include "toolkit/window.h"

using namespace plat::literals;

namespace app {

namespace {

// The one browse column: read mark, pseudonym, date, time.
std::string listRow(const plat::db::Area& bal) {
    std::string row = " ";
    row += bal.getN("FLAGBAL") != 0 ? "√"_cp : " "_cp;
    row += " ";
    row += bal.getC("NOM_MSG");
    row += " ";
    row += bal.getD("DATE_MSG").dtoc();
    row += " ";
    row += bal.getC("HEURE_MSG");
    row += " ";
    return row;
}

}  // namespace

void VOIRBAL(App& a) {
    app::Proc proc(a, "VOIRBAL");
    plat::Screen& s = a.p.screen;
    a.g.QUELLEAIDE = 4;

    const SharedTable balbase = useShared(a, kBalbase, kBalbaseIndexes);
    if (balbase.inUse()) {
        tk::sayInUse(a.p);
        return;
    }
    plat::db::Area* bal = balbase.area;
    AreaGuard closeBal(a.db, bal);
    bal->goTop();
    if (bal->recCount() == 0) {
        tk::ERREUR24(a.p, "Aucun messages en BAL...");
        return;
    }

    MailboxVisit visit(*bal);
    visit.OLDECRBAL = s.save(5, 41, 20, 72);
    tk::OPENWINDOW(a.p, 5, 41, 17, 71, 2, 1, 1, "N/G");
    NBMSG(a, *bal);

    s.setColour("N/W");
    s.say(5, 42, "Lu");
    s.say(5, 46, " Pseudo ");
    s.say(5, 57, " Date/Heure ");
    tk::LIGNE24(a.p, "<Esc> Quitter │ <↓↑> │ <PgUp/PgDn> │ <Enter> │ <Del> │ <D/P> │"_cp);
    s.setColour("W+/G");

    // More than a window's worth: start on the newest messages. The page
    // keys make the browser lay the last page out from the bottom.
    if (bal->recCount() > 10) {
        bal->goBottom();
        a.p.kbd.push(plat::key::kPgUp);
        a.p.kbd.push(plat::key::kPgDn);
        a.p.kbd.push(plat::key::kPgDn);
    }

    std::vector<plat::DbeditColumn> columns{[bal] { return listRow(*bal); }};
    plat::dbeditRun(a.p, *bal, 6, 42, 16, 70, columns,
                    [&a, &visit](plat::dbedit::Mode mode, int key, int column) {
                        return UDFVOIRBAL(a, visit, mode, key, column);
                    });
}

plat::dbedit::Answer UDFVOIRBAL(App& a, MailboxVisit& visit, plat::dbedit::Mode mode, int k,
                                int /*column*/) {
    app::Proc proc(a, "UDFVOIRBAL");
    using Mode = plat::dbedit::Mode;
    using Answer = plat::dbedit::Answer;
    plat::db::Area& bal = visit.bal;

    switch (mode) {
        case Mode::HitTop:
        case Mode::HitBottom:
        case Mode::Empty:
            a.p.console.lineOut("\a");
            return Answer::Continue;
        case Mode::Exception:
            break;
        case Mode::Idle:
            return Answer::Continue;
    }

    if (tk::listEnds(a.p, k)) return Answer::Continue;
    const int u = plat::key::upper(k);
    // The orders and the viewer go by record numbers: another program's
    // change is taken first, and a message it took away is not opened.
    if ((u == 'D' || u == 'P' || u == plat::key::kEnter) && bal.followOutsideChanges()) {
        tk::sayChangedOutside(a.p);
        if (u == plat::key::kEnter && currentGone(bal)) return Answer::Refresh;
    }
    switch (u) {
        case 'D':
        case 'P':
            // The same message stays highlighted in the new order.
            bal.setOrder(plat::key::upper(k) == 'D' ? kBalOrderDate : kBalOrderSender);
            visit.NEWREC = bal.recno();
            bal.goTo(visit.NEWREC);
            return Answer::Refresh;
        case plat::key::kEsc:
            return Answer::Abort;
        case plat::key::kDel:
            EFFACEBAL(a, visit);
            NBMSG(a, bal);
            bal.goTo(visit.NEWREC);
            // The last message in record order is gone: nothing follows it,
            // so the highlight goes to the end of the list rather than onto
            // an empty row.
            if (bal.eof() && bal.recCount() > 0) bal.goBottom();
            return Answer::Refresh;
        case plat::key::kEnter:
            viewMessages(a, visit);
            return Answer::Abort;
        default:
            return Answer::Continue;
    }
}

void NBMSG(App& a, const plat::db::Area& bal) {
    app::Proc proc(a, "NBMSG");
    plat::Screen& s = a.p.screen;
    std::string old = s.setColour("GR+/G");

    std::string t = std::to_string(bal.recCount()) + " Messages en BAL";
    double n = (26.0 - static_cast<double>(t.size())) / 2.0 + 2.0;
    s.say(20, 42, std::string(30, ' '));
    s.say(20, 42 + static_cast<int>(n), t);

    s.setColour(old);
}

void EFFACEBAL(App& a, MailboxVisit& visit) {
    app::Proc proc(a, "EFFACEBAL");
    plat::db::Area& bal = visit.bal;

    visit.NEWREC = bal.recno();
    // A message another program deleted or took away meanwhile is not ours
    // to delete (nor its file, which may now be another message's).
    if (bal.followOutsideChanges()) {
        tk::sayChangedOutside(a.p);
        if (currentGone(bal)) return;
    }
    std::optional<std::string> fdel = messageFile(bal.getC("FIC_MSG"));
    // The record and its file go together: once the packed table lacks the
    // record, the file is erased, after a stop by the next start.
    Operation op(a, "message deletion");
    op.changes(bal, kBalbaseIndexes).rewrites(bal, bal.recno()).packsAfter(bal);
    if (fdel) op.erasesAfter(*fdel);
    Operation::Begun work = op.begin();
    // At the end of the table there is no message to delete.
    Result r = work.run([&] {
        if (!bal.eof()) bal.deleteRecord();
    });
    if (!r.undone()) r = work.commit();
    if (r.undone()) {
        tk::sayChangedDuring(a.p, "effacement annulé"_cp);
        for (const std::string& t : r.notUndone) tk::sayNotUndone(a.p, t);
    }
    bal.goTo(visit.NEWREC);
}

}  // namespace app
