// SPDX-License-Identifier: MIT
#include "platform/tables/journal_trust.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "platform/tables/journal_format.h"

namespace plat::db::journal {

// Classifies a journal by its file status alone, then applies that to the journal names in the
// working directory. distrust() reports the first test that fails, so another owner's file that
// others may also write counts as OtherOwner. refusedJournals() collects the failures, and returns
// an empty list when the directory cannot be opened.
Distrust distrust(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return Distrust::NotRegular;
    if (st.st_uid != ::geteuid()) return Distrust::OtherOwner;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Distrust::WritableByOthers;
    return Distrust::None;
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
        // The link itself is examined, so a symbolic link comes out as NotRegular.
        if (::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const Distrust why = distrust(st);
        if (why == Distrust::None) continue;
        out.push_back({e->d_name, why, st.st_uid, st.st_mode, shared && why == Distrust::OtherOwner,
                       here.st_gid});
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(),
              [](const RefusedJournal& a, const RefusedJournal& b) { return a.name < b.name; });
    return out;
}

}  // namespace plat::db::journal
