#include "routing/pair_key_map.h"

#include <gtest/gtest.h>

#include <map>

// Keys as the planner makes them (runs of neighbours of one node, repeats)
// and at random, through several growths, kept against an ordered map.
TEST(PairKeyMap, FindsWhatWasMadeThroughGrowthClearAndSwap)
{
    PairKeyMap<u64> map;
    std::map<std::pair<u32, u32>, u64> expected;
    const auto check = [&] {
        ASSERT_EQ(map.size(), expected.size());
        for (const auto& [key, value] : expected)
        {
            const auto* e = map.find(key);
            ASSERT_NE(e, map.end()) << key.first << "," << key.second;
            EXPECT_EQ(e->first, key);
            EXPECT_EQ(e->second, value);
        }
    };
    u64 x = 0x2545F4914F6CDD1Dull; // xorshift64
    const auto next = [&x] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    std::vector<std::pair<std::pair<u32, u32>, const u64*>> addresses;
    for (u32 round = 0; round < 3; round++)
    {
        for (u32 i = 0; i < 20000; i++)
        {
            // A node and its first neighbours, or any pair; now and then one
            // made before, and the largest ids.
            const u32 from = static_cast<u32>(next() % 3000);
            const std::pair<u32, u32> key = i % 7 == 0 ? std::make_pair(0xFFFFFFFFu, from)
                                                        : std::make_pair(from, from + static_cast<u32>(next() % 60));
            const auto [e, made] = map.try_emplace(key);
            EXPECT_EQ(made, expected.count(key) == 0);
            if (made)
            {
                e->second = next();
                expected[key] = e->second;
                if (addresses.size() < 100)
                    addresses.emplace_back(key, &e->second);
            }
        }
        check();
        // Values made early stay where they were while the map grew.
        for (const auto& [key, address] : addresses)
            EXPECT_EQ(&map.find(key)->second, address);
        EXPECT_EQ(map.find({123456789u, 1u}), map.end());
        if (round == 1)
        {
            PairKeyMap<u64> other;
            other[{7u, 8u}] = 9;
            map.swap(other);
            ASSERT_EQ(map.size(), 1u);
            EXPECT_EQ((map[{7u, 8u}]), 9u);
            // The small map swapped in grows by its own room (past a chunk
            // of entries and several index sizes), the large one keeps its.
            for (u32 i = 0; i < 3000; i++)
                map[{100u + i % 50, i}] = i;
            ASSERT_EQ(map.size(), 3001u);
            for (u32 i = 0; i < 3000; i += 7)
                EXPECT_EQ((map[{100u + i % 50, i}]), i);
            map.swap(other);
            check();
        }
        map.clear();
        expected.clear();
        addresses.clear();
        EXPECT_EQ(map.find({1u, 2u}), map.end());
        EXPECT_TRUE(map.empty());
    }
}

// A map that once grew large keeps its index; a few entries made after are
// emptied one by one (neighbouring keys whose probes run into each other),
// and none is found after.
TEST(PairKeyMap, EmptiesAFewEntriesOfALargeIndex)
{
    PairKeyMap<u64> map;
    for (u32 i = 0; i < 50000; i++)
        map[{i / 40, i}] = i;
    map.clear();
    for (u32 i = 0; i < 300; i++)
        map[{7, i}] = i;
    map.clear();
    EXPECT_TRUE(map.empty());
    // Half of them again: made anew, the other half not there.
    for (u32 i = 0; i < 150; i++)
        EXPECT_TRUE(map.try_emplace({7, i}).second);
    EXPECT_EQ(map.size(), 150u);
    for (u32 i = 150; i < 300; i++)
        ASSERT_EQ(map.find({7, i}), map.end());
    for (u32 i = 0; i < 50000; i += 997)
        ASSERT_EQ(map.find({i / 40, i}), map.end());
}

// Uses emptied in turn, with positions that run out after a few hundred
// entries: every use finds its own entries with their values and none of
// the use before, across the index's growth and each time the slots are
// set free again.
TEST(PairKeyMap, EachUseSeesOnlyItsOwnEntries)
{
    PairKeyMap<u64, 1000> map;
    std::vector<std::pair<u32, u32>> before;
    for (u32 use = 0; use < 60; use++)
    {
        // Half of the last use's keys again, and new ones; more as uses go.
        std::map<std::pair<u32, u32>, u64> expected;
        for (size_t i = 0; i < before.size(); i += 2)
            expected[before[i]] = 0;
        for (u32 i = 0; i < 5 + use * 3; i++)
            expected[{use % 7, use * 1000 + i}] = 0;
        for (auto& [key, value] : expected)
        {
            ASSERT_TRUE(map.try_emplace(key).second) << use;
            value = static_cast<u64>(use) << 32 | key.second;
            map[key] = value;
        }
        ASSERT_EQ(map.size(), expected.size());
        for (const auto& [key, value] : expected)
        {
            const auto* e = map.find(key);
            ASSERT_NE(e, map.end()) << use;
            EXPECT_EQ(e->second, value);
        }
        for (size_t i = 1; i < before.size(); i += 2)
            ASSERT_EQ(map.find(before[i]), map.end()) << use;
        before.clear();
        for (const auto& entry : expected)
            before.push_back(entry.first);
        map.clear();
    }
}
