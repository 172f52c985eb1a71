// SPDX-License-Identifier: MIT
#include "import/capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <iterator>

#include "platform/core/cp437.h"
#include "platform/core/io.h"
#include "store/in_use.h"
#include "store/tables.h"

namespace app {

plat::db::Area* emptyWorkTable(Store& a, ImportReport& report) {
    const SharedTable work = useShared(a, kImport);
    if (work.inUse()) {
        report.inUse();
        return nullptr;
    }
    plat::db::Area* imp = work.area;
    imp->setScratch();
    imp->zap();
    return imp;
}

using namespace plat::literals;
namespace files = plat::files;

namespace {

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

bool commitImport(ImportReport& report, Operation::Begun& work, const files::Match& capture) {
    const bool erased = work.commit();
    if (!erased) tellNotErased(report, capture);
    return erased;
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
    return readAll(files::resolve(mark), a) && readAll(f.path, b) && a == b;
}

void markMailbox(const files::Match& f) {
    std::string bytes;
    if (!readAll(f.path, bytes)) return;
    std::string path = files::resolve(markName(f));
    // Never through a link planted at the mark's name.
    int fd = files::openRegular(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW);
    if (fd < 0) return;
    bool ok = files::writeAt(fd, bytes.data(), bytes.size(), 0) && plat::io::fsync(fd) == 0;
    plat::io::close(fd);
    if (!ok) return;
    files::syncPath(files::resolve(kBalDir));
}

void unmarkMailbox(const files::Match& f) {
    std::string mark = markName(f);
    if (files::exists(mark)) files::erase(mark);
}

}  // namespace app
