// SPDX-License-Identifier: MIT
// The imports' work on the store, run with no screen at all (a store over
// the platform's core, a report that only records), leaves every file as
// the import window's run does, and reports what the window shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "import/import.h"
#include "import/import_support.h"
#include "platform/core/core.h"
#include "platform/core/cp437.h"

using namespace plat::literals;
namespace fs = std::filesystem;

namespace {

// What a run without a terminal is told, one line an event.
struct Recorded : app::ImportReport {
    std::vector<std::string> events;
    std::uint32_t lastLine = 0;  // in the capture at hand
    int progressCalls = 0;

    void begin() override { events.push_back("begin"); }
    void file(std::string_view name, std::string_view what) override {
        events.push_back("file " + std::string(name) + " " + std::string(what));
        lastLine = 0;
    }
    void action(std::string_view text) override { events.push_back("action " + std::string(text)); }
    void progress(std::uint32_t line, std::uint32_t count) override {
        EXPECT_GT(line, lastLine);
        EXPECT_LE(line, count);
        lastLine = line;
        ++progressCalls;
    }
    void notice(std::string_view text) override { events.push_back("notice " + std::string(text)); }
    void inUse() override { events.push_back("in use"); }
};

// Every file of the directory and of BAL\ after an import, by name. An
// index file records its table's inode and times, which differ from one
// directory to another: only its size is compared.
std::map<std::string, std::string> filesAfter(const fs::path& dir) {
    std::map<std::string, std::string> all = testing_support::snapshot(dir);
    for (auto& [name, bytes] : all)
        if (name.ends_with(".DAX")) bytes = std::to_string(bytes.size()) + " bytes";
    for (const auto& [name, bytes] : testing_support::snapshot(dir / "BAL"))
        all["BAL/" + name] = bytes;
    return all;
}

// The names of the files that differ, or that only one of them holds.
std::vector<std::string> differences(const std::map<std::string, std::string>& a,
                                     const std::map<std::string, std::string>& b) {
    std::vector<std::string> out;
    for (const auto& [name, bytes] : a)
        if (!b.contains(name) || b.at(name) != bytes) out.push_back(name);
    for (const auto& [name, bytes] : b)
        if (!a.contains(name)) out.push_back(name);
    return out;
}

std::map<std::string, std::string> withTheWindow(const std::string& fixture) {
    import_test::Workdir w;
    w.addFixture(fixture);
    app::CHOIXIMP(w.a);
    w.a.db.closeAll();
    w.a.alt.redirect("");
    return filesAfter(w.dir.path());
}

TEST(HeadlessImport, LeavesTheFilesTheWindowsRunLeavesAndSaysWhatItDid) {
    struct Case {
        const char* fixture;
        std::vector<std::string> events;
    };
    const std::string analysis = "action Analyse des Informations...";
    const std::string opening = "action Ouvertures des bases...";
    const std::string importing = "action Importation du Fichier...";
    const Case cases[] = {
        {"two_files",
         {"begin", "file NEWS0301.TXT " + std::string("Nouveautées du 01/03"_cp), opening,
          importing, analysis, "file NEWS0315.TXT " + std::string("Nouveautées du 15/03"_cp),
          opening, importing, analysis}},
        {"two_messages",
         {"begin", "file BAL0316.TXT BAL Ploven du 16/03", opening, importing, analysis}},
        {"already_imported", {"begin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::map<std::string, std::string> want = withTheWindow(c.fixture);

        testing_support::ScratchDir dir;
        fs::copy(fs::path(PLOV_FIXTURES) / "import" / c.fixture, dir.path(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        plat::Core core;
        app::Store s(core);
        app::MAKEDBF(s);
        s.alt.redirect("");
        s.db.setDeletedHidden(true);
        Recorded report;
        app::importNews(s, report);
        app::importMail(s, report);
        s.db.closeAll();
        s.alt.redirect("");

        EXPECT_EQ(report.events, c.events);
        EXPECT_EQ(report.progressCalls > 0, c.events.size() > 1);
        const std::map<std::string, std::string> got = filesAfter(dir.path());
        EXPECT_EQ(differences(got, want), std::vector<std::string>{});
        EXPECT_EQ(got.size(), want.size());
    }
}

}  // namespace
