// SPDX-License-Identifier: MIT
// A pack's renumbering of the entries of the current indexes: their
// leaves read on threads while the table is packed, then their record
// numbers moved down.
#include <algorithm>
#include <cstring>
#include <system_error>

#include "platform/core/files.h"
#include "platform/tables/dbf_table.h"
#include "platform/tables/index.h"

namespace plat::db {

using namespace dax;

bool Index::renumber(const PageVector<std::uint32_t>& newNumber) {
    if (newNumber.empty()) return false;
    Renumbering r({this}, static_cast<std::uint32_t>(newNumber.size() - 1));
    return r.finish(newNumber).empty();
}

Index::Renumbering::Renumbering(const std::vector<Index*>& indexes, std::uint32_t records)
    : indexes_(indexes),
      records_(records),
      current_(indexes.size()),
      threaded_(indexes.size()),
      entries_(indexes.size()),
      failed_(indexes.size()) {
    // Here, through the file layer: the pages a change left in memory.
    for (std::size_t i = 0; i < indexes_.size(); ++i) {
        Index* ix = indexes_[i];
        current_[i] = !ix->broken_ && !ix->stale_ && ix->fd_ >= 0 && ix->cache_.flush();
    }
    // The leaves are only read, and then renumbered in memory: each
    // index's on a thread of its own, while the caller packs the table.
    for (std::size_t i = 0; i < indexes_.size(); ++i) {
        if (!current_[i]) continue;
        try {
            threads_.emplace_back([this, i] {
                read(i);
                renumber(i);
            });
            threaded_[i] = true;
        } catch (const std::system_error&) {
            read(i);  // no thread to be had: renumbered in finish()
        }
    }
}

Index::Renumbering::~Renumbering() {
    {
        std::lock_guard<std::mutex> l(m_);
        told_ = true;  // no numbers are coming: the threads end
    }
    given_.notify_all();
    for (auto& th : threads_)
        if (th.joinable()) th.join();
}

void Index::Renumbering::read(std::size_t i) {
    try {
        current_[i] = indexes_[i]->leafEntries(records_, entries_[i]);
    } catch (...) {
        failed_[i] = std::current_exception();
    }
}

void Index::Renumbering::numbers(const PageVector<std::uint32_t>& newNumber, std::uint32_t kept) {
    {
        std::lock_guard<std::mutex> l(m_);
        if (told_) return;
        told_ = true;
        newNumber_ = &newNumber;
        kept_ = kept;
    }
    given_.notify_all();
}

void Index::Renumbering::renumber(std::size_t i) {
    {
        std::unique_lock<std::mutex> l(m_);
        given_.wait(l, [this] { return told_; });
    }
    if (failed_[i] || !current_[i]) return;
    current_[i] = newNumber_ && newNumber_->size() == static_cast<std::size_t>(records_) + 1 &&
                  renumbered(*newNumber_, kept_, entries_[i]);
}

std::vector<Index*> Index::Renumbering::finish(const PageVector<std::uint32_t>& newNumber) {
    if (!indexes_.empty()) numbers(newNumber, indexes_[0]->table_.count());
    for (auto& th : threads_) th.join();
    threads_.clear();
    for (std::size_t i = 0; i < indexes_.size(); ++i)
        if (!threaded_[i] && !failed_[i]) renumber(i);
    for (const auto& f : failed_)
        if (f) std::rethrow_exception(f);
    std::vector<Index*> rest, done;
    std::vector<IndexTarget> targets;
    std::vector<IndexEntries> sorted;
    std::vector<files::CloseLater> old;
    for (std::size_t i = 0; i < indexes_.size(); ++i) {
        Index* ix = indexes_[i];
        if (!current_[i]) {
            rest.push_back(ix);
            continue;
        }
        done.push_back(ix);
        targets.push_back({ix->path_, ix->key_.get()});
        sorted.push_back(std::move(entries_[i]));
    }
    if (done.empty()) return rest;
    for (Index* ix : done) old.push_back(ix->release());
    writeIndexFiles(done[0]->p_, targets, done[0]->table_, sorted);
    for (Index* ix : done) ix->reload();
    return rest;
}

// In place: each entry of a record that stays, in order, with its new
// number; false unless exactly `kept` stay.
bool Index::Renumbering::renumbered(const PageVector<std::uint32_t>& newNumber, std::uint32_t kept,
                                    IndexEntries& s) {
    const std::size_t e = s.length, k = e - 4;
    std::uint32_t written = 0;
    for (std::uint32_t i = 0; i < s.count; ++i) {
        const unsigned char* en = &s.flat[static_cast<std::size_t>(i) * e];
        const std::uint32_t to = newNumber[getRecno(en + k)];
        if (to == 0) continue;
        unsigned char* dst = &s.flat[static_cast<std::size_t>(written++) * e];
        if (dst != en) std::memmove(dst, en, k);
        putRecno(dst + k, to);
    }
    s.count = written;
    return written == kept;
}

// The leaves are read from the file, a run of pages at a time, around the
// cache: the walk visits every leaf once and keeps none. Anything but one
// entry for each of the `records` records, in strict order along a chain
// of sound leaves, gives up: the index is then built from the table.
bool Index::leafEntries(std::uint32_t records, IndexEntries& out) {
    const std::size_t e = static_cast<std::size_t>(entryLen());
    const std::size_t k = static_cast<std::size_t>(keyLength());
    const std::uint32_t pages = cache_.pages();
    out.length = e;
    out.count = records;
    out.flat.resize(static_cast<std::size_t>(records) * e);

    constexpr std::uint32_t kRun = 64;
    // Mapped, as everything this walk holds: it may run on a thread of its
    // own, and a heap there would stay with the process.
    PageVector<unsigned char> run(kRun * kPage);
    std::uint32_t base = 0, have = 0;
    auto pageAt = [&](std::uint32_t no) -> const unsigned char* {
        if (no == 0 || no >= pages) return nullptr;
        if (no < base || no >= base + have) {
            const std::uint32_t want = std::min(kRun, pages - no);
            if (!files::readAt(fd_, run.data(), static_cast<std::size_t>(want) * kPage,
                               static_cast<off_t>(no) * static_cast<off_t>(kPage)))
                return nullptr;
            base = no;
            have = want;
        }
        return &run[static_cast<std::size_t>(no - base) * kPage];
    };

    std::uint32_t no = root_;
    for (int depth = 0;; ++depth) {
        const unsigned char* pg = pageAt(no);
        if (!pg || depth > 64) return false;
        if (pg[kTypeAt] == kLeaf) break;
        if (pg[kTypeAt] != kInner) return false;
        no = child(pg, 0);
    }
    PageVector<std::uint64_t> met((static_cast<std::size_t>(records) + 64) / 64, 0);
    std::uint32_t seen = 0, visited = 0;
    while (no != 0) {
        const unsigned char* pg = pageAt(no);
        if (!pg || ++visited > pages || pg[kTypeAt] != kLeaf || !pageSound(pg)) return false;
        const std::uint32_t n = static_cast<std::uint32_t>(count(pg));
        if (n > records - seen) return false;
        // data(), not [], since an empty table has no entries to point at.
        unsigned char* dst = out.flat.data() + static_cast<std::size_t>(seen) * e;
        if (n > 0) std::memcpy(dst, entries(pg), n * e);
        // In order across the leaves too, as inside each (pageSound).
        if (n > 0 && seen > 0 && std::memcmp(dst - e, dst, e) >= 0) return false;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t r = getRecno(dst + i * e + k);
            if (r < 1 || r > records || (met[r / 64] >> (r % 64) & 1)) return false;
            met[r / 64] |= std::uint64_t{1} << (r % 64);
        }
        seen += n;
        no = nextOf(pg);
    }
    return seen == records;
}

}  // namespace plat::db
