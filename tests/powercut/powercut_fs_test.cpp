// SPDX-License-Identifier: MIT
// The forgetting file layer itself: what a cut keeps must be what a disk
// could hold, no less (a synced change never goes) and no more (an unsynced
// one is not always there).
#include "powercut/powercut_fs.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "platform/core/io.h"
#include "support/files.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;
using testing_support::readFile;
using testing_support::writeFile;

namespace {

// Replays short histories of file calls and checks what a cut leaves of them. outcomes() runs one
// history under 64 seeds, each time from the same starting file with a new layer, and gathers the
// distinct contents the watched file ends with; the table of cases is judged on that set. The
// calls go through plat::io, so a layer sees them only between install(&layer) and
// install(nullptr). The other tests cover the numbering of events, with the exit at a chosen one
// in a forked child, and files outside the root.
constexpr int kSeeds = 64;

// What one file (or its absence, "<none>") became over many cuts.
std::set<std::string> outcomes(const std::function<void(powercut::PowerCutFs&)>& work,
                               const std::string& file) {
    std::set<std::string> seen;
    for (int seed = 1; seed <= kSeeds; ++seed) {
        testing_support::ScratchDir dir;
        writeFile("OLD.DAT", std::string(1024, 'o'));
        powercut::PowerCutFs layer(".");
        work(layer);
        layer.cut(static_cast<std::uint64_t>(seed));
        // An empty file gives an empty string, so a missing one needs a text of its own to be told
        // apart.
        seen.insert(fs::exists(file) ? readFile(file) : "<none>");
    }
    return seen;
}

int openNew(const char* name) {
    return plat::io::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

// A new file holding `bytes`, its data synced (not its directory entry).
void newFile(const char* name, const char* bytes) {
    int fd = openNew(name);
    plat::io::write(fd, bytes, std::char_traits<char>::length(bytes));
    plat::io::fsync(fd);
    plat::io::close(fd);
}

void syncDir(const char* dir) {
    // Opened with the system's own call, since opening a directory is no event. At the fsync the
    // layer learns from the descriptor which directory it is.
    int d = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    plat::io::fsync(d);
    ::close(d);
}

struct Case {
    const char* what;
    std::function<void(powercut::PowerCutFs&)> work;
    const char* file;
    std::set<std::string> allowed;  // every outcome is one of these
    bool varies;                    // and more than one of them is seen
};

TEST(PowerCutFs, KeepsWhatWasSyncedAndOnlySometimesWhatWasNot) {
    const std::string old(1024, 'o'), neu(1024, 'n');
    // The overwrite covers exactly two sectors. A third of the draws lose it, a third keep it
    // whole, and the rest toss a coin per sector, so old and new each have a chance of 5/12 and
    // each mixed form 1/12.
    const std::string firstNew = std::string(512, 'n') + std::string(512, 'o');
    const std::string lastNew = std::string(512, 'o') + std::string(512, 'n');
    const Case cases[] = {
        {"a synced overwrite",
         [&](powercut::PowerCutFs&) {
             int fd = plat::io::open("OLD.DAT", O_WRONLY, 0);
             plat::io::pwrite(fd, neu.data(), neu.size(), 0);
             plat::io::fsync(fd);
             plat::io::close(fd);
         },
         "OLD.DAT",
         {neu},
         false},
        {"an unsynced overwrite is old, new or torn at 512 bytes",
         [&](powercut::PowerCutFs&) {
             int fd = plat::io::open("OLD.DAT", O_WRONLY, 0);
             plat::io::pwrite(fd, neu.data(), neu.size(), 0);
             plat::io::close(fd);
         },
         "OLD.DAT",
         {old, neu, firstNew, lastNew},
         true},
        {"a writeback started is no sync",
         [&](powercut::PowerCutFs&) {
             int fd = plat::io::open("OLD.DAT", O_WRONLY, 0);
             plat::io::pwrite(fd, neu.data(), neu.size(), 0);
             plat::io::startWriteback(fd, 0, static_cast<off_t>(neu.size()));
             plat::io::close(fd);
         },
         "OLD.DAT",
         {old, neu, firstNew, lastNew},
         true},
        {"a new file synced but not its directory",
         [&](powercut::PowerCutFs&) { newFile("NEW.DAT", "abc"); },
         "NEW.DAT",
         {"<none>", "abc"},
         true},
        {"a new file and its directory synced",
         [&](powercut::PowerCutFs&) {
             newFile("NEW.DAT", "abc");
             syncDir(".");
         },
         "NEW.DAT",
         {"abc"},
         false},
        {"a directory synced before the file's data",
         [&](powercut::PowerCutFs&) {
             // The entry becomes durable while the file is still empty, so the name is sure to be
             // there. The write of 3 bytes lies in one sector and is kept whole or not at all.
             int fd = openNew("NEW.DAT");
             syncDir(".");
             plat::io::write(fd, "abc", 3);
             plat::io::close(fd);
         },
         "NEW.DAT",
         {"", "abc"},
         true},
        {"an unsynced rename leaves the name old or new",
         [&](powercut::PowerCutFs&) { plat::io::rename("OLD.DAT", "REN.DAT"); },
         "REN.DAT",
         {"<none>", old},
         true},
        {"a copy renamed over a table, an older copy at the copy's name on disk",
         [&](powercut::PowerCutFs&) {
             // The stale copy is durable in name and bytes; the unlink, the second creation and
             // the rename below are each left to a coin. A rename that survives alone must still
             // bring "packed" to OLD.DAT, never "stale".
             newFile("OLD.DAT.new", "stale");
             syncDir(".");
             plat::io::unlink("OLD.DAT.new");
             newFile("OLD.DAT.new", "packed");
             plat::io::rename("OLD.DAT.new", "OLD.DAT");
         },
         "OLD.DAT",
         {old, "packed"},
         true},
        {"an unsynced unlink",
         [&](powercut::PowerCutFs&) { plat::io::unlink("OLD.DAT"); },
         "OLD.DAT",
         {"<none>", old},
         true},
        {"syncfs makes every change durable",
         [&](powercut::PowerCutFs&) {
             int fd = openNew("NEW.DAT");
             plat::io::write(fd, "abc", 3);
             plat::io::close(fd);
             plat::io::unlink("OLD.DAT");
             plat::io::syncfs(-1);
         },
         "NEW.DAT",
         {"abc"},
         false},
        {"a file in a new directory goes with the directory's entry",
         [&](powercut::PowerCutFs&) {
             plat::io::mkdir("BAL", 0777);
             newFile("BAL/A.BAL", "x");
             // Makes the file's entry in BAL durable, but the entry of BAL itself waits on the
             // root, so one coin decides for both.
             syncDir("BAL");
         },
         "BAL/A.BAL",
         {"<none>", "x"},
         true},
    };
    for (const Case& c : cases) {
        // Each run installs its own layer; the system's calls are back after.
        const std::set<std::string> seen = outcomes(
            [&](powercut::PowerCutFs& layer) {
                plat::io::install(&layer);
                c.work(layer);
                // The layer is destroyed at the end of each seed's run, so plat::io must not be
                // left pointing at it.
                plat::io::install(nullptr);
            },
            c.file);
        for (const auto& s : seen)
            EXPECT_TRUE(c.allowed.count(s)) << c.what << ": " << s.substr(0, 40);
        if (c.varies)
            EXPECT_GT(seen.size(), 1u) << c.what;
        else
            EXPECT_EQ(seen.size(), 1u) << c.what;
    }
}

TEST(PowerCutFs, CountsEventsAndEndsTheProcessRightBeforeTheChosenOne) {
    testing_support::ScratchDir dir;
    writeFile("OLD.DAT", "old");
    auto work = [] {
        // Opening without O_CREAT or O_TRUNC is no event, so the count starts at the first write.
        int fd = plat::io::open("OLD.DAT", O_WRONLY, 0);
        plat::io::pwrite(fd, "new", 3, 0);  // event 1
        plat::io::fsync(fd);                // event 2
        plat::io::pwrite(fd, "NEW", 3, 0);  // event 3
        plat::io::close(fd);
    };
    {
        powercut::PowerCutFs layer(".");
        plat::io::install(&layer);
        work();
        plat::io::install(nullptr);
        EXPECT_EQ(layer.events(), 3u);
        EXPECT_EQ(layer.syncEvents(), std::vector<std::uint64_t>{2});
    }
    // Put back to "old", so that "new" at the end can only come from the child.
    writeFile("OLD.DAT", "old");
    // Reaching the cut point ends the whole process, so that run needs a child.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        powercut::PowerCutFs layer(".");
        plat::io::install(&layer);
        // The fsync has taken in the first write, so nothing is pending at event 3 and the seed
        // has no bearing on the result. If the cut did not come, the child would exit with 0.
        layer.cutBefore(3, 1);
        work();
        ::_exit(0);
    }
    int st = 0;
    ::waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), powercut::kCutStatus);
    // Cut before the second write: the first was synced, the second never made.
    EXPECT_EQ(readFile("OLD.DAT"), "new");
}

TEST(PowerCutFs, LeavesFilesOutsideItsRootAlone) {
    testing_support::ScratchDir outer;
    fs::create_directory("root");
    writeFile("root/IN.DAT", "in");
    powercut::PowerCutFs layer("root");
    plat::io::install(&layer);
    // Seen from the root this is ../OUT.DAT, so the layer passes the open on without making a
    // node, and the write then finds none.
    int fd = plat::io::open("OUT.DAT", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    plat::io::write(fd, "out", 3);
    plat::io::close(fd);
    plat::io::install(nullptr);
    EXPECT_EQ(layer.events(), 0u);
    layer.cut(1);
    EXPECT_EQ(readFile("OUT.DAT"), "out");
    EXPECT_EQ(readFile("root/IN.DAT"), "in");
}

}  // namespace
