// SPDX-License-Identifier: MIT
// The B+tree's navigation: the leaf a key falls in, and the cursor's
// moves along the leaf chain, which never goes round.
#include <cstring>

#include "platform/tables/index.h"

namespace plat::db {

using namespace dax;

// Goes down to the leaf where the first entry not below probe belongs. Only len bytes are
// compared, so a probe may be just the start of a key. path and slots are given together or both
// null; they stay empty when the root is a leaf.
void Index::descend(const unsigned char* probe, std::size_t len, std::vector<std::uint32_t>* path,
                    std::vector<int>* slots, Cursor& c) {
    const std::size_t e = static_cast<std::size_t>(entryLen());
    const int icap = innerCap();
    std::uint32_t no = root_;
    for (int depth = 0;; ++depth) {
        // Child links that lead back up would never reach a leaf; this ends such a descent.
        if (depth > 64) corrupted();
        Page* pg = page(no);
        int n = count(pg->data);
        if (pg->data[kTypeAt] == kLeaf) {
            int lo = 0, hi = n;
            while (lo < hi) {
                int mid = (lo + hi) / 2;
                if (std::memcmp(entries(pg->data) + mid * e, probe, len) < 0)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            // The slot may equal n, one past the last entry: insert() can use it as it is, while
            // readers go through settleForward().
            c = {no, lo};
            return;
        }
        // A separator equal to the probe sends the search left, because entries that match a short
        // probe may begin before the separator.
        const unsigned char* seps = separators(pg->data, icap);
        int lo = 0, hi = n;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (std::memcmp(seps + mid * e, probe, len) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (path) {
            path->push_back(no);
            slots->push_back(lo);
        }
        no = child(pg->data, lo);
    }
}

// Entries only ever grow along the leaf chain (each leaf is checked in
// order when read): a leaf reached by a link that does not start above the
// entry left behind means the links turn back, and a walk would go round
// for ever.
bool Index::settleForward(Cursor& c) {
    // The last entry of the latest leaf passed that had any, for the order check after a crossing.
    unsigned char left[kPage];
    bool crossed = false;
    for (int guard = 0;; ++guard) {
        Page* pg = page(c.page);
        int n = count(pg->data);
        if (c.slot < n) {
            if (crossed && std::memcmp(entries(pg->data) + c.slot * entryLen(), left,
                                       static_cast<std::size_t>(entryLen())) <= 0)
                corrupted();
            return true;
        }
        if (n > 0) {
            std::memcpy(left, entries(pg->data) + (n - 1) * entryLen(),
                        static_cast<std::size_t>(entryLen()));
            crossed = true;
        }
        // Empty leaves give the order check nothing to compare, so the page count bounds the walk
        // over them. On false the cursor stays past the end of the last leaf reached.
        std::uint32_t nx = nextOf(pg->data);
        if (nx == 0 || static_cast<std::uint32_t>(guard) > cache_.pages()) return false;
        c = {nx, 0};
    }
}

// Take leaves A C and E G with separator E: a probe for E goes to the left leaf and stops at slot
// 2, its end, and settleForward() moves on to E.
bool Index::lowerBound(const unsigned char* probe, std::size_t len, Cursor& c) {
    trim();
    descend(probe, len, nullptr, nullptr, c);
    return settleForward(c);
}

// Looks for key and record number together, so one record is told apart from others with the same
// key. When it returns false, the cursor may stand on the next greater entry.
bool Index::find(const unsigned char* key, std::uint32_t recno, Cursor& c) {
    std::vector<unsigned char> probe(static_cast<std::size_t>(entryLen()));
    std::memcpy(probe.data(), key, static_cast<std::size_t>(keyLength()));
    putRecno(probe.data() + keyLength(), recno);
    if (!lowerBound(probe.data(), probe.size(), c)) return false;
    return std::memcmp(entries(page(c.page)->data) + c.slot * entryLen(), probe.data(),
                       probe.size()) == 0;
}

std::uint32_t Index::edgeLeaf(bool rightmost) {
    std::uint32_t no = root_;
    for (int depth = 0;; ++depth) {
        if (depth > 64) corrupted();
        Page* pg = page(no);
        if (pg->data[kTypeAt] == kLeaf) return no;
        // An inner page of n separators has n + 1 children, so the count is itself the index of
        // the last child.
        no = child(pg->data, rightmost ? count(pg->data) : 0);
    }
}

// The leftmost leaf may have been emptied by erase(), hence the settling; false means no entry was
// found.
bool Index::first(Cursor& c) {
    trim();
    c = {edgeLeaf(false), 0};
    return settleForward(c);
}

bool Index::last(Cursor& c) {
    trim();
    std::uint32_t no = edgeLeaf(true);
    // Goes back over empty leaves, for at most one step more than there are pages. The cursor is
    // left alone when no entry is found.
    for (std::uint32_t guard = 0; no != 0 && guard <= cache_.pages(); ++guard) {
        Page* pg = page(no);
        int n = count(pg->data);
        if (n > 0) {
            c = {no, n - 1};
            return true;
        }
        no = prevOf(pg->data);
    }
    return false;
}

bool Index::next(Cursor& c) {
    trim();
    ++c.slot;
    return settleForward(c);
}

// Within a leaf only the slot changes. At slot 0 the nearest earlier leaf with entries is looked
// for, and the cursor keeps its place if there is none.
bool Index::prev(Cursor& c) {
    trim();
    if (c.slot > 0) {
        --c.slot;
        return true;
    }
    Page* from = page(c.page);
    unsigned char right[kPage];
    // An empty leaf has no first entry to compare with, so the order check is then left out.
    const bool crossed = count(from->data) > 0;
    if (crossed) std::memcpy(right, entries(from->data), static_cast<std::size_t>(entryLen()));
    std::uint32_t no = prevOf(from->data);
    for (std::uint32_t guard = 0; no != 0 && guard <= cache_.pages(); ++guard) {
        Page* pg = page(no);
        int n = count(pg->data);
        if (n > 0) {
            // Backwards, entries only shrink (see settleForward).
            if (crossed && std::memcmp(entries(pg->data) + (n - 1) * entryLen(), right,
                                       static_cast<std::size_t>(entryLen())) >= 0)
                corrupted();
            c = {no, n - 1};
            return true;
        }
        no = prevOf(pg->data);
    }
    return false;
}

std::uint32_t Index::recno(const Cursor& c) {
    Page* pg = page(c.page);
    // A cursor kept across an erase() may point past the entries that are left, so it is checked
    // before the bytes are read.
    if (pg->data[kTypeAt] != kLeaf || c.slot >= count(pg->data)) corrupted();
    return getRecno(entries(pg->data) + c.slot * entryLen() + keyLength());
}

// The pointer leads into the page's own buffer, not to a copy: it is good only as long as that
// page stays in place and unchanged. The record number follows the key there.
const unsigned char* Index::keyAt(const Cursor& c) {
    Page* pg = page(c.page);
    if (pg->data[kTypeAt] != kLeaf || c.slot >= count(pg->data)) corrupted();
    return entries(pg->data) + c.slot * entryLen();
}

}  // namespace plat::db
