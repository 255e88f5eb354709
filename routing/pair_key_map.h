// A map from a pair of 32-bit ids to values, for the route planner's state
// map: a plan across a large region holds millions of states and looks one up
// at every relaxation. The values lie in chunks in the order they were made
// (the states one expansion makes lie together) and never move while the map
// grows; an open-addressing index of keys and positions finds them, placing
// the keys of one node near each other.
//
// It offers what the planner and its tests use of an ordered map: find (a
// pointer to the entry, null for end), try_emplace, emplace, operator[],
// size, clear and swap. Entries are not visited in key order. Emptying the
// map after a use of few slots moves on a base that the index slots'
// positions count from: a slot whose position is not past it is free, so
// those slots are not touched (see clear).
#pragma once

#include "core/types.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

// kLastPosition: the most a slot's position may count (tests lower it).
template <class Value, u32 kLastPosition = 0xFFFFFFFFu> class PairKeyMap
{
public:
    using Key = std::pair<u32, u32>;
    struct Entry
    {
        Key first{};
        Value second{};
    };
    using iterator = Entry*;
    using const_iterator = const Entry*;

    iterator end() { return nullptr; }
    const_iterator end() const { return nullptr; }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

    iterator find(const Key& key)
    {
        if (m_count == 0)
            return nullptr;
        for (size_t slot = Home(key);; slot = (slot + 1) & m_mask)
        {
            const Slot& s = m_slots[slot];
            if (s.at <= m_base)
                return nullptr;
            if (s.first == key.first && s.second == key.second)
                return &At(s.at - 1 - m_base);
        }
    }
    const_iterator find(const Key& key) const { return const_cast<PairKeyMap*>(this)->find(key); }

    // The key's entry, made with a default value when missing; second is
    // true when it was made.
    std::pair<iterator, bool> try_emplace(const Key& key)
    {
        // Room for one more entry is made ahead, out of line: the probe and
        // the placing call nothing (a key found leaves the room for the next).
        if (m_count >= m_roomEnd) [[unlikely]]
            MakeRoom();
        size_t slot = Home(key);
        for (;; slot = (slot + 1) & m_mask)
        {
            const Slot& s = m_slots[slot];
            if (s.at <= m_base)
                break;
            if (s.first == key.first && s.second == key.second)
                return {&At(s.at - 1 - m_base), false};
        }
        Entry& e = At(static_cast<u32>(m_count));
        e.first = key;
        e.second = Value();
        m_slots[slot] = Slot{key.first, key.second, m_base + static_cast<u32>(++m_count)};
        return {&e, true};
    }

    std::pair<iterator, bool> emplace(const Key& key, const Value& value)
    {
        const auto made = try_emplace(key);
        if (made.second)
            made.first->second = value;
        return made;
    }

    Value& operator[](const Key& key) { return try_emplace(key).first->second; }

    // Empties the map. Its storage stays for the next use (a planner plans
    // again and again over one region) unless the index outgrew
    // kKeptSlots. After a use of a few of its slots, or of a small index
    // (up to kSmallSlots), the base moves past every position used, which
    // frees every slot at once; after one of many slots of a large index
    // (a plan across a large region), or where the next use could run past
    // the positions a slot holds, the slots are all set free again: that
    // one pass leaves the index in the caches for the next plan, whose
    // probes otherwise come to it cold (a fresh plan across the town ran
    // about a third slower without it). A small index stays in the caches
    // while it is used often enough to matter, so the pass would only add
    // its writes.
    void clear()
    {
        if (m_count == 0)
            return; // every slot is free already
        if (m_slots.size() > kKeptSlots)
        {
            PairKeyMap().swap(*this);
            return;
        }
        // Until the index grows, a use holds at most half as many entries
        // as it has slots.
        const u64 next = static_cast<u64>(m_base) + m_count;
        if ((m_count * 8 < m_slots.size() || m_slots.size() <= kSmallSlots) &&
            next + m_slots.size() / 2 < kLastPosition)
        {
            m_base = static_cast<u32>(next);
        }
        else
        {
            static_assert(std::is_trivially_copyable_v<Slot>);
            // A free slot is all zero bits.
            std::memset(static_cast<void*>(m_slots.data()), 0, m_slots.size() * sizeof(Slot));
            m_base = 0;
        }
        m_count = 0;
    }

    void swap(PairKeyMap& other) noexcept
    {
        m_chunks.swap(other.m_chunks);
        m_slots.swap(other.m_slots);
        std::swap(m_base, other.m_base);
        std::swap(m_mask, other.m_mask);
        std::swap(m_count, other.m_count);
        std::swap(m_roomEnd, other.m_roomEnd);
    }

private:
    static constexpr u32 kChunkBits = 10;
    static constexpr u32 kChunkSize = 1u << kChunkBits;
    static constexpr size_t kKeptSlots = size_t{1} << 22; // 48 MB of index
    static constexpr size_t kSmallSlots = size_t{1} << 14; // 192 kB of index

    // The first id is hashed and the second added: the keys of one first id
    // with nearby second ids (a node's neighbours in its cell) share a few
    // cache lines of the index.
    size_t Home(const Key& key) const
    {
        const u64 h = static_cast<u64>(key.first) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>((h >> 32) + key.second) & m_mask;
    }
    Entry& At(u32 i) { return m_chunks[i >> kChunkBits][i & (kChunkSize - 1)]; }

    // Room for one more entry: the index doubled where it would be more
    // than half full, a chunk added where the entries fill the last.
    [[gnu::noinline]] void MakeRoom()
    {
        if (2 * (m_count + 1) > m_slots.size())
            Grow();
        if ((m_count >> kChunkBits) == m_chunks.size())
            m_chunks.push_back(std::make_unique<Entry[]>(kChunkSize));
        m_roomEnd = std::min(m_slots.size() / 2, m_chunks.size() << kChunkBits);
    }

    // Doubles the index (at least 64 slots) and places every entry again.
    [[gnu::noinline]] void Grow()
    {
        const size_t slots = m_slots.empty() ? 64 : 2 * m_slots.size();
        m_slots.assign(slots, Slot());
        m_base = 0;
        m_mask = slots - 1;
        for (u32 i = 0; i < m_count; i++)
        {
            const Key& key = At(i).first;
            size_t slot = Home(key);
            while (m_slots[slot].at != 0)
                slot = (slot + 1) & m_mask;
            m_slots[slot] = Slot{key.first, key.second, i + 1};
        }
    }

    // An index slot holds the key, so a probe reads no entry but the one found.
    struct Slot
    {
        u32 first = 0;
        u32 second = 0;
        u32 at = 0; // m_base + entry position + 1; m_base or below marks a free slot
    };

    std::vector<std::unique_ptr<Entry[]>> m_chunks;
    std::vector<Slot> m_slots;
    u32 m_base = 0; // positions up to it are those of earlier uses: free
    size_t m_mask = 0;
    size_t m_count = 0;
    // Entries up to this count are placed without growing the index or
    // adding a chunk (MakeRoom works it out).
    size_t m_roomEnd = 0;
};
