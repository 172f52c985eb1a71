// SPDX-License-Identifier: MIT
// The checks of a table file, its index files and the journals left in the
// working directory: what is wrong, found by reading only. Nothing here
// writes, draws or asks; each finding names the file, the record or page,
// and what is wrong, in French (CP437), for the program's check and repair
// commands to print.
//
// A table is read through a descriptor the caller opened and locked, so
// that the check sees the file as no copy of the program is writing it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/core.h"
#include "platform/tables/workareas.h"

namespace plat::db {

class Table;

namespace check {

struct Finding {
    std::string file;   // as the user knows it: "SOFTBASE.DAT", "BAL/00000003.BAL"
    std::string where;  // "enregistrement 3", "page 2", "en-tête"; may be empty
    std::string what;

    // "FILE, where : what", or "FILE : what" without a place.
    std::string line() const;
};

// The findings of one check: the first `keep` of them, and how many in all.
class Findings {
  public:
    explicit Findings(std::size_t keep = 100) : keep_(keep) {}
    void add(std::string file, std::string where, std::string what);
    const std::vector<Finding>& kept() const { return kept_; }
    std::size_t total() const { return total_; }
    bool empty() const { return total_ == 0; }

  private:
    std::size_t keep_;
    std::size_t total_ = 0;
    std::vector<Finding> kept_;
};

// The header against the file's size and its count, the field
// descriptors, the end mark, each record's deletion flag, and the numeric
// and date fields (blanks are a sound empty value). `fd` is open on the
// table file named `name`. True when the layout can be read, so that its
// records and index files can be.
bool checkTableFile(int fd, const std::string& name, Findings& out);

// The fields against the layout the program gives the table.
void checkFields(const Table& table, const std::string& name, const std::vector<FieldDef>& fields,
                 Findings& out);

// What became of one index file.
enum class IndexVerdict {
    Sound,
    Stale,  // not tied to the table as it now is: built again at its next open
    Missing,
    Wrong,  // damaged, or of another key: to be built again
};

// The index file at `path` (named `name`) of `table`, whose key is `expr`:
// its header and key expression; then, when it is tied to the table as the
// table now is (and so would be trusted at open), its tree: order, every
// record exactly once with its own key, no page pointing outside the file,
// every page reached once, the leaves chained in order. One that is not
// tied is no finding: the next open builds it again without reading it.
IndexVerdict checkIndexFile(Core& p, const std::string& path, const std::string& name,
                            const std::string& expr, Table& table, Findings& out);

// Every journal of the working directory: a pending one, whose it is, and
// what the next start will make of it. True when there is none.
bool checkJournals(Findings& out);

}  // namespace check

}  // namespace plat::db
