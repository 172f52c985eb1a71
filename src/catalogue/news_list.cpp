// SPDX-License-Identifier: MIT
// The news list: FREEBASE in a narrow pick list, a detail pane that follows
// the highlighted item, the transfer-time box, download marks, and the move
// of every news into SOFTBASE.
//
// NEWSOFT item i belongs to FREEBASE record i: the table is only appended
// to by the import and emptied whole by the move, so its record numbers run
// from 1 without gaps; when another program changes it, the items are made
// again from the table as it is then.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "catalogue/catalogue.h"
#include "catalogue/download.h"
#include "catalogue/editorial.h"
#include "platform/core/cp437.h"
#include "platform/screen/achoice.h"
#include "platform/screen/keyboard.h"
#include "platform/screen/keys.h"
#include "store/area_guard.h"
#include "store/in_use.h"
#include "store/operation.h"
#include "store/outside_change.h"
#include "store/tables.h"
#include "store/text_fields.h"
#include "toolkit/background.h"
#include "toolkit/list_ends.h"
#include "toolkit/messages.h"
#include "toolkit/window.h"

using namespace plat::literals;

namespace app {

namespace {

constexpr char kCheck = static_cast<char>(251);

struct Line {
    int row;
    const char* label;
    int rate;  // bytes per minute
};
constexpr Line kLines[] = {
    {13, "   Minitel ", 6600},  {14, "     2400b ", 13800},  {15, "     9600b ", 57000},
    {16, "    14400b ", 81000}, {17, "    19200b ", 111000},
};

std::string sizeText(std::int64_t n) {
    return std::to_string(n) + " Octs";
}

void transferBox(App& a, plat::db::Area& news) {
    plat::Platform& p = a.p;
    const std::string oldScreen = p.screen.save(0, 0, 24, 79);
    const std::string oldColour = p.screen.colourString();
    tk::LIGNE24(p, "Appuyez sur une touche...");
    tk::OPENWINDOW(p, 8, 15, 18, 65, 4, 1, 0, "W+/GR");

    p.screen.setColour("N/GR");
    p.screen.say(9, 17, "Nom Archive:");
    p.screen.say(10, 17, "Date News  :");
    p.screen.say(11, 17, "Taille Octs:");
    p.screen.say(12, 17, "Temps moyen de Transfert XKT & ZMODEM:");
    for (const Line& l : kLines) p.screen.say(l.row, 25, l.label);

    p.screen.setColour("GR+/GR");
    const std::int64_t size = news.getN("TAILLE_ARC");
    p.screen.say(9, 30, news.getC("NOM_ARCHIV"));
    p.screen.say(10, 30, news.getD("DATE_ARC").dtoc());
    p.screen.say(11, 30, sizeText(size));
    if (size != 0)
        for (const Line& l : kLines) p.screen.say(l.row, 38, transferTime(size, l.rate));

    // A click closes the window as a key does.
    p.kbd.inkey(0, plat::Keyboard::kClicks);
    p.screen.setColour(oldColour);
    p.screen.restore(0, 0, 24, 79, oldScreen);
}

// Moves every news into SOFTBASE, then empties FREEBASE: one transaction,
// whose commit point is the emptying, so that a stop leaves the news in one
// table or the other, never in both and never in neither.
void moveNews(App& a, plat::db::Area& news) {
    tk::LIGNE24(a.p, "Basculement des News dans Liste Globale..");
    a.p.term.present(a.p.screen);  // shown while the records are copied
    const SharedTable softbase = useShared(a, kSoftbase, kSoftbaseIndexes);
    if (softbase.inUse()) tk::sayInUse(a.p);
    plat::db::Area* soft = softbase.area;
    // SOFTBASE could not be opened: the news stay where they are.
    if (soft == nullptr) return;
    // Closed by the work once written; an undone move leaves it open, and
    // its lock would refuse the user's repeat.
    AreaGuard closeSoft(a.db, soft);
    Operation op(a, "move of the news");
    op.changes(*soft, kSoftbaseIndexes).changes(news).emptiesAfter(news);
    Operation::Begun work = op.begin();
    Result r = work.run([&] {
        soft->appendFrom(news);
        work.close(*soft);  // SOFTBASE and its indexes written out
    });
    if (!r.undone()) r = work.commit();
    // Another program wrote a table meanwhile: the news stay in FREEBASE,
    // SOFTBASE keeps that program's records and none of the move.
    if (r.undone()) {
        tk::sayChangedDuring(a.p, "basculement annulé, nouveautés conservées"_cp);
        for (const std::string& t : r.notUndone) tk::sayNotUndone(a.p, t);
    }
}

// The list's item of the current record, unmarked.
std::string newsItem(const plat::db::Area& news) {
    return "  " + FORMTAB(news.getC("NOM_ARCHIV"));
}

// Asked before the marks go to DOWNLOAD.LST and before the move. After
// another program changed FREEBASE, the items are its records as they are
// now, and a mark goes with its archive name or, when no record has that
// name any more, is dropped, with the notice.
bool followedOutside(App& a, NewsListVisit& visit) {
    plat::db::Area& news = visit.news;
    if (!news.followOutsideChanges()) return false;
    std::vector<std::string> marked;
    for (const std::string& it : visit.NEWSOFT)
        if (!it.empty() && it[0] == kCheck) marked.push_back(it.substr(1));
    std::vector<std::string> items;
    for (std::uint32_t rec = 1; rec <= news.recCount(); ++rec) {
        news.goTo(rec);
        std::string it = newsItem(news);
        auto mark = std::find(marked.begin(), marked.end(), it.substr(1));
        if (mark != marked.end()) {
            it[0] = kCheck;
            marked.erase(mark);
        }
        items.push_back(std::move(it));
    }
    visit.NEWSOFT = std::move(items);
    if (marked.empty())
        tk::sayChangedOutside(a.p);
    else
        tk::sayMarksDropped(a.p);
    return true;
}

// Before a key that shows or acts on the item the user is on: the table as
// it now is. True when that item's record is no longer there (another
// program took it away, deleted it, or put another in its place).
bool itemGone(App& a, NewsListVisit& visit, int item) {
    const auto name = [&](int i) {
        return i >= 1 && i <= static_cast<int>(visit.NEWSOFT.size())
                   ? visit.NEWSOFT[static_cast<std::size_t>(i - 1)].substr(1)
                   : std::string();
    };
    const std::string was = name(item);
    if (!followedOutside(a, visit)) return false;
    if (was.empty() || name(item) != was) return true;
    visit.news.goTo(static_cast<std::uint32_t>(item));
    return currentGone(visit.news);
}

void drawDetail(App& a, plat::db::Area& news, int item, int row) {
    plat::Screen& s = a.p.screen;
    tk::CLEANFOND(a.p);
    s.say(3 + row, 37, "┌─→"_cp);
    for (int r = 4 + row; r <= 13; ++r) s.say(r, 37, "│"_cp);
    s.say(14, 37, "↓"_cp);

    news.goTo(static_cast<std::uint32_t>(item));
    s.setColour("N/G");
    s.say(22, 37, std::string(40, static_cast<char>(196)));
    s.setColour("W+/G");
    for (int i = 0; i < 6; ++i) s.say(16 + i, 37, news.getC("COMMENTAI" + std::to_string(i + 1)));
    s.setColour("GR+/G");
    s.say(22, 39, "Date:" + news.getD("DATE_ARC").dtoc());
    s.say(22, 55, "Taille: " + sizeText(news.getN("TAILLE_ARC")));
}

}  // namespace

std::string transferTime(std::int64_t bytes, int bytesPerMinute) {
    const double x = static_cast<double>(bytes) / bytesPerMinute;
    const double minutes = std::floor(x);
    const double seconds = std::floor(60.0 * (x - minutes));
    char s[64];
    std::snprintf(s, sizeof s, "%.0fm%.0fs", minutes, seconds);
    return s;
}

plat::achoice::Answer UDFNEWS(App& a, NewsListVisit& visit, plat::achoice::Mode mode, int key,
                              int item, int row) {
    Proc proc(a, "UDFNEWS");
    using Answer = plat::achoice::Answer;
    plat::Platform& p = a.p;
    visit.POSITION = row;
    Answer result = Answer::Continue;
    const std::string oldColour = p.screen.colourString();

    plat::db::Area* news = &visit.news;
    int count = static_cast<int>(visit.NEWSOFT.size());
    if (item >= 1 && item <= count) drawDetail(a, *news, item, row);
    p.screen.setColour(oldColour);

    if (mode != plat::achoice::Mode::Exception) return result;
    if (tk::listEnds(p, key)) return result;

    const int k = plat::key::upper(key);
    if (k == plat::key::kEnter || k == plat::key::kSpace || k == plat::key::kF2) {
        const bool gone = itemGone(a, visit, item);
        count = static_cast<int>(visit.NEWSOFT.size());
        if (item >= 1 && item <= count) drawDetail(a, *news, item, row);
        p.screen.setColour(oldColour);
        // The list shows the items as they now are; the key acts on none.
        if (gone && k != plat::key::kF2) return plat::achoice::changed(Answer::Continue);
    }

    switch (k) {
        case plat::key::kEnter:
            if (item >= 1 && item <= count) transferBox(a, *news);
            break;
        case 'T':
            followedOutside(a, visit);
            if (visit.FLAGSOFT) DOWNLISTE(a, visit.NEWSOFT);
            moveNews(a, *news);
            result = Answer::Abort;
            break;
        case plat::key::kEsc:
            followedOutside(a, visit);
            if (visit.FLAGSOFT) DOWNLISTE(a, visit.NEWSOFT);
            result = Answer::Abort;
            break;
        case plat::key::kF2: {
            const std::string oldScreen = p.screen.save(0, 0, 24, 79);
            const std::string colour = p.screen.colourString();
            LISTEDITO(a);
            a.g.QUELLEAIDE = 2;
            p.screen.setColour(colour);
            p.screen.restore(0, 0, 24, 79, oldScreen);
            break;
        }
        case plat::key::kSpace:
            if (item >= 1 && item <= count) {
                std::string& it = visit.NEWSOFT[static_cast<std::size_t>(item - 1)];
                it[0] = it[0] == ' ' ? kCheck : ' ';
            }
            visit.FLAGSOFT = true;
            result = Answer::Select;
            break;
        default:
            break;
    }
    return result;
}

void VOIRNEWS(App& a) {
    Proc proc(a, "VOIRNEWS");
    plat::Platform& p = a.p;
    a.g.QUELLEAIDE = 2;
    tk::LIGNE24(p, "Chargement en Cours...");

    const SharedTable freebase = useShared(a, kFreebase);
    if (freebase.inUse()) {
        tk::sayInUse(p);
        return;
    }
    plat::db::Area* news = freebase.area;
    AreaGuard closeNews(a.db, news);
    const std::uint32_t n = news->recCount();
    if (n == 0) {
        tk::ERREUR24(p, "Aucune Nouveautées dans la Base..."_cp);
        return;
    }

    // The items live while the list runs: a million of them do not stay in
    // memory at the menu.
    NewsListVisit visit(*news);
    visit.NEWSOFT.assign(n, std::string());
    {
        // The percent of records read, written when it changes: what
        // shows is the same as if each record wrote it, and nothing is
        // presented before the list waits for a key.
        const std::string old = p.screen.setColour("B/W");
        std::uint64_t shown = 101;
        for (std::uint32_t rec = 1; rec <= n; ++rec) {
            news->goTo(rec);
            const std::uint64_t percent = static_cast<std::uint64_t>(rec) * 100 / n;
            if (percent != shown) p.screen.say(24, 25, std::to_string(percent) + "%");
            shown = percent;
            visit.NEWSOFT[rec - 1] = newsItem(*news);
        }
        p.screen.setColour(old);
    }

    tk::OPENWINDOW(p, 15, 36, 22, 78, 2, 0, 0, "N/G");
    tk::OPENWINDOW(p, 2, 40, 13, 55, 2, 1, 0, "N/G");

    int ACTION = 1;
    // The pick list takes Up on its first item as a move above it and calls
    // the user function at once: the pointer and the pane of the first news
    // are there before the user presses anything.
    p.kbd.push(plat::key::kUp);
    tk::LIGNE24(p, "<Esc> Menu │ <↓↑> │ <PgUp/PgDn> │ <Space> │ <Enter> │ [F2] │ <T> │"_cp);

    while (ACTION != 0) {
        ACTION = plat::achoiceRun(
            p, 3, 41, 12, 54, visit.NEWSOFT,
            [&a, &visit](plat::achoice::Mode mode, int key, int item, int row) {
                return UDFNEWS(a, visit, mode, key, item, row);
            },
            ACTION, visit.POSITION, static_cast<int>(visit.NEWSOFT.size()));
    }
}

}  // namespace app
