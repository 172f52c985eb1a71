// SPDX-License-Identifier: MIT
// The printer device.
//
// A job goes either to the file named by PLOVBASE_PRINTER (appended as the
// program made it, CP437, for users without a printer and for tests) or to
// the system spooler, run as `lp -s` with a fixed argument list and the job
// on its standard input: nothing of the job or of the environment reaches a
// shell. A spooler reads UTF-8, so its copy of the job has the characters
// converted, control codes (CR, LF, form feed...) left as they are. The job
// is first written to an unlinked temporary file, so a spooler that stops
// reading early can neither block us nor kill us with SIGPIPE; its messages
// go to another such file rather than over the screen, and the first line
// of them follows the reason the user is shown when it refuses the job.
// Every reason is French, from the one table of system errors, and says
// what to do where that is known: a missing `lp` names its package.
//
// The printer file is written only when it is a regular file or a character
// device, reached through no link but the user's own, and opened without
// waiting: in a directory others may write, a link or a named pipe put at
// its name is a printer that is not ready, with its reason, never a write
// elsewhere nor a hang.
//
// A job is sent whole or not at all: a file that takes only part of it is
// cut back to where the job began, so that a retry leaves one whole copy.
#include "platform/core/printer.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/core/os_errors.h"

extern char** environ;

namespace plat {

namespace {

// errno of the failure, or 0 when every byte was written.
int writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = io::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Why a job did not go out: 0 when it did.
struct Refusal {
    int err = 0;         // errno, or -1 for a spooler that ran and refused
    std::string reason;  // for the user, CP437
};

using namespace plat::literals;

// The system error in French words, its number where the table has none.
std::string meaning(int err) {
    std::string_view why = frenchReason(err);
    return why.empty() ? "erreur " + std::to_string(err) : std::string(why);
}

// "what : the reason", what and the result in CP437.
Refusal systemRefusal(std::string_view what, int err) {
    return {err, std::string(what) + " : " + meaning(err)};
}

// The spooler could not be started at all.
Refusal spoolerMissing(int err) {
    if (err == ENOENT) return {err, std::string("commande lp absente : paquet cups-client"_cp)};
    return systemRefusal("commande lp impossible à lancer"_cp, err);
}

// The printer file's failure: the reason first, then the file it names.
Refusal fileRefusal(const std::string& path, int err) {
    return {err,
            std::string("fichier d'impression : ") + meaning(err) + " (" + utf8ToCp437(path) + ")"};
}

// The printer file's failure with a reason of its own.
Refusal fileRefusal(const std::string& path, int err, std::string_view why) {
    return {err, std::string("fichier d'impression : ") + std::string(why) + " (" +
                     utf8ToCp437(path) + ")"};
}

constexpr std::string_view kNotAFileOrDevice = "ni un fichier ni un périphérique"_cp;

// The printer file opened for appending: a regular file of the user's, or
// a character device (a printer port, whoever owns it). A link at the name is followed only when it
// is the user's own; the open never waits (a named pipe with no reader would hold the program until
// one came), and the file is put back in blocking mode once it is known to be one of the two kinds.
int openPrinterFile(const std::string& path, Refusal& refused) {
    struct stat at {};
    const bool there = ::lstat(path.c_str(), &at) == 0;
    const bool link = there && S_ISLNK(at.st_mode);
    if (link && at.st_uid != ::geteuid()) {
        refused = fileRefusal(path, ELOOP,
                              std::string("lien d'un autre utilisateur (") +
                                  utf8ToCp437(files::userName(at.st_uid)) + ")");
        return -1;
    }
    int fd = io::open(
        path.c_str(),
        O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW),
        0644);
    // The user's link, still at the name and leading to what was opened:
    // another's put there for the open only is refused as one.
    if (fd >= 0 && link && !files::openedThroughLink(path, at, fd)) {
        io::close(fd);
        refused = fileRefusal(path, ELOOP, "lien remplacé pendant l'ouverture"_cp);
        return -1;
    }
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        const bool known = ::stat(path.c_str(), &st) == 0;
        refused = err == ENXIO && known && !S_ISCHR(st.st_mode)
                      ? fileRefusal(path, err, kNotAFileOrDevice)
                      : fileRefusal(path, err);
        return -1;
    }
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode) && !S_ISCHR(st.st_mode))
        err = ENXIO;
    else if (S_ISREG(st.st_mode) && st.st_uid != ::geteuid()) {
        // Another user's file (one put at the name in a directory others
        // may write) would hand them the printout: nothing is written.
        io::close(fd);
        refused = fileRefusal(path, EACCES,
                              std::string("fichier d'un autre utilisateur (") +
                                  utf8ToCp437(files::userName(st.st_uid)) + ")");
        return -1;
    } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        err = errno;
    if (err == 0) return fd;
    io::close(fd);
    refused = err == ENXIO ? fileRefusal(path, err, kNotAFileOrDevice) : fileRefusal(path, err);
    return -1;
}

Refusal appendToFile(const std::string& path, std::string_view job) {
    Refusal refused;
    int fd = openPrinterFile(path, refused);
    if (fd < 0) return refused;
    struct stat st {};
    const bool sized = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    int err = writeAll(fd, job);
    // What a full disk took of the job goes again: the copy sent at the
    // retry is then the only one.
    if (err != 0 && sized) (void)io::ftruncate(fd, st.st_size);
    if (io::close(fd) != 0 && err == 0) err = errno;
    return err == 0 ? Refusal{} : fileRefusal(path, err);
}

std::string tempDir() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

// An unlinked file of our own, or -1 (errno set).
int anonymousFile() {
    std::string name = tempDir() + "/plovbase-print-XXXXXX";
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0) io::unlink(name.c_str());
    return fd;
}

// The first line the spooler wrote to `fd`, control codes as blanks.
std::string firstLine(int fd) {
    char buf[512];
    ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    std::string line(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
    line = line.substr(0, line.find('\n'));
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return utf8ToCp437(line);
}

Refusal sendToSpooler(std::string_view job) {
    constexpr std::string_view kSpoolFile = "fichier temporaire pour lp";
    int in = anonymousFile();
    if (in < 0) return systemRefusal(kSpoolFile, errno);
    int err = writeAll(in, printerText(job));
    if (err == 0 && ::lseek(in, 0, SEEK_SET) != 0) err = errno;
    int messages = err == 0 ? anonymousFile() : -1;
    if (err == 0 && messages < 0) err = errno;
    if (err != 0) {
        io::close(in);
        return systemRefusal(kSpoolFile, err);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, messages, STDERR_FILENO);
    char lp[] = "lp";
    char silent[] = "-s";
    char* argv[] = {lp, silent, nullptr};
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, lp, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    io::close(in);
    Refusal r;
    if (rc != 0) {
        r = spoolerMissing(rc);
    } else {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::string said = firstLine(messages);
            if (said.empty()) said = "lp a rendu le code " + std::to_string(WEXITSTATUS(status));
            r.err = -1;
            r.reason = std::string("impression refusée : "_cp) + said;
        }
    }
    io::close(messages);
    return r;
}

}  // namespace

std::string printerText(std::string_view cp437) {
    std::string out;
    out.reserve(cp437.size());
    std::size_t run = 0;  // start of the characters not yet converted
    for (std::size_t i = 0; i <= cp437.size(); ++i) {
        const bool control =
            i < cp437.size() && (static_cast<unsigned char>(cp437[i]) < 0x20 || cp437[i] == 0x7F);
        if (i < cp437.size() && !control) continue;
        out += cp437ToUtf8(cp437.substr(run, i - run));
        if (control) out += cp437[i];
        run = i + 1;
    }
    return out;
}

bool Printer::endJob() {
    if (job_.empty()) return true;
    const char* file = std::getenv("PLOVBASE_PRINTER");
    bool toFile = file && *file;
    for (;;) {
        Refusal r = toFile ? appendToFile(file, job_) : sendToSpooler(job_);
        if (r.err == 0) break;
        RuntimeError e;
        e.cls = ErrorClass::Print;
        e.info = "printer error";
        e.model = "PRINT";
        e.arg1 = r.reason;
        e.osError = r.err > 0 ? r.err : 0;
        if (!p_.errors->print(e)) {
            job_.clear();
            return false;
        }
    }
    job_.clear();
    return true;
}

}  // namespace plat
