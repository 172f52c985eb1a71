// SPDX-License-Identifier: MIT
#include "store/operation.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <optional>
#include <stdexcept>

#include "platform/tables/alternate_output.h"
#include "platform/tables/dbf_table.h"
#include "platform/tables/journal.h"
#include "store/message_file.h"
#include "store/tables.h"

namespace app {

namespace files = plat::files;

namespace {

// True when nothing is left at the name: erased now, or already gone.
bool goneNow(const std::string& dosName) {
    return files::erase(dosName) || errno == ENOENT;
}

}  // namespace

struct Operation::State {
    State(Store& a, std::string name) : a(a), t(a.core, std::move(name)) {}

    enum class Kind { EraseCapture, EraseFile, Empty, Pack };
    struct Final {
        Kind kind;
        std::string what;  // the area's alias, or the path or DOS name erased
    };
    struct Table {
        std::string alias;
        std::string path;
        // Once Begun::close() closed it: the file as the table left it, and
        // what the work wrote in it.
        std::optional<plat::db::TableIdentity> closedAs;
        plat::db::Transaction::Own own;
    };

    Store& a;
    plat::db::Transaction t;
    std::vector<Table> tables;
    std::vector<Final> finals;
    bool consumes = false;
    bool writesAlternate = false;  // the work writes through a.alt

    // Throws for an area that changes() has not been given, so rewrites(), emptiesAfter() and
    // packsAfter() must follow it.
    const Table& declared(const plat::db::Area& area) const {
        auto it = std::find_if(tables.begin(), tables.end(),
                               [&](const Table& e) { return e.alias == area.alias(); });
        if (it == tables.end())
            throw std::logic_error("operation: " + area.alias() + " is not declared as changed");
        return *it;
    }
    // True when a final change of the operation empties or packs `alias`.
    bool finalOf(const std::string& alias) const {
        return std::any_of(finals.begin(), finals.end(), [&](const Final& f) {
            // The kind is tested first because `what` is an alias for these two kinds only; for
            // the erasing kinds it is a file.
            return (f.kind == Kind::Empty || f.kind == Kind::Pack) && f.what == alias;
        });
    }
};

// --- declaring --------------------------------------------------------------

Operation::Operation(Store& a, std::string name)
    : s_(std::make_unique<State>(a, std::move(name))) {}

// Defined here because deleting the State needs its full definition, which the header does not
// have.
Operation::~Operation() = default;

Operation::State& Operation::state() {
    if (!s_) throw std::logic_error("operation: declared after begin()");
    return *s_;
}

Operation& Operation::changes(plat::db::Area& area, const std::vector<std::string>& indexes) {
    State& s = state();
    if (std::any_of(s.tables.begin(), s.tables.end(),
                    [&](const State::Table& e) { return e.alias == area.alias(); }))
        throw std::logic_error("operation: " + area.alias() + " declared twice");
    // The journal takes the header and the count from the file.
    area.flush();
    std::vector<std::string> real;
    for (const std::string& ix : indexes) real.push_back(files::resolve(ix));
    const std::string& path = area.table().path();
    s.t.table(path, real);
    area.table().watchOutside(true);
    s.tables.push_back({area.alias(), path, std::nullopt, {}});
    // Checked at the mark as the open table last left it, or as it was
    // left at its close.
    State* st = &s;
    const std::string alias = area.alias();
    s.t.watch(path, plat::db::ChangedOutside::What::Table, [st, alias] {
        const auto e = std::find_if(st->tables.begin(), st->tables.end(),
                                    [&](const State::Table& t) { return t.alias == alias; });
        if (plat::db::Area* open = st->a.db.area(alias)) {
            return open->table().stillAsLeft();
        }
        if (!e->closedAs) return true;
        plat::db::TableIdentity now;
        return !plat::db::identityAt(e->path, now) || now == *e->closedAs;
    });
    return *this;
}

Operation& Operation::rewrites(plat::db::Area& area, std::uint32_t recno) {
    State& s = state();
    s.t.beforeImage(s.declared(area).path, recno);
    return *this;
}

Operation& Operation::consumes(const files::Match& capture, const files::Stamp& asRead) {
    State& s = state();
    if (s.consumes) throw std::logic_error("operation: a second capture");
    s.consumes = true;
    s.t.capture(capture.path);
    s.finals.push_back({State::Kind::EraseCapture, capture.path});
    const std::string path = capture.path;
    // A capture gone meanwhile leaves nothing unread behind: the import
    // stands.
    s.t.watch(path, plat::db::ChangedOutside::What::Input, [path, asRead] {
        files::Stamp now;
        return !files::stampAt(path, now) || now == asRead;
    });
    return *this;
}

Operation& Operation::consumes(const files::Match& capture) {
    files::Stamp now;
    files::stampAt(capture.path, now);
    return consumes(capture, now);
}

Operation& Operation::watches(const std::string& path, plat::db::ChangedOutside::What what,
                              std::function<bool()> still) {
    state().t.watch(path, what, std::move(still));
    return *this;
}

Operation& Operation::createsStaged(const std::string& dosName) {
    State& s = state();
    const std::string path = files::resolve(dosName);
    s.t.creates(path);
    s.t.creates(plat::db::AlternateOutput::workingName(path));
    s.writesAlternate = true;
    return *this;
}

Operation& Operation::createsMessageFiles() {
    State& s = state();
    s.t.namesBefore(files::resolve(kBalDir), messageNames(s.a));
    s.writesAlternate = true;
    return *this;
}

Operation& Operation::emptiesAfter(plat::db::Area& area) {
    State& s = state();
    // Each final change is recorded twice, in the journal for recovery and in finals for commit().
    // Both are added in the same call, which keeps the two in the same order.
    s.t.zapAfter(s.declared(area).path);
    s.finals.push_back({State::Kind::Empty, area.alias()});
    return *this;
}

Operation& Operation::packsAfter(plat::db::Area& area) {
    State& s = state();
    s.t.packAfter(s.declared(area).path);
    s.finals.push_back({State::Kind::Pack, area.alias()});
    return *this;
}

Operation& Operation::erasesAfter(const std::string& dosName) {
    State& s = state();
    s.t.eraseAfter(files::resolve(dosName));
    s.finals.push_back({State::Kind::EraseFile, dosName});
    return *this;
}

Operation::Begun Operation::begin() {
    std::unique_ptr<State> s = std::move(s_);
    if (!s) throw std::logic_error("operation: begun twice");
    // An earlier undo that failed ends the program before anything more.
    s->a.core.raiseOwed();
    s->t.begin();
    return Begun(std::move(s));
}

// --- the work begun ---------------------------------------------------------

Operation::Begun::Begun(std::unique_ptr<State> s) : s_(std::move(s)) {}

Operation::Begun::Begun(Begun&&) noexcept = default;

Operation::Begun::~Begun() {
    if (!s_ || std::uncaught_exceptions() > 0) return;
    // Dropped: the work is given up. An undo that fails cannot be thrown
    // from here; the program is owed it (Core::owe) and ends with it.
    plat::Core& core = s_->a.core;
    try {
        abandon();
    } catch (...) {
        core.owe(std::current_exception());
    }
}

Operation::State& Operation::Begun::state() {
    if (!s_) throw std::logic_error("operation: already committed or given up");
    return *s_;
}

void Operation::Begun::close(plat::db::Area& area) {
    State& s = state();
    if (s.finalOf(area.alias()))
        throw std::logic_error("operation: " + area.alias() + " closed before its final change");
    area.flush();
    const std::string alias = area.alias();
    for (State::Table& e : s.tables)
        if (e.alias == alias) {
            plat::db::Table& t = area.table();
            e.closedAs = t.seen();
            e.own = {e.path, t.landed(), t.ownRewrites(), -1, t.takeOwnDigests()};
            t.watchOutside(false);
        }
    s.a.db.close(alias);
}

namespace {

// A final change after the mark that another program's write got ahead of:
// the table is taken as it now is and the change made on that, so that the
// other program's records stay (an emptying removes the records the work
// took and keeps the ones appended after them). A few rounds, then the
// change is left to the next start, the journal marked.
constexpr int kFinalRounds = 3;

}  // namespace

Result Operation::Begun::run(const std::function<void()>& work) {
    state();
    try {
        work();
    } catch (const plat::db::ChangedOutside& e) {
        return undoAround(e);
    }
    return {};
}

Result Operation::Begun::commit() {
    State& s = state();
    for (const State::Final& f : s.finals)
        if ((f.kind == State::Kind::Empty || f.kind == State::Kind::Pack) &&
            s.a.db.area(f.what) == nullptr)
            throw std::logic_error("operation: " + f.what + " closed before its final change");
    bool erased = true;
    bool marked = false;
    try {
        s.a.db.flushAll();  // the records gathered in memory, before the one flush
        s.t.commit([&] {
            marked = true;
            for (const State::Final& f : s.finals) {
                switch (f.kind) {
                    case State::Kind::EraseCapture:
                        erased = files::erase(f.what);
                        break;
                    case State::Kind::EraseFile:
                        // A file already gone is no error: the rest stands.
                        // Any other failure is, as it is at the next start.
                        if (!goneNow(f.what)) {
                            const int err = errno;
                            const std::string path = files::resolve(f.what);
                            plat::db::raise(s.a.core, plat::ErrorClass::Db, "write error",
                                            "ERASE " + path, path, err);
                        }
                        break;
                    case State::Kind::Empty:
                    case State::Kind::Pack: {
                        plat::db::Area& area = *s.a.db.area(f.what);
                        // The records the work took: what another program
                        // appends after them is not emptied with them.
                        const std::uint32_t taken = area.recCount();
                        for (int round = 1;; ++round) {
                            try {
                                if (f.kind == State::Kind::Pack)
                                    area.pack();
                                else if (round == 1)
                                    area.zap();
                                else
                                    area.packFirst(taken);
                                break;
                            } catch (const plat::db::ChangedOutside&) {
                                if (round == kFinalRounds) throw;
                            }
                        }
                        break;
                    }
                }
            }
        });
    } catch (const plat::db::ChangedOutside& e) {
        // Past the mark the work stands: a final change that another
        // program kept getting ahead of is the database error, and the
        // journal left makes it at the next start.
        if (marked)
            plat::db::raise(s.a.core, plat::ErrorClass::Db, "write error", "COMMIT", e.path(),
                            EAGAIN);
        return undoAround(e);
    }
    for (const State::Table& e : s.tables)
        if (plat::db::Area* open = s.a.db.area(e.alias)) open->table().watchOutside(false);
    s_.reset();
    Result r;
    if (!erased) r.how = Result::How::NotErased;
    return r;
}

Result Operation::Begun::undoAround(const plat::db::ChangedOutside& changed) {
    State& s = state();
    // What the work wrote, as the tables know it, and nothing more written:
    // the records still gathered in memory are dropped.
    std::vector<plat::db::Transaction::Own> own;
    std::vector<plat::db::Area*> open;
    for (State::Table& e : s.tables) {
        if (plat::db::Area* area = s.a.db.area(e.alias)) {
            plat::db::Table& t = area->table();
            own.push_back(
                {e.path, t.landed(), t.ownRewrites(), t.descriptor(), t.takeOwnDigests()});
            t.dropGathered();
            t.watchOutside(false);
            open.push_back(area);
        } else if (e.closedAs) {
            own.push_back(std::move(e.own));
        }
    }
    // The file the work was writing goes with the files it created.
    if (s.writesAlternate) s.a.alt.close();
    Result r;
    r.how = changed.kind() == plat::db::ChangedOutside::What::Input ? Result::How::InputChanged
                                                                    : Result::How::TableChanged;
    r.file = changed.path();
    r.notUndone = s.t.undoAround(own);
    s_.reset();
    // The screens' areas go on over the tables as they now are.
    for (plat::db::Area* area : open) area->followOutsideChanges();
    return r;
}

void Operation::Begun::abandon() {
    state();
    // Spent whatever happens: a failure below leaves the journal for the
    // next start, and is the caller's.
    const std::unique_ptr<State> s = std::move(s_);
    // Undone at once, which needs the tables' locks: they are closed first.
    s->a.db.closeAll();
    s->t.rollback();
}

}  // namespace app
