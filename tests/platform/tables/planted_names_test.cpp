// SPDX-License-Identifier: MIT
// What someone else put in the working directory under the names the table
// engine writes or reads: a link at a working file's name is removed, never
// written through; a named pipe or a directory at a table's or an index's
// name is an open error, never a wait.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/tables/tables_fixture.h"

namespace {

using plat::db::Area;
using plat::db::FieldDef;
using tabletest::OpenLog;
using tabletest::TablesTest;
namespace fs = std::filesystem;
namespace files = plat::files;

class PlantedNames : public TablesTest {
  protected:
    void SetUp() override {
        TablesTest::SetUp();
        fs::create_directory("outside");
        spit("outside/victim", "not the program's\n");
    }
    // The file outside, as it was, and no other file there.
    void expectOutsideUntouched() {
        EXPECT_EQ(slurp("outside/victim"), "not the program's\n");
        EXPECT_EQ(std::distance(fs::directory_iterator("outside"), fs::directory_iterator{}), 1);
    }
    static bool regular(const char* path) {
        struct stat st;
        return ::lstat(path, &st) == 0 && S_ISREG(st.st_mode);
    }
    Area* table(int records) {
        db().create("T.DAT", {{"NOM", 'C', 10, 0}});
        Area* a = db().use("T.DAT");
        for (int i = 0; i < records; ++i) {
            a->appendBlank();
            a->setC("NOM", std::string(1, static_cast<char>('A' + i)));
        }
        return a;
    }
};

TEST_F(PlantedNames, PackAndIndexBuildRemoveALinkAtTheirWorkingNames) {
    Area* a = table(4);
    fs::create_symlink("outside/victim", "T.DAT.new");
    fs::create_symlink("outside/victim", "T1.DAX.new");
    a->indexOn("UPPER(NOM)", "T1.DAX");
    a->goTo(2);
    a->deleteRecord();
    a->pack();

    expectOutsideUntouched();
    EXPECT_TRUE(regular("T.DAT"));
    EXPECT_TRUE(regular("T1.DAX"));
    EXPECT_FALSE(fs::exists(fs::symlink_status("T.DAT.new")));
    EXPECT_FALSE(fs::exists(fs::symlink_status("T1.DAX.new")));
    std::string names;
    for (a->goTop(); !a->eof(); a->skip()) names += a->getC("NOM").substr(0, 1);
    EXPECT_EQ(names, "ACD");
}

TEST_F(PlantedNames, CreationRemovesALinkAtItsWorkingNameAndLeavesARegularFile) {
    const std::string working = "T.DAT.new" + std::to_string(::getpid());
    fs::create_symlink("outside/victim", working);
    fs::create_symlink("outside/victim", "T.DAT");
    table(1);
    expectOutsideUntouched();
    EXPECT_TRUE(regular("T.DAT"));  // the link at the name itself is replaced
    EXPECT_FALSE(fs::exists(fs::symlink_status(working)));
}

// A link planted at a working file's name between its removal and the
// open (another program's timing, made here through the file layer) is
// never opened: the target stays untouched.
TEST_F(PlantedNames, ALinkPlantedBetweenTheRemovalAndTheOpenIsNeverOpened) {
    struct Planting : plat::io::Calls {
        int unlink(const char* path) override {
            const int r = Calls::unlink(path);
            ::symlink("outside/victim", path);
            return r;
        }
    } planting;
    spit("W.NEW", "left by a stop");
    plat::io::install(&planting);
    const int fd = files::createFresh("W.NEW", O_WRONLY, 0644);
    const int err = errno;
    plat::io::install(nullptr);
    if (fd >= 0) {
        EXPECT_EQ(::write(fd, "written", 7), 7);
        ::close(fd);
    }
    EXPECT_LT(fd, 0);
    EXPECT_EQ(err, EEXIST);
    expectOutsideUntouched();
}

TEST_F(PlantedNames, PipesAndDirectoriesAtATablesNamesAreOpenErrors) {
    table(2);
    db().closeAll();
    OpenLog log;
    p_.errors = &log;
    struct Case {
        const char* what;
        std::function<void()> plant;
        const char* table;
        std::vector<std::string> indexes;
        int osError;
    };
    const std::vector<Case> cases = {
        {"pipe as table", [] { ::mkfifo("P.DAT", 0666); }, "P.DAT", {}, ENXIO},
        {"directory as table", [] { fs::create_directory("D.DAT"); }, "D.DAT", {}, EISDIR},
        {"pipe as index", [] { ::mkfifo("T9.DAX", 0666); }, "T.DAT", {"T9.DAX"}, ENXIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        log.opens.clear();
        EXPECT_EQ(db().use(c.table, c.indexes), nullptr);
        ASSERT_EQ(log.opens.size(), 1u);
        EXPECT_EQ(log.opens[0].osError, c.osError);
        db().closeAll();
    }
}

TEST(RegularFiles, ReadersSkipWhatIsNotARegularFileWithoutWaiting) {
    testing_support::ScratchDir dir;
    ASSERT_EQ(::mkfifo("PIPE", 0666), 0);
    std::string out = "left";
    EXPECT_FALSE(files::readRegular("PIPE", out));
    EXPECT_EQ(errno, ENXIO);
    EXPECT_EQ(files::openRegular("PIPE", O_WRONLY | O_APPEND | O_CREAT), -1);
    EXPECT_EQ(errno, ENXIO);
    fs::create_directory("DIR");
    EXPECT_EQ(files::openRegular("DIR", O_RDONLY), -1);
    EXPECT_EQ(errno, EISDIR);

    testing_support::writeFile("FILE", "bytes");
    fs::create_symlink("FILE", "LINK");  // the user's own link is read through
    EXPECT_TRUE(files::readRegular("LINK", out));
    EXPECT_EQ(out, "bytes");
    EXPECT_TRUE(files::readRegular("FILE", out, 2));
    EXPECT_EQ(out, "by");
    int fd = files::openRegular("FILE", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);  // blocking again once checked
    ::close(fd);
}

}  // namespace
