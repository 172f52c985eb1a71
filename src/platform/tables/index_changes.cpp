// SPDX-License-Identifier: MIT
// The B+tree's changes: an entry inserted, splitting the pages it fills,
// and an entry erased.
#include <cstring>

#include "platform/tables/index.h"

namespace plat::db {

using namespace dax;

// The entry goes in at the slot descend() finds, the first in the leaf that is not below it. path
// and slots come back with the inner pages passed on the way, root first, and the child taken in
// each: pages hold no link to their parent, so a split needs them to work its way up.
void Index::insert(const unsigned char* key, std::uint32_t recno) {
    trim();
    markChanged();
    const std::size_t e = static_cast<std::size_t>(entryLen());
    std::vector<unsigned char> entry(e);
    std::memcpy(entry.data(), key, static_cast<std::size_t>(keyLength()));
    putRecno(entry.data() + keyLength(), recno);
    std::vector<std::uint32_t> path;
    std::vector<int> slots;
    Cursor c;
    descend(entry.data(), e, &path, &slots, c);
    Page* leaf = page(c.page);
    leaf->dirty = true;
    int n = count(leaf->data);
    const int cap = leafCap();
    unsigned char* base = entries(leaf->data);
    if (n < cap) {
        std::memmove(base + (c.slot + 1) * e, base + c.slot * e, (n - c.slot) * e);
        std::memcpy(base + c.slot * e, entry.data(), e);
        setCount(leaf->data, n + 1);
        return;
    }
    // Split. Appending at the very end (keys arriving in order) keeps the
    // left page full; anything else splits in the middle.
    std::vector<unsigned char> all((n + 1) * e);
    std::memcpy(all.data(), base, c.slot * e);
    std::memcpy(&all[c.slot * e], entry.data(), e);
    std::memcpy(&all[(c.slot + 1) * e], base + c.slot * e, (n - c.slot) * e);
    // With n = 4, five entries are shared out: a split in the middle leaves 2 here and puts 3 in
    // the right page, an append to the last leaf leaves 4 and puts 1 there.
    int leftN = (nextOf(leaf->data) == 0 && c.slot == n) ? n : (n + 1) / 2;
    Page* right = newPage(kLeaf);
    std::memcpy(base, all.data(), leftN * e);
    std::memset(base + leftN * e, 0, (cap - leftN) * e);
    setCount(leaf->data, leftN);
    std::memcpy(entries(right->data), &all[leftN * e], (n + 1 - leftN) * e);
    setCount(right->data, n + 1 - leftN);
    // Read before setNext() below overwrites it, since the new leaf takes this link over.
    std::uint32_t oldNext = nextOf(leaf->data);
    setNext(right->data, oldNext);
    setPrev(right->data, leaf->no);
    setNext(leaf->data, right->no);
    // The old neighbour must point back at the new leaf, or prev() would step over its entries.
    if (oldNext) {
        Page* nx = page(oldNext);
        setPrev(nx->data, right->no);
        nx->dirty = true;
    }
    insertInner(path, slots, entries(right->data), right->no);
}

// Adds page rightNo to the parent of the page just split. Each call takes one level off path and
// slots, so the recursion ends at a page with room or, once path is empty, at a new root.
void Index::insertInner(std::vector<std::uint32_t>& path, std::vector<int>& slots,
                        const unsigned char* sepIn, std::uint32_t rightNo) {
    const std::size_t e = static_cast<std::size_t>(entryLen());
    const int icap = innerCap();
    std::vector<unsigned char> sep(sepIn, sepIn + e);
    if (path.empty()) {
        // The root itself was split: a new one goes above it with both halves as children, which
        // is how the tree gains a level.
        Page* root = newPage(kInner);
        setChild(root->data, 0, root_);
        setChild(root->data, 1, rightNo);
        std::memcpy(separators(root->data, icap), sep.data(), e);
        setCount(root->data, 1);
        root_ = root->no;
        writeHeader(false);
        return;
    }
    Page* pg = page(path.back());
    int j = slots.back();
    path.pop_back();
    slots.pop_back();
    pg->dirty = true;
    int n = count(pg->data);
    unsigned char* seps = separators(pg->data, icap);
    // Separator j and child j + 1 go in after child j.
    std::vector<unsigned char> allSeps((n + 1) * e);
    std::vector<std::uint32_t> allKids(n + 2);
    // With n = 2 and j = 1, children A B C become A B new C, and separators s0 s1 become s0 sep
    // s1.
    for (int k = 0; k <= n; ++k) allKids[k + (k > j ? 1 : 0)] = child(pg->data, k);
    allKids[j + 1] = rightNo;
    std::memcpy(allSeps.data(), seps, j * e);
    std::memcpy(&allSeps[j * e], sep.data(), e);
    std::memcpy(&allSeps[(j + 1) * e], seps + j * e, (n - j) * e);
    if (n < icap) {
        for (int k = 0; k <= n + 1; ++k) setChild(pg->data, k, allKids[k]);
        std::memcpy(seps, allSeps.data(), (n + 1) * e);
        setCount(pg->data, n + 1);
        return;
    }
    // With n = 4 there are 5 separators and 6 children: the left page keeps separators 0 and 1
    // with children 0 to 2, separator 2 moves up, and the right page gets separators 3 and 4 with
    // children 3 to 5. Unlike a leaf's, the separator moving up stays in neither half.
    int mid = (n + 1) / 2;  // separator moving up
    Page* right = newPage(kInner);
    unsigned char* rseps = separators(right->data, icap);
    std::memset(children(pg->data), 0, 4 * static_cast<std::size_t>(icap + 1));
    std::memset(seps, 0, icap * e);
    for (int k = 0; k <= mid; ++k) setChild(pg->data, k, allKids[k]);
    std::memcpy(seps, allSeps.data(), mid * e);
    setCount(pg->data, mid);
    int rn = n - mid;  // separators right of the middle one
    for (int k = 0; k <= rn; ++k) setChild(right->data, k, allKids[mid + 1 + k]);
    std::memcpy(rseps, &allSeps[(mid + 1) * e], rn * e);
    setCount(right->data, rn);
    std::vector<unsigned char> up(&allSeps[mid * e], &allSeps[mid * e] + e);
    insertInner(path, slots, up.data(), right->no);
}

// Pages are not merged and separators stay as they are, so a leaf may end up empty but still
// linked; the walks along the chain skip such leaves. An entry that is not there counts as
// corruption.
void Index::erase(const unsigned char* key, std::uint32_t recno) {
    Cursor c;
    if (!find(key, recno, c)) corrupted();
    markChanged();
    Page* leaf = page(c.page);
    leaf->dirty = true;
    const std::size_t e = static_cast<std::size_t>(entryLen());
    int n = count(leaf->data);
    unsigned char* base = entries(leaf->data);
    std::memmove(base + c.slot * e, base + (c.slot + 1) * e, (n - c.slot - 1) * e);
    std::memset(base + (n - 1) * e, 0, e);
    setCount(leaf->data, n - 1);
}

}  // namespace plat::db
