// SPDX-License-Identifier: MIT
#include "store/mark_set.h"

#include <algorithm>

namespace app {

void MarkSet::sortAscending() {
    std::sort(recs_.begin(), recs_.end());
}

bool MarkSet::contains(std::uint32_t rec) const {
    return std::find(recs_.begin(), recs_.end(), rec) != recs_.end();
}

bool MarkSet::add(std::uint32_t rec, std::string name) {
    sortAscending();
    // A record marked again keeps the name it was first given. With marks 7, 2, 5, adding 4 gives
    // 4, 2, 5, 7, while adding 5 just leaves 2, 5, 7.
    if (contains(rec)) return true;
    if (full()) return false;
    recs_.insert(recs_.begin(), rec);
    names_[rec] = std::move(name);
    return true;
}

void MarkSet::remove(std::uint32_t rec) {
    sortAscending();
    recs_.erase(std::remove(recs_.begin(), recs_.end(), rec), recs_.end());
    names_.erase(rec);
}

const std::string& MarkSet::nameOf(std::uint32_t rec) const {
    // One shared empty string, so that the reference returned stays valid for a record without a
    // name.
    static const std::string none;
    auto it = names_.find(rec);
    return it == names_.end() ? none : it->second;
}

std::size_t MarkSet::remap(const std::function<std::optional<std::uint32_t>(std::uint32_t)>& to) {
    // Built aside, because `to` may call nameOf and must still find the old numbers and names.
    std::vector<std::uint32_t> kept;
    std::map<std::uint32_t, std::string> names;
    kept.reserve(recs_.size());
    for (std::uint32_t rec : recs_) {
        const std::optional<std::uint32_t> now = to(rec);
        // When two marks get the same new number, the first in order stays with its name and the
        // later counts as dropped.
        if (now && !std::count(kept.begin(), kept.end(), *now)) {
            kept.push_back(*now);
            names[*now] = nameOf(rec);
        }
    }
    const std::size_t dropped = recs_.size() - kept.size();
    recs_ = std::move(kept);
    names_ = std::move(names);
    return dropped;
}

void MarkSet::renumberForPack(std::uint32_t recCount,
                              const std::function<bool(std::uint32_t)>& deleted) {
    // A record's number drops by the count of deleted records in front of
    // it: the records behind the last mark change no mark, and are not
    // asked about (a pack of a large table with few marks reads few).
    std::uint32_t upTo = 0;
    for (std::uint32_t rec : recs_) upTo = std::max(upTo, std::min(rec, recCount));
    std::vector<std::uint32_t> deletedBefore(upTo + 1, 0);
    std::vector<bool> gone(upTo + 1, false);
    std::uint32_t count = 0;
    for (std::uint32_t r = 1; r <= upTo; ++r) {
        // Stored before record r itself is tested. With marks 5 and 2, and records 2 and 3
        // deleted, deletedBefore[5] is 2: mark 5 becomes 3 and mark 2 leaves.
        deletedBefore[r] = count;
        if (deleted(r)) {
            gone[r] = true;
            ++count;
        }
    }
    remap([&](std::uint32_t rec) -> std::optional<std::uint32_t> {
        // The range tests come first: gone ends at upTo, which covers just the marks from 1 to
        // recCount.
        if (rec == 0 || rec > recCount || gone[rec]) return std::nullopt;
        return rec - deletedBefore[rec];
    });
}

}  // namespace app
