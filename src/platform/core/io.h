// SPDX-License-Identifier: MIT
// The calls through which the program changes files: every table, index
// file, journal, alternate output, message file, editorial copy and list it
// writes goes through here, and nothing else writes.
//
// By default they are the system's own. A test may install other calls
// (install() below) to watch or to forget what was written: this is the one
// process-wide setting of the platform, a test seam that the program itself
// never sets. Reading goes straight to the system.
#pragma once

#include <sys/statvfs.h>
#include <sys/types.h>

#include <cstddef>

namespace plat::io {

// The system's calls, each with its usual return value and errno. A test's
// calls derive from this and reach the disk through it.
class Calls {
  public:
    virtual ~Calls() = default;
    virtual int open(const char* path, int flags, mode_t mode);
    virtual int close(int fd);
    virtual ssize_t write(int fd, const void* buf, std::size_t n);
    virtual ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t at);
    virtual int ftruncate(int fd, off_t length);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
    // `name` in the directory open as `dirFd` (AT_FDCWD: the working one).
    virtual int openat(int dirFd, const char* name, int flags, mode_t mode);
    virtual int renameat(int fromDir, const char* from, int toDir, const char* to);
    virtual int unlinkat(int dirFd, const char* name, int flags);
    virtual int mkdir(const char* path, mode_t mode);
    virtual int fsync(int fd);
    virtual int fdatasync(int fd);
    virtual int syncfs(int fd);
    // Has the system start writing `n` bytes of `fd` from `at` out to the
    // disk, without waiting (sync_file_range with SYNC_FILE_RANGE_WRITE), so
    // that a later fsync or fdatasync finds them written. Nothing is durable
    // through this call alone, and it changes no file: it is the one call a
    // helper thread may make (a pack's, behind its scan), so a layer that
    // overrides it keeps no state for it.
    virtual int startWriteback(int fd, off_t at, off_t n);
    // The room on the disk that holds `path`, as statvfs tells it: a test
    // of a disk short of room says so here as well as on its writes.
    virtual int statvfs(const char* path, struct ::statvfs* st);
};

Calls& calls();
// For tests only: the calls used from now on; nullptr puts the system's back.
// The caller keeps `c` alive while it is installed.
void install(Calls* c);

inline int open(const char* path, int flags, mode_t mode = 0) {
    return calls().open(path, flags, mode);
}
inline int close(int fd) {
    return calls().close(fd);
}
inline ssize_t write(int fd, const void* buf, std::size_t n) {
    return calls().write(fd, buf, n);
}
inline ssize_t pwrite(int fd, const void* buf, std::size_t n, off_t at) {
    return calls().pwrite(fd, buf, n, at);
}
inline int ftruncate(int fd, off_t length) {
    return calls().ftruncate(fd, length);
}
inline int rename(const char* from, const char* to) {
    return calls().rename(from, to);
}
inline int unlink(const char* path) {
    return calls().unlink(path);
}
inline int openat(int dirFd, const char* name, int flags, mode_t mode = 0) {
    return calls().openat(dirFd, name, flags, mode);
}
inline int renameat(int fromDir, const char* from, int toDir, const char* to) {
    return calls().renameat(fromDir, from, toDir, to);
}
inline int unlinkat(int dirFd, const char* name, int flags = 0) {
    return calls().unlinkat(dirFd, name, flags);
}
inline int mkdir(const char* path, mode_t mode) {
    return calls().mkdir(path, mode);
}
inline int fsync(int fd) {
    return calls().fsync(fd);
}
inline int fdatasync(int fd) {
    return calls().fdatasync(fd);
}
inline int syncfs(int fd) {
    return calls().syncfs(fd);
}
inline int startWriteback(int fd, off_t at, off_t n) {
    return calls().startWriteback(fd, at, n);
}
inline int statvfs(const char* path, struct ::statvfs* st) {
    return calls().statvfs(path, st);
}

}  // namespace plat::io
