// SPDX-License-Identifier: MIT
// Cases that only mean something for an ordinary user: root writes into a
// read-only directory all the same. Run as root (as CI runs), such a case
// runs again in a copy of its own test program under the user "nobody",
// and that run's result is the case's result.
//
//   TEST_F(Faults, ReadOnlyDirectory...) {
//       PLOV_RUN_UNPRIVILEGED();
//       ... the case, as an ordinary user ...
//   }
//
// The copy sits in a fresh directory under /tmp, since a build tree inside
// root's home cannot be reached by that user, and the run gets a temporary
// directory of its own there.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "support/scratch_dir.h"

namespace testing_support {

namespace unprivileged_detail {

inline void skip(const std::string& why) {
    GTEST_SKIP() << why;
}

// The child's exit status when it could not become the unprivileged user.
constexpr int kCannotDrop = 125;

struct Outcome {
    int status = -1;  // as waitpid gives it
    std::string output;
};

inline Outcome runAs(uid_t uid, gid_t gid, const std::filesystem::path& program,
                     const std::vector<std::string>& args, const std::filesystem::path& tmp) {
    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> cargv;
    for (std::string& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const std::string tmpdir = tmp.string();

    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        // Groups first: once the user is dropped it may no longer change them.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0 || ::geteuid() == 0)
            ::_exit(kCannotDrop);
        ::setenv("TMPDIR", tmpdir.c_str(), 1);
        if (::chdir(tmpdir.c_str()) != 0) ::_exit(kCannotDrop);
        ::execv(cargv[0], cargv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    Outcome o;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        o.output.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    ::waitpid(pid, &o.status, 0);
    return o;
}

}  // namespace unprivileged_detail

// False when the case is to run here: the user is not root. True when it
// was run as "nobody" (its failures and skips already reported) or could not
// be (skipped, with the reason).
inline bool ranUnprivileged() {
    namespace fs = std::filesystem;
    using namespace unprivileged_detail;
    if (::geteuid() != 0) return false;

    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    uid_t uid = 65534;
    gid_t gid = 65534;
    if (const passwd* pw = ::getpwnam("nobody")) {
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }
    if (uid == 0) {
        skip("no unprivileged user to run as");
        return true;
    }

    const ScratchDir place(ScratchDir::Enter::No, "/tmp");
    const fs::path program = place / "program";
    const fs::path tmp = place / "tmp";
    fs::permissions(place.path(), fs::perms::owner_all | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
    fs::copy_file("/proc/self/exe", program);
    fs::permissions(program, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
    fs::create_directory(tmp);
    if (::chown(tmp.c_str(), uid, gid) != 0) {
        skip("cannot give the unprivileged user a temporary directory");
        return true;
    }

    const Outcome o = runAs(uid, gid, program, {"--gtest_filter=" + name, "--gtest_color=no"}, tmp);
    if (WIFEXITED(o.status) && WEXITSTATUS(o.status) == kCannotDrop) {
        skip("cannot become the unprivileged user");
        return true;
    }
    if (o.output.find("[  SKIPPED ] 1 test") != std::string::npos) {
        skip("skipped as uid " + std::to_string(uid) + ":\n" + o.output);
        return true;
    }
    const bool passed = WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0 &&
                        o.output.find("[  PASSED  ] 1 test.") != std::string::npos;
    if (passed)
        std::cout << "ran as uid " << uid << ", passed\n";
    else
        ADD_FAILURE() << "as uid " << uid << ":\n" << o.output;
    return true;
}

}  // namespace testing_support

// Returns from the test once the case has run as an unprivileged user.
#define PLOV_RUN_UNPRIVILEGED()                           \
    do {                                                  \
        if (::testing_support::ranUnprivileged()) return; \
    } while (0)
