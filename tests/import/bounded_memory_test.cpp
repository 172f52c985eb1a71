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
    // The same capture with a line of 1 KiB gives what an import holds
    // anyway (buffers, the tables' caches, and under a sanitizer its shadow
    // and quarantine); the 32 MiB line may add a few buffers to that, never
    // itself.
    struct Case {
        const char* what;
        const char* file;
        std::string head;
    };
    const Case cases[] = {
        {"news: one line of 32 MiB", "NEWS0315.TXT", ""},
        {"mailbox: a body line of 32 MiB", "BAL0316.TXT",
         std::string(40, '-') + "\nDUPONT          12 FEV 94 14:30\n"},
    };
    auto growthWith = [](const Case& c, std::size_t lineBytes) {
        Workdir w;
        testing_support::writeFile(w.dir.path() / c.file,
                                   c.head + std::string(lineBytes, 'x') + "\n");
        long growth = importGrowth(w);
        EXPECT_EQ(w.captures(), std::vector<std::string>{}) << c.what;
        return growth;
    };
    for (const auto& c : cases) {
        const long small = growthWith(c, 1024);
        const long huge = growthWith(c, 32u << 20);
        ASSERT_GE(small, 0) << c.what;
        ASSERT_GE(huge, 0) << c.what;
        EXPECT_LT(huge - small, 8 * 1024) << c.what << ": " << small << " KiB, then " << huge;
    }
}

}  // namespace
