// A map with a recency order and a size limit, for the small caches of
// loaded records and cells: Find moves an entry to the front, Insert puts
// one there and drops the least recently used beyond the limit. Keys are
// ordered, so the entries of a key range can be dropped together.
//
// Not locked: the owner guards it.
#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <utility>

template <class Key, class Value>
class LruMap
{
public:
    explicit LruMap(size_t limit) : m_limit(limit) {}

    // The key's value, moved to the front; null when absent. Valid until the
    // entry is dropped.
    Value* Find(const Key& key)
    {
        const auto it = m_index.find(key);
        if (it == m_index.end())
            return nullptr;
        m_recency.splice(m_recency.begin(), m_recency, it->second);
        return &it->second->second;
    }

    // The key's value where it is (its place in the order stays); null when
    // absent.
    const Value* Peek(const Key& key) const
    {
        const auto it = m_index.find(key);
        return it != m_index.end() ? &it->second->second : nullptr;
    }

    // Sets the key's value at the front; drops the last entry beyond the
    // limit. Returns the stored value (valid until the entry is dropped).
    Value& Insert(const Key& key, Value value)
    {
        const auto it = m_index.find(key);
        if (it != m_index.end())
        {
            it->second->second = std::move(value);
            m_recency.splice(m_recency.begin(), m_recency, it->second);
            return it->second->second;
        }
        m_recency.emplace_front(key, std::move(value));
        m_index.emplace(key, m_recency.begin());
        if (m_recency.size() > m_limit)
            PopBack();
        return m_recency.front().second;
    }

    // Whether the key is held; the recency order is left as it is.
    bool Contains(const Key& key) const { return m_index.count(key) != 0; }

    // Drops the entries from the first key not below from on, for as long
    // as inRange(key) holds.
    template <class InRange>
    void EraseRange(const Key& from, InRange inRange)
    {
        auto it = m_index.lower_bound(from);
        while (it != m_index.end() && inRange(it->first))
        {
            m_recency.erase(it->second);
            it = m_index.erase(it);
        }
    }

    // The least recently used entry's value; null when empty.
    const Value* Back() const { return m_recency.empty() ? nullptr : &m_recency.back().second; }

    // Drops the least recently used entry, if any.
    void PopBack()
    {
        if (m_recency.empty())
            return;
        m_index.erase(m_recency.back().first);
        m_recency.pop_back();
    }

    void Clear()
    {
        m_index.clear();
        m_recency.clear();
    }

    size_t Size() const { return m_recency.size(); }
    size_t Limit() const { return m_limit; }

    // Calls f(key, value) for every entry, the most recently used first.
    template <class F>
    void ForEach(F f) const
    {
        for (const auto& [key, value] : m_recency)
            f(key, value);
    }

private:
    using Entry = std::pair<Key, Value>;

    size_t m_limit;
    std::list<Entry> m_recency; // most recently used first
    std::map<Key, typename std::list<Entry>::iterator> m_index;
};
