// SPDX-License-Identifier: MIT
// Tables changed by another program while a screen holds them open.
//
// Each case is an edit another tool makes while a screen is open, followed
// by the user's next action there. What that leaves (every record of every
// table, every index order as a later start finds it, every other file) must
// be what the same edit made before the program started leaves after the
// same action on the same record.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/context.h"
#include "catalogue/catalogue.h"
#include "mailbox/mailbox.h"
#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "shell/outside_fixture.h"
#include "shell/plovbase.h"
#include "store/makedbf.h"
#include "store/tables.h"
#include "support/files.h"
#include "support/outside_writer.h"
#include "support/scratch_dir.h"

using namespace plat::literals;
namespace fs = std::filesystem;
namespace key = plat::key;
using outside::noticed;
using outside::Outcome;
using outside::outcome;
using outside::seed;
using testing_support::OutsideWriter;

namespace {

constexpr int kNotice = 'x';  // the key that dismisses the row-24 notice

enum class Screen { NewsList, SoftList, Form, MailList, Viewer };

void openScreen(app::App& a, Screen s) {
    switch (s) {
        case Screen::NewsList:
            app::VOIRNEWS(a);
            break;
        case Screen::SoftList:
        case Screen::Form:
            app::VOIRSOFT(a);
            break;
        case Screen::MailList:
        case Screen::Viewer:
            app::VOIRBAL(a);
            break;
    }
}

const std::string& tableOf(Screen s) {
    switch (s) {
        case Screen::NewsList:
            return app::kFreebase;
        case Screen::SoftList:
        case Screen::Form:
            return app::kSoftbase;
        default:
            return app::kBalbase;
    }
}

// One run in a fresh directory: the keys before `edit`, the edit made by
// the other program, the keys after. A run whose edit comes first passes
// no keys before it and makes the edit before the screen opens.
// One run in a fresh directory: the keys before `edit`, the edit made by
// the other program, the keys after; `inspect` looks at what is left
// before the directory goes. A run whose edit comes first passes no keys
// before it and makes the edit before the screen opens.
void session(Screen screen, const std::function<void(OutsideWriter&)>& edit, bool editFirst,
             const std::vector<int>& before, const std::vector<int>& after,
             const std::function<void(const plat::HeadlessTerminal&)>& inspect) {
    testing_support::ScratchDir dir;
    plat::HeadlessTerminal term;
    plat::Platform p{term};
    app::App a{p};
    seed(a);
    p.screen.clear();
    OutsideWriter other(plat::files::resolve(tableOf(screen)));
    if (editFirst) edit(other);
    int at = 0;
    for (int k : before) term.keyAfter(at += 500, k);
    if (!editFirst)
        term.act([&] {
            // Only an edit made while the screen holds its table is the case.
            EXPECT_NE(a.db.area(plat::upperAZ(fs::path(tableOf(screen)).stem().string())), nullptr);
            edit(other);
        });
    for (int k : after) term.keyAfter(at += 500, k);
    try {
        openScreen(a, screen);
    } catch (const plat::ScriptEnd&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << "the screen ended in an error: " << e.what();
    }
    a.db.closeAll();
    EXPECT_EQ(term.keysLeft(), 0u) << "every key scripted was read";
    inspect(term);
}

Outcome runOnce(Screen screen, const std::function<void(OutsideWriter&)>& edit, bool editFirst,
                const std::vector<int>& before, const std::vector<int>& after) {
    Outcome o;
    session(screen, edit, editFirst, before, after, [&](auto&) { o = outcome(); });
    return o;
}

// A field of the record whose archive name is `archive`, read from the file.
std::string fieldOf(const std::string& table, std::string_view archive, std::string_view field) {
    const std::string t = testing_support::readFile(plat::files::resolve(table));
    auto [nameAt, nameWidth] = OutsideWriter::fieldAt(t, "NOM_ARCHIV");
    auto [at, width] = OutsideWriter::fieldAt(t, field);
    std::string name(archive);
    name.resize(nameWidth, ' ');
    const std::size_t n =
        (t.size() - OutsideWriter::headerLength(t)) / OutsideWriter::recordLength(t);
    for (std::uint32_t r = 1; r <= n; ++r) {
        const std::size_t rec = OutsideWriter::recordAt(t, r);
        if (t.compare(rec + nameAt, nameWidth, name) == 0) return t.substr(rec + at, width);
    }
    return "missing";
}

// Records 1 and `other` change places, as a tool that sorts the file does.
void swapFirstWith(OutsideWriter& w, std::uint32_t other) {
    w.rewriteWhole([&](std::string& t) {
        const std::size_t len = OutsideWriter::recordLength(t);
        const std::size_t r1 = OutsideWriter::recordAt(t, 1),
                          r2 = OutsideWriter::recordAt(t, other);
        const std::string first = t.substr(r1, len);
        t.replace(r1, len, t.substr(r2, len));
        t.replace(r2, len, first);
    });
}

struct Edit {
    const char* what;
    // By the table being edited: record 1 is the one the screen opens on.
    std::function<void(OutsideWriter&, Screen)> apply;
    bool currentGone;  // the edit takes away the record the user is on
};

const char* nameField(Screen s) {
    return s == Screen::MailList || s == Screen::Viewer ? "NOM_MSG" : "NOM_ARCHIV";
}

const std::vector<Edit>& edits() {
    static const std::vector<Edit> all = {
        {"a field rewritten in place",
         [](OutsideWriter& w, Screen s) { w.setField(3, nameField(s), "ZZ.ZIP"); }, false},
        {"two records appended",
         [](OutsideWriter& w, Screen s) {
             if (s == Screen::MailList || s == Screen::Viewer) {
                 w.append({{"NOM_MSG", "NEW1"},
                           {"DATE_MSG", "19950101"},
                           {"HEURE_MSG", "10:00"},
                           {"FIC_MSG", "00000009.BAL"}});
                 w.append({{"NOM_MSG", "NEW2"},
                           {"DATE_MSG", "19950102"},
                           {"HEURE_MSG", "11:00"},
                           {"FIC_MSG", "00000010.BAL"}});
             } else {
                 w.append({{"NOM_ARCHIV", "Y1.ZIP"}, {"FLAG_SOFT", "10000"}});
                 w.append({{"NOM_ARCHIV", "Y2.ZIP"}, {"FLAG_SOFT", "10000"}});
             }
         },
         false},
        {"the current record marked deleted", [](OutsideWriter& w, Screen) { w.markDeleted(1); },
         true},
        {"the file written anew with its old times, our counter cleared",
         [](OutsideWriter& w, Screen s) {
             w.rewriteWhole([&](std::string& t) {
                 t.replace(16, 4, std::string(4, '\0'));
                 auto [at, width] = OutsideWriter::fieldAt(t, nameField(s));
                 std::string v = "RW.ZIP";
                 v.resize(width, ' ');
                 t.replace(OutsideWriter::recordAt(t, 2) + at, width, v);
             });
         },
         false},
        {"the count lowered by two", [](OutsideWriter& w, Screen) { w.dropLast(2); }, false},
    };
    return all;
}

struct Action {
    const char* what;
    Screen screen;
    std::vector<int> before;     // keys while the screen opens, before the edit
    std::vector<int> after;      // the user's next action, notice key included
    std::vector<int> reference;  // the same action in the run edited first
    std::vector<int> afterGone;  // when the record the user is on went
    std::vector<int> referenceGone;
};

const std::vector<Action>& actions() {
    static const std::vector<Action> all = {
        {"news list: Esc", Screen::NewsList, {}, {key::kEsc, kNotice}, {key::kEsc}, {}, {}},
        {"news list: Space then Esc and O",
         Screen::NewsList,
         {},
         {key::kSpace, kNotice, key::kEsc, 'O'},
         {key::kSpace, key::kEsc, 'O'},
         {key::kSpace, kNotice, key::kEsc},
         {key::kEsc}},
        {"news list: Enter then Esc",
         Screen::NewsList,
         {},
         {key::kEnter, kNotice, 'x', key::kEsc},
         {key::kEnter, 'x', key::kEsc},
         {key::kEnter, kNotice, key::kEsc},
         {key::kEsc}},
        {"news list: T", Screen::NewsList, {}, {'T', kNotice}, {'T'}, {}, {}},
        {"software list: Esc", Screen::SoftList, {}, {key::kEsc, kNotice}, {key::kEsc}, {}, {}},
        {"software list: Del then Esc",
         Screen::SoftList,
         {},
         {key::kDel, kNotice, key::kEsc},
         {key::kDel, key::kEsc},
         {key::kDel, kNotice, key::kEsc},
         {key::kEsc}},
        {"software list: Space then Esc and O",
         Screen::SoftList,
         {},
         {key::kSpace, kNotice, key::kEsc, 'O'},
         {key::kSpace, key::kEsc, 'O'},
         {key::kSpace, kNotice, key::kEsc},
         {key::kEsc}},
        {"form: F10",
         Screen::Form,
         {key::kEnter},
         {'N', 'e', 'w', key::kF10, kNotice, key::kEsc},
         {key::kEnter, 'N', 'e', 'w', key::kF10, key::kEsc},
         {'N', 'e', 'w', key::kF10, kNotice, key::kEsc},
         {key::kEsc}},
        {"mailbox list: Esc", Screen::MailList, {}, {key::kEsc}, {key::kEsc}, {}, {}},
        {"mailbox list: Del",
         Screen::MailList,
         {},
         {key::kDel, kNotice, key::kEsc},
         {key::kDel, key::kEsc},
         {key::kDel, kNotice, key::kEsc},
         {key::kEsc}},
        {"message viewer: Del",
         Screen::Viewer,
         {key::kEnter},
         {key::kDel, kNotice, key::kEsc},
         {key::kEnter, key::kDel, key::kEsc},
         {key::kDel, kNotice, key::kEsc},
         {key::kEnter, key::kEsc}},
    };
    return all;
}

TEST(OutsideChange, AnEditWhileAScreenIsOpenEndsAsTheSameEditMadeBeforeTheStart) {
    for (const Action& act : actions())
        for (const Edit& e : edits()) {
            SCOPED_TRACE(std::string(act.what) + ", " + e.what);
            auto edit = [&](OutsideWriter& w) { e.apply(w, act.screen); };
            const bool gone = e.currentGone && !act.afterGone.empty();
            const Outcome meanwhile =
                runOnce(act.screen, edit, false, act.before, gone ? act.afterGone : act.after);
            const Outcome first =
                runOnce(act.screen, edit, true, {}, gone ? act.referenceGone : act.reference);
            EXPECT_EQ(meanwhile, first);
        }
}

}  // namespace

namespace {

// Both sides changed the record the form is on: the field the user typed
// in keeps what was typed, the fields the other program wrote keep its
// values, and the rest stay as they were.
TEST(OutsideChange, TheFormSavesWhatTheUserTypedAndKeepsTheOtherProgramsValues) {
    auto theirs = [](OutsideWriter& w) {
        w.setField(1, "NOM_SOFT", "Theirs");
        w.setField(1, "TYPE_SOFT", "EDU");
        w.setField(1, "TAILLE_ARC", "      4321");
        w.setField(1, "DATE_ARC", "19950607");
        w.setField(1, "FLAG_SOFT", "01011");
        w.setField(1, "COMMENTAI3", "Leur commentaire");
    };
    session(Screen::Form, theirs, false, {key::kEnter},
            {'M', 'i', 'n', key::kF10, kNotice, key::kEsc}, [](const plat::HeadlessTerminal& t) {
                EXPECT_TRUE(noticed(t, "Base modifiée par un autre programme..."_cp));
                EXPECT_EQ(fieldOf(app::kSoftbase, "A.ZIP", "NOM_SOFT"), "Mint A         ");
                EXPECT_EQ(fieldOf(app::kSoftbase, "A.ZIP", "TYPE_SOFT"), "EDU            ");
                EXPECT_EQ(fieldOf(app::kSoftbase, "A.ZIP", "VER_SOFT"), " 100");
                // The size, the date, the flags and a comment the form showed
                // as they were: the other program's values stand.
                EXPECT_EQ(fieldOf(app::kSoftbase, "A.ZIP", "TAILLE_ARC"), "      4321");
                EXPECT_EQ(fieldOf(app::kSoftbase, "A.ZIP", "DATE_ARC"), "19950607");
                EXPECT_EQ(fieldOf(app::kSoftbase, "A.ZIP", "FLAG_SOFT"), "01011");
                std::string comment = "Leur commentaire";
                comment.resize(40, ' ');
                EXPECT_EQ(fieldOf(app::kSoftbase, "A.ZIP", "COMMENTAI3"), comment);
            });
}

// Marks name records by number. After another program moved the marked
// record elsewhere in the file, the mark follows its archive name; after
// it renamed the record, the mark is dropped with the notice and no name
// reaches DOWNLOAD.LST.
TEST(OutsideChange, MarksFollowTheirArchiveNamesOrAreDropped) {
    struct Case {
        const char* what;
        Screen screen;
        std::function<void(OutsideWriter&)> edit;
        std::vector<int> after;
        std::string list;  // DOWNLOAD.LST afterwards; "none": no such file
        bool dropped;
    };
    const std::vector<Case> cases = {
        {"software list, the marked record moved",
         Screen::SoftList,
         [](OutsideWriter& w) { swapFirstWith(w, 5); },
         {key::kEsc, kNotice, 'O'},
         "A.ZIP\r\n",
         false},
        {"software list, the marked record renamed",
         Screen::SoftList,
         [](OutsideWriter& w) { w.setField(1, "NOM_ARCHIV", "Q.ZIP"); },
         {key::kEsc, kNotice},
         "none",
         true},
        {"news list, the marked record moved",
         Screen::NewsList,
         [](OutsideWriter& w) { swapFirstWith(w, 2); },
         {key::kEsc, kNotice, 'O'},
         "N1.ZIP\r\n",
         false},
        {"news list, the marked record renamed",
         Screen::NewsList,
         [](OutsideWriter& w) { w.setField(1, "NOM_ARCHIV", "Q.ZIP"); },
         {key::kEsc, kNotice, 'O'},
         "",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session(c.screen, c.edit, false, {key::kSpace}, c.after,
                [&](const plat::HeadlessTerminal& t) {
                    const std::string path = plat::files::resolve("DOWNLOAD.LST");
                    EXPECT_EQ(fs::exists(path) ? testing_support::readFile(path) : "none", c.list);
                    EXPECT_EQ(noticed(t, "marques retirées"_cp), c.dropped);
                    if (c.screen == Screen::SoftList && !c.dropped) {
                        EXPECT_EQ(fieldOf(app::kSoftbase, "A.ZIP", "FLAG_SOFT"), "10000")
                            << "the mark written out is taken off its record";
                    }
                });
    }
}

}  // namespace

namespace {

// The user is on the last record when another program cuts the table
// short: the key pressed there acts on nothing, the list goes on (moving
// in it included) and what is left is what the cut alone leaves.
TEST(OutsideChange, AKeyOnARecordThatWasCutOffActsOnNothing) {
    struct Case {
        const char* what;
        Screen screen;
        int key;
    };
    const std::vector<Case> cases = {
        {"software list: Space", Screen::SoftList, key::kSpace},
        {"software list: Del", Screen::SoftList, key::kDel},
        {"software list: Enter", Screen::SoftList, key::kEnter},
        {"mailbox list: Del", Screen::MailList, key::kDel},
        {"mailbox list: Enter", Screen::MailList, key::kEnter},
    };
    auto cut = [](OutsideWriter& w) { w.dropLast(2); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome meanwhile = runOnce(c.screen, cut, false, {key::kCtrlPgDn},
                                          {c.key, kNotice, key::kUp, key::kDown, key::kEsc});
        const Outcome first = runOnce(c.screen, cut, true, {}, {key::kEsc});
        EXPECT_EQ(meanwhile, first);
    }
}

}  // namespace

namespace {

// A change taken before a key redraws every visible row from the table as
// it now is: the screen then is, cell by cell, what a fresh start on the
// same table shows after the same key.
TEST(OutsideChange, ARowAnotherProgramRewroteIsRedrawnWhenTheChangeIsTaken) {
    struct Case {
        const char* what;
        Screen screen;
        std::function<void(OutsideWriter&)> edit;
    };
    const std::vector<Case> cases = {
        {"software list, a name rewritten below the highlight", Screen::SoftList,
         [](OutsideWriter& w) { w.setField(3, "NOM_SOFT", "Renamed"); }},
        {"news list, an archive rewritten below the highlight", Screen::NewsList,
         [](OutsideWriter& w) { w.setField(3, "NOM_ARCHIV", "RENAMED.ZIP"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        plat::Screen meanwhile, first;
        session(c.screen, c.edit, false, {}, {key::kSpace, kNotice},
                [&](const plat::HeadlessTerminal& t) { meanwhile = t.frames.back(); });
        session(c.screen, c.edit, true, {}, {key::kSpace},
                [&](const plat::HeadlessTerminal& t) { first = t.frames.back(); });
        for (int r = 0; r < plat::Screen::kRows; ++r)
            for (int col = 0; col < plat::Screen::kCols; ++col)
                ASSERT_EQ(meanwhile.at(r, col), first.at(r, col)) << "row " << r << " col " << col;
    }
}

// The news list looks at the table before Enter, Space and F2 too: after
// another program packed the first news away, the key on that item shows
// and marks nothing under its old name.
TEST(OutsideChange, TheNewsListLooksAtTheTableBeforeEveryKeyOnARecord) {
    auto packFirst = [](OutsideWriter& w) {
        w.rewriteWhole([](std::string& t) {
            const std::size_t len = OutsideWriter::recordLength(t);
            std::uint32_t n = 0;
            for (int i = 3; i >= 0; --i) n = n << 8 | static_cast<unsigned char>(t[4 + i]);
            --n;
            t.erase(OutsideWriter::recordAt(t, 1), len);
            for (int i = 0; i < 4; ++i) t[4 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        });
    };
    struct Case {
        const char* what;
        std::vector<int> keys;
    };
    const std::vector<Case> cases = {
        {"Enter", {key::kEnter, kNotice, key::kEsc}},
        {"Space", {key::kSpace, kNotice, key::kEsc}},
        {"F2", {key::kF2, kNotice, key::kEsc, key::kEsc}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        session(Screen::NewsList, packFirst, false, {}, c.keys,
                [](const plat::HeadlessTerminal& t) {
                    EXPECT_TRUE(noticed(t, "Base modifiée par un autre programme..."_cp));
                    for (const plat::Screen& s : t.frames) {
                        ASSERT_EQ(s.rowText(9).find("N1.ZIP"), std::string::npos)
                            << "the box of a news gone";
                        ASSERT_EQ(s.rowText(3).find("√"_cp), std::string::npos)
                            << "a mark on a news gone";
                    }
                    EXPECT_FALSE(fs::exists(plat::files::resolve("DOWNLOAD.LST")));
                });
    }
}

}  // namespace

namespace {

// Another program adds a field to the table in place while a list holds
// it: the next key tells so and closes the list back to the menu, nothing
// written with the old layout; the list opened again shows the table.
TEST(OutsideChange, ALayoutChangedWhileAListIsOpenClosesItBackToTheMenu) {
    struct Case {
        const char* what;
        const std::string& table;
        int item;  // Downs from the menu's first item
        int key;
    };
    const std::vector<Case> cases = {
        {"software list, Space", app::kSoftbase, 1, key::kSpace},
        {"news list, Enter", app::kFreebase, 0, key::kEnter},
        {"mailbox list, Del", app::kBalbase, 3, key::kDel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::ScratchDir dir;
        {
            plat::HeadlessTerminal t;
            plat::Platform p{t};
            app::App a{p};
            seed(a);
        }
        const std::string path = plat::files::resolve(c.table);
        std::string changed;
        plat::HeadlessTerminal term;
        int at = 0;
        for (int i = 0; i < c.item; ++i) term.keyAfter(at += 500, key::kDown);
        term.keyAfter(at += 500, key::kEnter);
        term.act([&] {
            OutsideWriter(path).addField("AJOUT", 7);
            changed = testing_support::readFile(path);
        });
        term.keyAfter(at += 500, c.key);
        term.keyAfter(at += 10000, key::kEnter);  // the list again, from the menu
        try {
            app::runPlovbase(term);
        } catch (const plat::ScriptEnd&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the program ended in an error: " << e.what();
        }
        EXPECT_TRUE(noticed(term, "Structure de la table modifiée par un autre programme..."_cp));
        EXPECT_EQ(testing_support::readFile(path), changed)
            << "nothing written with the old layout";
        // The menu came back between the notice and the list opened again.
        bool told = false, menu = false;
        for (const plat::Screen& s : term.frames) {
            told = told || s.rowText(24).find("Structure de la table"_cp) != std::string::npos;
            if (told && s.rowText(24).find("[F2]") != std::string::npos &&
                s.rowText(24).find("<Esc>") == std::string::npos)
                menu = true;
        }
        EXPECT_TRUE(menu) << "the menu after the notice";
        EXPECT_NE(term.frames.back().rowText(24).find("<Esc>"), std::string::npos)
            << "the list opened again: " << term.frames.back().rowText(24);
    }
}

}  // namespace
