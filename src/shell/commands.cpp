// SPDX-License-Identifier: MIT
#include "shell/commands.h"

#include <fcntl.h>
#include <sys/file.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "import/capture.h"
#include "import/import.h"
#include "platform/core/core.h"
#include "platform/core/cp437.h"
#include "platform/core/files.h"
#include "platform/core/io.h"
#include "platform/core/os_errors.h"
#include "platform/screen/keyboard.h"
#include "store/check.h"
#include "store/context.h"
#include "store/makedbf.h"
#include "store/recovery.h"
#include "store/tables.h"

namespace app {

using namespace plat::literals;

namespace {

// No window to show: an open another copy holds gives up (the command
// says "in use"), every other error ends the command, and a notice is a
// line on standard error.
class CommandHandlers : public plat::ErrorHandlers {
  public:
    explicit CommandHandlers(const CommandOutput& io) : io_(io) {}
    bool open(const plat::RuntimeError& e) override {
        if (e.networkConflict) return false;
        throw plat::FatalError(e);
    }
    bool print(const plat::RuntimeError& e) override { throw plat::FatalError(e); }
    [[noreturn]] void fatal(const plat::RuntimeError& e) override { throw plat::FatalError(e); }
    void notice(const plat::RuntimeError& e) override {
        if (e.info == "index file rebuilt")
            io_.err(plat::upperAZ(e.arg1.substr(e.arg1.find_last_of('/') + 1)) +
                    std::string(" : index endommagé, reconstruit depuis sa table"_cp));
    }

  private:
    const CommandOutput& io_;
};

// "plovbase: " and what failed, in French where the system said why, and
// what became of the work (`left`).
std::string failure(const plat::RuntimeError& e, std::string_view left) {
    std::string line =
        "plovbase: " + e.info + " (" + e.model +
        (e.arg1.empty() || e.model.find(e.arg1) != std::string::npos ? std::string()
                                                                     : " " + e.arg1) +
        ")";
    const std::string_view why = plat::frenchReason(e.osError);
    if (!why.empty()) line += " : " + std::string(why);
    return line + " ; " + std::string(left);
}

void inUse(const CommandOutput& io, const std::string& file) {
    io.err("plovbase: " + (file.empty() ? std::string("journal") : file) +
           std::string(" : base utilisée par un autre programme ; rien n'a été modifié"_cp));
}

void printFindings(const CommandOutput& io, const plat::db::check::Findings& f) {
    for (const auto& one : f.kept()) io.out(one.line());
    if (f.total() > f.kept().size())
        io.out("... et " + std::to_string(f.total() - f.kept().size()) + " autres constats");
}

// What a start refuses to work with (a journal that is not the user's, a
// BAL directory that is not theirs), in its words, or empty.
std::string startRefused() {
    return journalRefusal() + openMessageDirectory();
}

// A start's refusal, a line at a time.
void refused(const CommandOutput& io, const std::string& refusal) {
    std::string text = plat::utf8ToCp437(refusal);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    for (std::size_t from = 0;;) {
        const std::size_t nl = text.find('\n', from);
        io.err(text.substr(from, nl - from));
        if (nl == std::string::npos) break;
        from = nl + 1;
    }
}

std::string counted(std::uint32_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n > 1 ? many : one);
}

// What the import tells, as lines: one per capture on `out`, the notices
// on `err`, the percent in place when it has a place.
class CommandReport : public ImportReport {
  public:
    explicit CommandReport(const CommandOutput& io) : io_(io) {}
    bool inUseMet = false;
    bool changed = false;  // a capture imported, or erased as imported before

    void begin() override {}
    void file(std::string_view name, std::string_view) override {
        name_ = name;
        shown_ = -1;
    }
    void action(std::string_view) override {}
    void progress(std::uint32_t line, std::uint32_t lines) override {
        // The safe point where a signal to leave stops the import, as on
        // the screen.
        plat::leaveIfSignalled();
        if (!io_.progress || lines == 0) return;
        const int pct =
            static_cast<int>(std::min<std::uint64_t>(100, std::uint64_t{line} * 100 / lines));
        if (pct == shown_) return;
        shown_ = pct;
        io_.progress(name_ + " " + std::to_string(pct) + "%");
    }
    void notice(std::string_view text) override {
        clearProgress();
        io_.err(text);
    }
    void inUse() override {
        clearProgress();
        inUseMet = true;
    }
    void imported(std::string_view name, std::uint32_t records, std::string_view copy) override {
        clearProgress();
        std::string line = std::string(name) + " : ";
        if (copy.empty()) {
            line += counted(records, "message", "messages");
        } else {
            std::string path(copy);
            for (char& c : path)
                if (c == '\\') c = '/';
            line += counted(records, "nouveauté"_cp, "nouveautés"_cp) +
                    std::string(", copie éditoriale "_cp) + path;
        }
        io_.out(line);
        changed = true;
    }
    void erasedAgain(std::string_view file) override {
        clearProgress();
        changed = true;
        io_.out(std::string(file) + std::string(" : déjà importé, effacé"_cp));
    }

  private:
    void clearProgress() {
        if (io_.progress && shown_ >= 0) io_.progress("");
        shown_ = -1;
    }
    const CommandOutput& io_;
    std::string name_;
    int shown_ = -1;
};

// The first of `tables` another copy holds, or empty: the import then does
// not begin, rather than stop between two captures.
std::string heldElsewhere(const std::vector<std::string>& tables) {
    for (const std::string& t : tables) {
        const int fd = plat::files::openRegular(plat::files::resolve(t), O_RDONLY);
        if (fd < 0) continue;
        const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        plat::io::close(fd);
        if (held) return t;
    }
    return {};
}

// Runs `body` on a store of its own over a core with no screen; an error
// ends it, and `stopped` is then told of it once the store is closed.
template <class F, class G>
int onStore(const CommandOutput& io, F&& body, G&& stopped) {
    std::optional<plat::RuntimeError> error;
    {
        plat::Core core;
        CommandHandlers handlers(io);
        core.errors = &handlers;
        try {
            Store store(core);
            return body(store);
        } catch (const plat::FatalError& e) {
            error = e.error;
        }
    }
    return stopped(*error);
}

// The same, an error said with `left`, what it leaves.
template <class F>
int onStore(const CommandOutput& io, std::string_view left, F&& body) {
    return onStore(io, std::forward<F>(body), [&](const plat::RuntimeError& e) {
        io.err(failure(e, left));
        return int{kNothingDone};
    });
}

// After an error or a signal that stopped an operation, its tables
// closed: what the next start would do with its journal, done now, so that
// the command leaves the files as they were before it (or with the
// operation done, when it was stopped after its commit mark). What it did
// is said by `told`, the line for what the stop leaves; true when the
// operation was finished.
bool settleStopped(const CommandOutput& io,
                   const std::function<std::string(std::string_view)>& told) {
    try {
        plat::Core core;
        CommandHandlers handlers(io);
        core.errors = &handlers;
        Store store(core);
        StartupLock lock;
        const plat::db::RecoveryReport r = recoverJournals(store);
        io.err(told(r.rolledForward > 0
                        ? "la capture en cours est importée"_cp
                        : "la capture en cours est gardée, rien n'en est importé"_cp));
        for (const std::string& table : r.notUndone)
            io.err(std::string("Opération interrompue non annulée sur "_cp) + plat::upperAZ(table));
        return r.rolledForward > 0;
    } catch (const plat::FatalError& e) {
        io.err(told("la capture en cours est gardée"_cp));
        io.err(failure(e.error, "annulation laissée au prochain démarrage"_cp));
        return false;
    }
}

bool capturesLeft() {
    return !capturedFiles("NEWS*.TXT").empty() || !capturedFiles("BAL*.TXT").empty();
}

}  // namespace

int runCheck(const CommandOutput& io) {
    return onStore(io, "rien n'a été modifié"_cp, [&](Store& s) {
        const CheckReport r = checkFiles(s);
        if (r.status == CheckReport::Status::InUse) {
            inUse(io, r.inUse);
            return int{kNothingDone};
        }
        if (r.findings.empty()) {
            io.out("ok");
            return int{kDone};
        }
        printFindings(io, r.findings);
        return int{kFindings};
    });
}

int runRepair(const CommandOutput& io) {
    // As at a start: nothing is resolved or written beside what is not the
    // user's.
    if (const std::string refusal = startRefused(); !refusal.empty()) {
        refused(io, refusal);
        return int{kNothingDone};
    }
    return onStore(io, "le fichier en cours n'a pas été remplacé"_cp, [&](Store& s) {
        const CheckReport r = repairFiles(s);
        if (r.status == CheckReport::Status::Refused) {
            refused(io, journalRefusal());
            return int{kNothingDone};
        }
        if (r.status == CheckReport::Status::InUse) {
            inUse(io, r.inUse);
            return int{kNothingDone};
        }
        for (const std::string& line : r.mended) io.out(line);
        if (r.status == CheckReport::Status::Stopped) {
            // The file that failed is left as it was, and so are the rest.
            io.err(failure(r.stoppedBy, "le fichier en cours n'a pas été remplacé"_cp));
            return int{r.mended.empty() ? kNothingDone : kFindings};
        }
        if (!r.findings.empty()) {
            printFindings(io, r.findings);
            return int{kFindings};
        }
        if (r.mended.empty()) {
            io.out("ok");
            return int{kDone};
        }
        return int{kMended};
    });
}

namespace {

// The import on a store of its own; an error is settled here.
int importOnStore(const CommandOutput& io, CommandReport& report) {
    return onStore(
        io,
        [&](Store& s) {
            s.db.setDeletedHidden(true);
            {
                StartupLock lock;
                for (const std::string& table : resolveJournals(s))
                    io.err(std::string("Opération interrompue non annulée sur "_cp) +
                           plat::upperAZ(table));
                MAKEDBF(s);
                s.alt.redirect("");
            }
            const bool news = !capturedFiles("NEWS*.TXT").empty();
            const bool mail = !capturedFiles("BAL*.TXT").empty();
            if (!news && !mail) {
                io.out("Aucun fichier NEWSxxx.TXT ou BALxxx.TXT");
                return int{kDone};
            }
            std::vector<std::string> tables{kImport};
            if (news) tables.push_back(kFreebase);
            if (mail) tables.push_back(kBalbase);
            if (const std::string held = heldElsewhere(tables); !held.empty()) {
                inUse(io, held);
                return int{kNothingDone};
            }
            importNews(s, report);
            importMail(s, report);
            s.db.closeAll();
            s.alt.close();
            if (report.inUseMet) {
                io.err(
                    std::string("plovbase: base utilisée par un autre programme : "
                                "importation arrêtée"_cp));
                return report.changed ? int{kMended} : int{kNothingDone};
            }
            return capturesLeft() ? int{kMended} : int{kDone};
        },
        [&](const plat::RuntimeError& e) {
            const bool finished =
                settleStopped(io, [&](std::string_view left) { return failure(e, left); });
            return report.changed || finished ? int{kMended} : int{kNothingDone};
        });
}

}  // namespace

// 8 while nothing is changed; once a capture is imported (or erased as
// imported before, or finished by the settling of an error), a stop after
// it leaves the rest of the captures, told: 1, as for any capture left.
int runImport(const CommandOutput& io) {
    if (const std::string refusal = startRefused(); !refusal.empty()) {
        refused(io, refusal);
        return int{kNothingDone};
    }
    CommandReport report(io);
    // A signal to leave, taken at the import's next line: the work under
    // way is undone at once, as after an error.
    try {
        return importOnStore(io, report);
    } catch (const plat::LeaveRequested&) {
        const bool finished = settleStopped(io, [](std::string_view left) {
            return std::string("plovbase: importation arrêtée par un signal ; "_cp) +
                   std::string(left);
        });
        return report.changed || finished ? int{kMended} : int{kNothingDone};
    }
}

}  // namespace app
