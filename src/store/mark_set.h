// SPDX-License-Identifier: MIT
// The software list's marked list: the records marked for download in this
// visit, in the order the download file names them.
//
// At most kCapacity records, each once. Every change first puts the marks in
// ascending record order and a new mark then goes in front, so the order is:
// the most recent mark first when the last change was a mark, then the
// others in ascending record number. A pack renumbers the records behind the
// deleted ones: renumberForPack, run before it, keeps the set naming the
// same records, and a marked record that the pack removes leaves the set.
// Each mark keeps the archive name it was given, by which it is found again
// when another program changed the table under the list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace app {

class MarkSet {
  public:
    static constexpr std::size_t kCapacity = 100;

    // Adds `rec` in front; a record already in the set stays where the
    // ascending order puts it. False, and nothing changes but the order,
    // when the set is full and `rec` is not in it.
    bool add(std::uint32_t rec, std::string name = {});
    // Takes `rec` out, if it is in.
    void remove(std::uint32_t rec);
    void clear() {
        recs_.clear();
        names_.clear();
    }

    bool contains(std::uint32_t rec) const;
    // The name `rec` was marked with; empty when none was given.
    const std::string& nameOf(std::uint32_t rec) const;
    bool full() const { return recs_.size() >= kCapacity; }
    std::size_t size() const { return recs_.size(); }
    bool empty() const { return recs_.empty(); }
    // The marked records, in the order the download file names them.
    const std::vector<std::uint32_t>& records() const { return recs_; }

    // Gives each mark the number `to` returns for it, or drops it when that
    // is nullopt; the order and the names stay. For a table changed under
    // the list (`to` may ask nameOf). The count of marks dropped.
    std::size_t remap(const std::function<std::optional<std::uint32_t>(std::uint32_t)>& to);
    // Before the pack of a table of `recCount` records: `deleted(r)` tells
    // whether record r goes (asked in ascending order, from 1 up to the
    // highest mark at most).
    void renumberForPack(std::uint32_t recCount, const std::function<bool(std::uint32_t)>& deleted);

  private:
    void sortAscending();
    std::vector<std::uint32_t> recs_;
    std::map<std::uint32_t, std::string> names_;
};

}  // namespace app
