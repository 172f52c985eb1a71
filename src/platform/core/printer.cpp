// The printer device.
//
// A job goes either to the file named by PLOVBASE_PRINTER (appended, for
// users without a printer and for tests) or to the system spooler, run as
// `lp -s` with a fixed argument list and the job on its standard input:
// nothing of the job or of the environment reaches a shell. The job is
// first written to an unlinked temporary file, so a spooler that stops
// reading early can neither block us nor kill us with SIGPIPE, and the
// spooler's own messages go to /dev/null rather than over the screen.
#include "platform/core/printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

namespace plat {

namespace {

// errno of the failure, or 0 when every byte was written.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int appendToFile(const std::string& path, std::string_view job) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    int err = writeAll(fd, job);
    if (::close(fd) != 0 && err == 0) err = errno;
    return err;
}

std::string tempDir() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

// 0 when the spooler took the job; otherwise an errno, or -1 for a
// spooler that ran and refused it.
int sendToSpooler(std::string_view job) {
    std::string name = tempDir() + "/plovbase-print-XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return errno;
    ::unlink(name.c_str());
    int err = writeAll(fd, job);
    if (err == 0 && ::lseek(fd, 0, SEEK_SET) != 0) err = errno;
    if (err != 0) {
        ::close(fd);
        return err;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    char lp[] = "lp";
    char silent[] = "-s";
    char* argv[] = {lp, silent, nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, lp, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fd);
    if (rc != 0) return rc;

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return errno;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

}  // namespace

bool Printer::endJob() {
    if (job_.empty()) return true;
    const char* file = std::getenv("PLOVBASE_PRINTER");
    bool toFile = file && *file;
    for (;;) {
        int err = toFile ? appendToFile(file, job_) : sendToSpooler(job_);
        if (err == 0) break;
        RuntimeError e;
        e.cls = ErrorClass::Print;
        e.info = "printer error";
        e.model = "PRINT";
        e.arg1 = toFile ? file : "lp";
        e.osError = err > 0 ? err : 0;
        if (!p_.errors->print(e)) {
            job_.clear();
            return false;
        }
    }
    job_.clear();
    return true;
}

}  // namespace plat
