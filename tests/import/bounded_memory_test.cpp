// SPDX-License-Identifier: MIT
// The imports read a capture as a stream: what they hold at once does not
// grow with the capture, however large it is or however long its lines.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "import/import_support.h"
#include "import/screen/import_screen.h"

using namespace import_test;

namespace {

// The growth of the peak memory, in KiB, of a child that imports what the
// directory holds.
long importGrowth(Workdir& w) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        rusage before{}, after{};
        ::getrusage(RUSAGE_SELF, &before);
        app::CHOIXIMP(w.a);
        ::getrusage(RUSAGE_SELF, &after);
        long growth = after.ru_maxrss - before.ru_maxrss;
        ssize_t n = ::write(fds[1], &growth, sizeof growth);
        ::_exit(n == sizeof growth ? 0 : 1);
    }
    ::close(fds[1]);
    long growth = -1;
    if (::read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    return growth;
}

TEST(BoundedMemory, ALargeCaptureIsNeverHeldWhole) {
    const std::string huge(32u << 20, 'x');  // 32 MiB
    struct Case {
        const char* what;
        const char* file;
        std::string bytes;
    };
    const Case cases[] = {
        {"news: one line of 32 MiB", "NEWS0315.TXT", huge + "\n"},
        {"mailbox: a body line of 32 MiB", "BAL0316.TXT",
         std::string(40, '-') + "\nDUPONT          12 FEV 94 14:30\n" + huge + "\n"},
    };
    for (const auto& c : cases) {
        Workdir w;
        testing_support::writeFile(w.dir.path() / c.file, c.bytes);
        long growth = importGrowth(w);
        ASSERT_GE(growth, 0) << c.what;
        // A few buffers and the tables' caches; the capture would be 32 MiB
        // more.
        EXPECT_LT(growth, 8 * 1024) << c.what;
        EXPECT_EQ(w.captures(), std::vector<std::string>{}) << c.what;
    }
}

}  // namespace
