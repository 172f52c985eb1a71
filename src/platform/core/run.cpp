// SPDX-License-Identifier: MIT
// RUN. Without a command processor of the user's choosing, batch files are
// interpreted here: the few built-in commands a batch file written by this
// program or edited by its user needs, and the shell for everything else.
// A command line is never pasted into a shell string by us; only the lines
// of the user's own batch file go to /bin/sh, which is what running it means.
#include "platform/core/run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/core/io.h"

extern char** environ;

namespace plat {

using namespace plat::literals;

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Splits off the first word (up to a blank or a "/" switch).
std::string_view firstWord(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && (i == 0 || s[i] != '/')) ++i;
    return s.substr(0, i);
}

bool endsWithBat(std::string_view w) {
    return w.size() > 4 && upperAZ(w.substr(w.size() - 4)) == ".BAT";
}

// Blocks the keyboard signals while a child owns the terminal, as a shell
// does, so that Ctrl-C in the communication program does not end us too.
class ChildSignals {
  public:
    ChildSignals() {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        sigaction(SIGINT, &ign, &oldInt_);
        sigaction(SIGQUIT, &ign, &oldQuit_);
    }
    ~ChildSignals() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGQUIT, &oldQuit_, nullptr);
    }
    ChildSignals(const ChildSignals&) = delete;
    ChildSignals& operator=(const ChildSignals&) = delete;

  private:
    struct sigaction oldInt_ {
    }, oldQuit_{};
};

// The shell's status for a command it could not find.
constexpr int kNotFound = 127;

// Starts argv[0] (looked up in PATH) and waits for it. Returns 0, or the
// error that kept it from starting at all; `failed` is set when it ended
// with a status other than 0 (or by a signal), `exitStatus` (when given) to
// its status, or -1 when a signal ended it.
int spawnAndWait(const std::vector<std::string>& args, bool& failed, int* exitStatus = nullptr) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t def;
    sigemptyset(&def);
    sigaddset(&def, SIGINT);
    sigaddset(&def, SIGQUIT);
    sigaddset(&def, SIGPIPE);
    sigaddset(&def, SIGXFSZ);  // ignored by us only, not by what we run
    posix_spawnattr_setsigdefault(&attr, &def);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    ChildSignals guard;
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return rc;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = true;
    if (exitStatus) *exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return 0;
}

void writeTty(std::string_view s) {
    while (!s.empty()) {
        ssize_t n = ::write(STDOUT_FILENO, s.data(), s.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        s.remove_prefix(static_cast<std::size_t>(n));
    }
}

// "> NUL" sends output nowhere; on this system that is /dev/null.
std::string withoutNulRedirect(std::string_view line) {
    std::string s(line);
    std::string u = upperAZ(s);
    for (std::size_t pos = u.find('>'); pos != std::string::npos; pos = u.find('>', pos + 1)) {
        std::size_t j = pos + 1;
        while (j < u.size() && u[j] == ' ') ++j;
        if (u.compare(j, 3, "NUL") == 0 && (j + 3 == u.size() || u[j + 3] == ' ')) {
            s.replace(pos, j + 3 - pos, "> /dev/null");
            u = upperAZ(s);
        }
    }
    return s;
}

// The path of `name` from the root, for the user to find the file by.
std::string fromRoot(const std::string& name) {
    if (!name.empty() && name.front() == '/') return name;
    char cwd[4096];
    if (!::getcwd(cwd, sizeof cwd)) return name;
    return std::string(cwd) + (std::string_view(cwd) == "/" ? "" : "/") + name;
}

// The program a line that is one plain command runs (no list, pipe,
// substitution or grouping; redirections allowed): the first word after
// any variable settings. Empty for any other line, where the shell's
// message alone says which of its programs is missing.
std::string programOf(std::string_view line) {
    if (line.find_first_of(";|`$(){}\n") != std::string_view::npos) return {};
    for (std::size_t i = line.find('&'); i != std::string_view::npos; i = line.find('&', i + 1))
        if (i == 0 || line[i - 1] != '>') return {};  // "a && b", "a &"; not "2>&1"
    for (;;) {
        line = trim(line);
        const std::string_view word = line.substr(0, line.find_first_of(" \t<>"));
        const std::size_t eq = word.find('=');
        if (eq == std::string_view::npos || eq == 0 || word.find('/') < eq)
            return std::string(word);
        line.remove_prefix(word.size());
    }
}

// Echo applies to the lines of a batch file, never to a single command.
class Batch {
  public:
    explicit Batch(bool echo) : echo_(echo) {}

    // 0, or the error that kept the shell from starting for a line.
    int runLine(std::string_view raw) {
        std::string_view line = trim(raw);
        if (line.empty()) return 0;
        bool quiet = false;
        if (line.front() == '@') {
            quiet = true;
            line = trim(line.substr(1));
            if (line.empty()) return 0;
        }
        std::string word = upperAZ(firstWord(line));
        std::string_view rest = trim(line.substr(firstWord(line).size()));

        if (word == "REM") return 0;
        if (word == "ECHO" || word == "ECHO.") return echo(line, word, rest, quiet);
        if (!quiet && echo_) writeTty(std::string(line) + "\r\n");
        if (endsWithBat(word)) {
            // Naming another batch file hands control over to it for good.
            if (++depth_ > kMaxDepth) return 0;
            int err = runFile(files::caseBlindEntry("", std::string(firstWord(line))));
            chained_ = true;
            return err;
        }
        if (word == "CLS" && rest.empty()) {
            writeTty("\x1b[H\x1b[2J");
            return 0;
        }
        if ((word == "MD" || word == "MKDIR") && !rest.empty()) {
            makeDirectory(rest);
            return 0;
        }
        int status = 0;
        const int err = spawnAndWait({"/bin/sh", "-c", withoutNulRedirect(line)}, failed_, &status);
        if (err == 0 && status == kNotFound) tellNotFound(line);
        return err;
    }

    int runFile(const std::string& path) {
        std::string text;
        const BatchTrust trust = readBatch(path, text, refused_);
        if (trust == BatchTrust::Missing) {
            writeTty("Fichier de commandes introuvable\r\n");
            failed_ = true;
            return 0;
        }
        if (trust != BatchTrust::Run) {
            // Nothing of it runs; the user reads why on the child's screen
            // and again on row 24.
            writeTty("Fichier de commandes refuse : " + path + "\r\n");
            failed_ = true;
            return 0;
        }
        return runText(path, std::move(text));
    }

    // The text of the batch file at `path`, already read.
    int runText(const std::string& path, std::string text) {
        file_ = path;
        // Everything from the end-of-file mark on is not part of the file.
        if (auto eof = text.find('\x1a'); eof != std::string::npos) text.resize(eof);
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t nl = text.find('\n', start);
            std::string_view line(text.data() + start,
                                  (nl == std::string::npos ? text.size() : nl) - start);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (int err = runLine(line)) return err;
            if (chained_) break;
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        return 0;
    }

    // A line went wrong: its message is on the screen for the user to read.
    bool failed() const { return failed_; }
    // The notice for row 24 of a batch file refused, empty when none was.
    const std::string& refused() const { return refused_; }

  private:
    // ECHO OFF, ECHO ON, ECHO text and ECHO. (an empty line): the line
    // itself first while echo is on, unless it began with '@'.
    int echo(std::string_view line, const std::string& word, std::string_view rest, bool quiet) {
        const std::string r = upperAZ(rest);
        if (word == "ECHO" && r == "OFF") {
            echo_ = false;
            return 0;
        }
        if (word == "ECHO" && r == "ON") {
            echo_ = true;
            return 0;
        }
        if (!quiet && echo_) writeTty(std::string(line) + "\r\n");
        if (word == "ECHO." || rest.find_first_of(">|") == std::string_view::npos) {
            writeTty(std::string(word == "ECHO." ? "" : std::string(rest)) + "\r\n");
            return 0;
        }
        // Redirected or piped: the shell's echo knows where to send it.
        return spawnAndWait({"/bin/sh", "-c", withoutNulRedirect("echo " + std::string(rest))},
                            failed_);
    }

    // MD and MKDIR; "MD BAL> NUL": the redirection only silences the
    // message.
    void makeDirectory(std::string_view rest) {
        std::string_view target = rest;
        bool silent = false;
        if (auto gt = rest.find('>'); gt != std::string_view::npos) {
            silent = upperAZ(trim(rest.substr(gt + 1))) == "NUL";
            target = trim(rest.substr(0, gt));
        }
        std::string dir(target);
        std::replace(dir.begin(), dir.end(), '\\', '/');
        if (io::mkdir(dir.c_str(), 0777) != 0 && !silent) {
            writeTty("Impossible de creer le repertoire " + dir + "\r\n");
            failed_ = true;
        }
    }

    // The shell said, in English, that a program is missing: which one, in
    // French, and the batch file that names it, which is there to be edited
    // (the default one names a program the user may not have).
    void tellNotFound(std::string_view line) const {
        const std::string program = programOf(line);
        writeTty(program.empty()
                     ? "Programme introuvable dans la ligne : " + std::string(line) + "\r\n"
                     : "Programme introuvable : " + program + "\r\n");
        if (!file_.empty())
            writeTty("Modifiez " + fromRoot(file_) +
                     " pour qu'il lance votre logiciel de communication.\r\n");
    }

    static constexpr int kMaxDepth = 16;
    std::string file_;  // the batch file being run, if any
    bool echo_;
    bool failed_ = false;
    bool chained_ = false;
    int depth_ = 0;
    std::string refused_;
};

// What the line asks for: a batch file to interpret (its name), or a
// single command (the line), or the command processor itself.
struct Request {
    enum class Kind { Batch, Line, Session } kind;
    std::string_view text;
};

Request request(std::string_view commandLine) {
    std::string_view line = trim(commandLine);
    std::string_view w = firstWord(line);
    std::string uw = upperAZ(w);
    if (uw == "COMMAND" || uw == "COMMAND.COM") {
        line = trim(line.substr(w.size()));
        if (line.size() >= 2 && line[0] == '/' && (line[1] == 'C' || line[1] == 'c'))
            line = trim(line.substr(2));
        else if (line.empty())
            return {Request::Kind::Session, line};
        w = firstWord(line);
    }
    if (endsWithBat(w)) return {Request::Kind::Batch, w};
    return {Request::Kind::Line, line};
}

// The request run, the terminal the child's; the batch file first named
// already read.
int interpret(const Request& r, const std::string& path, std::string text, bool& failed,
              std::string& refused) {
    if (r.kind == Request::Kind::Session) return spawnAndWait({"/bin/sh"}, failed);
    const bool isBatch = r.kind == Request::Kind::Batch;
    Batch batch(isBatch);
    int err = isBatch ? batch.runText(path, std::move(text)) : batch.runLine(r.text);
    failed = batch.failed();
    refused = batch.refused();
    return err;
}

}  // namespace

// The terminal is as the child left it (cooked): raw for the time of one key.
void awaitKeyOnTerminal(std::string_view prompt) {
    if (!::isatty(STDIN_FILENO)) return;
    writeTty(std::string("\r\n") + std::string(prompt));
    termios cooked{};
    if (::tcgetattr(STDIN_FILENO, &cooked) != 0) return;
    termios raw = cooked;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    char c;
    while (::read(STDIN_FILENO, &c, 1) < 0 && errno == EINTR) {
    }
    // The rest of a key that sends several bytes (arrows, function keys)
    // is no key for the program.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 1;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &cooked);
    writeTty("\r\n");
}

BatchTrust openBatch(const std::string& path, int& fd, struct stat& st) {
    fd = -1;
    if (::lstat(path.c_str(), &st) != 0) return BatchTrust::Missing;
    // A link is followed only when it is the user's own.
    if (S_ISLNK(st.st_mode) && st.st_uid != ::geteuid()) return BatchTrust::OthersLink;
    // Never waits: a named pipe or a device at the name is refused below.
    // What was no link when judged is opened through none, and the user's
    // own link must still be at the name and lead to what was opened: a
    // link put there since (a directory others may write) is refused.
    const bool link = S_ISLNK(st.st_mode);
    const struct stat judged = st;
    fd = io::open(path.c_str(),
                  O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (link ? 0 : O_NOFOLLOW));
    if (fd >= 0 && link && !files::openedThroughLink(path, judged, fd)) {
        io::close(fd);
        fd = -1;
        errno = ELOOP;
    }
    if (fd < 0) {
        if (errno == ENOENT) return BatchTrust::Missing;
        if (errno == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
            st.st_uid != ::geteuid())
            return BatchTrust::OthersLink;
        return BatchTrust::Unreadable;
    }
    BatchTrust trust = BatchTrust::Unreadable;
    if (::fstat(fd, &st) == 0) {
        switch (files::distrust(st)) {
            case files::Distrust::None:
                trust = BatchTrust::Run;
                break;
            case files::Distrust::NotRegular:
                trust = BatchTrust::NotRegular;
                break;
            case files::Distrust::OtherOwner:
                trust = BatchTrust::OtherOwner;
                break;
            case files::Distrust::WritableByOthers:
                trust = BatchTrust::WritableByOthers;
                break;
        }
    }
    if (trust != BatchTrust::Run) {
        io::close(fd);
        fd = -1;
    }
    return trust;
}

static std::string batchNotice(const std::string& path, BatchTrust trust, const struct stat& st) {
    const std::string name = path.substr(path.rfind('/') + 1);
    std::string who = "(";
    who += files::userName(st.st_uid);
    who += ", ";
    who += files::octalMode(st.st_mode);
    switch (trust) {
        case BatchTrust::Run:
        case BatchTrust::Missing:
            return {};
        case BatchTrust::OthersLink:
            return name + " (lien de " + files::userName(st.st_uid) +
                   std::string(") non lancé : supprimez-le"_cp);
        case BatchTrust::NotRegular:
            return name + " " + who + std::string(", pas un fichier) non lancé : supprimez-le"_cp);
        case BatchTrust::OtherOwner:
            return name + " " + who + std::string(") non lancé : supprimez-le"_cp);
        case BatchTrust::WritableByOthers:
            return name + " " + who + std::string(") non lancé : chmod go-w "_cp) + name;
        case BatchTrust::Unreadable:
            return name + std::string(" illisible : non lancé"_cp);
    }
    return {};
}

BatchTrust readBatch(const std::string& path, std::string& text, std::string& notice) {
    text.clear();
    int fd = -1;
    struct stat st {};
    const BatchTrust trust = openBatch(path, fd, st);
    if (trust != BatchTrust::Run) {
        notice = batchNotice(path, trust, st);
        return trust;
    }
    char buf[65536];
    for (;;) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            io::close(fd);
            notice = batchNotice(path, BatchTrust::Unreadable, st);
            return BatchTrust::Unreadable;
        }
        if (r == 0) break;
        text.append(buf, static_cast<std::size_t>(r));
    }
    io::close(fd);
    return BatchTrust::Run;
}

std::string runCommand(Core& p, std::string_view commandLine) {
    const char* comspec = std::getenv("COMSPEC");
    const bool own = comspec && *comspec;
    const Request r = request(commandLine);
    // The batch file named is read before the terminal is handed over: one
    // that is not the user's to run spawns nothing at all, whoever would
    // interpret it (the user's own COMSPEC reads it too).
    std::string text, refused;
    BatchTrust first = BatchTrust::Run;
    const std::string path =
        r.kind == Request::Kind::Batch ? files::caseBlindEntry("", std::string(r.text)) : "";
    if (r.kind == Request::Kind::Batch) {
        first = readBatch(path, text, refused);
        if (first != BatchTrust::Run && first != BatchTrust::Missing) return refused;
    }
    if (p.terminal.suspend) p.terminal.suspend();
    int err = 0;
    bool failed = false;
    if (own) {
        err = spawnAndWait({comspec, "/c", std::string(commandLine)}, failed);
    } else if (first == BatchTrust::Missing) {
        writeTty("Fichier de commandes introuvable\r\n");
        failed = true;
    } else {
        err = interpret(r, path, std::move(text), failed, refused);
    }
    // What went wrong is on the user's screen, which the redraw would take
    // away at once: it stays until a key is pressed.
    if (failed && err == 0 && p.terminal.pause) p.terminal.pause(kPressAKey);
    if (p.terminal.resume) p.terminal.resume();
    if (err != 0) {
        RuntimeError e;
        e.cls = ErrorClass::Misc;
        e.info = "RUN error";
        e.model = "RUN";
        e.arg1 = std::string(commandLine);
        e.osError = err;
        p.errors->fatal(e);
    }
    return refused;
}

}  // namespace plat
