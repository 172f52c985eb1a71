#include "import/capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <iterator>

#include "platform/core/cp437.h"
#include "platform/core/io.h"
#include "store/in_use.h"
#include "store/tables.h"
#include "toolkit/messages.h"

namespace app {

plat::db::Area* emptyWorkTable(App& a) {
    const SharedTable work = useShared(a, kImport);
    if (work.inUse()) {
        tk::sayInUse(a.p);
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

void tellNotErased(App& a, const files::Match& f) {
    tk::ERREUR24(a.p, std::string("Impossible d'effacer "_cp) + f.display + "...");
}

}  // namespace

std::vector<files::Match> capturedFiles(std::string_view pattern) {
    std::vector<files::Match> out;
    for (auto& m : files::list(pattern))
        if (m.display.find('\\') == std::string::npos) out.push_back(std::move(m));
    return out;
}

void declareImport(plat::db::Transaction& t, const files::Match& capture, const std::string& table,
                   const std::vector<std::string>& indexes) {
    t.capture(capture.path);
    std::vector<std::string> ix;
    for (const auto& i : indexes) ix.push_back(files::resolve(i));
    t.table(files::resolve(table), ix);
}

bool commitImport(App& a, plat::db::Transaction& t, const files::Match& capture) {
    bool erased = false;
    a.db.flushAll();  // the records gathered in memory, before the one flush
    t.commit([&] { erased = files::erase(capture.path); });
    if (!erased) tellNotErased(a, capture);
    return erased;
}

void rollBackImport(App& a, std::optional<plat::db::Transaction>& t) {
    // Ended without its commit, the transaction undoes its work at once,
    // which needs the tables' locks: they are closed first.
    a.db.closeAll();
    t.reset();
}

bool removeCapture(App& a, const files::Match& f) {
    if (files::erase(f.path)) return true;
    tellNotErased(a, f);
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
