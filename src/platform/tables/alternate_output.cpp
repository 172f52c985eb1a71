// SPDX-License-Identifier: MIT
#include "platform/tables/alternate_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/core/open_retry.h"

namespace plat::db {

namespace {

bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = io::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

constexpr std::size_t kGather = 64 * 1024;

// Never through a link, and only into a regular file: a named pipe at the
// name would hold the program in the open.
int openForWriting(const std::string& path, int extra = O_TRUNC, mode_t mode = 0666) {
    return files::openRegular(path, O_WRONLY | O_CREAT | O_NOFOLLOW | extra, mode);
}

// The open-error question for `dosName`: true when the user tries again.
bool askRetry(Core& p, const std::string& dosName, int err) {
    return p.errors->open(openError("SET ALTERNATE", dosName, err));
}

RuntimeError writeError(const std::string& path, int err) {
    RuntimeError e;
    e.cls = ErrorClass::Misc;
    e.info = "write error";
    e.model = "SET ALTERNATE";
    e.arg1 = path;
    e.osError = err;
    return e;
}

}  // namespace

AlternateOutput::~AlternateOutput() {
    // Closing must not throw out of a destructor: a failed end (the 0x1A,
    // the close) is the write error, owed to the program instead.
    if (fd_ >= 0) {
        try {
            close();
        } catch (...) {
            p_.owe(std::current_exception());
        }
    }
    if (p_.alternate == this) p_.alternate = nullptr;
}

bool AlternateOutput::flush() {
    bool ok = writeAll(fd_, buf_.data(), buf_.size());
    buf_.clear();
    return ok;
}

bool AlternateOutput::finish() {
    buf_ += '\x1A';
    bool ok = flush();
    int err = errno;
    int fd = fd_;
    fd_ = -1;
    if (io::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    errno = err;
    return ok;
}

void AlternateOutput::redirect(const std::string& dosName, mode_t mode) {
    close();
    p_.alternate = this;
    if (dosName.empty()) return;
    RuntimeError err = openError("SET ALTERNATE", dosName);
    retryOpen(*p_.errors, err, [&](RuntimeError& e) {
        // Looked up again on each try: the user may have made the file meanwhile.
        std::string path = files::resolve(dosName);
        int fd = openForWriting(path, O_TRUNC, mode);
        if (fd < 0) {
            e.osError = errno;
            return false;
        }
        fd_ = fd;
        gather_ = false;
        path_ = path;
        return true;
    });
}

void AlternateOutput::redirectStaged(const std::string& dosName, mode_t mode) {
    close();
    p_.alternate = this;
    if (dosName.empty()) return;
    std::string final = files::resolve(dosName);
    for (;;) {
        std::string path = workingName(final);
        int fd = openForWriting(path, O_EXCL, mode);
        // A working file left by a stop is ours to replace; a link or
        // anything else there is not, and stays an open error.
        struct stat st;
        if (fd < 0 && errno == EEXIST && files::statPath(path, st) == 0 && S_ISREG(st.st_mode) &&
            files::unlinkPath(path) == 0)
            continue;
        if (fd >= 0) {
            fd_ = fd;
            gather_ = true;
            path_ = path;
            staged_ = final;
            return;
        }
        if (!askRetry(p_, dosName, errno)) return;
    }
}

bool AlternateOutput::redirectNew(const std::string& path, const std::string& dosName,
                                  mode_t mode) {
    close();
    p_.alternate = this;
    for (;;) {
        int fd = openForWriting(path, O_EXCL, mode);
        if (fd >= 0) {
            fd_ = fd;
            gather_ = true;
            path_ = path;
            return true;
        }
        if (errno == EEXIST || !askRetry(p_, dosName, errno)) return false;
    }
}

bool AlternateOutput::close() {
    if (fd_ < 0) return true;
    if (!finish()) raiseFatal(*p_.errors, writeError(path_, errno));
    if (staged_.empty()) return true;
    std::string staged = std::move(staged_);
    staged_.clear();
    if (files::renamePath(path_, staged) != 0) return false;
    path_ = staged;
    return true;
}

void AlternateOutput::write(std::string_view bytes) {
    if (fd_ < 0) return;
    buf_ += bytes;
    if ((!gather_ || buf_.size() >= kGather) && !flush())
        raiseFatal(*p_.errors, writeError(path_, errno));
}

}  // namespace plat::db
