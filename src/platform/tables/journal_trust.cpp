// SPDX-License-Identifier: MIT
#include "platform/tables/journal_trust.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/tables/journal_format.h"

namespace plat::db::journal {

// Lists the working directory's journals that fail the ownership check, each with the reason and
// whether its owner belongs to the directory's group. refusedJournals() asks inGroup() only about
// another owner's file in a group-writable directory. inGroup() tries the primary group before the
// full list, and a user without an account entry is in no group.
bool inGroup(uid_t user, gid_t group) {
    const passwd* pw = ::getpwuid(user);
    if (!pw) return false;
    if (pw->pw_gid == group) return true;
    int n = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    // A negative result means the buffer was too small, and n then holds the count needed: for 70
    // groups, 64 becomes 70.
    if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) {
        groups.resize(static_cast<std::size_t>(n));
        if (::getgrouplist(pw->pw_name, pw->pw_gid, groups.data(), &n) < 0) return false;
    }
    groups.resize(static_cast<std::size_t>(n));
    return std::find(groups.begin(), groups.end(), group) != groups.end();
}

std::vector<RefusedJournal> refusedJournals() {
    std::vector<RefusedJournal> out;
    struct stat here;
    const bool shared = ::stat(".", &here) == 0 && (here.st_mode & S_IWGRP) != 0;
    DIR* d = ::opendir(".");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        if (!isJournalName(e->d_name)) continue;
        struct stat st;
        // A link is judged itself, not its target; a name gone since readdir() is skipped.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const Distrust why = distrust(st);
        if (why == Distrust::None) continue;
        const bool member =
            shared && why == Distrust::OtherOwner && inGroup(st.st_uid, here.st_gid);
        out.push_back({e->d_name, why, st.st_uid, st.st_mode, member, here.st_gid});
    }
    ::closedir(d);
    // readdir() promises no order.
    std::sort(out.begin(), out.end(),
              [](const RefusedJournal& a, const RefusedJournal& b) { return a.name < b.name; });
    return out;
}

}  // namespace plat::db::journal
