// SPDX-License-Identifier: MIT
#include "platform/tables/page_cache.h"

#include <sys/types.h>

#include "platform/core/files.h"

namespace plat::db {

namespace {

// Keeps index pages in a map by number, with a list of the same numbers from most to least
// recently used. Each page holds its own place in that list, so get() moves it to the front
// without a search. attach() must come first, as it gives the file and the page count that get()
// checks against.
off_t offsetOf(std::uint32_t no) {
    return static_cast<off_t>(no) * static_cast<off_t>(dax::kPage);
}

}  // namespace

void PageCache::attach(int fd, std::uint32_t pages) {
    map_.clear();
    lru_.clear();
    fd_ = fd;
    pages_ = pages;
}

void PageCache::discard() {
    map_.clear();
    lru_.clear();
    fd_ = -1;
}

PageCache::Page* PageCache::keep(std::unique_ptr<Page> pg) {
    lru_.push_front(pg->no);
    pg->lru = lru_.begin();
    Page* raw = pg.get();
    map_.emplace(raw->no, std::move(pg));
    return raw;
}

PageCache::Page* PageCache::get(std::uint32_t no) {
    if (no == 0 || no >= pages_) return nullptr;
    auto it = map_.find(no);
    if (it != map_.end()) {
        lru_.splice(lru_.begin(), lru_, it->second->lru);
        return it->second.get();
    }
    auto pg = std::make_unique<Page>();
    pg->no = no;
    if (!files::readAt(fd_, pg->data, dax::kPage, offsetOf(no)) || !check_(pg->data))
        return nullptr;
    return keep(std::move(pg));
}

PageCache::Page* PageCache::add(unsigned char type) {
    auto pg = std::make_unique<Page>();
    std::memset(pg->data, 0, dax::kPage);
    pg->data[dax::kTypeAt] = type;
    // The file grows only when this page is written, so it must start dirty: a clean one would be
    // evicted without reaching the disk.
    pg->no = pages_++;
    pg->dirty = true;
    return keep(std::move(pg));
}

bool PageCache::trim() {
    while (map_.size() > capacity_) {
        std::uint32_t no = lru_.back();
        auto it = map_.find(no);
        // Written before it is dropped: on failure the page stays in memory, still dirty.
        if (it->second->dirty && !files::writeAt(fd_, it->second->data, dax::kPage, offsetOf(no)))
            return false;
        lru_.pop_back();
        map_.erase(it);
    }
    return true;
}

bool PageCache::flush() {
    for (auto& [no, pg] : map_)
        if (pg->dirty) {
            if (!files::writeAt(fd_, pg->data, dax::kPage, offsetOf(no))) return false;
            pg->dirty = false;
        }
    return true;
}

}  // namespace plat::db
