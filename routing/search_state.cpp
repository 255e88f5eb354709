#include "routing/search_state.h"

#include <algorithm>

namespace
{
// Max-heap order: by key, then by reference.
bool Below(const SearchHeap::Entry& a, const SearchHeap::Entry& b)
{
    return a.key < b.key || (a.key == b.key && a.ref < b.ref);
}
} // namespace

void SearchHeap::Push(u32 key, u32 ref)
{
    m_entries.push_back({key, ref});
    std::push_heap(m_entries.begin(), m_entries.end(), Below);
    m_pushes++;
}

SearchHeap::Entry SearchHeap::Pop()
{
    std::pop_heap(m_entries.begin(), m_entries.end(), Below);
    const Entry top = m_entries.back();
    m_entries.pop_back();
    return top;
}
