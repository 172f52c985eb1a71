// SPDX-License-Identifier: MIT
// BAL, the directory of the message files: used only when it is the
// user's, and once taken, reached through the descriptor opened then.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/files.h"
#include "store/recovery.h"
#include "support/files.h"
#include "support/link_swap.h"
#include "support/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

// Whose BAL is used: the owner, the type and the owner of a link at its
// name, one case each; and once taken, every name in it is reached through
// the directory opened then, whatever is put at the name BAL afterwards.
TEST(MessageDirectory, OnlyADirectoryOfOursThroughNoOtherUsersLinkIsUsed) {
    namespace files = plat::files;
    const bool root = ::geteuid() == 0;
    const passwd* pw = ::getpwuid(::geteuid());
    const std::string me = pw ? pw->pw_name : std::to_string(::geteuid());
    constexpr uid_t kNobody = 65534;
    struct Case {
        const char* what;
        bool needsRoot;
        std::function<void(const fs::path& elsewhere)> plant;
        files::DirTrust trust;
        std::string told;  // part of the message for standard error
    };
    const std::vector<Case> cases = {
        {"none yet", false, [](const fs::path&) {}, files::DirTrust::Missing, ""},
        {"our directory", false, [](const fs::path&) { fs::create_directory("BAL"); },
         files::DirTrust::Own, ""},
        {"our directory, others may write", false,
         [](const fs::path&) {
             fs::create_directory("BAL");
             fs::permissions("BAL", fs::perms(0777));
         },
         files::DirTrust::Own, ""},
        {"our link to our directory elsewhere", false,
         [](const fs::path& e) { fs::create_directory_symlink(e, "BAL"); }, files::DirTrust::Own,
         ""},
        {"a file", false, [](const fs::path&) { testing_support::writeFile("BAL", "x"); },
         files::DirTrust::NotDirectory, "BAL (à " + me + ") n'est pas un répertoire"},
        {"nobody's directory, 0777", true,
         [](const fs::path&) {
             fs::create_directory("BAL");
             fs::permissions("BAL", fs::perms(0777));
             ASSERT_EQ(::chown("BAL", kNobody, -1), 0);
         },
         files::DirTrust::OtherOwner,
         "BAL, répertoire des messages, appartient à nobody et non à root"},
        {"nobody's link to our directory", true,
         [](const fs::path& e) {
             fs::create_directory_symlink(e, "bal");
             ASSERT_EQ(::lchown("bal", kNobody, -1), 0);
         },
         files::DirTrust::OthersLink, "bal, répertoire des messages, est un lien de nobody vers"},
        {"our link to nobody's directory", true,
         [](const fs::path& e) {
             fs::create_directory_symlink(e, "BAL");
             ASSERT_EQ(::chown(e.c_str(), kNobody, -1), 0);
         },
         files::DirTrust::OtherOwner, "BAL (lien vers "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && !root) continue;
        testing_support::ScratchDir dir;
        testing_support::ScratchDir elsewhere(testing_support::ScratchDir::Enter::No);
        c.plant(elsewhere.path());
        const files::OwnDirectory d = files::openOwnDirectory(files::resolve("BAL"));
        EXPECT_EQ(d.trust, c.trust);
        if (d.fd >= 0) ::close(d.fd);
        const std::string told = app::openMessageDirectory();
        if (c.told.empty()) {
            EXPECT_EQ(told, "");
        } else {
            EXPECT_NE(told.find(c.told), std::string::npos) << told;
            EXPECT_NE(told.find("rien n'a été modifié"), std::string::npos) << told;
            // Nothing is reached in it any more.
            EXPECT_LT(files::openRegular("BAL/00000001.BAL", O_WRONLY | O_CREAT), 0);
        }
        ::chown(elsewhere.path().c_str(), ::geteuid(), -1);
    }
}

// The user's own link at BAL, moved aside for the open and put back, a
// link to another directory in its place meanwhile: the directory opened
// is not where the user's link leads, and it is not taken.
TEST(MessageDirectory, TheUsersLinkMovedAsideForTheOpenIsNotTaken) {
    namespace files = plat::files;
    testing_support::ScratchDir dir;
    testing_support::ScratchDir elsewhere(testing_support::ScratchDir::Enter::No);
    testing_support::ScratchDir decoy(testing_support::ScratchDir::Enter::No);
    fs::create_directory_symlink(elsewhere.path(), "BAL");
    {
        testing_support::LinkSwapForOpen swap("BAL", decoy.path().string());
        const files::OwnDirectory d = files::openOwnDirectory(files::resolve("BAL"));
        EXPECT_TRUE(swap.swapped);
        EXPECT_EQ(d.trust, files::DirTrust::OthersLink);
        EXPECT_EQ(d.fd, -1);
    }
    // Unmoved, the same link is the user's, and taken.
    const files::OwnDirectory d = files::openOwnDirectory(files::resolve("BAL"));
    EXPECT_EQ(d.trust, files::DirTrust::Own);
    if (d.fd >= 0) ::close(d.fd);
}

TEST(MessageDirectory, NamesInItGoThroughTheDirectoryTakenNeverThePathAgain) {
    namespace files = plat::files;
    testing_support::ScratchDir dir;
    testing_support::ScratchDir elsewhere(testing_support::ScratchDir::Enter::No);
    fs::create_directory("BAL");
    ASSERT_EQ(app::openMessageDirectory(), "");
    // BAL moved aside and a link to another place put at its name.
    fs::rename("BAL", "BAL.old");
    fs::create_directory_symlink(elsewhere.path(), "BAL");

    const int fd = files::openRegular("BAL/00000001.BAL", O_WRONLY | O_CREAT);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_TRUE(files::exists("BAL\\00000001.BAL"));
    EXPECT_TRUE(files::rename("BAL\\00000001.BAL", "BAL\\00000002.BAL"));
    EXPECT_TRUE(fs::exists("BAL.old/00000002.BAL"));
    EXPECT_TRUE(files::erase("BAL\\00000002.BAL"));
    EXPECT_FALSE(fs::exists("BAL.old/00000002.BAL"));
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

}  // namespace
