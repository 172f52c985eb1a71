// SPDX-License-Identifier: MIT
#include "store/recovery.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/core/cp437.h"
#include "platform/tables/journal_recovery.h"
#include "platform/tables/journal_trust.h"
#include "store/tables.h"

namespace app {

namespace {

using plat::db::journal::Distrust;
using plat::db::journal::RefusedJournal;

std::string userName(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return pw ? std::string(pw->pw_name) : "uid " + std::to_string(uid);
}

std::string groupName(gid_t gid) {
    const group* gr = ::getgrgid(gid);
    return gr ? std::string(gr->gr_name) : "gid " + std::to_string(gid);
}

std::string octal(mode_t mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
    return buf;
}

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
            if (j.groupShared)
                text += "  Ce répertoire est partagé avec le groupe " + groupName(j.group) +
                        " : un autre membre (" + owner + ") y a laissé ce journal.\n";
            return text + "  Lancez plovbase en tant que " + owner +
                   " pour terminer ou annuler cette opération, ou supprimez " + j.name +
                   " si vous ne savez pas d'où il vient.\n";
        }
        case Distrust::WritableByOthers:
            return head + "peut être modifié par d'autres utilisateurs que " + me + " (droits " +
                   octal(j.mode) + ")" + kept +
                   "  S'il est bien le vôtre, retirez ces droits (chmod go-w " + j.name +
                   ") puis relancez plovbase ; sinon supprimez-le.\n";
        case Distrust::None:
            break;
    }
    return {};
}

}  // namespace

std::vector<std::string> resolveJournals(Store& a) {
    return recoverJournals(a).notUndone;
}

plat::db::RecoveryReport recoverJournals(Store& a) {
    return plat::db::recoverJournals(a.core, {kFreebase, kSoftbase, kBalbase, kImport});
}

std::string journalRefusal() {
    std::string out;
    for (const RefusedJournal& j : plat::db::journal::refusedJournals()) out += refusal(j);
    return out;
}

StartupLock::StartupLock() {
    fd_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;
    int r;
    do r = ::flock(fd_, LOCK_EX);
    while (r != 0 && errno == EINTR);
}

StartupLock::~StartupLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace app
