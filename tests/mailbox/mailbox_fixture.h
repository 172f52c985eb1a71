// SPDX-License-Identifier: MIT
// A mailbox in a fresh directory: BALBASE with its two indexes, IMPORT,
// and the message files in BAL/, on a headless screen.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "app/context.h"
#include "mailbox/mailbox.h"
#include "platform/core/cp437.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "store/makedbf.h"
#include "store/tables.h"
#include "support/files.h"
#include "support/scratch_dir.h"

using namespace plat::literals;

namespace mailtest {

namespace fs = std::filesystem;

struct Msg {
    std::string nom;
    plat::db::Date date;
    std::string heure;
    std::string fic;                 // FIC_MSG as stored
    int flag = 0;                    // FLAGBAL
    std::vector<std::string> lines;  // the message file's lines; none: no file
};

using testing_support::readFile;
using testing_support::writeFile;

// Row 24 as the status line draws it around `text`.
inline std::string statusRow(std::string_view text) {
    std::string t(text);
    t.resize(65, ' ');
    return std::string("│ "_cp) + t + std::string("│ [F1]:AIDE │"_cp);
}

// A message file as the import writes it: CR LF before each line, 0x1A at
// the end.
inline std::string messageBytes(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += "\r\n" + l;
    return s + "\x1A";
}

// Messages numbered 1..n, one day apart, all at 10:00, pseudonyms MSG01...
inline std::vector<Msg> dated(int n) {
    std::vector<Msg> v;
    for (int i = 1; i <= n; ++i) {
        char nom[16], fic[24];
        std::snprintf(nom, sizeof nom, "MSG%02d", i);
        std::snprintf(fic, sizeof fic, "%08d.BAL", i);
        v.push_back(
            {nom, plat::db::Date::of(1994, 1, i), "10:00", fic, 0, {"Texte " + std::string(nom)}});
    }
    return v;
}

class MailboxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.emplace();
        fs::create_directory("BAL");
        a.db.setDeletedHidden(true);  // as the main loop leaves it
    }
    void TearDown() override {
        a.db.closeAll();
        dir_.reset();
    }

    // The tables as the program creates them at start-up, then filled in
    // record order; a second call starts again from an empty mailbox.
    void makeMailbox(const std::vector<Msg>& msgs) {
        if (!fs::exists("BALBASE.DAT")) {
            app::MAKEDBF(a);
            a.alt.close();  // the batch file written on the way is not ours
            p.screen.clear();
        }
        for (const auto& f : fs::directory_iterator("BAL")) fs::remove(f.path());
        plat::db::Area* b = a.db.use(app::kBalbase, app::kBalbaseIndexes);
        ASSERT_NE(b, nullptr);
        b->zap();
        for (const Msg& m : msgs) {
            b->appendBlank();
            b->setC("NOM_MSG", m.nom);
            b->setD("DATE_MSG", m.date);
            b->setC("HEURE_MSG", m.heure);
            b->setC("FIC_MSG", m.fic);
            b->setN("FLAGBAL", m.flag);
            if (!m.lines.empty()) writeFile(fs::path("BAL") / m.fic, messageBytes(m.lines));
        }
        a.db.closeCurrent();
    }

    // Runs the mailbox on a key script; true when it returned by itself
    // (false: it was still waiting when the script ran out).
    // The keys come as a user types them, half a second apart, so that
    // the screens go idle between two keys.
    bool run(std::initializer_list<int> keys) {
        int at = 0;
        for (int k : keys) term.keyAfter(at += 500, k);
        try {
            app::VOIRBAL(a);
        } catch (const plat::ScriptEnd&) {
            a.db.closeAll();
            return false;
        }
        return true;
    }

    // The table as it stands, in record order: (NOM_MSG trimmed, FLAGBAL).
    std::vector<std::pair<std::string, int>> records() {
        std::vector<std::pair<std::string, int>> out;
        plat::db::Area* b = a.db.use(app::kBalbase, app::kBalbaseIndexes);
        if (!b) return out;
        for (std::uint32_t r = 1; r <= b->recCount(); ++r) {
            b->goTo(r);
            std::string n = b->getC("NOM_MSG");
            n.erase(n.find_last_not_of(' ') + 1);
            out.emplace_back(n, static_cast<int>(b->getN("FLAGBAL")));
        }
        a.db.closeCurrent();
        return out;
    }

    std::string row(int r, int c, int len) { return p.screen.rowText(r, c, len); }
    // The pseudonym in the viewer's header.
    std::string shownName() {
        std::string n = row(4, 44, 10);
        n.erase(n.find_last_not_of(' ') + 1);
        return n;
    }

    plat::HeadlessTerminal term;
    plat::Platform p{term};
    app::App a{p};

  private:
    std::optional<testing_support::ScratchDir> dir_;
};

}  // namespace mailtest
