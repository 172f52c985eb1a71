// SPDX-License-Identifier: MIT
#include "store/in_use.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/screen/headless_terminal.h"
#include "store/makedbf.h"
#include "store/tables.h"
#include "support/scratch_dir.h"

namespace {

// The store only says what came of the open: a table another program holds
// gives no area and leaves the screen as it was, for the screen that asked
// to tell the user.
TEST(UseShared, SaysWhetherTheTableIsHeldAndDrawsNothing) {
    testing_support::ScratchDir dir;
    plat::HeadlessTerminal term;
    plat::Platform p(term);
    app::App a(p);
    app::MAKEDBF(a);
    a.db.closeAll();

    const app::SharedTable free = app::useShared(a, app::kFreebase);
    ASSERT_EQ(free.status, app::SharedTable::Status::Open);
    EXPECT_FALSE(free.inUse());
    ASSERT_NE(free.area, nullptr);
    EXPECT_EQ(a.db.current(), free.area);
    a.db.closeAll();

    int fd = ::open(app::kFreebase.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    const plat::Screen before = p.screen;
    const std::size_t framesBefore = term.frames.size();
    const app::SharedTable held = app::useShared(a, app::kFreebase);
    ::close(fd);
    EXPECT_TRUE(held.inUse());
    EXPECT_EQ(held.area, nullptr);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(p.screen.rowText(r), before.rowText(r)) << r;
    EXPECT_EQ(term.frames.size(), framesBefore) << "nothing waited for the user";
}

}  // namespace
