// SPDX-License-Identifier: MIT
#include "store/mark_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <set>

using app::MarkSet;
using Recs = std::vector<std::uint32_t>;

namespace {

MarkSet marked(std::initializer_list<std::uint32_t> recs) {
    MarkSet m;
    for (std::uint32_t r : recs) EXPECT_TRUE(m.add(r));
    return m;
}

TEST(MarkSet, TheLastMarkComesFirstThenTheOthersByRecordNumber) {
    struct Case {
        const char* name;
        std::function<void(MarkSet&)> steps;
        Recs order;
    } cases[] = {
        {"3, 9, 5",
         [](MarkSet& m) {
             m = marked({3, 9, 5});
         },
         {5, 3, 9}},
        {"last change an unmark",
         [](MarkSet& m) {
             m = marked({3, 9, 5, 7}), m.remove(9);
         },
         {3, 5, 7}},
        {"unmarking a record not in the set still orders it",
         [](MarkSet& m) {
             m = marked({8, 2}), m.remove(4);
         },
         {2, 8}},
        {"marking a record already in stays in its place",
         [](MarkSet& m) {
             m = marked({6, 1, 4}), m.add(6);
         },
         {1, 4, 6}},
        {"each mark once",
         [](MarkSet& m) {
             m = marked({2, 2, 2});
         },
         {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MarkSet m;
        c.steps(m);
        EXPECT_EQ(m.records(), c.order);
        EXPECT_EQ(m.size(), c.order.size());
    }
}

TEST(MarkSet, HoldsAHundredMarksAndRefusesTheNextNewOne) {
    MarkSet m;
    for (std::uint32_t r = 200; r > 100; --r) ASSERT_TRUE(m.add(r));
    ASSERT_TRUE(m.full());
    EXPECT_FALSE(m.add(7));
    EXPECT_FALSE(m.contains(7));
    EXPECT_EQ(m.size(), MarkSet::kCapacity);
    // A refused mark still leaves the set in ascending order, as every
    // change does.
    EXPECT_TRUE(std::is_sorted(m.records().begin(), m.records().end()));
    EXPECT_TRUE(m.add(150)) << "a record already in is no new mark";
    m.remove(150);
    EXPECT_TRUE(m.add(7));
    EXPECT_EQ(m.records().front(), 7u);
}

TEST(MarkSet, ThePackRenumbersTheMarksAndDropsTheDeletedOnes) {
    // Six records; 1 and 4 go. 2 becomes 1, 5 becomes 3, 6 becomes 4.
    const std::set<std::uint32_t> deleted = {1, 4};
    MarkSet m = marked({6, 4, 2, 5});
    ASSERT_EQ(m.records(), (Recs{5, 2, 4, 6}));
    Recs asked;
    m.renumberForPack(6, [&](std::uint32_t r) {
        asked.push_back(r);
        return deleted.count(r) > 0;
    });
    EXPECT_EQ(m.records(), (Recs{3, 1, 4}));
    EXPECT_EQ(asked, (Recs{1, 2, 3, 4, 5, 6}));
    // The records behind the last mark change no mark: nobody asks about
    // them, and a set without marks asks about none.
    MarkSet few = marked({3, 2});
    ASSERT_EQ(few.records(), (Recs{2, 3}));
    asked.clear();
    few.renumberForPack(6, [&](std::uint32_t r) {
        asked.push_back(r);
        return deleted.count(r) > 0;
    });
    EXPECT_EQ(few.records(), (Recs{1, 2}));
    EXPECT_EQ(asked, (Recs{1, 2, 3}));
    MarkSet none;
    asked.clear();
    none.renumberForPack(6, [&](std::uint32_t r) {
        asked.push_back(r);
        return false;
    });
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(m.add(9));
    EXPECT_EQ(m.records(), (Recs{9, 1, 3, 4}));
}

TEST(MarkSet, RemapKeepsTheOrderAndDropsWhatNoLongerMaps) {
    MarkSet m = marked({10, 30, 20});
    ASSERT_EQ(m.records(), (Recs{20, 10, 30}));
    m.remap([](std::uint32_t r) -> std::optional<std::uint32_t> {
        if (r == 10) return std::nullopt;
        return r == 30 ? 2u : 5u;
    });
    EXPECT_EQ(m.records(), (Recs{5, 2}));
    // Two marks that come to name one record leave it once, where the first was.
    m.remap([](std::uint32_t) -> std::optional<std::uint32_t> { return 8u; });
    EXPECT_EQ(m.records(), (Recs{8}));
}

// Each mark keeps the name it was made on through every renumbering, so
// that it can be found again by that name; the count dropped is told.
TEST(MarkSet, NamesFollowTheirMarks) {
    MarkSet m;
    m.add(4, "D.ZIP");
    m.add(2, "B.ZIP");
    m.add(7);
    m.renumberForPack(7, [](std::uint32_t r) { return r == 3; });
    EXPECT_EQ(m.records(), (Recs{6, 2, 3}));
    EXPECT_EQ(m.nameOf(3), "D.ZIP");
    EXPECT_EQ(m.nameOf(2), "B.ZIP");
    EXPECT_EQ(m.nameOf(6), "");
    const std::size_t dropped = m.remap([&](std::uint32_t r) -> std::optional<std::uint32_t> {
        if (m.nameOf(r) == "B.ZIP") return std::nullopt;
        return r + 10;
    });
    EXPECT_EQ(dropped, 1u);
    EXPECT_EQ(m.nameOf(13), "D.ZIP");
    EXPECT_EQ(m.nameOf(2), "");
    m.remove(13);
    EXPECT_EQ(m.nameOf(13), "");
}

// The list the set replaces: 100 slots, 0 for free, sorted on every change
// and a new mark written into the first slot. The names the download file
// gets are its non-zero slots in slot order; the set must give the same
// ones after any run of marks, unmarks and packs.
struct Slots {
    std::array<std::uint32_t, 100> s{};
    bool toggle(std::uint32_t rec, bool on) {
        std::sort(s.begin(), s.end());
        auto slot = std::find(s.begin(), s.end(), rec);
        if (!on) {
            if (slot != s.end()) *slot = 0;
            return true;
        }
        if (slot == s.end() && s.front() != 0) return false;
        if (slot == s.end()) s.front() = rec;
        return true;
    }
    Recs names() const {
        Recs out;
        for (std::uint32_t r : s)
            if (r != 0) out.push_back(r);
        return out;
    }
};

TEST(MarkSet, NamesWhatTheHundredSlotListNamedAfterAnyRunOfChanges) {
    std::mt19937 rng(1234);
    int refused = 0;
    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE(run);
        std::uint32_t tableSize = 250;
        Slots slots;
        MarkSet set;
        for (int step = 0; step < 400; ++step) {
            const unsigned what = rng() % 50;
            if (what == 0 && tableSize > 10) {
                std::set<std::uint32_t> gone;
                for (int i = 0; i < 5; ++i) gone.insert(1 + rng() % tableSize);
                for (std::uint32_t& r : slots.s) {
                    if (r == 0) continue;
                    const auto before = static_cast<std::uint32_t>(
                        std::count_if(gone.begin(), gone.end(), [&](auto g) { return g < r; }));
                    r = gone.count(r) ? 0 : r - before;
                }
                set.renumberForPack(tableSize, [&](std::uint32_t r) { return gone.count(r) > 0; });
                tableSize -= static_cast<std::uint32_t>(gone.size());
            } else {
                const std::uint32_t rec = 1 + rng() % tableSize;
                const bool on = what < 35;
                const bool done = slots.toggle(rec, on);
                refused += done ? 0 : 1;
                ASSERT_EQ(done, on ? set.add(rec) : (set.remove(rec), true));
            }
            ASSERT_EQ(set.records(), slots.names());
        }
    }
    EXPECT_GT(refused, 0) << "the runs never filled the list";
}

}  // namespace
