// SPDX-License-Identifier: MIT
#include "platform/core/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace plat::io {

namespace {

// Forwards each file-changing call to the system through one replaceable object. The inline
// wrappers in io.h ask calls() for that object each time, so a swap takes effect at the next call.
// The default object is built on first use, so it is ready even during static initialisation.
Calls& systemCalls() {
    static Calls real;
    return real;
}

// Set by tests only (see io.h); the program runs on the system's calls.
Calls* installed = nullptr;

}  // namespace

int Calls::open(const char* path, int flags, mode_t mode) {
    // The leading `::` matters: a bare open would find this member again and recurse without end.
    return ::open(path, flags, mode);
}
int Calls::close(int fd) {
    return ::close(fd);
}
ssize_t Calls::write(int fd, const void* buf, std::size_t n) {
    // A short count goes back as it is; the caller loops for the rest.
    return ::write(fd, buf, n);
}
ssize_t Calls::pwrite(int fd, const void* buf, std::size_t n, off_t at) {
    return ::pwrite(fd, buf, n, at);
}
int Calls::ftruncate(int fd, off_t length) {
    return ::ftruncate(fd, length);
}
int Calls::rename(const char* from, const char* to) {
    return std::rename(from, to);
}
int Calls::unlink(const char* path) {
    return ::unlink(path);
}
int Calls::openat(int dirFd, const char* name, int flags, mode_t mode) {
    return ::openat(dirFd, name, flags, mode);
}
int Calls::renameat(int fromDir, const char* from, int toDir, const char* to) {
    return ::renameat(fromDir, from, toDir, to);
}
int Calls::unlinkat(int dirFd, const char* name, int flags) {
    return ::unlinkat(dirFd, name, flags);
}
int Calls::mkdir(const char* path, mode_t mode) {
    return ::mkdir(path, mode);
}
int Calls::fsync(int fd) {
    return ::fsync(fd);
}
int Calls::fdatasync(int fd) {
    return ::fdatasync(fd);
}
int Calls::syncfs(int fd) {
    return ::syncfs(fd);
}
int Calls::startWriteback(int fd, off_t at, off_t n) {
    // An `n` of 0 means through to the end of the file.
    return ::sync_file_range(fd, at, n, SYNC_FILE_RANGE_WRITE);
}

int Calls::statvfs(const char* path, struct ::statvfs* st) {
    return ::statvfs(path, st);
}

Calls& calls() {
    // Read without a lock: install only while no other thread is calling.
    return installed ? *installed : systemCalls();
}

void install(Calls* c) {
    // Nothing is stacked: after installing A, then B, nullptr brings back the system's calls, not
    // A.
    installed = c;
}

}  // namespace plat::io
