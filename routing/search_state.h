// The search state and the open list shared by the graph searches inside
// one road network cell (routing/graph_search.h, routing/point_search.h).
//
// A SearchNodeState stands for a node, or for a link travelled in one
// direction. The open list is a max-heap of (key, reference) pairs: the key
// is the complement of the state's cost (of cost plus estimate in the
// goal-directed search), so the cheapest state comes out first; equal keys
// come out highest reference first. References are state indices, never
// addresses, so ties break the same way however the states are stored.
//
// SearchNodeState. SearchHeap: a 4-ary max-heap of (~cost, state index),
// cheapest first, ties highest index first; kPriorityKey entries first and
// never stale; pushes inline, growth out of line; a pop picks among four
// children by conditional moves, not jumps. SearchRunQueue: the same
// order for the one-to-all node searches: up to 32 entries as a sorted run
// with room on both sides, a push sliding the shorter half, beyond that a
// SearchHeap until next empty. LocalRunQueue: the same order for the
// link-state search, made on its stack: a sorted run behind sentinels in
// room the workspace keeps, a push merged in from the back four slots at a
// time by conditional moves, a long run at the end of its room moved into a
// heap. AddCost (sums stop at kUnreachedCost
// 4,000,000,000); the surcharges (short connector < 40: +50; restriction +200;
// connector turn: U-turn surcharge >> 8).
#pragma once

#include "core/types.h"

#include <algorithm>
#include <cstddef>
#include <vector>

// Unreached, and the cost of a link that cannot be travelled. Every sum of
// costs stops here (AddCost), so none wraps round to a cheap one.
constexpr u32 kUnreachedCost = 4000000000u;
// The heap key that comes out before every other and is never stale.
constexpr u32 kPriorityKey = 0xFFFFFFFFu;
// "No state", "no link" in the 16-bit fields of a state.
constexpr u16 kNoIndex = 0xFFFF;

// Connector links cheaper than this are short connectors, which cost this
// much more to enter after a gentle turn.
constexpr u32 kShortConnectorBound = 40;
constexpr u32 kShortConnectorSurcharge = 50;
// Added to a state that a restriction of three or more links stopped, and to
// one that relaxed the second link of such a restriction.
constexpr u32 kRestrictionSurcharge = 200;

// SearchNodeState::flags.
constexpr u8 kStateOverConnector = 0x01;  // reached over a connector link
constexpr u8 kStateShortConnector = 0x20; // reached with the short-connector surcharge
constexpr u8 kStateConnectorTurn = 0x40;  // reached with the connector-turn surcharge
constexpr u8 kStateEndZone = 0x80;        // reached over end-zone links only
// SearchNodeState::position: the node in the low 15 bits, this bit once closed.
constexpr u16 kStateClosed = 0x8000;

// a + b, at most kUnreachedCost.
inline u32 AddCost(u32 a, u32 b)
{
    const u64 sum = static_cast<u64>(a) + b;
    return sum < kUnreachedCost ? static_cast<u32>(sum) : kUnreachedCost;
}

// The heap key of a cost: its complement.
inline u32 CostKey(u32 cost)
{
    return ~cost;
}

struct SearchNodeState
{
    u32 cost = kUnreachedCost;
    // The node index (node states), the state index (link states of the
    // one-to-all search), or the link index with bit 15 set for travel
    // against the link's stored direction (goal-directed link states).
    u16 key = 0;
    u16 predecessor = kNoIndex; // key of the state it was reached from
    u16 enteringLink = kNoIndex;
    // Low nibble: the position, in the start node's link list, of the first
    // link taken (handed down along the path); high nibble: the position of
    // the entering link in this node's list (inner nodes only).
    u8 slots = 0xFF;
    u8 flags = 0;     // kState... bits
    u16 position = 0; // node and closed bit (goal-directed search)
    u32 estimate = 0; // remaining-cost estimate (goal-directed search)
};

class SearchHeap
{
public:
    struct Entry
    {
        u32 key;
        u32 ref;
    };

    // An entry is kept as one 64-bit number, the key above the reference, so
    // the max-heap order (by key, then by reference) is the order of the
    // numbers: equal numbers are the same entry, and the order entries leave
    // in does not depend on how the heap is laid out. It is a 4-ary heap,
    // shallower than a binary one for the same entries. The storage only
    // grows; the count of entries in use is kept beside it, so a push checks
    // one bound and a pop shrinks nothing.
    void Push(u32 key, u32 ref)
    {
        m_pushes++;
        if (m_size == m_entries.size())
            Grow();
        const size_t i = m_size++;
        Rise(i, static_cast<u64>(key) << 32 | ref);
    }
    // The top entry, removed. The heap must not be empty. The hole at the
    // top goes down along the larger children to a leaf without comparing
    // the last entry on the way (it came from the bottom and mostly goes
    // back near it), then the last entry rises from there: one comparison
    // fewer per level than sinking it from the top.
    Entry Pop()
    {
        u64* e = m_entries.data();
        const u64 top = e[0];
        const size_t n = --m_size;
        const u64 last = e[n];
        size_t i = 0;
        size_t first = 1;
        for (; first + 4 <= n; first = 4 * i + 1)
        {
            // All four children: the larger of each pair, then of the two.
            // The picks are worked out without jumps (which child is larger
            // is as good as random, a jump on it mostly guessed wrong).
            const u64 v0 = e[first], v1 = e[first + 1], v2 = e[first + 2], v3 = e[first + 3];
            u64 best = v1 > v0 ? v1 : v0;
            const u64 b = v3 > v2 ? v3 : v2;
            size_t at = first + (v1 > v0);
            const size_t atB = first + 2 + (v3 > v2);
            TakeLarger(best, at, b, atB);
            e[i] = best;
            i = at;
        }
        if (first < n)
        {
            // Fewer than four children: the largest of them, a leaf.
            size_t best = first;
            for (size_t c = first + 1; c < n; c++)
                if (e[c] > e[best])
                    best = c;
            e[i] = e[best];
            i = best;
        }
        Rise(i, last);
        return {static_cast<u32>(top >> 32), static_cast<u32>(top)};
    }
    bool Empty() const { return m_size == 0; }
    size_t Size() const { return m_size; }
    // Empties the heap; keeps its storage for the next search.
    void Clear() { m_size = 0; }

    // Pushes since the heap was made or the count was reset.
    u64 GetPushCount() const { return m_pushes; }
    void ResetPushCount() { m_pushes = 0; }

private:
    // (value, at) becomes (other, otherAt) where other is larger, without a
    // jump: conditional moves.
    static void TakeLarger(u64& value, size_t& at, u64 other, size_t otherAt)
    {
#if defined(__x86_64__) && defined(__GNUC__)
        asm("cmp %[value], %[other]\n\t"
            "cmova %[other], %[value]\n\t"
            "cmova %[otherAt], %[at]"
            : [value] "+r"(value), [at] "+r"(at)
            : [other] "r"(other), [otherAt] "r"(otherAt)
            : "cc");
#else
        const u64 mask = 0 - static_cast<u64>(other > value);
        value = (value & ~mask) | (other & mask);
        at = (at & ~mask) | (otherAt & mask);
#endif
    }
    // Puts value at slot i or above it: parents smaller than value move down
    // one level each until one is not.
    void Rise(size_t i, u64 value)
    {
        u64* e = m_entries.data();
        while (i > 0)
        {
            const size_t parent = (i - 1) / 4;
            if (e[parent] >= value)
                break;
            e[i] = e[parent];
            i = parent;
        }
        e[i] = value;
    }
    // Out of line: it runs a few times in a heap's life, and kept apart it
    // leaves Push small enough to inline.
    [[gnu::noinline]] void Grow() { m_entries.resize(m_entries.empty() ? 64 : 2 * m_entries.size()); }

    std::vector<u64> m_entries; // key << 32 | ref; the first m_size in use
    size_t m_size = 0;
    u64 m_pushes = 0;
};

// The open list of the whole-cell link-state search, in the order of
// SearchHeap, made by the search on its own stack so that its cursor stays
// in registers while the search's stores (of bytes, which may alias
// anything) go to memory. Its entries are first a run sorted largest first,
// in room the caller keeps, behind at least kHead sentinels (the largest
// number, which no entry is): a push is merged in from the back four slots
// at a time by conditional moves, until the slot before the four holds a
// larger number (where it goes among the four is as good as random, a jump
// on it mostly guessed wrong; how many fours it passes is mostly one); a pop
// leaves the sentinel where it took the top, so every slot before the run
// holds it. A run that reaches the end of its room slides back to kHead, or
// when it holds kRunLimit entries or more, moves into the caller's
// SearchHeap, which serves until it is next empty (the run's head is 0 and
// its tail at the end meanwhile). The rare cases are out of line and hand
// back the cursor; so may a search's own rare paths, by GetCursor and a list
// made again on the same room and heap.
class LocalRunQueue
{
public:
    static constexpr u32 kRunLimit = 32;
    // Where a run starts when laid anew: four sentinels before it.
    static constexpr u32 kHead = 4;
    // The u64 slots the room must hold: the sentinels and about twice the
    // run limit.
    static constexpr u32 kRoom = 2 * kRunLimit + 1;
    static_assert(kRoom > kHead + kRunLimit);

    struct Cursor
    {
        u32 head;
        u32 tail;
    };

    // Empty; clears the heap.
    LocalRunQueue(u64* room, SearchHeap& heap) : m_room(room), m_heap(&heap)
    {
        std::fill(room, room + kHead, kSentinel);
        heap.Clear();
    }
    // The list another one on this room and heap left at cursor.
    LocalRunQueue(u64* room, SearchHeap& heap, Cursor cursor)
        : m_room(room), m_heap(&heap), m_head(cursor.head), m_tail(cursor.tail)
    {
    }
    Cursor GetCursor() const { return {m_head, m_tail}; }
    void SetCursor(Cursor cursor)
    {
        m_head = cursor.head;
        m_tail = cursor.tail;
    }

    void Push(u32 key, u32 ref)
    {
        const u64 value = static_cast<u64>(key) << 32 | ref;
        if (m_tail == kRoom) [[unlikely]]
        {
            SetCursor(PushRare(m_room, *m_heap, GetCursor(), value));
            return;
        }
        // Merged in from the back, four slots a turn, without a jump on
        // where in the four it goes: each slot takes the larger of its entry
        // and the smaller of value and the entry before (so the entries
        // before value's place stay, value takes it, those after move one
        // back; the new last slot's entry counts as 0, below every entry).
        // The turns stop at an entry before the four larger than value: the
        // sentinels before the head are, and as many as four slots before
        // the first (kHead) hold them.
        u64* at = m_room + m_tail++;
        u64 entry = 0;
        for (;;)
        {
            const u64 a2 = at[-1], a1 = at[-2], a0 = at[-3], before = at[-4];
            at[0] = MergedSlot(entry, a2, value);
            at[-1] = MergedSlot(a2, a1, value);
            at[-2] = MergedSlot(a1, a0, value);
            at[-3] = MergedSlot(a0, before, value);
            if (before > value)
                return;
            entry = before;
            at -= 4;
        }
    }
    // The top entry, removed. The list must not be empty.
    u64 PopValue()
    {
        if (m_head == 0) [[unlikely]]
        {
            const HeapTop top = PopHeap(*m_heap);
            SetCursor(top.cursor);
            return top.value;
        }
        const u64 top = m_room[m_head];
        m_room[m_head++] = kSentinel;
        return top;
    }
    SearchHeap::Entry Pop()
    {
        const u64 top = PopValue();
        return {static_cast<u32>(top >> 32), static_cast<u32>(top)};
    }
    bool Empty() const { return m_head == m_tail; }
    size_t Size() const { return m_head == 0 ? m_heap->Size() : m_tail - m_head; }

private:
    static constexpr u64 kSentinel = ~0ull;

    struct HeapTop
    {
        Cursor cursor;
        u64 value;
    };

    // A slot of a run with value merged in, from its entry and the one
    // before (both in the run's order): by conditional moves.
    static u64 MergedSlot(u64 entry, u64 before, u64 value)
    {
        const u64 lower = before < value ? before : value;
        return entry > lower ? entry : lower;
    }
    // At the end of the room: a short run slides to the front, a long one
    // moves into the heap; in the heap (head 0) the entry goes there.
    [[gnu::noinline]] static Cursor PushRare(u64* room, SearchHeap& heap, Cursor c, u64 value)
    {
        if (c.head != 0 && c.tail - c.head < kRunLimit)
        {
            std::copy(room + c.head, room + c.tail, room + kHead);
            u64* at = room + (c.tail - c.head + kHead);
            while (at[-1] < value)
            {
                at[0] = at[-1];
                at--;
            }
            at[0] = value;
            return {kHead, c.tail - c.head + kHead + 1};
        }
        for (u32 i = c.head; i < c.tail && c.head != 0; i++)
            heap.Push(static_cast<u32>(room[i] >> 32), static_cast<u32>(room[i]));
        heap.Push(static_cast<u32>(value >> 32), static_cast<u32>(value));
        return {0, kRoom};
    }
    // The heap's top; the run again once the heap is empty.
    [[gnu::noinline]] static HeapTop PopHeap(SearchHeap& heap)
    {
        const SearchHeap::Entry top = heap.Pop();
        const u64 value = static_cast<u64>(top.key) << 32 | top.ref;
        return {heap.Empty() ? Cursor{kHead, kHead} : Cursor{0, kRoom}, value};
    }

    u64* m_room;
    SearchHeap* m_heap;
    u32 m_head = kHead;
    u32 m_tail = kHead;
};

// The open list of the searches that hold few entries at a time (the
// one-to-all node searches inside a cell): the same order as
// SearchHeap. While it holds at most kRunLimit entries they are kept as a run
// sorted largest first, in place, with room on both sides: a pop takes the
// front of the run; a push that belongs in the front half slides the larger
// entries one place towards the front, any other the smaller ones one place
// towards the back. (A goal-directed search pushes mostly near the front:
// its new entries' cost plus estimate stays close to the least.) A push past
// the limit moves the run into a SearchHeap, which serves until it is next
// empty.
class SearchRunQueue
{
public:
    static constexpr size_t kRunLimit = 32;

    // Inline at every call: called apart, the searches' loops saved and
    // reloaded their registers around each push.
    [[gnu::always_inline]] void Push(u32 key, u32 ref)
    {
        m_pushes++;
        const size_t size = m_tail - m_head;
        if (m_inHeap || size == kRunLimit)
        {
            PushToHeap(key, ref);
            return;
        }
        const u64 value = static_cast<u64>(key) << 32 | ref;
        // Larger than the middle entry: it stops before the middle. There is
        // room before the run: the run starts kRunStart from the front when
        // laid anew, and each entry pushed in front of it since is one more
        // in the run (pops take the front), so m_head >= kRunStart - size > 0.
        if (size != 0 && value > m_run[m_head + size / 2])
        {
            size_t i = --m_head;
            while (m_run[i + 1] > value)
            {
                m_run[i] = m_run[i + 1];
                i++;
            }
            m_run[i] = value;
            return;
        }
        if (m_tail == kRunCapacity)
            MoveRunToMiddle();
        size_t i = m_tail++;
        while (i > m_head && m_run[i - 1] < value)
        {
            m_run[i] = m_run[i - 1];
            i--;
        }
        m_run[i] = value;
    }
    // The top entry, removed. The queue must not be empty.
    SearchHeap::Entry Pop()
    {
        if (m_inHeap)
        {
            const SearchHeap::Entry top = m_heap.Pop();
            m_inHeap = !m_heap.Empty();
            return top;
        }
        const u64 top = m_run[m_head++];
        if (m_head == m_tail)
            m_head = m_tail = kRunStart;
        return {static_cast<u32>(top >> 32), static_cast<u32>(top)};
    }
    bool Empty() const { return m_inHeap ? m_heap.Empty() : m_head == m_tail; }
    size_t Size() const { return m_inHeap ? m_heap.Size() : m_tail - m_head; }
    // Empties the queue; keeps the heap's storage for the next search.
    void Clear()
    {
        m_head = m_tail = kRunStart;
        m_heap.Clear();
        m_inHeap = false;
    }

    // Pushes since the queue was made or the count was reset.
    u64 GetPushCount() const { return m_pushes; }
    void ResetPushCount() { m_pushes = 0; }

private:
    static constexpr size_t kRunCapacity = 4 * kRunLimit;
    // Where an empty run starts: room for a run's worth of pushes at its front.
    static constexpr size_t kRunStart = kRunLimit;
    static_assert(kRunStart >= kRunLimit && kRunStart + kRunLimit <= kRunCapacity);

    // Out of line: the rare cases, kept apart so Push stays small.
    [[gnu::noinline]] void MoveRunToMiddle()
    {
        const size_t size = m_tail - m_head;
        std::copy(m_run + m_head, m_run + m_tail, m_run + kRunStart);
        m_head = kRunStart;
        m_tail = kRunStart + size;
    }
    [[gnu::noinline]] void PushToHeap(u32 key, u32 ref)
    {
        if (!m_inHeap)
        {
            for (size_t i = m_head; i < m_tail; i++)
                m_heap.Push(static_cast<u32>(m_run[i] >> 32), static_cast<u32>(m_run[i]));
            m_head = m_tail = kRunStart;
            m_inHeap = true;
        }
        m_heap.Push(key, ref);
    }

    u64 m_run[kRunCapacity]; // key << 32 | ref: the run from m_head to m_tail
    size_t m_head = kRunStart;
    size_t m_tail = kRunStart;
    bool m_inHeap = false;
    SearchHeap m_heap;
    u64 m_pushes = 0;
};
