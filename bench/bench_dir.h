// SPDX-License-Identifier: MIT
//
// Working directories for the benchmarks: a directory made ready as the
// first start leaves it (tables, BAL, LOGCOMM.BAT), then whatever a
// benchmark adds with the program's own context, in that directory.
#pragma once

#include <filesystem>

#include "app/context.h"
#include "platform/screen/headless_terminal.h"
#include "platform/screen/platform.h"
#include "store/makedbf.h"

namespace benchdir {

// Runs `f` with `dir` as the working directory.
template <typename F>
void inDirectory(const std::filesystem::path& dir, F f) {
    std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    f();
    std::filesystem::current_path(old);
}

// `dir` emptied and made ready as at a first start; `then(app)` runs there
// before the program's context is dropped.
template <typename F>
void firstStart(const std::filesystem::path& dir, F then) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    inDirectory(dir, [&] {
        plat::HeadlessTerminal term;
        plat::Platform p(term);
        app::App a(p);
        app::MAKEDBF(a);
        a.alt.redirect("");
        then(a);
    });
}

}  // namespace benchdir
