// SPDX-License-Identifier: MIT
//
// Whose journal it is. The working directory may be shared: a journal is
// acted on only when it is a regular file owned by the user running the
// program and writable by nobody else, as a repository another user owns
// is refused. Anything else at a journal's name stops the start before it
// changes anything (the start-up tells why), and recovery leaves it alone.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/core/files.h"

namespace plat::db::journal {

// What is wrong with the file `st` describes (taken without following a
// link), for the user running the program: the rule of every file acted on
// by its contents (platform/core/files.h).
using plat::files::Distrust;
using plat::files::distrust;

struct RefusedJournal {
    std::string name;
    Distrust why = Distrust::None;
    uid_t owner = 0;
    mode_t mode = 0;
    // The working directory is one a group shares (group-writable) and the
    // journal's owner is a member of that `group` (primary or supplementary):
    // the journal of another member. A directory others may write (1777)
    // whose group the owner is not in is no group's.
    bool groupShared = false;
    gid_t group = 0;
};

// True when `user` belongs to `group`, as its primary group or another.
bool inGroup(uid_t user, gid_t group);

// Every journal name of the working directory that is not to be trusted,
// in name order. Reads only names and their status.
std::vector<RefusedJournal> refusedJournals();

}  // namespace plat::db::journal
