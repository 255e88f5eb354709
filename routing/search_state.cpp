#include "routing/search_state.h"

#include <algorithm>

// An entry is kept as one 64-bit number, the key above the reference, so the
// max-heap order (by key, then by reference) is the order of the numbers.

void SearchHeap::Push(u32 key, u32 ref)
{
    m_entries.push_back(static_cast<u64>(key) << 32 | ref);
    std::push_heap(m_entries.begin(), m_entries.end());
    m_pushes++;
}

SearchHeap::Entry SearchHeap::Pop()
{
    std::pop_heap(m_entries.begin(), m_entries.end());
    const u64 top = m_entries.back();
    m_entries.pop_back();
    return {static_cast<u32>(top >> 32), static_cast<u32>(top)};
}
