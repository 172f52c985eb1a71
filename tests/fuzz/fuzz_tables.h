// SPDX-License-Identifier: MIT
// The files the start-up creation makes, made once per process and laid
// down again before each input, so an import starts from fresh tables
// without the cost of creating them.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "app/context.h"
#include "fuzz_dir.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/platform.h"
#include "store/makedbf.h"

namespace fuzzdir {

inline void freshTables() {
    static const std::map<std::string, std::string> made = [] {
        clear();
        {
            plat::HeadlessTerminal term;
            plat::Platform p(term);
            app::App a(p);
            app::MAKEDBF(a);
            a.db.closeAll();
        }
        std::map<std::string, std::string> files;
        for (const auto& e : fs::directory_iterator("."))
            if (e.is_regular_file())
                files[e.path().filename().string()] = readFile(e.path().string());
        return files;
    }();
    clear();
    fs::create_directory("BAL");
    for (const auto& [name, bytes] : made) writeFile(name, bytes);
}

}  // namespace fuzzdir
