// SPDX-License-Identifier: MIT
#include "catalogue/download.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "catalogue/flags.h"
#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/core/io.h"
#include "store/text_fields.h"
#include "toolkit/messages.h"
#include "toolkit/window.h"

using namespace plat::literals;

namespace app {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// A mark that still names a record of the table.
bool designates(std::uint32_t rec, const plat::db::Area& soft) {
    return rec != 0 && rec <= soft.recCount();
}

void writeFailed(App& a) {
    tk::ERREUR24(a.p, "Impossible d'écrire DOWNLOAD.LST..."_cp);
}

}  // namespace

bool appendDownloadList(std::string_view text) {
    const std::string path = plat::files::resolve("DOWNLOAD.LST");
    const bool existed = ::access(path.c_str(), F_OK) == 0;
    // Only ever appended to, and only as a regular file of this directory:
    // never through a link, never into a pipe or a device (which could also
    // hold the program in the open). Refused, the marks stay set.
    int fd = plat::files::openRegular(path, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0;
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size()) {
        ssize_t n = plat::io::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (ok && plat::io::fsync(fd) != 0) ok = false;
    // A half-written list would hand the communication program names the
    // user was told were not written: take the partial lines back out.
    if (!ok && sized && done > 0) {
        if (plat::io::ftruncate(fd, st.st_size) == 0) plat::io::fsync(fd);
    }
    if (plat::io::close(fd) != 0) ok = false;
    // A new file is only there for good once its directory entry is.
    if (ok && !existed) plat::files::syncPath(".");
    return ok;
}

void DOWNLISTE(App& a, const std::vector<std::string>& NEWSOFT) {
    Proc proc(a, "DOWNLISTE");
    a.p.bell();
    tk::OPENWINDOW(a.p, 12, 15, 15, 65, 1, 1, 0, "W/RB");
    tk::CENTRE(a.p, 13, "Voulez vous générer un Fichier DOWNLOAD ?"_cp);
    tk::CENTRE(a.p, 14, "( O/n ) ?");
    if (!tk::OUI(a.p)) return;
    tk::LIGNE24(a.p, "Création Fichier DOWNLOAD.LST..."_cp);

    std::string text;
    for (const std::string& item : NEWSOFT) {
        if (item.empty() || item[0] == ' ') continue;
        text += FILTREBLAN(item);
        text += kCrLf;
    }
    if (!appendDownloadList(text)) writeFailed(a);
}

std::size_t downloadCount(const MarkSet& marks, const plat::db::Area& soft) {
    std::size_t n = 0;
    for (std::uint32_t rec : marks.records()) n += designates(rec, soft) ? 1 : 0;
    return n;
}

void DOWNMARQUE(App& a, plat::db::Area& soft, const MarkSet& marks) {
    Proc proc(a, "DOWNMARQUE");
    std::string text;
    for (std::uint32_t rec : marks.records()) {
        if (!designates(rec, soft)) continue;
        soft.goTo(rec);
        text += trimBlanks(soft.getC("NOM_ARCHIV"));
        text += kCrLf;
    }
    // The marks are the only record of what is still to be fetched: they go
    // only once the names are safely in the file.
    if (!appendDownloadList(text)) {
        writeFailed(a);
        return;
    }
    for (std::uint32_t rec : marks.records()) {
        if (!designates(rec, soft)) continue;
        soft.goTo(rec);
        soft.setC("FLAG_SOFT", withFlag(soft.getC("FLAG_SOFT"), kFlagMarque, '0'));
    }
}

}  // namespace app
