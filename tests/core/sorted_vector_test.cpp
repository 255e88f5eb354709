/*
 * Tests the sorted-vector set and map by applying each random change to the container and to a
 * std::map as well. After every step the sizes and the full contents are compared in order, so a
 * misplaced or lost entry is caught at the step that caused it. The generators have fixed seeds,
 * which makes a failing step repeatable.
 */
#include "core/sorted_vector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace
{
struct Entry
{
    int key = 0;
    int value = 0; // not part of the order
};

// Entries with equal keys count as the same entry whatever their values. The overloads taking an
// int let find, erase and contains work from a bare key without building an Entry.
struct EntryOrder
{
    using is_transparent = void;
    bool operator()(const Entry& a, const Entry& b) const { return a.key < b.key; }
    bool operator()(const Entry& a, int b) const { return a.key < b; }
    bool operator()(int a, const Entry& b) const { return a < b.key; }
};

// The same random inserts, replacements, erasures and look-ups on a sorted
// vector set and a std::map of key -> value: after every step both hold the
// same entries in the same order, and look-ups agree.
TEST(SortedVectorSet, FollowsStdMapThroughRandomChanges)
{
    std::mt19937 random(7);
    SortedVectorSet<Entry, EntryOrder> set;
    std::map<int, int> reference;
    for (int step = 0; step < 4000; step++)
    {
        // With only 64 keys over 4000 steps, each operation meets both present and absent keys
        // many times.
        const int key = static_cast<int>(random() % 64);
        const int value = step;
        switch (random() % 4)
        {
        case 0: {
            const auto [at, added] = set.insert(Entry{key, value});
            const auto [ref, refAdded] = reference.emplace(key, value);
            ASSERT_EQ(added, refAdded);
            // When the key is already there, the returned position must point to the old entry
            // with its old value, as with emplace.
            ASSERT_EQ(at->value, ref->second); // an entry held stays
            break;
        }
        case 1:
            set.insert_or_assign(Entry{key, value});
            reference[key] = value;
            break;
        case 2:
            ASSERT_EQ(set.erase(key), reference.erase(key));
            break;
        default: {
            const auto found = set.find(key);
            const auto ref = reference.find(key);
            ASSERT_EQ(found != set.end(), ref != reference.end());
            ASSERT_EQ(set.contains(key), ref != reference.end());
            if (found != set.end())
            {
                ASSERT_EQ(found->value, ref->second);
                // Erases by position, where case 2 erases by key, so both forms are covered.
                set.erase(found);
                reference.erase(ref);
            }
            break;
        }
        }
        ASSERT_EQ(set.size(), reference.size());
        auto ref = reference.begin();
        for (const Entry& e : set)
        {
            ASSERT_EQ(e.key, ref->first);
            ASSERT_EQ(e.value, ref->second);
            ++ref;
        }
        // Empties both after steps 999, 1999, 2999 and 3999, so the set also has to grow again
        // from nothing.
        if (step % 1000 == 999)
        {
            set.clear();
            reference.clear();
            ASSERT_TRUE(set.empty());
        }
    }
}

TEST(SortedVectorMap, FollowsStdMapThroughRandomChanges)
{
    std::mt19937 random(11);
    SortedVectorMap<unsigned, long> map;
    std::map<unsigned, long> reference;
    for (int step = 0; step < 4000; step++)
    {
        const unsigned key = random() % 40;
        const long add = random() % 3 != 0 ? step : 0; // 0: the key made, or left as it is
        map[key] += add;
        reference[key] += add;
        const auto found = map.find(key);
        ASSERT_NE(found, map.end());
        ASSERT_EQ(found->second, reference[key]);
        ASSERT_EQ(map.at(key), reference[key]);
        // Keys in use run from 0 to 39, so 1000 and above can never be present.
        const unsigned absent = 1000 + key;
        ASSERT_EQ(map.find(absent), map.end());
        ASSERT_FALSE(map.contains(absent));
        ASSERT_EQ(map.at(absent), 0); // a missing key reads as zero, and stays missing
        // Also shows that reading the absent key through at inserted nothing.
        ASSERT_EQ(map.size(), reference.size());
        ASSERT_TRUE(std::equal(map.begin(), map.end(), reference.begin(), reference.end(),
                               [](const auto& a, const auto& b) { return a.first == b.first && a.second == b.second; }));
    }
    map.clear();
    EXPECT_TRUE(map.empty());
}
} // namespace
