// SPDX-License-Identifier: MIT
// The lines the start prints as MAKEDBF creates what is missing: one per
// table and one for LOGCOMM.BAT, from row 1, none for what is there.
#include "shell/start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/cp437.h"
#include "platform/screen/headless_terminal.h"
#include "support/scratch_dir.h"

using namespace plat::literals;
namespace fs = std::filesystem;

namespace {

// The screen's rows 0 to 7 after one start, without their trailing blanks.
std::vector<std::string> startRows() {
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    app::App a(p);
    app::startUp(a);
    std::vector<std::string> rows;
    for (int r = 0; r < 8; ++r) {
        std::string t = p.screen.rowText(r);
        rows.push_back(t.substr(0, t.find_last_not_of(' ') + 1));
    }
    a.db.closeAll();
    a.alt.close();
    return rows;
}

TEST(StartUp, SaysEachCreationOnItsOwnLine) {
    testing_support::ScratchDir dir;
    const std::string free = std::string("Création Structure FREEBASE..."_cp);
    const std::string soft = std::string("Création Structure SOFTBASE..."_cp);
    const std::string bal = std::string("Création Structure BALBASE...."_cp);
    const std::string logcomm = std::string("Création Batch LOGCOMM..."_cp);
    EXPECT_EQ(startRows(), (std::vector<std::string>{"", free, soft, bal, logcomm, "", "", ""}));
    EXPECT_EQ(startRows(), std::vector<std::string>(8, "")) << "a second start creates nothing";

    fs::remove("SOFTBASE.DAT");
    fs::remove("LOGCOMM.BAT");
    fs::remove("IMPORT.DAT");
    EXPECT_EQ(startRows(), (std::vector<std::string>{"", soft, logcomm, "", "", "", "", ""}));
}

}  // namespace
