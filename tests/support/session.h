// SPDX-License-Identifier: MIT
// One run of the program, headless, in the current directory: what the
// crash rounds and the commit-order tests drive the screens with. start()
// is what every start does before the desktop.
#pragma once

#include "app/context.h"
#include "platform/screen/headless_terminal.h"
#include "store/makedbf.h"
#include "store/recovery.h"

namespace testing_support {

struct Session {
    Session() {
        term.recordFrames = false;
        a.db.setDeletedHidden(true);
    }
    ~Session() {
        a.db.closeAll();
        a.alt.close();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    void start() {
        app::StartupLock lock;
        app::resolveJournals(a);
        app::MAKEDBF(a);
    }
    plat::HeadlessTerminal term;
    plat::Platform p{term};
    app::App a{p};
};

}  // namespace testing_support
