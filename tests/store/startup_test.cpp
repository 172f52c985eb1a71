// SPDX-License-Identifier: MIT
// Two copies of the program started together in an empty directory: both
// come up, and the files they leave are the ones a single start makes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "platform/core/core.h"
#include "store/makedbf.h"
#include "store/recovery.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// What a start does to the files, up to the desktop: 0 when it came up.
// An index file's header records its table's times and inode, which no
// two runs share: the rest of every file must be the same.
std::map<std::string, std::string> comparable(std::map<std::string, std::string> files) {
    for (auto& [name, bytes] : files)
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".DAX") == 0 &&
            bytes.size() >= 1128)
            std::fill(bytes.begin() + 1088, bytes.begin() + 1128, '\0');
    return files;
}

int startOnce() {
    try {
        plat::Core p;
        app::Store a(p);
        app::StartupLock lock;
        app::resolveJournals(a);
        app::MAKEDBF(a);
        a.db.closeAll();
        a.alt.close();
    } catch (...) {
        return 1;
    }
    return 0;
}

TEST(Startup, TwoCopiesStartedTogetherBothComeUp) {
    std::map<std::string, std::string> alone;
    {
        testing_support::ScratchDir dir;
        ASSERT_EQ(startOnce(), 0);
        alone = comparable(testing_support::snapshot(dir.path()));
    }
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        testing_support::ScratchDir dir;
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::fflush(nullptr);
        pid_t kids[2];
        for (pid_t& kid : kids) {
            kid = ::fork();
            if (kid == 0) {
                ::close(go[1]);
                char b;
                (void)!::read(go[0], &b, 1);  // both wait for the same moment
                ::_exit(startOnce());
            }
        }
        ::close(go[0]);
        ::close(go[1]);  // end of file: both go
        for (pid_t kid : kids) {
            int st = 0;
            ASSERT_EQ(::waitpid(kid, &st, 0), kid);
            EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
        }
        EXPECT_EQ(comparable(testing_support::snapshot(dir.path())), alone);
        EXPECT_TRUE(fs::is_directory(dir.path() / "BAL"));
    }
}

}  // namespace
