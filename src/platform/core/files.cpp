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
    DIR* d = opendir(dir.empty() ? "." : dir.c_str());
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
    if (::lstat(join(dir, want).c_str(), &st) == 0) return want;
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
            if (::lstat(join(dir, v).c_str(), &st) == 0) return v;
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
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool erase(std::string_view dosName) {
    std::string path = resolve(dosName);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return io::unlink(path.c_str()) == 0;
}

bool rename(std::string_view from, std::string_view to) {
    std::string src = resolve(from);
    std::string dst = resolve(to);
    return io::rename(src.c_str(), dst.c_str()) == 0;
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
        if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        out.push_back({un, path});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const Match& a, const Match& b) { return a.display < b.display; });
    return out;
}

int openRegular(const std::string& path, int flags, mode_t mode) {
    int fd = io::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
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
    if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) io::unlink(path.c_str());
    return io::open(path.c_str(), flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

Distrust distrust(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return Distrust::NotRegular;
    if (st.st_uid != ::geteuid()) return Distrust::OtherOwner;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return Distrust::WritableByOthers;
    return Distrust::None;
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
    int fd = ::open(path.empty() ? "." : path.c_str(), O_RDONLY | O_CLOEXEC);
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
