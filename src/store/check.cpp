// SPDX-License-Identifier: MIT
#include "store/check.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>

#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/core/os_errors.h"
#include "platform/tables/dbf_table.h"
#include "platform/tables/index_build.h"
#include "platform/tables/key_expr.h"
#include "store/message_file.h"
#include "store/recovery.h"
#include "store/tables.h"
#include "store/text_fields.h"

namespace app {

using namespace plat::literals;
using plat::db::check::Findings;
using plat::db::check::IndexVerdict;

namespace {

struct Kind {
    const std::string& file;
    const std::vector<plat::db::FieldDef>& fields;
    const std::vector<std::string>* indexes;
    const std::vector<std::string>* keys;
};

std::vector<Kind> tableKinds() {
    return {{kFreebase, kFreebaseFields, nullptr, nullptr},
            {kSoftbase, kSoftbaseFields, &kSoftbaseIndexes, &kSoftbaseKeys},
            {kBalbase, kBalbaseFields, &kBalbaseIndexes, &kBalbaseKeys},
            {kImport, kImportFields, nullptr, nullptr}};
}

// A table file opened and locked as a screen's open locks it.
struct Held {
    std::string path;
    int fd = -1;
    int err = 0;  // the open's errno when fd < 0
    ~Held() {
        if (fd >= 0) plat::io::close(fd);
    }
};

std::string recordAt(std::uint32_t r) {
    return "enregistrement " + std::to_string(r);
}

// Every message record's file present in BAL\, and the message files that
// no record names.
void checkMessages(plat::db::Table& bal, Findings& out) {
    namespace files = plat::files;
    std::map<std::string, std::string> listing;  // upper-case name -> as spelled
    // Listed only when it is the user's, as a start takes it: another's
    // directory, or a link of another's, is not looked into.
    const files::OwnDirectory own = files::openOwnDirectory(files::resolve(kBalDir));
    DIR* d = own.trust == files::DirTrust::Own ? ::fdopendir(own.fd) : nullptr;
    if (!d && own.fd >= 0) plat::io::close(own.fd);
    const bool listed = d != nullptr;
    const std::string refused = std::string(" : aucun démarrage tant qu'il est là"_cp);
    switch (own.trust) {
        case files::DirTrust::Missing:
            out.add(kBalDir, "", std::string("répertoire des messages absent"_cp));
            break;
        case files::DirTrust::NotDirectory:
            out.add(
                kBalDir, "",
                std::string("pas un répertoire, ne peut pas être celui des messages"_cp) + refused);
            break;
        case files::DirTrust::OtherOwner:
            out.add(kBalDir, "",
                    std::string("répertoire de "_cp) + files::userName(own.owner) + ", pas de " +
                        files::userName(::geteuid()) + refused);
            break;
        case files::DirTrust::OthersLink:
            out.add(kBalDir, "",
                    "lien de " + files::userName(own.owner) + " vers " + own.target + refused);
            break;
        case files::DirTrust::Own:
            if (!d) out.add(kBalDir, "", "illisible : " + std::string(plat::frenchReason(errno)));
            break;
    }
    if (d) {
        while (dirent* e = ::readdir(d))
            if (isMessageFileName(e->d_name)) listing.emplace(plat::upperAZ(e->d_name), e->d_name);
        ::closedir(d);
    }
    const int fic = bal.fieldIndex("FIC_MSG");
    if (fic < 0) return;
    const int at = bal.offset(fic), width = bal.fields()[static_cast<std::size_t>(fic)].width;
    std::map<std::string, bool> named;
    bal.scan([&](std::uint32_t r, const char* rec) {
        const std::string name(
            trimBlanks(std::string_view(rec + at, static_cast<std::size_t>(width))));
        if (!isMessageFileName(name)) {
            out.add(kBalbase, recordAt(r),
                    "nom de fichier de message " + std::string("« "_cp) + name +
                        std::string(" »"_cp) + " invalide");
            return;
        }
        const std::string upper = plat::upperAZ(name);
        named[upper] = true;
        if (rec[0] != '*' && listed && !listing.count(upper))
            out.add(kBalbase, recordAt(r),
                    "fichier " + std::string(kBalDir) + "/" + upper + " absent");
    });
    for (const auto& [upper, spelled] : listing)
        if (!named.count(upper))
            out.add(std::string(kBalDir) + "/" + spelled, "",
                    std::string("aucun message ne le nomme (laissé en place)"_cp));
}

// Every table file opened and locked, those missing or unreadable noted
// with their errno; false, `report` telling which, when one is in use.
bool holdTables(const std::vector<Kind>& kinds, std::vector<Held>& held, CheckReport& report) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        held[i].path = plat::files::resolve(kinds[i].file);
        held[i].fd = plat::files::openRegular(held[i].path, O_RDONLY);
        if (held[i].fd < 0) {
            held[i].err = errno;
            continue;
        }
        if (::flock(held[i].fd, LOCK_EX | LOCK_NB) != 0) {
            report.status = CheckReport::Status::InUse;
            report.inUse = kinds[i].file;
            return false;
        }
    }
    return true;
}

// The table's index files against their table; with `mended`, one found
// wrong or missing is built again instead of told.
void examineIndexes(Store& a, const Kind& k, plat::db::Table& table, Findings& out,
                    std::vector<std::string>* mended) {
    for (std::size_t x = 0; x < k.indexes->size(); ++x) {
        const std::string& name = (*k.indexes)[x];
        const std::string& expr = (*k.keys)[x];
        const std::string path = plat::files::resolve(name);
        Findings found;
        const IndexVerdict v =
            plat::db::check::checkIndexFile(a.core, path, name, expr, table, found);
        std::string error;
        std::unique_ptr<plat::db::KeyExpr> key = plat::db::KeyExpr::compile(expr, table, error);
        if ((v == IndexVerdict::Missing || v == IndexVerdict::Wrong) && mended && key) {
            plat::db::buildIndexFiles(a.core, {{path, key.get()}}, table);
            mended->push_back(name + " : reconstruit depuis " + k.file);
            continue;
        }
        for (const auto& f : found.kept()) out.add(f.file, f.where, f.what);
    }
}

// One held table: its file, its fields, its indexes and, for the mailbox,
// its message files.
void examineTable(Store& a, const Kind& k, const Held& held, Findings& out,
                  std::vector<std::string>* mended) {
    if (held.fd < 0) {
        out.add(k.file, "",
                held.err == ENOENT ? std::string("table absente : créée au prochain démarrage"_cp)
                                   : "illisible : " + std::string(plat::frenchReason(held.err)));
        return;
    }
    if (!plat::db::check::checkTableFile(held.fd, k.file, out)) return;
    const int fd = ::dup(held.fd);  // the same open file: the lock is shared
    if (fd < 0) return;
    std::unique_ptr<plat::db::Table> table = plat::db::Table::adopt(a.core, held.path, fd);
    if (!table) return;
    plat::db::check::checkFields(*table, k.file, k.fields, out);
    if (k.indexes) examineIndexes(a, k, *table, out, mended);
    if (&k.file == &kBalbase) checkMessages(*table, out);
}

// The check, under the tables' locks; with `mended`, every index file
// found wrong or missing is built again from its table, one file at a
// time, and named there once it is in place.
CheckReport examine(Store& a, std::vector<std::string>* mended) {
    CheckReport report;
    const std::vector<Kind> kinds = tableKinds();
    std::vector<Held> held(kinds.size());
    if (!holdTables(kinds, held, report)) return report;
    for (std::size_t i = 0; i < kinds.size(); ++i)
        examineTable(a, kinds[i], held[i], report.findings, mended);
    plat::db::check::checkJournals(report.findings);
    return report;
}

}  // namespace

CheckReport checkFiles(Store& a) {
    return examine(a, nullptr);
}

CheckReport repairFiles(Store& a) {
    CheckReport report;
    if (!journalRefusal().empty()) {
        report.status = CheckReport::Status::Refused;
        return report;
    }
    StartupLock lock;
    const plat::db::RecoveryReport r = recoverJournals(a);
    if (r.leftInUse > 0) {
        report.status = CheckReport::Status::InUse;
        return report;
    }
    std::vector<std::string> mended;
    auto told = [&](int n, std::string_view one, std::string_view many) {
        if (n == 1) mended.push_back("Journal : " + std::string(one));
        if (n > 1) mended.push_back("Journal : " + std::to_string(n) + " " + std::string(many));
    };
    told(r.rolledBack, "opération interrompue annulée"_cp, "opérations interrompues annulées"_cp);
    told(r.rolledForward, "opération interrompue terminée"_cp,
         "opérations interrompues terminées"_cp);
    told(r.discarded, "journal coupé effacé"_cp, "journaux coupés effacés"_cp);
    try {
        const CheckReport fixed = examine(a, &mended);
        if (fixed.status != CheckReport::Status::Done) return fixed;
    } catch (const plat::FatalError& e) {
        // What was put in place before stays, and is said.
        report.status = CheckReport::Status::Stopped;
        report.stoppedBy = e.error;
        report.mended = std::move(mended);
        return report;
    }
    report = examine(a, nullptr);
    if (report.status != CheckReport::Status::Done) return report;
    report.mended = std::move(mended);
    for (const std::string& table : r.notUndone)
        report.findings.add(plat::upperAZ(table), "",
                            std::string("opération interrompue non annulée : la table a été "
                                        "remplacée depuis"_cp));
    return report;
}

}  // namespace app
