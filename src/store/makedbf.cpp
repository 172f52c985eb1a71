// SPDX-License-Identifier: MIT
// Start-up creation of the files the program lives on. Each step tests one
// file and creates it only when it is missing: an existing table is never
// examined or changed, and index files are built only right after their
// table was created (a lost index beside an existing table is reported by
// the open that needs it, not silently rebuilt here).
#include "store/makedbf.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/tables/dbf_table.h"
#include "store/area_guard.h"
#include "store/recovery.h"
#include "store/tables.h"

namespace app {

namespace files = plat::files;

namespace {

// The table is created straight from its field list: no structure table is
// written, so none can be left behind by an interrupted start. One from an
// older start is removed with the table it would have described.
// A start stopped while it created the table leaves the table's working
// file (its name and ".new" and the process number). Tables are created
// here only, under the start-up lock, so any such file is a leftover.
void removeLeftovers(const std::string& file) {
    const std::string stem = plat::upperAZ(file) + ".NEW";
    for (const auto& m : files::list(file + ".new*")) {
        const std::string_view pid = std::string_view(m.display).substr(stem.size());
        if (m.display.compare(0, stem.size(), stem) == 0 && !pid.empty() &&
            std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            files::erase(m.path);
    }
}

// The name a table with index files is built under.
std::string workingOf(const std::string& file) {
    return file.substr(0, file.rfind('.')) + ".NEW";
}

void createTable(Store& a, const std::string& file, const std::vector<plat::db::FieldDef>& fields) {
    removeLeftovers(file);
    a.db.create(file, fields);
    if (files::exists("NEW_STRUC.DBF")) files::erase("NEW_STRUC.DBF");
}

// The table is built under a working name and takes its own only once its
// index files are whole, so that a stop (a kill, a power cut) in between
// leaves no table and the next start creates it again, index files and
// all: a table without them would be an open error at every start.
void createIndexed(Store& a, const std::string& file, const std::vector<plat::db::FieldDef>& fields,
                   const std::vector<std::string>& indexes, const std::vector<std::string>& keys) {
    const std::string working = workingOf(file);
    createTable(a, working, fields);
    std::uint64_t built = 0;
    {
        plat::db::Area* area = a.db.use(working);
        if (!area) return;  // the open was given up; the next screen meets it again
        AreaGuard closeArea(a.db, area);
        for (std::size_t i = 0; i < indexes.size(); ++i) area->indexOn(keys[i], indexes[i]);
        built = area->table().seen().inode;
    }
    // Only the file built here takes the table's name: in a directory others
    // may write, something else (a link) could stand at the working name now.
    struct stat st;
    const std::string path = files::resolve(working);
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_ino) != built)
        return;  // the next start builds it again
    if (!files::rename(working, file)) return;
    files::syncDirectoryOf(files::resolve(file));
    // The rename changed the table's change time, which its index files
    // record: opened once now, they are brought up to date here rather
    // than at the first screen that needs them.
    AreaGuard reopened(a.db, a.db.use(file, indexes));
}

// LOGCOMM.BAT goes to the alternate output, as console lines (CR LF, then
// the text) that never reach the screen; it is left open there until the
// next redirection or the closing of all files. Neither group nor others
// may write it, whatever the umask: a batch file others may write is never
// run (platform/core/run.h).
void writeLogcomm(Store& a) {
    a.alt.redirect(kLogcomm, 0644);
    for (std::string_view line :
         {"@ECHO OFF", "@REM Fichier de lancement d'un logiciel de Comm pour PLOVEN-BASE", "@CLS",
          "@XKTPRO", ""})
        a.alt.write("\r\n" + std::string(line));
}

}  // namespace

std::vector<Made> MAKEDBF(Store& a, const std::function<void(Made)>& creating) {
    Proc proc(a, "MAKEDBF");
    std::vector<Made> made;
    // LOGCOMM.BAT is there when anything is at its name in any case, a link
    // or another user's file included: the program refuses to run such a
    // file and says so, and never writes its own beside it.
    auto there = [](const std::string& file) {
        struct stat st;
        if (file == kLogcomm) return ::lstat(files::resolve(file).c_str(), &st) == 0;
        return files::exists(file);
    };
    // Each step runs when `file` is missing and counts as made when it is
    // there after it (a creation given up leaves it missing).
    auto step = [&](Made what, const std::string& file, auto&& create) {
        if (there(file)) return;
        if (creating) creating(what);
        create();
        if (there(file)) made.push_back(what);
    };
    step(Made::BalDir, "BAL\\NUL", [] { files::makeDirectory(kBalDir); });
    // The start took BAL when it was there; one made now is taken here.
    if (files::anchoredDirectory(kBalDir) == -2 ||
        std::find(made.begin(), made.end(), Made::BalDir) != made.end())
        openMessageDirectory();
    // A working file of a creation stopped by a power cut can outlive the
    // table's own creation (the name kept with the table's): every start
    // removes them, whether the table is there or not.
    for (const std::string& file : {kFreebase, workingOf(kSoftbase), workingOf(kBalbase), kImport})
        removeLeftovers(file);
    step(Made::Freebase, kFreebase, [&] { createTable(a, kFreebase, kFreebaseFields); });
    step(Made::Softbase, kSoftbase,
         [&] { createIndexed(a, kSoftbase, kSoftbaseFields, kSoftbaseIndexes, kSoftbaseKeys); });
    step(Made::Balbase, kBalbase,
         [&] { createIndexed(a, kBalbase, kBalbaseFields, kBalbaseIndexes, kBalbaseKeys); });
    step(Made::Import, kImport, [&] { createTable(a, kImport, kImportFields); });
    step(Made::Logcomm, kLogcomm, [&] { writeLogcomm(a); });
    return made;
}

}  // namespace app
