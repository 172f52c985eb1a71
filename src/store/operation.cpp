// SPDX-License-Identifier: MIT
#include "store/operation.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "platform/tables/alternate_output.h"
#include "platform/tables/dbf_table.h"
#include "platform/tables/journal.h"
#include "store/message_file.h"
#include "store/tables.h"

namespace app {

namespace files = plat::files;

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
    };

    Store& a;
    plat::db::Transaction t;
    std::vector<Table> tables;
    std::vector<Final> finals;
    bool consumes = false;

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
            return (f.kind == Kind::Empty || f.kind == Kind::Pack) && f.what == alias;
        });
    }
};

// --- declaring --------------------------------------------------------------

Operation::Operation(Store& a, std::string name)
    : s_(std::make_unique<State>(a, std::move(name))) {}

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
    s.tables.push_back({area.alias(), path});
    return *this;
}

Operation& Operation::rewrites(plat::db::Area& area, std::uint32_t recno) {
    State& s = state();
    s.t.beforeImage(s.declared(area).path, recno);
    return *this;
}

Operation& Operation::consumes(const files::Match& capture) {
    State& s = state();
    if (s.consumes) throw std::logic_error("operation: a second capture");
    s.consumes = true;
    s.t.capture(capture.path);
    s.finals.push_back({State::Kind::EraseCapture, capture.path});
    return *this;
}

Operation& Operation::createsStaged(const std::string& dosName) {
    State& s = state();
    const std::string path = files::resolve(dosName);
    s.t.creates(path);
    s.t.creates(plat::db::AlternateOutput::workingName(path));
    return *this;
}

Operation& Operation::createsMessageFiles() {
    State& s = state();
    s.t.namesBefore(files::resolve(kBalDir), messageNames(s.a));
    return *this;
}

Operation& Operation::emptiesAfter(plat::db::Area& area) {
    State& s = state();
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
    s->t.begin();
    return Begun(std::move(s));
}

// --- the work begun ---------------------------------------------------------

Operation::Begun::Begun(std::unique_ptr<State> s) : s_(std::move(s)) {}

Operation::Begun::Begun(Begun&&) noexcept = default;

Operation::Begun::~Begun() {
    if (!s_ || std::uncaught_exceptions() > 0) return;
    try {
        abandon();
    } catch (...) {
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
    if (s.a.db.select(alias) != nullptr) s.a.db.closeCurrent();
}

bool Operation::Begun::commit() {
    State& s = state();
    for (const State::Final& f : s.finals)
        if ((f.kind == State::Kind::Empty || f.kind == State::Kind::Pack) &&
            s.a.db.area(f.what) == nullptr)
            throw std::logic_error("operation: " + f.what + " closed before its final change");
    s.a.db.flushAll();  // the records gathered in memory, before the one flush
    bool erased = true;
    s.t.commit([&] {
        for (const State::Final& f : s.finals) {
            switch (f.kind) {
                case State::Kind::EraseCapture:
                    erased = files::erase(f.what);
                    break;
                case State::Kind::EraseFile:
                    // A file already gone is no error: the rest stands.
                    files::erase(f.what);
                    break;
                case State::Kind::Empty:
                    s.a.db.area(f.what)->zap();
                    break;
                case State::Kind::Pack:
                    s.a.db.area(f.what)->pack();
                    break;
            }
        }
    });
    s_.reset();
    return erased;
}

void Operation::Begun::abandon() {
    State& s = state();
    // Undone at once, which needs the tables' locks: they are closed first.
    s.a.db.closeAll();
    s_.reset();
}

}  // namespace app
