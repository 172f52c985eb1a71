// SPDX-License-Identifier: MIT
#include "store/recovery.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/tables/journal_recovery.h"
#include "platform/tables/journal_trust.h"
#include "store/tables.h"

namespace app {

namespace {

using plat::db::journal::Distrust;
using plat::db::journal::RefusedJournal;
using plat::files::userName;

// A gid with no entry in the group database still gets a readable name: 1005 becomes "gid 1005".
std::string groupName(gid_t gid) {
    const group* gr = ::getgrgid(gid);
    return gr ? std::string(gr->gr_name) : "gid " + std::to_string(gid);
}

// Builds the message for one journal from its reason, `why`. `head` calls the file a journal, so
// the NotRegular case, which says it cannot be one, words its own opening and shares only `kept`.
std::string refusal(const RefusedJournal& j) {
    const std::string me = userName(::geteuid());
    const std::string head = "plovbase: " + j.name + ", journal d'une opération interrompue, ";
    const std::string kept = " : il n'est pas appliqué et rien n'a été modifié.\n";
    switch (j.why) {
        case Distrust::NotRegular:
            return "plovbase: " + j.name + " (à " + userName(j.owner) +
                   ") n'est pas un fichier ordinaire (lien, tube nommé, répertoire...)"
                   " et ne peut pas être un journal" +
                   kept + "  Supprimez-le (rm " + j.name + ") puis relancez plovbase.\n";
        case Distrust::OtherOwner: {
            const std::string owner = userName(j.owner);
            std::string text = head + "appartient à " + owner + " et non à " + me + kept;
            // Adds the group to the explanation when the directory is shared, since that is how
            // another user's file can come to be here; the advice below is the same either way.
            if (j.groupShared)
                text += "  Ce répertoire est partagé avec le groupe " + groupName(j.group) +
                        " : un autre membre (" + owner + ") y a laissé ce journal.\n";
            return text + "  Lancez plovbase en tant que " + owner +
                   " pour terminer ou annuler cette opération, ou supprimez " + j.name +
                   " si vous ne savez pas d'où il vient.\n";
        }
        case Distrust::WritableByOthers:
            return head + "peut être modifié par d'autres utilisateurs que " + me + " (droits " +
                   plat::files::octalMode(j.mode) + ")" + kept +
                   "  S'il est bien le vôtre, retirez ces droits (chmod go-w " + j.name +
                   ") puis relancez plovbase ; sinon supprimez-le.\n";
        // Nothing to refuse: the empty string below adds nothing to what journalRefusal() gathers.
        case Distrust::None:
            break;
    }
    return {};
}

}  // namespace

std::vector<std::string> resolveJournals(Store& a) {
    // Runs the whole recovery, not a query: calling this and recoverJournals() would recover
    // twice.
    return recoverJournals(a).notUndone;
}

plat::db::RecoveryReport recoverJournals(Store& a) {
    return plat::db::recoverJournals(a.core, {kFreebase, kSoftbase, kBalbase, kImport});
}

std::string journalRefusal() {
    std::string out;
    // One message after another, each ending in its own newline; with no refused journal the
    // result stays empty, which lets the start go on.
    for (const RefusedJournal& j : plat::db::journal::refusedJournals()) out += refusal(j);
    return out;
}

std::string openMessageDirectory() {
    namespace files = plat::files;
    const std::string path = files::resolve(kBalDir);
    files::OwnDirectory d = files::openOwnDirectory(path);
    // No anchor is set in this case, neither a descriptor nor the -1 that blocks the name.
    if (d.trust == files::DirTrust::Missing) return {};
    if (d.trust == files::DirTrust::Own) {
        files::anchorDirectory(kBalDir, d.fd);
        return {};
    }
    // Every name in it fails from now on, should anything still reach it.
    files::anchorDirectory(kBalDir, -1);
    const std::string me = userName(::geteuid());
    const std::string owner = userName(d.owner);
    const std::string kept = " : il n'est pas utilisé et rien n'a été modifié.\n";
    // Ends all three refusals below, right after the command that frees the name; the leading
    // space joins it to the closing parenthesis.
    const std::string remake =
        " puis relancez plovbase, qui crée un répertoire " + path + " à vous.\n";
    // Empty unless the name is a link. OthersLink does without it, as its sentence gives the
    // target itself.
    const std::string via = d.target.empty() ? "" : " (lien vers " + d.target + ")";
    switch (d.trust) {
        case files::DirTrust::OthersLink:
            return "plovbase: " + path + ", répertoire des messages, est un lien de " + owner +
                   " vers " + d.target + kept + "  Supprimez ce lien (rm " + path + ")" + remake;
        case files::DirTrust::OtherOwner:
            // Offers a rename first, which keeps the other user's messages: for path BAL owned by
            // root, "mv BAL BAL.root".
            return "plovbase: " + path + via + ", répertoire des messages, appartient à " + owner +
                   " et non à " + me + kept + "  Renommez-le ou supprimez-le (mv " + path + " " +
                   path + "." + owner + ")" + remake;
        case files::DirTrust::NotDirectory:
            return "plovbase: " + path + via + " (à " + owner +
                   ") n'est pas un répertoire et ne peut pas être celui des messages" + kept +
                   "  Supprimez-le (rm " + path + ")" + remake;
        // Both returned above; they are listed so that the switch names every case it handles
        // without a default.
        case files::DirTrust::Own:
        case files::DirTrust::Missing:
            break;
    }
    return {};
}

StartupLock::StartupLock() {
    // The directory itself is locked, so no lock file is left behind. O_CLOEXEC matters because a
    // program started meanwhile would otherwise inherit the descriptor and could hold the lock
    // after ours is closed.
    fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    int r;
    // Waits until the other copy lets go. Only a wait cut short by a signal is retried; any other
    // error ends the loop and the start goes on unlocked.
    do r = ::flock(fd_, LOCK_EX);
    while (r != 0 && errno == EINTR);
}

StartupLock::~StartupLock() {
    // Closing the descriptor releases the lock; there is no separate unlock.
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace app
