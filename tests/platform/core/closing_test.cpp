// SPDX-License-Identifier: MIT
#include "platform/core/closing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>

#include "platform/core/io.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace {

using testing_support::openOnGone;

struct CountedCloses : plat::io::Calls {
    int closes = 0;
    int close(int fd) override {
        ++closes;
        return Calls::close(fd);
    }
};

// The close goes through the seam at once; the file it leaves, renamed
// over, stays open until the menu's freeLetGo() and is closed then.
TEST(ClosingTest, ALetGoFileIsClosedAtOnceAndFreedLater) {
    testing_support::ScratchDir dir;
    CountedCloses calls;
    plat::io::install(&calls);
    const int fd = ::open("OLD.DAT", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "old", 3), 3);
    ASSERT_EQ(::unlink("OLD.DAT"), 0);

    plat::files::closeLettingGo(fd);
    EXPECT_EQ(calls.closes, 1);
    EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
    EXPECT_EQ(openOnGone("OLD.DAT"), 1);

    // A disk with room keeps them, for a file still to be made as well.
    plat::files::makeRoom("OLD.DAT", 1);
    plat::files::makeRoom("NEW.DAX", 1);
    EXPECT_EQ(openOnGone("OLD.DAT"), 1);

    plat::files::freeLetGo();
    // No disk has that much room: it waits for the closes.
    plat::files::makeRoom(".", std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(openOnGone("OLD.DAT"), 0);
    plat::io::install(nullptr);
}

}  // namespace
