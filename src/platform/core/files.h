// SPDX-License-Identifier: MIT
// File services on DOS names over a case-sensitive file system.
//
// A lookup ignores case (news0315.txt is found as NEWS0315.TXT); a file the
// program creates gets the name it gives; "BAL\X" is BAL/X. Wildcard
// listings give names upper-cased for display, keep the real names for
// opening and deleting, and come in ascending name order.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace plat::files {

// The path on this system for a DOS name, relative to the working
// directory: backslashes become slashes and each part is matched against
// the directory's entries without regard to case (the first match in name
// order wins). A part with no match keeps the given spelling.
std::string resolve(std::string_view dosName);
// The entry of `dir` ("" for the working directory) that is `name` without
// regard to case, the first in name order; `name` itself when none is.
std::string caseBlindEntry(const std::string& dir, const std::string& name);

// FILE(): true when the file exists. "DIR\NUL" is true when DIR is a
// directory.
bool exists(std::string_view dosName);
// ERASE / FERASE: true when a file was removed; false with errno set
// (ENOENT: nothing at the name, EISDIR: a directory, which is kept).
bool erase(std::string_view dosName);
bool rename(std::string_view from, std::string_view to);
bool makeDirectory(std::string_view dosName);

struct Match {
    std::string display;  // upper case, without the directory
    std::string path;     // the real path, for opening and deleting
};
// ADIR(pattern): the plain files matching a pattern such as "NEWS*.TXT" or
// "BAL\NEWS*.TXT" ("*" and "?" as in DOS, case ignored), in ascending order
// of their upper-case names.
std::vector<Match> list(std::string_view dosPattern);

// Opens a file (made with `mode` when `flags` hold O_CREAT), and only if it
// is a regular file: the open itself cannot block (O_NONBLOCK: a named pipe or a device at the name
// would wait for a peer), and anything else at the name is closed again and
// fails with EISDIR for a directory, ENXIO for every other kind. The file
// is left in blocking mode. Through the io seam; -1 and errno on failure.
int openRegular(const std::string& path, int flags, mode_t mode = 0666);
// Up to `max` bytes of the regular file at `path` (openRegular), from its
// start, into `out`. False when it cannot be opened or read (errno set).
bool readRegular(const std::string& path, std::string& out,
                 std::size_t max = static_cast<std::size_t>(-1));
// A new file at `path`, through no link: whatever is left at the name (an
// earlier run's file, or a link someone put there) is removed first, and
// removing a link never touches what it points at; then the file is made
// with O_CREAT | O_EXCL | O_NOFOLLOW, so that nothing put back there in
// between is ever written through. A directory at the name fails. Through
// the io seam; -1 and errno on failure.
int createFresh(const std::string& path, int flags, mode_t mode);

// Whose file it is, for a file acted on by its contents (a journal, a
// batch file): only a regular file owned by the user running the program
// that neither its group nor others may write is to be trusted. `st` is
// taken of the file itself (fstat of what was opened, or lstat).
enum class Distrust { None, NotRegular, OtherOwner, WritableByOthers };
Distrust distrust(const struct stat& st);

// After `fd` was opened by following the user's own link at `path`
// (`judged`: the link's lstat when it was judged the user's): true when the
// name still is that link and leads to the file opened. In a directory
// others may write, the link could have been moved aside, another put in
// its place for the open, and the user's put back.
bool openedThroughLink(const std::string& path, const struct stat& judged, int fd);

// The name of user `uid`, or "uid N" when it has none.
std::string userName(uid_t uid);
// The permission bits as four octal digits ("0644").
std::string octalMode(mode_t mode);

// --- A directory the program keeps its files in (BAL) ----------------------
//
// A subdirectory of the working directory is used only when it is a
// directory owned by the user running the program; a link at its name is
// followed only when the link and the directory it names are both the
// user's (a directory the user moved to another disk keeps working).
enum class DirTrust { Own, Missing, NotDirectory, OtherOwner, OthersLink };
struct OwnDirectory {
    DirTrust trust = DirTrust::Missing;
    int fd = -1;         // the directory opened (O_DIRECTORY) when Own
    uid_t owner = 0;     // of the directory, or of the link when OthersLink
    std::string target;  // where the link at the name leads, if it is one
};
// Opens `path` (already resolved) and judges it on the descriptor; the
// link at its name, if any, by its own status.
OwnDirectory openOwnDirectory(const std::string& path);

// From now on, every open, creation, removal, rename and listing of a name
// inside the directory `name` of the working directory ("BAL\X", the
// directory spelled in any case) goes relative to `fd` (openat, unlinkat,
// renameat...), never through the path again; -1 (a directory that is not
// the user's) makes each of them fail. The anchor belongs to the working
// directory it was set in: in another (a test's next scratch directory) it
// does not apply. `fd` is kept for the run.
void anchorDirectory(const std::string& name, int fd);
// The anchored directory's descriptor when `dir` names it, -2 otherwise.
int anchoredDirectory(const std::string& dir);

// The directory descriptor and the name relative to it by which `path` is
// reached: the anchor for a name inside the anchored directory, AT_FDCWD
// and the path itself for anything else.
struct At {
    int dir;
    std::string name;
};
At at(const std::string& path);
// lstat (follow false) or stat of `path`, through at(). 0 or -1 and errno.
int statPath(const std::string& path, struct stat& st, bool follow = false);
// Removes and renames resolved paths through at(), as the io calls do.
int unlinkPath(const std::string& path);
int renamePath(const std::string& from, const std::string& to);
// A listing of the directory `dir` ("" for the working one), through the
// anchor when it is the anchored one; nullptr and errno on failure.
DIR* openDirectoryStream(const std::string& dir);

// Flushes a file or directory entry to disk (fsync). True on success.
bool syncPath(const std::string& path);
// Flushes the directory that holds `path`, so that a file renamed into it
// stays renamed after a power cut.
bool syncDirectoryOf(const std::string& path);

// Exactly `n` bytes at offset `at`, carrying on after a signal or a short
// transfer. False on an error (errno tells which) or, for a read, when the
// file ends first.
bool readAt(int fd, void* buf, std::size_t n, off_t at);
bool writeAt(int fd, const void* buf, std::size_t n, off_t at);

}  // namespace plat::files
