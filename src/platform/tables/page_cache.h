// SPDX-License-Identifier: MIT
// The pages of one open index file held in memory, least recently used
// first out.
//
// A page read from the file is handed out only once the index's own check
// has accepted it. Changed pages are written back when they are evicted or
// flushed; pages are evicted only by trim(), between operations, so the
// pointers an operation holds stay valid until it returns. Failures come
// back as results (errno tells which): the index decides what they mean.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <unordered_map>

#include "platform/tables/index_format.h"

namespace plat::db {

class PageCache {
  public:
    struct Page {
        std::uint32_t no = 0;
        bool dirty = false;
        std::list<std::uint32_t>::iterator lru;
        unsigned char data[dax::kPage];
    };
    // Whether a page just read from the file may be used.
    using Check = std::function<bool(const unsigned char*)>;

    PageCache(std::size_t capacity, Check check) : capacity_(capacity), check_(std::move(check)) {}

    // A file of `pages` pages, page 0 the header; nothing held.
    void attach(int fd, std::uint32_t pages);
    // Forgets every page, changed or not (the file is being replaced).
    void discard();

    std::uint32_t pages() const { return pages_; }

    // nullptr for a page the file does not have, cannot give, or that fails
    // the check.
    Page* get(std::uint32_t no);
    // A new zeroed page at the end of the file, marked changed.
    Page* add(unsigned char type);

    // Evicts down to the capacity. False when a changed page could not be
    // written.
    bool trim();
    // Writes every changed page. False at the first that could not be.
    bool flush();

    std::size_t bytes() const { return map_.size() * dax::kPage; }

  private:
    Page* keep(std::unique_ptr<Page> pg);

    std::size_t capacity_;
    Check check_;
    int fd_ = -1;
    std::uint32_t pages_ = 0;
    std::unordered_map<std::uint32_t, std::unique_ptr<Page>> map_;
    std::list<std::uint32_t> lru_;
};

}  // namespace plat::db
