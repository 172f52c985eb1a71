// SPDX-License-Identifier: MIT
// The software list: SOFTBASE in a full-width browser with its three
// orders, the prefix search, the record form, deletion and download marks.
//
// The marked list (SOFTMARKS, a MarkSet, in the visit) holds the records
// marked in this visit. Packing on the way out renumbers the records, so the list is
// renumbered first: it must name the same records afterwards.
#include <cstdio>

#include "catalogue/catalogue.h"
#include "catalogue/download.h"
#include "catalogue/flags.h"
#include "catalogue/soft_form.h"
#include "platform/core/cp437.h"
#include "platform/screen/dbedit.h"
#include "platform/screen/getread.h"
#include "platform/screen/keys.h"
#include "store/area_guard.h"
#include "store/in_use.h"
#include "store/operation.h"
#include "store/outside_change.h"
#include "store/tables.h"
#include "store/text_fields.h"
#include "toolkit/list_ends.h"
#include "toolkit/messages.h"
#include "toolkit/window.h"

using namespace plat::literals;

namespace app {

namespace {

// Same record, another order.
using plat::dbedit::Answer;

Answer reorder(SoftListVisit& visit, int order) {
    plat::db::Area& soft = visit.soft;
    const std::uint32_t rec = soft.recno();
    visit.NEWREC = rec;
    soft.setOrder(order);
    soft.goTo(rec);
    return Answer::Refresh;
}

Answer search(App& a, plat::db::Area& soft) {
    plat::Platform& p = a.p;
    const std::string oldColour = p.screen.colourString();
    tk::OPENWINDOW(p, 8, 15, 10, 60, 1, 1, 0, "W+/GR");
    const char* prompt = soft.order() == kSoftOrderName   ? "Recherche Nom Logiciel :"
                         : soft.order() == kSoftOrderType ? "Recherche Type Logiciel:"
                                                          : "Recherche Nom Archive  :";
    p.screen.say(9, 17, prompt);

    const std::uint32_t rec = soft.recno();
    p.settings.confirm = true;
    tk::BIGCURSOR(p);
    std::string text(15, ' ');
    std::vector<plat::GetField> fields = {
        {9, 42, plat::GetField::Kind::Text, 15, "", &text, nullptr, {}}};
    plat::readFields(p, fields);
    p.screen.setCursorOn(false);

    const std::string wanted = plat::upperAZ(trimBlanks(text));
    if (!wanted.empty() && !soft.seek(wanted)) soft.goTo(rec);
    p.screen.setColour(oldColour);
    return Answer::Refresh;
}

Answer toggleMark(App& a, SoftListVisit& visit) {
    plat::db::Area& soft = visit.soft;
    if (soft.eof()) return Answer::Continue;
    MarkSet& marks = visit.SOFTMARKS;
    const std::uint32_t rec = soft.recno();
    const std::string flags = soft.getC("FLAG_SOFT");
    if (flagSet(flags, kFlagMarque)) {
        --visit.ISMARQUE;
        soft.setC("FLAG_SOFT", withFlag(flags, kFlagMarque, '0'));
        marks.remove(rec);
    } else {
        if (!marks.add(rec, soft.getC("NOM_ARCHIV"))) {
            // Every slot is taken: a mark that could not be written out later
            // would only look like one.
            tk::ERREUR24(a.p, "Liste de marquage pleine (100 fichiers)...");
            return Answer::Continue;
        }
        ++visit.ISMARQUE;
        soft.setC("FLAG_SOFT", withFlag(flags, kFlagMarque, '1'));
    }
    return Answer::Continue;
}

Answer deleteCurrent(SoftListVisit& visit) {
    plat::db::Area& soft = visit.soft;
    if (soft.eof()) return Answer::Continue;
    visit.ISDELETE = true;
    const std::uint32_t rec = soft.recno();
    soft.deleteRecord();
    soft.goTo(rec);
    visit.NEWREC = rec;
    return Answer::Refresh;
}

Answer leave(App& a, SoftListVisit& visit) {
    plat::Platform& p = a.p;
    plat::db::Area& soft = visit.soft;
    if (visit.ISDELETE) {
        tk::LIGNE24(p, "Filtrage des logiciels Effacés..."_cp);
        // Nothing waits for a key before the pack, which can take a while on
        // a large table: send the notice to the terminal now.
        p.term.present(p.screen);
        visit.SOFTMARKS.renumberForPack(soft.recCount(), [&soft](std::uint32_t r) {
            soft.goTo(r);
            return soft.deleted();
        });
        // The pack renames a new table over the old one and then rebuilds
        // three indexes: a stop in between leaves indexes of another table.
        Operation op(a, "pack of the software list");
        op.changes(soft, kSoftbaseIndexes).packsAfter(soft);
        const Result r = op.begin().commit();
        // Another program's write found before the pack: the table stays
        // as it left it, the records deleted here still marked.
        if (r.undone()) {
            tk::sayChangedDuring(p, "filtrage annulé"_cp);
            for (const std::string& t : r.notUndone) tk::sayNotUndone(p, t);
        }
    }
    // The question comes when this visit's count of marks made less marks
    // taken off is above 0, and says how many names it offers to write:
    // the count itself would leave out a mark of an earlier visit taken off
    // now, and a record marked, then deleted in this visit, has gone with
    // the pack.
    const std::size_t marked = downloadCount(visit.SOFTMARKS, soft);
    if (visit.ISMARQUE > 0) {
        p.bell();
        tk::OPENWINDOW(p, 11, 15, 15, 65, 1, 1, 0, "W/RB");
        tk::CENTRE(p, 12, std::to_string(marked) + std::string(" Fichiers ont été Marqués."_cp));
        tk::CENTRE(p, 13, "Voulez vous générer un Fichier DOWNLOAD ?"_cp);
        tk::CENTRE(p, 14, "( O/n ) ?");
        if (tk::OUI(p)) {
            tk::LIGNE24(p, "Création Fichier DOWNLOAD.LST..."_cp);
            DOWNMARQUE(a, soft, visit.SOFTMARKS);
        }
    }
    return Answer::Abort;
}

// The marks name records by number: after another program changed the
// table each is found again by the archive name it was made on (its own
// record first), or dropped. The count dropped.
std::size_t refindMarks(SoftListVisit& visit) {
    plat::db::Area& soft = visit.soft;
    MarkSet& marks = visit.SOFTMARKS;
    if (marks.empty()) return 0;
    const std::uint32_t at = soft.recno();
    const int order = soft.order();
    soft.setOrder(kSoftOrderArchive);
    const std::size_t dropped = marks.remap([&](std::uint32_t rec) -> std::optional<std::uint32_t> {
        const std::string& name = marks.nameOf(rec);
        soft.goTo(rec);
        if (!currentGone(soft) && soft.getC("NOM_ARCHIV") == name) return rec;
        if (trimBlanks(name).empty() || !soft.seek(plat::upperAZ(name))) return std::nullopt;
        return soft.recno();
    });
    soft.setOrder(order);
    soft.goTo(at);
    visit.ISMARQUE -= static_cast<int>(dropped);
    return dropped;
}

enum class Outside {
    Unchanged,  // nothing changed: the key acts
    Taken,      // the table as it now is: the key acts, every row redrawn
    Gone,       // the key's record is gone: it does not act
};

// Asked before every key that writes or relies on record numbers.
Outside followedOutside(App& a, SoftListVisit& visit, int key) {
    plat::db::Area& soft = visit.soft;
    const bool onRecord =
        key == plat::key::kEnter || key == plat::key::kSpace || key == plat::key::kDel;
    const bool onTable = onRecord || key == plat::key::kEsc || key == plat::key::kF2 ||
                         key == 'T' || key == 'A' || key == 'L';
    if (!onTable || !soft.followOutsideChanges()) return Outside::Unchanged;
    if (refindMarks(visit) > 0)
        tk::sayMarksDropped(a.p);
    else
        tk::sayChangedOutside(a.p);
    return onRecord && currentGone(soft) ? Outside::Gone : Outside::Taken;
}

Answer act(App& a, SoftListVisit& visit, int key) {
    plat::db::Area& soft = visit.soft;
    switch (key) {
        case 'T':
            return reorder(visit, kSoftOrderType);
        case 'A':
            return reorder(visit, kSoftOrderArchive);
        case 'L':
            return reorder(visit, kSoftOrderName);
        case plat::key::kF2:
            return search(a, soft);
        case plat::key::kEnter:
            if (soft.eof()) return Answer::Continue;
            return MODIFSOFT(a, soft);
        case plat::key::kSpace:
            return toggleMark(a, visit);
        case plat::key::kDel:
            return deleteCurrent(visit);
        case plat::key::kEsc:
            return leave(a, visit);
        default:
            return Answer::Continue;
    }
}

}  // namespace

std::string softRow(const plat::db::Area& soft) {
    const std::string flags = soft.getC("FLAG_SOFT");
    char size[32];
    std::snprintf(size, sizeof size, "%10lld", static_cast<long long>(soft.getN("TAILLE_ARC")));
    return " " + soft.getC("TYPE_SOFT") + "   " + soft.getC("NOM_SOFT") + "  " +
           AFFVER(soft.getN("VER_SOFT")) + "  " + soft.getC("NOM_ARCHIV") + " " + size + "  " +
           ISPLOVEN(flags) + " " + ISHERE(flags) + " " + ISMARQUE(flags) + " ";
}

Answer UDFVOIRS(App& a, SoftListVisit& visit, plat::dbedit::Mode mode, int key, int /*column*/) {
    Proc proc(a, "UDFVOIRS");
    using Mode = plat::dbedit::Mode;
    if (mode == Mode::HitTop || mode == Mode::HitBottom || mode == Mode::Empty) {
        a.p.bell();
        return Answer::Continue;
    }
    if (mode != Mode::Exception) return Answer::Continue;
    if (tk::listEnds(a.p, key)) return Answer::Continue;
    const int k = plat::key::upper(key);
    const Outside outside = followedOutside(a, visit, k);
    if (outside == Outside::Gone) return Answer::Refresh;
    const Answer answer = act(a, visit, k);
    // The rows on the screen show the table as it was: every one is read
    // again, not only the current one.
    if (outside == Outside::Taken && answer == Answer::Continue) return Answer::Refresh;
    return answer;
}

void VOIRSOFT(App& a) {
    Proc proc(a, "VOIRSOFT");
    plat::Platform& p = a.p;
    a.g.QUELLEAIDE = 1;
    const SharedTable softbase = useShared(a, kSoftbase, kSoftbaseIndexes);
    if (softbase.inUse()) {
        tk::sayInUse(p);
        return;
    }
    plat::db::Area* soft = softbase.area;
    AreaGuard closeSoft(a.db, soft);
    soft->goTop();
    a.db.setDeletedHidden(true);
    if (soft->recCount() == 0) {
        tk::ERREUR24(p, "Aucun logiciels dans la base...");
        return;
    }

    // The list opens on the first archive of the order it shows.
    soft->setOrder(kSoftOrderArchive);
    soft->goTop();
    const std::string oldScreen = p.screen.save(0, 0, 24, 79);
    tk::LIGNE24(p, "<Esc> Menu │ <Enter> │ <Space> │ <Del> │ <T/A/L> │ [F2] │"_cp);
    tk::OPENWINDOW(p, 4, 2, 21, 77, 2, 1, 1, "N/G");
    p.screen.setColour("N/W");
    p.screen.say(4, 3, " Type ");
    p.screen.say(4, 22, " Nom Logiciel ");
    p.screen.say(4, 39, " Ver ");
    p.screen.say(4, 45, " Archive ");
    p.screen.say(4, 61, " Taille ");
    p.screen.say(4, 70, " T L M ");
    p.screen.setColour("N/G");

    SoftListVisit visit(*soft);
    plat::dbeditRun(p, *soft, 5, 3, 20, 76, {[soft] { return softRow(*soft); }},
                    [&a, &visit](plat::dbedit::Mode mode, int key, int column) {
                        return UDFVOIRS(a, visit, mode, key, column);
                    });

    p.screen.restore(0, 0, 24, 79, oldScreen);
}

}  // namespace app
