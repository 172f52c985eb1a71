#include "import/capture.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "platform/core/cp437.h"
#include "store/tables.h"
#include "toolkit/messages.h"

namespace app {

using namespace plat::literals;
namespace files = plat::files;

namespace {

std::string markName(const files::Match& f) {
    return "BAL\\" + f.display + ".IMP";
}

// The whole file, or nothing when it cannot be read.
bool readAll(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

std::vector<files::Match> capturedFiles(std::string_view pattern) {
    std::vector<files::Match> out;
    for (auto& m : files::list(pattern))
        if (m.display.find('\\') == std::string::npos) out.push_back(std::move(m));
    return out;
}

void syncImported(plat::db::Area& area) {
    area.sync();
    // The message files and the copy are closed by now: one flush of the
    // file system takes them all, where a sync each would cost a disk
    // round trip per message.
    int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::syncfs(fd);
    ::close(fd);
}

bool removeCapture(App& a, const files::Match& f) {
    if (files::erase(f.path)) return true;
    tk::ERREUR24(a.p, std::string("Impossible d'effacer "_cp) + f.display + "...");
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
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    files::syncPath(path);
    files::syncPath(files::resolve(kBalDir));
}

void unmarkMailbox(const files::Match& f) {
    std::string mark = markName(f);
    if (files::exists(mark)) files::erase(mark);
}

}  // namespace app
