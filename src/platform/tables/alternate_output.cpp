#include "platform/tables/alternate_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/core/files.h"

namespace plat::db {

namespace {

bool writeAll(int fd, const char* p, std::size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

int openForWriting(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
}

// The open-error question for `dosName`: true when the user tries again.
bool askRetry(Core& p, const std::string& dosName, int err) {
    return p.errors->open(openError("SET ALTERNATE", dosName, err));
}

}  // namespace

AlternateOutput::~AlternateOutput() {
    // Closing must not throw out of a destructor: a failed end mark is lost
    // with the file descriptor.
    if (fd_ >= 0) {
        publish();
        char eof = 0x1A;
        (void)writeAll(fd_, &eof, 1);
        ::close(fd_);
        fd_ = -1;
    }
    if (p_.alternate == this) p_.alternate = nullptr;
}

void AlternateOutput::redirect(const std::string& dosName) {
    close();
    p_.alternate = this;
    if (dosName.empty()) return;
    for (;;) {
        std::string path = files::resolve(dosName);
        int fd = openForWriting(path);
        if (fd >= 0) {
            fd_ = fd;
            path_ = path;
            return;
        }
        if (!askRetry(p_, dosName, errno)) return;
    }
}

void AlternateOutput::redirectStaged(const std::string& dosName) {
    close();
    p_.alternate = this;
    if (dosName.empty()) return;
    std::string final = files::resolve(dosName);
    for (;;) {
        std::string path = final + ".tmp";
        int fd = openForWriting(path);
        if (fd >= 0) {
            fd_ = fd;
            path_ = path;
            staged_ = final;
            return;
        }
        if (!askRetry(p_, dosName, errno)) return;
    }
}

bool AlternateOutput::publish() {
    if (staged_.empty()) return true;
    if (fd_ >= 0) ::fsync(fd_);
    if (std::rename(path_.c_str(), staged_.c_str()) != 0) return false;
    path_ = staged_;
    staged_.clear();
    files::syncDirectoryOf(path_);
    return true;
}

void AlternateOutput::close() {
    if (fd_ < 0) return;
    publish();
    int fd = fd_;
    fd_ = -1;
    char eof = 0x1A;
    bool ok = writeAll(fd, &eof, 1);
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        RuntimeError e;
        e.cls = ErrorClass::Misc;
        e.info = "write error";
        e.model = "SET ALTERNATE";
        e.arg1 = path_;
        e.osError = err;
        p_.errors->fatal(e);
        throw FatalError(e);
    }
}

void AlternateOutput::sync() {
    if (fd_ >= 0) ::fsync(fd_);
}

void AlternateOutput::write(std::string_view bytes) {
    if (fd_ < 0) return;
    if (!writeAll(fd_, bytes.data(), bytes.size())) {
        RuntimeError e;
        e.cls = ErrorClass::Misc;
        e.info = "write error";
        e.model = "SET ALTERNATE";
        e.arg1 = path_;
        e.osError = errno;
        p_.errors->fatal(e);
        throw FatalError(e);
    }
}

}  // namespace plat::db
