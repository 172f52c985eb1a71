// SPDX-License-Identifier: MIT
#include "import/capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iterator>

#include "platform/core/cp437.h"
#include "platform/core/io.h"
#include "store/in_use.h"
#include "store/tables.h"

namespace app {

namespace {

// Null when the table is in use, so callers must test the result before touching it. The report
// has already been told by then.
plat::db::Area* openShared(Store& a, ImportReport& report, const std::string& file,
                           const std::vector<std::string>& indexes) {
    const SharedTable t = useShared(a, file, indexes);
    if (t.inUse()) report.inUse();
    return t.area;
}

plat::db::Area* emptyWorkTable(Store& a, ImportReport& report) {
    plat::db::Area* imp = openShared(a, report, kImport, {});
    if (imp == nullptr) return nullptr;
    // Declared scratch before the zap, so the emptying already falls under that rule.
    imp->setScratch();
    imp->zap();
    return imp;
}

}  // namespace

// Members are built in declaration order, so each guard receives a pointer already set, and
// destruction runs backwards: the work table closes before the shared one. When the shared table
// could not be had, the work table is not tried, which keeps the report from being told twice.
ImportTables::ImportTables(Store& a, ImportReport& report, const std::string& file,
                           const std::vector<std::string>& indexes)
    : table_(openShared(a, report, file, indexes)),
      closeTable_(a.db, table_),
      work_(table_ != nullptr ? emptyWorkTable(a, report) : nullptr),
      closeWork_(a.db, work_) {}

using namespace plat::literals;
namespace files = plat::files;

namespace {

// A capture shown as BAL1.TXT gives BAL\BAL1.TXT.IMP. This is the DOS form: exists and erase take
// it as it is, while reading and opening go through files::resolve first.
std::string markName(const files::Match& f) {
    return "BAL\\" + f.display + ".IMP";
}

// The whole file, or nothing when it cannot be read.
bool readAll(const std::string& path, std::string& out) {
    return files::readRegular(path, out);
}

void tellNotErased(ImportReport& report, const files::Match& f) {
    report.notice(std::string("Impossible d'effacer "_cp) + f.display + "...");
}

}  // namespace

std::vector<files::Match> capturedFiles(std::string_view pattern) {
    std::vector<files::Match> out;
    for (auto& m : files::list(pattern))
        if (m.display.find('\\') == std::string::npos) out.push_back(std::move(m));
    return out;
}

// NotErased means the import stands and only the capture remains. Writing the mailbox mark is left
// to the caller, who must look at the returned result.
Result commitImport(ImportReport& report, Operation::Begun& work, const files::Match& capture) {
    const Result r = work.commit();
    if (r.how == Result::How::NotErased) tellNotErased(report, capture);
    tellUndone(report, r, capture);
    return r;
}

void tellUndone(ImportReport& report, const Result& r, const files::Match& capture) {
    if (r.how == Result::How::InputChanged) {
        report.notice(std::string("Fichier en cours d'écriture : "_cp) + capture.display +
                      std::string(" importation annulée"_cp));
    } else if (r.how == Result::How::TableChanged) {
        // Wider than the row: the change first, then what was made of it.
        report.notice("Base modifiée par un autre programme pendant l'opération :"_cp);
        report.notice("importation annulée, fichier conservé"_cp);
    }
    // Outside the tests above: tables that could not be put back are named whatever the outcome
    // was.
    for (const std::string& t : r.notUndone)
        report.notice(std::string("Opération interrompue non annulée sur "_cp) + plat::upperAZ(t));
}

std::string realName(const files::Match& f) {
    // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole path is returned.
    return f.path.substr(f.path.rfind('/') + 1);
}

namespace {

// Whether the user could remove `name` (taken with lstat as `st`) from
// the directory that holds it: in a sticky directory, only its owner, the
// directory's owner or the superuser may.
bool erasable(const std::string& path, const struct stat& st) {
    const std::size_t slash = path.rfind('/');
    // The slash is kept so that a file directly under the root gives "/" and not an empty name.
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    struct stat d;
    // A directory that cannot be examined counts as erasable: this test refuses only on a sticky
    // bit it has seen.
    if (::stat(dir.c_str(), &d) != 0 || (d.st_mode & S_ISVTX) == 0) return true;
    const uid_t me = ::geteuid();
    return me == 0 || st.st_uid == me || d.st_uid == me;
}

}  // namespace

bool mayImport(ImportReport& report, const files::Match& capture) {
    struct stat st;
    // lstat, not stat: the owner that matters is that of the link itself, since erasing removes
    // the link and not its target.
    if (::lstat(capture.path.c_str(), &st) != 0) return true;  // the open tells
    const std::string owner = plat::utf8ToCp437(files::userName(st.st_uid));
    if (S_ISLNK(st.st_mode) && st.st_uid != ::geteuid()) {
        report.notice(realName(capture) + std::string(" ignoré : lien de "_cp) + owner +
                      std::string(", laissé en place"_cp));
        return false;
    }
    if (!erasable(capture.path, st)) {
        report.notice(realName(capture) + std::string(" ignoré : à "_cp) + owner +
                      std::string(", ne peut être effacé"_cp));
        return false;
    }
    return true;
}

mode_t copyMode(mode_t captureMode) {
    // Read bits come from the capture, write bits are left to the umask, execute bits are dropped.
    // A capture of 0640 gives 0662, which a umask of 022 turns into 0640.
    return 0222 | (captureMode & 0444);
}

void tellReplaced(ImportReport& report, const files::Match& capture, std::uint64_t count) {
    if (count == 0) return;
    report.notice(capture.display + " : " + std::to_string(count) +
                  std::string(count == 1 ? " caractère non affichable remplacé par ?"_cp
                                         : " caractères non affichables remplacés par ?"_cp));
}

bool removeCapture(ImportReport& report, const files::Match& f) {
    if (files::erase(f.path)) return true;
    tellNotErased(report, f);
    return false;
}

bool mailboxMarked(const files::Match& f) {
    std::string mark = markName(f);
    if (!files::exists(mark)) return false;
    std::string a, b;
    // Bytes are compared, so a new mailbox captured under the same name does not pass for the
    // imported one. If either file cannot be read, the answer is false.
    return readAll(files::resolve(mark), a) && readAll(f.path, b) && a == b;
}

void markMailbox(const files::Match& f, mode_t captureMode) {
    std::string bytes;
    if (!readAll(f.path, bytes)) return;
    std::string path = files::resolve(markName(f));
    // Never through a link planted at the mark's name.
    int fd =
        files::openRegular(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, copyMode(captureMode));
    if (fd < 0) return;
    // The sync is tried only after a complete write.
    bool ok = files::writeAt(fd, bytes.data(), bytes.size(), 0) && plat::io::fsync(fd) == 0;
    plat::io::close(fd);
    if (!ok) return;
    // Syncing the file does not secure its directory entry, so the directory is synced too, once
    // the contents are on disk.
    files::syncPath(files::resolve(kBalDir));
}

void unmarkMailbox(const files::Match& f) {
    std::string mark = markName(f);
    if (files::exists(mark)) files::erase(mark);
}

}  // namespace app
