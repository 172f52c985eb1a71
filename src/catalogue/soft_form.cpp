// SPDX-License-Identifier: MIT
#include "catalogue/soft_form.h"

#include <cstdio>
#include <cstring>

#include "catalogue/flags.h"
#include "platform/core/cp437.h"
#include "platform/core/number.h"
#include "platform/screen/getread.h"
#include "platform/screen/keys.h"
#include "store/operation.h"
#include "store/outside_change.h"
#include "store/tables.h"
#include "toolkit/messages.h"
#include "toolkit/window.h"

using namespace plat::literals;

namespace app {

namespace {

bool isYesNo(const std::string& shown) {
    return !shown.empty() && shown[0] != '\0' && std::strchr("oOnN", shown[0]) != nullptr;
}

// What the date field may hold when it is left or saved: no date at all, a
// possible one, or the stored date as shown, whose two-digit year reads
// back in another century (29/02/00 is of 2000; 1900 had no 29 February).
bool dateOk(const std::string& shown, const std::string& stored) {
    if (shown == stored) return true;
    if (shown.find_first_of("0123456789") == std::string::npos) return true;
    return !plat::db::Date::fromText(shown).empty();
}

bool isYes(const std::string& v) {
    return !v.empty() && (v[0] == 'O' || v[0] == 'o');
}

// The version is typed as "99.99": a sign there is no digit of it.
constexpr plat::NumberRule kVersionDigits{.plus = false, .minus = false};

}  // namespace

std::string versionText(std::int64_t version) {
    char s[32];
    std::snprintf(s, sizeof s, "%04lld", static_cast<long long>(version));
    std::string t(s);
    if (t.size() > 4) t = t.substr(t.size() - 4);
    return t.substr(0, 2) + "." + t.substr(2, 2);
}

std::int64_t versionValue(std::string_view text) {
    std::string t(text);
    t.resize(5, ' ');
    return plat::readLeadingNumber(t.substr(0, 2) + t.substr(3, 2), kVersionDigits);
}

constexpr std::size_t kDateField = 4;  // CDATEARC, in the order of the fields

namespace {

// What the form shows of a record, as the form shows it.
struct Form {
    std::string CNOMSOFT, CVER, CTYPESOFT, CNOMARC;
    plat::db::Date storedDate;
    std::string storedText, CDATEARC;
    long long CTAILLE = 0;
    std::string CPLOVEN, CDISPO;
    std::string CCOMMENT[6];

    static Form of(const plat::db::Area& soft) {
        Form f;
        f.CNOMSOFT = soft.getC("NOM_SOFT");
        f.CVER = versionText(soft.getN("VER_SOFT"));
        f.CTYPESOFT = soft.getC("TYPE_SOFT");
        f.CNOMARC = soft.getC("NOM_ARCHIV");
        f.storedDate = soft.getD("DATE_ARC");
        f.storedText = f.storedDate.dtoc();
        f.CDATEARC = f.storedText;
        f.CTAILLE = soft.getN("TAILLE_ARC");
        const std::string flags = soft.getC("FLAG_SOFT");
        f.CPLOVEN = flagSet(flags, kFlagPloven) ? "O" : "N";
        f.CDISPO = flagSet(flags, kFlagHere) ? "O" : "N";
        for (int i = 0; i < 6; ++i) f.CCOMMENT[i] = soft.getC("COMMENTAI" + std::to_string(i + 1));
        return f;
    }

    // Another program rewrote the record while the form was open: the
    // fields the user changed from `opened` stay as typed, the others take
    // the record's values `now`.
    void keepTyped(const Form& opened, const Form& now) {
        for (auto field : {&Form::CNOMSOFT, &Form::CVER, &Form::CTYPESOFT, &Form::CNOMARC,
                           &Form::CDATEARC, &Form::CPLOVEN, &Form::CDISPO})
            if (this->*field == opened.*field) this->*field = now.*field;
        if (CTAILLE == opened.CTAILLE) CTAILLE = now.CTAILLE;
        for (int i = 0; i < 6; ++i)
            if (CCOMMENT[i] == opened.CCOMMENT[i]) CCOMMENT[i] = now.CCOMMENT[i];
        storedDate = now.storedDate;
        storedText = now.storedText;
    }
};

void drawForm(plat::Platform& p) {
    tk::OPENWINDOW(p, 2, 15, 18, 63, 4, 1, 0, "W+/GR");
    const std::string line(47, static_cast<char>(196));
    for (int r : {5, 8, 10}) p.screen.say(r, 16, line);
    p.settings.confirm = true;
    p.screen.setColour("N/GR");
    p.screen.say(3, 19, "Nom Logiciel:");
    p.screen.say(3, 50, "Vers:");
    p.screen.say(4, 25, "Type Logiciel:");
    p.screen.say(6, 25, "Nom d'Archive:");
    p.screen.say(7, 18, "Date:");
    p.screen.say(7, 35, "&  Taille:");
    p.screen.say(7, 58, "Octs");
    p.screen.say(9, 20, "Disponible:  PLOVEN      Logitheque ");
    p.screen.say(11, 18, "Description: ");
    p.screen.setColour("W+/GR,GR+/N,,,W+/GR");
    tk::LIGNE24(p, "<Esc> Quitter │ [F10] Enregistrement │ <↓↑> │"_cp);
}

std::vector<plat::GetField> fieldsOf(Form& f) {
    using K = plat::GetField::Kind;
    std::vector<plat::GetField> fields = {
        {3, 33, K::Text, 15, "", &f.CNOMSOFT, nullptr, {}},
        {3, 56, K::Text, 5, "99.99", &f.CVER, nullptr, {}},
        {4, 40, K::Text, 15, "", &f.CTYPESOFT, nullptr, {}},
        {6, 40, K::Text, 12, "", &f.CNOMARC, nullptr, {}},
        {7, 24, K::Text, 8, "99/99/99", &f.CDATEARC, nullptr,
         [&f](const std::string& shown) { return dateOk(shown, f.storedText); }},
        {7, 47, K::Number, 10, "9999999999", nullptr, &f.CTAILLE, {}},
        {9, 40, K::Text, 1, "", &f.CPLOVEN, nullptr, isYesNo},
        {9, 56, K::Text, 1, "", &f.CDISPO, nullptr, isYesNo},
    };
    for (int i = 0; i < 6; ++i)
        fields.push_back({12 + i, 20, K::Text, 40, "", &f.CCOMMENT[i], nullptr, {}});
    return fields;
}

// Reads the fields until Esc (false) or F10 with a date that can be saved
// (true).
bool editForm(App& a, Form& f) {
    plat::Platform& p = a.p;
    bool f10 = false;
    std::size_t first = 0;  // the field the reading starts in
    for (;;) {
        a.g.QUELLEAIDE = 11;
        f10 = false;
        p.kbd.bind(plat::key::kF10, [&] {
            f10 = true;
            p.kbd.requestEndWait();
        });
        tk::BIGCURSOR(p);
        std::vector<plat::GetField> fields = fieldsOf(f);
        const int last = plat::readFields(p, fields, first);
        first = 0;
        p.screen.setCursorOn(false);
        if (f10 || last == plat::key::kF10) {
            // F10 skips the fields' checks: an impossible date would be
            // saved as no date at all. It is the user's to mend, told why.
            if (!dateOk(f.CDATEARC, f.storedText)) {
                tk::ERREUR24(p, "Date invalide : " + f.CDATEARC + "...");
                first = kDateField;
                continue;
            }
            return true;
        }
        if (last == plat::key::kEsc) return false;
    }
}

// Another program may have rewritten the record meanwhile, deleted it or
// cut it off: the save takes what it wrote where the user typed nothing,
// and writes nothing over a record that is gone (false).
bool recordStillThere(App& a, plat::db::Area& soft, std::uint32_t rec, Form& f,
                      const Form& opened) {
    soft.goTo(rec);
    if (!soft.followOutsideChanges()) return true;
    tk::sayChangedOutside(a.p);
    if (currentGone(soft)) return false;
    f.keepTyped(opened, Form::of(soft));
    return true;
}

// The form into the current record, in one write. `kept`: the flags the
// form does not show.
void writeRecord(plat::db::Area& soft, const Form& f, const std::string& kept) {
    soft.replaceAll([&] {
        soft.setC("NOM_SOFT", f.CNOMSOFT);
        soft.setC("TYPE_SOFT", plat::upperAZ(f.CTYPESOFT));
        soft.setN("VER_SOFT", versionValue(f.CVER));
        soft.setC("NOM_ARCHIV", plat::upperAZ(f.CNOMARC));
        // The date shows two digits of its year and reads them back as
        // 19yy: a date left as it was shown keeps its own century.
        soft.setD("DATE_ARC",
                  f.CDATEARC == f.storedText ? f.storedDate : plat::db::Date::fromText(f.CDATEARC));
        soft.setN("TAILLE_ARC", f.CTAILLE);
        std::string flag;
        flag += isYes(f.CPLOVEN) ? '1' : '0';
        flag += isYes(f.CDISPO) ? '1' : '0';
        flag += kept.substr(2, 3);
        soft.setC("FLAG_SOFT", flag);
        for (int i = 0; i < 6; ++i) soft.setC("COMMENTAI" + std::to_string(i + 1), f.CCOMMENT[i]);
    });
}

void saveForm(App& a, plat::db::Area& soft, std::uint32_t rec, const Form& f) {
    tk::LIGNE24(a.p, "Sauvegarde en cours...");
    std::string kept = soft.getC("FLAG_SOFT");
    kept.resize(5, ' ');
    // One write of the whole record, its before-image journaled: a stop
    // during the save leaves the record and its three index entries as
    // they were or as the form has them, never half of each.
    Operation op(a, "form save");
    op.changes(soft, kSoftbaseIndexes).rewrites(soft, rec);
    Operation::Begun work = op.begin();
    Result r = work.run([&] {
        writeRecord(soft, f, kept);
        soft.sync();  // the index pages, which live in memory until then
    });
    if (!r.undone()) r = work.commit();
    if (r.undone()) {
        tk::sayChangedDuring(a.p, "sauvegarde annulée"_cp);
        for (const std::string& t : r.notUndone) tk::sayNotUndone(a.p, t);
    }
}

}  // namespace

// No name of its own on the procedure stack: the form is a branch of the
// list's user function, and an error window raised here names UDFVOIRS.
plat::dbedit::Answer MODIFSOFT(App& a, plat::db::Area& table) {
    plat::Platform& p = a.p;
    plat::db::Area* soft = &table;
    if (soft->eof()) return plat::dbedit::Answer::Refresh;
    const std::uint32_t rec = soft->recno();

    const std::string oldScreen = p.screen.save(0, 0, 24, 79);
    const std::string oldColour = p.screen.colourString();
    drawForm(p);
    const Form opened = Form::of(*soft);
    Form f = opened;
    if (editForm(a, f) && recordStillThere(a, *soft, rec, f, opened)) saveForm(a, *soft, rec, f);

    p.kbd.bind(plat::key::kF10, {});
    p.screen.setColour(oldColour);
    p.screen.restore(0, 0, 24, 79, oldScreen);
    soft->goTo(rec);
    a.g.QUELLEAIDE = 1;
    return plat::dbedit::Answer::Refresh;
}

}  // namespace app
