// The bulk build of an index file from its table: every record's entry,
// sorted once, written out bottom-up (leaves, then each level of inner pages,
// the root last) through a new file renamed over the old. INDEX ON, a pack,
// a zap and a stale file all come through here.
#pragma once

#include <string>

#include "platform/core/core.h"
#include "platform/tables/index_format.h"
#include "platform/tables/key_expr.h"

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

// Writes `path` from `table`'s records, synced and clean, tied to the table
// as it last saw it (Table::seen()).
void buildIndexFile(Core& p, const std::string& path, const KeyExpr& key, Table& table);

}  // namespace plat::db
