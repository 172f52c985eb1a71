// SPDX-License-Identifier: MIT
// The bulk build of index files from their table: every record's entry,
// sorted once, written out bottom-up (leaves, then each level of inner pages,
// the root last) through a new file renamed over the old. INDEX ON, a pack,
// a zap and a stale file all come through here. The keys of several indexes
// of one table are gathered in one scan of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "platform/tables/index_format.h"
#include "platform/tables/key_expr.h"
#include "platform/tables/page_vector.h"

namespace plat::db {

class Table;

// The header fields that come from the key.
inline dax::Header headerOf(const KeyExpr& key) {
    dax::Header h;
    h.keyLength = static_cast<std::uint32_t>(key.length());
    h.numeric = key.numeric();
    h.expr = key.text();
    return h;
}

// The entries of one index file, each its key and then its record number
// (dax::putRecno), one after the other.
struct IndexEntries {
    std::size_t length = 0;  // of one entry: key length + 4
    std::uint32_t count = 0;
    PageVector<unsigned char> flat;
};

// One index file to build: where, and from which key.
struct IndexTarget {
    std::string path;
    const KeyExpr* key;
};

// Writes every target's file from `table`'s records, gathered in one scan;
// each file synced and clean, tied to the table as it last saw it
// (Table::seen()).
void buildIndexFiles(Core& p, const std::vector<IndexTarget>& targets, Table& table);
void buildIndexFile(Core& p, const std::string& path, const KeyExpr& key, Table& table);

// each(0) ... each(n - 1), each on a thread of its own (each(0) on this
// one, and any other here when no thread can be had); the first exception
// one of them threw is thrown here once all are done. For work that touches
// nothing shared: no error handler, no write through the file layer.
void inParallel(std::size_t n, const std::function<void(std::size_t)>& each);

// The size of the index file writeIndexFiles() writes for `sorted`.
std::uint64_t indexFileBytes(const IndexEntries& sorted);

// Writes each target's file from entries already in order (sorted[t], freed
// once written), as buildIndexFiles() would from a table that holds them:
// the same bytes. All are written before the first is synced and renamed.
void writeIndexFiles(Core& p, const std::vector<IndexTarget>& targets, const Table& table,
                     std::vector<IndexEntries>& sorted);

}  // namespace plat::db
