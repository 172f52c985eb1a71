// SPDX-License-Identifier: MIT
// The import window reaches the terminal while the files are read, not only
// once something waits for a key: a long import shows its steps and progress.
#include <gtest/gtest.h>

#include "import/import_support.h"
#include "import/screen/import_screen.h"
#include "platform/core/cp437.h"

using namespace plat::literals;
using namespace import_test;

namespace {

// The percents presented while the file is analysed, in order, each once.
std::vector<std::string> percentsSeen(const plat::HeadlessTerminal& term) {
    std::vector<std::string> percents;
    for (const auto& f : term.frames) {
        if (f.rowText(21, 21, 27) != "Analyse des Informations...") continue;
        std::string pc = f.rowText(21, 60, 4);
        pc = pc.substr(0, pc.find(' '));
        if (pc.empty()) continue;
        if (percents.empty() || percents.back() != pc) percents.push_back(pc);
    }
    return percents;
}

// The scan passes over whole entries and messages: the percent of each
// line it visits reaches the terminal whenever it changed, not only when it
// differs from the line before.
TEST(ImportProgress, PercentsMoveWhenTheScanSkipsLines) {
    struct Case {
        const char* file;
        std::string text;
    };
    std::string news, mail;
    for (int i = 0; i < 300; ++i) {
        char entry[64];
        std::snprintf(entry, sizeof entry, "F%07d.ZIP   15/03/94 %d\r\n", i, 1000 + i);
        news += std::string(entry) + "               Ligne 1\r\n               Ligne 2\r\n";
        mail += std::string(40, '-') + "\r\nDUPONT          12 FEV 94 14:30\r\nCorps\r\nsuite\r\n";
    }
    const Case cases[] = {{"NEWS0315.TXT", news}, {"BAL0316.TXT", mail}};
    for (const auto& c : cases) {
        Workdir w;
        testing_support::writeFile(w.dir.path() / c.file, c.text);
        app::CHOIXIMP(w.a);
        auto percents = percentsSeen(w.term);
        ASSERT_GT(percents.size(), 50u) << c.file;
        EXPECT_EQ(percents.front(), "0%") << c.file;
        EXPECT_EQ(percents.back(), "99%") << c.file;  // the last line visited
        for (std::size_t i = 1; i < percents.size(); ++i)
            EXPECT_LT(std::stoi(percents[i - 1]), std::stoi(percents[i])) << c.file;
    }
}

TEST(ImportProgress, StepsAndPercentsArePresentedAsTheyCome) {
    Workdir w;
    std::string text;
    for (int i = 0; i < 200; ++i) text += "Ligne d'edito " + std::to_string(i) + "\r\n";
    testing_support::writeFile(w.dir.path() / "NEWS0315.TXT", text);
    app::CHOIXIMP(w.a);

    bool window = false, reading = false;
    std::vector<std::string> percents;
    for (const auto& f : w.term.frames) {
        if (f.rowText(18, 12, 14) != "─ IMPORTATION "_cp) continue;
        window = true;
        if (f.rowText(21, 21, 25) == "Importation du Fichier...") reading = true;
        if (f.rowText(21, 21, 27) != "Analyse des Informations...") continue;
        std::string pc = f.rowText(21, 60, 4);
        pc = pc.substr(0, pc.find(' '));
        if (pc.empty()) continue;  // the step shown before its first line
        if (percents.empty() || percents.back() != pc) percents.push_back(pc);
    }
    EXPECT_TRUE(window);
    EXPECT_TRUE(reading);
    // 200 lines: every percent from 0 (line 1) to 100, once each, in order.
    ASSERT_EQ(percents.size(), 101u);
    for (std::size_t i = 0; i < percents.size(); ++i)
        EXPECT_EQ(percents[i], std::to_string(i) + "%") << i;
}

}  // namespace
