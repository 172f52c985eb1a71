// SPDX-License-Identifier: MIT
// A first start in a directory others may write: a link put in place of
// the working table while its index files are built never becomes the
// table.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "platform/core/core.h"
#include "platform/core/io.h"
#include "store/makedbf.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// When the last index file of SOFTBASE is made, someone swaps the working
// table for a link to a file outside.
struct SwapAtLastIndex : plat::io::Calls {
    fs::path target;
    bool done = false;
    int open(const char* path, int flags, mode_t mode) override {
        if (!done && (flags & O_CREAT) && std::strstr(path, "SOFTBAS3.DAX") != nullptr) {
            done = true;
            fs::remove("SOFTBASE.NEW");
            fs::create_symlink(target, "SOFTBASE.NEW");
        }
        return plat::io::Calls::open(path, flags, mode);
    }
};

TEST(WorkingName, ALinkSwappedInForTheWorkingTableNeverBecomesTheTable) {
    testing_support::ScratchDir outside(testing_support::ScratchDir::Enter::No);
    testing_support::ScratchDir dir;
    const fs::path victim = outside.path() / "victim";
    testing_support::writeFile(victim, "not a table");
    SwapAtLastIndex swap;
    swap.target = victim;
    plat::io::install(&swap);
    {
        plat::Core p;
        app::Store a(p);
        app::MAKEDBF(a);
        a.db.closeAll();
    }
    plat::io::install(nullptr);

    ASSERT_TRUE(swap.done);
    EXPECT_FALSE(fs::is_symlink("SOFTBASE.DAT"));
    EXPECT_EQ(testing_support::readFile(victim), "not a table");
}

}  // namespace
