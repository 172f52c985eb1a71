// SPDX-License-Identifier: MIT
// A fresh working directory per test, with the tables made by the start-up
// creation, and a headless platform to run the screens on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/context.h"
#include "platform/core/cp437.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/keys.h"
#include "store/makedbf.h"
#include "store/tables.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace cattest {

namespace fs = std::filesystem;

struct News {
    std::string archive{};
    std::int64_t size = 0;
    plat::db::Date date{};
    std::string flags = "10000";
    std::vector<std::string> comments{};
};

struct Soft {
    std::string archive{};
    std::string name{};
    std::string type{};
    std::int64_t version = 0;
    std::string flags = "10000";
    std::int64_t size = 0;
    plat::db::Date date{};
    std::vector<std::string> comments{};
};

class CatalogueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_.emplace();
        app::MAKEDBF(a);
        a.db.setDeletedHidden(true);
        // The start-up lines would show under the screens.
        p.screen.clear();
    }
    void TearDown() override {
        a.db.closeAll();
        dir_.reset();
    }

    // Runs a screen until it returns or the key script runs out.
    template <class F>
    bool run(F&& f) {
        try {
            f();
            return true;
        } catch (const plat::ScriptEnd&) {
            return false;
        }
    }

    // Keys as a user types them, half a second apart, the first one once
    // the screen had the time to open: the screen waits, and presents its
    // frame, before each.
    void typedApart(std::initializer_list<int> keys) {
        int at = 5000;
        for (int k : keys) term.keyAfter(at += 500, k);
    }

    // The tables as the start-up made them, emptied and filled with `rows`.
    void makeNews(const std::vector<News>& rows) {
        plat::db::Area* t = a.db.use(app::kFreebase);
        ASSERT_NE(t, nullptr);
        t->zap();
        for (const News& n : rows) {
            t->appendBlank();
            t->setC("NOM_ARCHIV", n.archive);
            t->setN("TAILLE_ARC", n.size);
            t->setD("DATE_ARC", n.date);
            t->setC("FLAG_SOFT", n.flags);
            for (std::size_t i = 0; i < n.comments.size(); ++i)
                t->setC("COMMENTAI" + std::to_string(i + 1), n.comments[i]);
        }
        a.db.closeCurrent();
    }

    void makeSoft(const std::vector<Soft>& rows) {
        plat::db::Area* t = a.db.use(app::kSoftbase, app::kSoftbaseIndexes);
        ASSERT_NE(t, nullptr);
        t->zap();
        for (const Soft& s : rows) {
            t->appendBlank();
            t->setC("NOM_ARCHIV", s.archive);
            t->setC("NOM_SOFT", s.name);
            t->setC("TYPE_SOFT", s.type);
            t->setN("VER_SOFT", s.version);
            t->setC("FLAG_SOFT", s.flags);
            t->setN("TAILLE_ARC", s.size);
            t->setD("DATE_ARC", s.date);
            for (std::size_t i = 0; i < s.comments.size(); ++i)
                t->setC("COMMENTAI" + std::to_string(i + 1), s.comments[i]);
        }
        a.db.closeCurrent();
    }

    // Opens a table on its own (indexes included for SOFTBASE), for checks.
    plat::db::Area& open(const std::string& file) {
        plat::db::Area* t =
            file == app::kSoftbase ? a.db.use(file, app::kSoftbaseIndexes) : a.db.use(file);
        if (t == nullptr) throw std::runtime_error("cannot open " + file);
        t->setOrder(0);
        return *t;
    }

    static std::string readFile(const std::string& path) { return testing_support::readFile(path); }
    static void writeFile(const std::string& path, std::string_view text) {
        testing_support::writeFile(path, text);
    }

    // True when some presented frame showed `text` at (row, col).
    bool shown(int row, int col, std::string_view text) const {
        for (const plat::Screen& s : term.frames)
            if (s.rowText(row, col, static_cast<int>(text.size())) == text) return true;
        return p.screen.rowText(row, col, static_cast<int>(text.size())) == text;
    }

    std::string text(int row, int col, int len) const { return p.screen.rowText(row, col, len); }

    // A table's count and records, byte for byte: the rest of its header
    // (the change counter) is each fill's own when a test makes the table
    // afresh for each run it compares.
    static std::string recordsOf(const std::string& path) {
        const std::string file = readFile(path);
        const std::size_t header =
            static_cast<unsigned char>(file.at(8)) | static_cast<unsigned char>(file.at(9)) << 8;
        return file.substr(4, 4) + file.substr(header);
    }

    plat::HeadlessTerminal term;
    plat::Platform p{term};
    app::App a{p};

  private:
    std::optional<testing_support::ScratchDir> dir_;
};

}  // namespace cattest
