// SPDX-License-Identifier: MIT
#include "shell/commands.h"

#include <string>

#include "platform/core/core.h"
#include "platform/core/cp437.h"
#include "platform/core/os_errors.h"
#include "store/check.h"
#include "store/context.h"
#include "store/recovery.h"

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

// "plovbase: " and what failed, in French where the system said why.
std::string failure(const plat::RuntimeError& e) {
    std::string line =
        "plovbase: " + e.info + " (" + e.model +
        (e.arg1.empty() || e.model.find(e.arg1) != std::string::npos ? std::string()
                                                                     : " " + e.arg1) +
        ")";
    const std::string_view why = plat::frenchReason(e.osError);
    if (!why.empty()) line += " : " + std::string(why);
    return line + std::string(" ; rien n'a été modifié"_cp);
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

// Runs `body` on a store of its own over a core with no screen.
template <class F>
int onStore(const CommandOutput& io, F&& body) {
    plat::Core core;
    CommandHandlers handlers(io);
    core.errors = &handlers;
    try {
        Store store(core);
        return body(store);
    } catch (const plat::FatalError& e) {
        io.err(failure(e.error));
        return kNothingDone;
    }
}

}  // namespace

int runCheck(const CommandOutput& io) {
    return onStore(io, [&](Store& s) {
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
    return onStore(io, [&](Store& s) {
        const CheckReport r = repairFiles(s);
        if (r.status == CheckReport::Status::Refused) {
            std::string text = plat::utf8ToCp437(journalRefusal());
            while (!text.empty() && text.back() == '\n') text.pop_back();
            for (std::size_t from = 0;;) {
                const std::size_t nl = text.find('\n', from);
                io.err(text.substr(from, nl - from));
                if (nl == std::string::npos) break;
                from = nl + 1;
            }
            return int{kNothingDone};
        }
        if (r.status == CheckReport::Status::InUse) {
            inUse(io, r.inUse);
            return int{kNothingDone};
        }
        for (const std::string& line : r.mended) io.out(line);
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

}  // namespace app
