// The import window reaches the terminal while the files are read, not only
// once something waits for a key: a long import shows its steps and progress.
#include <gtest/gtest.h>

#include "import/import.h"
#include "import/import_support.h"
#include "platform/core/cp437.h"

using namespace plat::literals;
using namespace import_test;

namespace {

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
