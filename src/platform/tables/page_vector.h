// SPDX-License-Identifier: MIT
//
// The large scratch arrays of the bulk index builds and of the pack (every
// record's key, the sort's words, the old-to-new record numbers): taken from
// the system in whole pages and handed back to it when freed. From the heap,
// tens of megabytes freed after a rebuild would stay with the process until
// it ends; a map of its own goes back at once, whatever the allocator's
// thresholds.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace plat::db {

template <class T>
struct PageAllocator {
    using value_type = T;

    PageAllocator() = default;
    template <class U>
    PageAllocator(const PageAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n == 0) return nullptr;
        void* p = ::mmap(nullptr, n * sizeof(T), PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (p != nullptr) ::munmap(p, n * sizeof(T));
    }
    // A new element without a value is left as the memory holds it (zero
    // in newly mapped pages, anything in reused ones) instead of being
    // written: the builds fill every element they make, and the zeroing
    // would touch every page once more. Give a value where one is needed.
    template <class U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <class U>
    bool operator==(const PageAllocator<U>&) const noexcept {
        return true;
    }
};

template <class T>
using PageVector = std::vector<T, PageAllocator<T>>;

}  // namespace plat::db
