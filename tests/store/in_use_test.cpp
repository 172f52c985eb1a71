// SPDX-License-Identifier: MIT
#include "store/in_use.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/core/core.h"
#include "store/makedbf.h"
#include "store/tables.h"
#include "support/scratch_dir.h"

namespace {

// The store only says what came of the open: a table another program holds
// gives no area, for the screen that asked to tell the user (the store has
// no screen to draw on: it is built here on the platform's core alone).
TEST(UseShared, SaysWhetherTheTableIsHeld) {
    testing_support::ScratchDir dir;
    plat::Core p;
    app::Store a(p);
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
    const app::SharedTable held = app::useShared(a, app::kFreebase);
    ::close(fd);
    EXPECT_TRUE(held.inUse());
    EXPECT_EQ(held.area, nullptr);
}

}  // namespace
