// SPDX-License-Identifier: MIT
// DOS names on a case-sensitive file system. Every name the program speaks
// is resolved part by part against the real directory entries, so a file
// captured as news0315.txt is the program's NEWS0315.TXT; names it creates
// keep the spelling given, which the program always gives in upper case.
#include "platform/core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/core/cp437.h"
#include "platform/core/io.h"

namespace plat::files {

namespace {

// The one anchored directory of the run (see files.h).
struct Anchor {
    bool set = false;
    std::string name;  // upper case
    int fd = -1;
    dev_t dev = 0;  // the working directory it belongs to
    ino_t ino = 0;
};
Anchor& anchor() {
    static Anchor a;
    return a;
}

// The io calls for a name as at() gives it: the path calls for what is not
// inside the anchored directory, as before there was one.
int ioOpen(const At& w, int flags, mode_t mode) {
    if (w.dir == AT_FDCWD) return io::open(w.name.c_str(), flags, mode);
    return io::openat(w.dir, w.name.c_str(), flags, mode);
}
int ioUnlink(const At& w) {
    if (w.dir == AT_FDCWD) return io::unlink(w.name.c_str());
    return io::unlinkat(w.dir, w.name.c_str());
}

// The anchor applies to `first`, a path's first part, here and now.
bool anchors(std::string_view first) {
    const Anchor& a = anchor();
    if (!a.set || upperAZ(first) != a.name) return false;
    struct stat here;
    return ::stat(".", &here) == 0 && here.st_dev == a.dev && here.st_ino == a.ino;
}

std::vector<std::string> splitParts(std::string_view name) {
    std::vector<std::string> parts;
    std::string cur;
    for (char c : name) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    return parts;
}

std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = openDirectoryStream(dir);
    if (!d) return names;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

std::string join(const std::string& dir, const std::string& part) {
    if (dir.empty()) return part;
    if (dir == "/") return "/" + part;
    return dir + "/" + part;
}

bool wildMatch(std::string_view pat, std::string_view name) {
    // Iterative glob with backtracking over the last '*'.
    std::size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pat.size() && (pat[p] == '?' || pat[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pat.size() && pat[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

// DOS patterns: "*.*" and "X.*" also take names without an extension.
bool dosMatch(const std::string& pat, const std::string& name) {
    if (wildMatch(pat, name)) return true;
    if (pat.size() >= 2 && pat.compare(pat.size() - 2, 2, ".*") == 0 &&
        name.find('.') == std::string::npos)
        return wildMatch(pat.substr(0, pat.size() - 2), name);
    return false;
}

// The resolved directory of a name and its last part, unresolved.
std::pair<std::string, std::string> splitLast(std::string_view dosName) {
    std::vector<std::string> parts = splitParts(dosName);
    bool absolute = !dosName.empty() && (dosName[0] == '/' || dosName[0] == '\\');
    std::string dir = absolute ? "/" : "";
    if (parts.empty()) return {dir, ""};
    for (std::size_t i = 0; i + 1 < parts.size(); ++i)
        dir = join(dir, caseBlindEntry(dir, parts[i]));
    return {dir, parts.back()};
}

}  // namespace

std::string caseBlindEntry(const std::string& dir, const std::string& part) {
    if (part == "." || part == "..") return part;
    struct stat st;
    // Among the case variants of a name, the all-upper-case one comes first
    // in name order, and it is the spelling the program gives its own files:
    // one stat finds it without reading the directory.
    std::string want = upperAZ(part);
    if (statPath(join(dir, want), st) == 0) return want;
    // A name with few letters has few variants: trying them in name order is
    // cheaper than listing a directory of thousands of message files for
    // every new one.
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < want.size(); ++i)
        if (want[i] >= 'A' && want[i] <= 'Z') letters.push_back(i);
    if (letters.size() <= 4) {
        const unsigned k = static_cast<unsigned>(letters.size());
        std::string v = want;
        for (unsigned mask = 1; mask < (1u << k); ++mask) {
            for (unsigned j = 0; j < k; ++j) {
                char u = want[letters[j]];
                v[letters[j]] = ((mask >> (k - 1 - j)) & 1u) ? static_cast<char>(u - 'A' + 'a') : u;
            }
            if (statPath(join(dir, v), st) == 0) return v;
        }
        return part;
    }
    for (const std::string& n : entries(dir))
        if (upperAZ(n) == want) return n;
    return part;
}

std::string resolve(std::string_view dosName) {
    auto [dir, last] = splitLast(dosName);
    if (last.empty()) return dir.empty() ? "." : dir;
    return join(dir, caseBlindEntry(dir, last));
}

bool exists(std::string_view dosName) {
    auto [dir, last] = splitLast(dosName);
    struct stat st;
    if (upperAZ(last) == "NUL")
        return ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (last.empty()) return false;
    std::string path = join(dir, caseBlindEntry(dir, last));
    return statPath(path, st, true) == 0 && !S_ISDIR(st.st_mode);
}

bool erase(std::string_view dosName) {
    std::string path = resolve(dosName);
    struct stat st;
    if (statPath(path, st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return unlinkPath(path) == 0;
}

bool rename(std::string_view from, std::string_view to) {
    std::string src = resolve(from);
    std::string dst = resolve(to);
    return renamePath(src, dst) == 0;
}

bool makeDirectory(std::string_view dosName) {
    return io::mkdir(resolve(dosName).c_str(), 0777) == 0;
}

std::vector<Match> list(std::string_view dosPattern) {
    auto [dir, pat] = splitLast(dosPattern);
    std::string upat = upperAZ(pat);
    std::vector<Match> out;
    for (const std::string& n : entries(dir)) {
        std::string un = upperAZ(n);
        if (!dosMatch(upat, un)) continue;
        std::string path = join(dir, n);
        // Only plain files: a named pipe or a device among the captures
        // would hang the import that opens it to read it.
        struct stat st;
        if (statPath(path, st, true) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back({un, path});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Match& a, const Match& b) { return a.display < b.display; });
    return out;
}

int openRegular(const std::string& path, int flags, mode_t mode) {
    const At where = at(path);
    int fd = ioOpen(where, flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat st;
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
    else if ((flags & O_NONBLOCK) == 0 &&
             ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        err = errno;
    if (err == 0) return fd;
    io::close(fd);
    errno = err;
    return -1;
}

bool readRegular(const std::string& path, std::string& out, std::size_t max) {
    out.clear();
    int fd = openRegular(path, O_RDONLY);
    if (fd < 0) return false;
    char buf[65536];
    while (out.size() < max) {
        ssize_t r = ::read(fd, buf, std::min(sizeof buf, max - out.size()));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            int err = errno;
            io::close(fd);
            errno = err;
            return false;
        }
        if (r == 0) break;
        out.append(buf, static_cast<std::size_t>(r));
    }
    io::close(fd);
    return true;
}

int createFresh(const std::string& path, int flags, mode_t mode) {
    struct stat st;
    const At where = at(path);
    if (::fstatat(where.dir, where.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISDIR(st.st_mode))
        ioUnlink(where);
    return ioOpen(where, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

OwnDirectory openOwnDirectory(const std::string& path) {
    OwnDirectory d;
    struct stat at;
    if (::lstat(path.c_str(), &at) != 0) return d;  // Missing
    const bool link = S_ISLNK(at.st_mode);
    if (link) {
        char buf[4096];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
        if (n > 0) d.target.assign(buf, static_cast<std::size_t>(n));
        if (at.st_uid != ::geteuid()) {
            d.trust = DirTrust::OthersLink;
            d.owner = at.st_uid;
            return d;
        }
    }
    int fd = io::open(path.c_str(),
                      O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
    // The user's link must still be at the name and lead to the directory
    // opened: one of another's put there for the open only (the user's
    // moved aside and back) could name any directory, root's own included.
    if (fd >= 0 && link && !openedThroughLink(path, at, fd)) {
        ::close(fd);
        struct stat now;
        d.trust = DirTrust::OthersLink;
        d.owner = ::lstat(path.c_str(), &now) == 0 ? now.st_uid : at.st_uid;
        return d;
    }
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        if (fd >= 0) ::close(fd);
        d.trust = DirTrust::NotDirectory;
        d.owner = at.st_uid;
        if (::stat(path.c_str(), &st) == 0) d.owner = st.st_uid;
        return d;
    }
    d.owner = st.st_uid;
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        d.trust = DirTrust::OtherOwner;
        return d;
    }
    d.trust = DirTrust::Own;
    d.fd = fd;
    return d;
}

void anchorDirectory(const std::string& name, int fd) {
    Anchor& a = anchor();
    if (a.set && a.fd >= 0 && a.fd != fd) ::close(a.fd);
    struct stat here {};
    ::stat(".", &here);
    a = Anchor{true, upperAZ(name), fd, here.st_dev, here.st_ino};
}

int anchoredDirectory(const std::string& dir) {
    std::vector<std::string> parts = splitParts(dir);
    if (parts.size() != 1 || !anchors(parts[0])) return -2;
    return anchor().fd;
}

At at(const std::string& path) {
    const std::size_t slash = path.find('/');
    if (slash == std::string::npos || slash == 0 || !anchors(path.substr(0, slash)))
        return {AT_FDCWD, path};
    std::size_t rest = slash;
    while (rest < path.size() && path[rest] == '/') ++rest;
    if (rest == path.size()) return {AT_FDCWD, path};
    // A directory that is not the user's: every call on a name in it fails.
    return {anchor().fd, path.substr(rest)};
}

int statPath(const std::string& path, struct stat& st, bool follow) {
    const At where = at(path);
    return ::fstatat(where.dir, where.name.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW);
}

int unlinkPath(const std::string& path) {
    return ioUnlink(at(path));
}

int renamePath(const std::string& from, const std::string& to) {
    const At a = at(from);
    const At b = at(to);
    if (a.dir == AT_FDCWD && b.dir == AT_FDCWD) return io::rename(from.c_str(), to.c_str());
    return io::renameat(a.dir, a.name.c_str(), b.dir, b.name.c_str());
}

DIR* openDirectoryStream(const std::string& dir) {
    if (const int anchored = anchoredDirectory(dir); anchored != -2) {
        if (anchored < 0) {
            errno = EACCES;
            return nullptr;
        }
        // A descriptor of its own, read from the start.
        const int fd = ::openat(anchored, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!d && fd >= 0) ::close(fd);
        return d;
    }
    return ::opendir(dir.empty() ? "." : dir.c_str());
}

Distrust distrust(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return Distrust::NotRegular;
    if (st.st_uid != ::geteuid()) return Distrust::OtherOwner;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Distrust::WritableByOthers;
    return Distrust::None;
}

bool openedThroughLink(const std::string& path, const struct stat& judged, int fd) {
    struct stat now, named, opened;
    return statPath(path, now) == 0 && S_ISLNK(now.st_mode) && now.st_uid == ::geteuid() &&
           now.st_dev == judged.st_dev && now.st_ino == judged.st_ino &&
           statPath(path, named, true) == 0 && ::fstat(fd, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

std::string userName(uid_t uid) {
    const passwd* pw = ::getpwuid(uid);
    return pw ? std::string(pw->pw_name) : "uid " + std::to_string(uid);
}

std::string octalMode(mode_t mode) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04o", static_cast<unsigned>(mode & 07777));
    return buf;
}

bool syncPath(const std::string& path) {
    if (const int anchored = anchoredDirectory(path); anchored != -2)
        return anchored >= 0 && io::fsync(anchored) == 0;
    const At where = at(path.empty() ? "." : path);
    int fd = ::openat(where.dir, where.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = io::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool syncDirectoryOf(const std::string& path) {
    std::size_t s = path.rfind('/');
    if (s == std::string::npos) return syncPath(".");
    return syncPath(s == 0 ? "/" : path.substr(0, s));
}

bool readAt(int fd, void* buf, std::size_t n, off_t at) {
    char* p = static_cast<char*>(buf);
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, at);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
        at += r;
    }
    return true;
}

bool writeAt(int fd, const void* buf, std::size_t n, off_t at) {
    const char* p = static_cast<const char*>(buf);
    while (n > 0) {
        ssize_t w = io::pwrite(fd, p, n, at);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
        at += w;
    }
    return true;
}

}  // namespace plat::files
