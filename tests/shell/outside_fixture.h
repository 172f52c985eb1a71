// SPDX-License-Identifier: MIT
// What the tests of other programs' writes share: the tables every run
// starts from, what a run leaves (read without the program's table engine
// where it can be), and the notices it showed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app/context.h"
#include "platform/screen/headless_terminal.h"
#include "store/makedbf.h"
#include "store/tables.h"
#include "support/files.h"
#include "support/outside_writer.h"

namespace outside {

namespace fs = std::filesystem;
using testing_support::OutsideWriter;

// The tables and message files every run starts from.
inline void seed(app::App& a) {
    fs::create_directory("BAL");
    app::MAKEDBF(a);
    a.alt.close();
    a.db.setDeletedHidden(true);
    plat::db::Area* t = a.db.use(app::kSoftbase, app::kSoftbaseIndexes);
    for (int i = 0; i < 5; ++i) {
        const std::string c(1, static_cast<char>('A' + i));
        t->appendBlank();
        t->setC("NOM_ARCHIV", c + ".ZIP");
        t->setC("NOM_SOFT", "Soft " + c);
        t->setC("TYPE_SOFT", i % 2 ? "JEU" : "UTIL");
        t->setN("VER_SOFT", 100 + i);
        t->setC("FLAG_SOFT", "10000");
        t->setN("TAILLE_ARC", 1000 * (i + 1));
    }
    a.db.closeCurrent();
    t = a.db.use(app::kFreebase);
    for (int i = 1; i <= 4; ++i) {
        t->appendBlank();
        t->setC("NOM_ARCHIV", "N" + std::to_string(i) + ".ZIP");
        t->setN("TAILLE_ARC", 500 * i);
        t->setC("FLAG_SOFT", "10000");
        t->setC("COMMENTAI1", "Nouveau " + std::to_string(i));
    }
    a.db.closeCurrent();
    t = a.db.use(app::kBalbase, app::kBalbaseIndexes);
    for (int i = 1; i <= 4; ++i) {
        char nom[16], fic[24];
        std::snprintf(nom, sizeof nom, "MSG%02d", i);
        std::snprintf(fic, sizeof fic, "%08d.BAL", i);
        t->appendBlank();
        t->setC("NOM_MSG", nom);
        t->setD("DATE_MSG", plat::db::Date::of(1994, 1, i));
        t->setC("HEURE_MSG", "10:00");
        t->setC("FIC_MSG", fic);
        // The first message has been read as often as the count goes: the
        // viewer opened on it writes nothing, so that a run that opened it
        // before another program deleted it compares with one that never
        // could.
        t->setN("FLAGBAL", i == 1 ? 999 : 0);
        testing_support::writeFile(fs::path("BAL") / fic, "\r\nTexte " + std::string(nom) + "\x1A");
    }
    a.db.closeAll();
}

// What a run leaves, read without the program's table engine where it can
// be: each table's records as bytes, each index's order as a later start
// walks it, every other file's bytes.
struct Outcome {
    std::map<std::string, std::vector<std::string>> records;
    std::map<std::string, std::vector<std::uint32_t>> orders;
    std::map<std::string, std::string> files;
    bool operator==(const Outcome&) const = default;
};

inline void PrintTo(const Outcome& o, std::ostream* os) {
    for (auto& [t, recs] : o.records) {
        *os << "\n" << t << ":";
        for (auto& r : recs) *os << "\n  [" << r.substr(0, 60) << "]";
    }
    for (auto& [i, ord] : o.orders) {
        *os << "\n" << i << ":";
        for (auto r : ord) *os << " " << r;
    }
    for (auto& [f, b] : o.files) *os << "\n" << f << ": " << b.size() << " bytes [" << b << "]";
}

inline Outcome outcome() {
    Outcome o;
    for (const auto& e : fs::recursive_directory_iterator(".")) {
        if (!e.is_regular_file()) continue;
        const std::string name = fs::relative(e.path(), ".").string();
        const std::string bytes = testing_support::readFile(e.path());
        const std::string ext = e.path().extension().string();
        if (ext == ".DAX") continue;
        if (ext != ".DAT") {
            o.files[name] = bytes;
            continue;
        }
        const std::size_t hdr = OutsideWriter::headerLength(bytes);
        const std::size_t len = OutsideWriter::recordLength(bytes);
        const std::uint32_t n =
            static_cast<unsigned char>(bytes[4]) | static_cast<unsigned char>(bytes[5]) << 8;
        EXPECT_EQ(bytes.size(), hdr + n * len + 1) << name;
        for (std::uint32_t r = 0; r < n; ++r)
            o.records[name].push_back(bytes.substr(hdr + r * len, len));
    }
    plat::HeadlessTerminal term;
    plat::Platform p{term};
    plat::db::WorkAreas db(p);
    auto walk = [&](const std::string& table, const std::vector<std::string>& indexes) {
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            plat::db::Area* t = db.use(table, {indexes[i]});
            for (t->goTop(); !t->eof(); t->skip()) o.orders[indexes[i]].push_back(t->recno());
            db.closeAll();
        }
    };
    walk(app::kSoftbase, app::kSoftbaseIndexes);
    walk(app::kBalbase, app::kBalbaseIndexes);
    return o;
}

// True when some frame showed `text` on row 24.
inline bool noticed(const plat::HeadlessTerminal& term, std::string_view text) {
    for (const plat::Screen& s : term.frames)
        if (s.rowText(24).find(text) != std::string::npos) return true;
    return false;
}

}  // namespace outside
