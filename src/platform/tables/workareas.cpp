// SPDX-License-Identifier: MIT
// The registry of work areas: which slot holds which table, the current
// one, and the opening of tables with their indexes.
#include "platform/tables/workareas.h"

#include "platform/core/cp437.h"
#include "platform/core/open_retry.h"
#include "platform/tables/table_area.h"

namespace plat::db {

namespace {

// The file's base name without directory and extension.
std::string baseName(const std::string& dosName) {
    std::size_t s = dosName.find_last_of("\\/");
    std::string b = s == std::string::npos ? dosName : dosName.substr(s + 1);
    std::size_t dot = b.rfind('.');
    if (dot != std::string::npos && dot > 0) b.resize(dot);
    return upperAZ(b);
}

}  // namespace

struct WorkAreas::Impl {
    explicit Impl(Core& p) : p(p), shared{p} {}
    Core& p;
    AreasShared shared;
    std::vector<std::unique_ptr<TableArea>> slots;
    std::size_t current = 0;
};

WorkAreas::WorkAreas(Core& p) : impl_(std::make_unique<Impl>(p)) {}
Core& WorkAreas::core() const {
    return impl_->p;
}
WorkAreas::~WorkAreas() {
    // Must not throw: what a close fails to write stays owed to the Core.
    for (auto& s : impl_->slots) s.reset();
}

Area* WorkAreas::use(const std::string& file, const std::vector<std::string>& indexes) {
    Core& p = impl_->p;
    // The error shown names the file as the caller gave it.
    RuntimeError err;
    std::unique_ptr<Table> t;
    if (!retryOpen(*p.errors, err, [&](RuntimeError& e) {
            t = Table::open(p, resolveWithDefault(file, ".DBF"), e);
            e.arg1 = file;
            return t != nullptr;
        }))
        return nullptr;
    auto area = std::make_unique<TableArea>(impl_->shared, std::move(t), baseName(file));
    // The stale ones are rebuilt together, from one scan of the table.
    std::vector<Index*> stale;
    for (const std::string& name : indexes) {
        std::unique_ptr<Index> ix;
        if (!retryOpen(*p.errors, err, [&](RuntimeError& e) {
                ix = Index::open(p, resolveWithDefault(name, ".DAX"), area->table(), e);
                e.arg1 = name;
                return ix != nullptr;
            }))
            return nullptr;
        if (ix->stale()) stale.push_back(ix.get());
        area->addIndex(std::move(ix));
    }
    Index::rebuildAll(p, area->table(), stale);
    // Positioned before it takes an area, so that a damaged index found
    // here leaves no half-open area (and no lock) behind.
    area->goTop();
    std::size_t slot = 0;
    while (slot < impl_->slots.size() && impl_->slots[slot]) ++slot;
    if (slot == impl_->slots.size()) impl_->slots.emplace_back();
    impl_->slots[slot] = std::move(area);
    impl_->current = slot;
    return impl_->slots[slot].get();
}

Area* WorkAreas::area(std::string_view alias) const {
    std::string a = upperAZ(alias);
    for (const auto& s : impl_->slots)
        if (s && s->alias() == a) return s.get();
    return nullptr;
}

Area* WorkAreas::select(std::string_view alias) {
    std::string a = upperAZ(alias);
    for (std::size_t i = 0; i < impl_->slots.size(); ++i)
        if (impl_->slots[i] && impl_->slots[i]->alias() == a) {
            impl_->current = i;
            return impl_->slots[i].get();
        }
    return nullptr;
}

Area* WorkAreas::current() const {
    return impl_->current < impl_->slots.size() ? impl_->slots[impl_->current].get() : nullptr;
}

// An area closes in its destructor, which owes a failed write to the Core
// (a scope guard may close it while an error unwinds); a close made here
// then raises what is owed, so that its caller never carries on as if the
// records were written.
void WorkAreas::closeCurrent() {
    if (impl_->current < impl_->slots.size()) impl_->slots[impl_->current].reset();
    impl_->p.raiseOwed();
}

void WorkAreas::close(std::string_view alias) {
    const std::string a = upperAZ(alias);
    for (auto& s : impl_->slots)
        if (s && s->alias() == a) {
            s.reset();
            break;
        }
    impl_->p.raiseOwed();
}

void WorkAreas::closeAll() {
    for (auto& s : impl_->slots) s.reset();
    impl_->p.raiseOwed();
}

void WorkAreas::flushAll() {
    for (auto& s : impl_->slots)
        if (s) s->flush();
}

void WorkAreas::setDeletedHidden(bool hidden) {
    impl_->shared.hidden = hidden;
}
void WorkAreas::create(const std::string& file, const std::vector<FieldDef>& fields) {
    Core& p = impl_->p;
    for (const FieldDef& f : fields) {
        bool ok = !f.name.empty() && f.name.size() <= 10 && f.width > 0 &&
                  (f.type == 'C' || f.type == 'N' || f.type == 'D') &&
                  (f.type != 'D' || f.width == 8) && f.width <= (f.type == 'C' ? 254 : 19);
        if (!ok) raise(p, ErrorClass::Db, "invalid field definition", "CREATE", f.name);
    }
    if (fields.empty()) raise(p, ErrorClass::Db, "invalid field definition", "CREATE", file);
    Table::create(p, resolveWithDefault(file, ".DBF"), fields);
}

}  // namespace plat::db
