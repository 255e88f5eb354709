// A set and a map kept as one sorted vector each: for small collections that
// are looked up often, filled and cleared again and again. Clearing keeps the
// room, so refilling allocates nothing; iteration is in key order, as with
// std::set and std::map. Inserting and erasing move the entries after the
// place, so the collections suit up to a few thousand entries.
//
// SortedVectorSet (transparent order): find, insert (an equal entry is kept),
// insert_or_assign, erase by key or by place. SortedVectorMap: operator[],
// find, at, where a missing key reads as a zero value. Typical use: a route
// leg's links. No locks.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

// The set: Order compares values with each other and, when it is transparent
// (is_transparent), with the keys find takes.
template <class T, class Order> class SortedVectorSet
{
public:
    using value_type = T;
    using const_iterator = typename std::vector<T>::const_iterator;
    using iterator = const_iterator;

    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    void clear() { m_items.clear(); }
    void reserve(size_t n) { m_items.reserve(n); }
    void swap(SortedVectorSet& other) noexcept { m_items.swap(other.m_items); }

    template <class K> const_iterator find(const K& key) const
    {
        const auto at = LowerBound(key);
        return at != m_items.end() && !Order()(key, *at) ? const_iterator(at) : end();
    }
    template <class K> bool contains(const K& key) const { return find(key) != end(); }

    // The value unless an equal one is held (which stays): where it is, and
    // whether it was added.
    std::pair<const_iterator, bool> insert(const T& value)
    {
        const auto at = LowerBound(value);
        if (at != m_items.end() && !Order()(value, *at))
            return {at, false};
        return {m_items.insert(at, value), true};
    }

    // The value, replacing an equal one held.
    void insert_or_assign(const T& value)
    {
        const auto at = LowerBound(value);
        if (at != m_items.end() && !Order()(value, *at))
            *at = value;
        else
            m_items.insert(at, value);
    }

    const_iterator erase(const_iterator at) { return m_items.erase(at); }
    template <class K> size_t erase(const K& key)
    {
        const auto at = find(key);
        if (at == end())
            return 0;
        m_items.erase(at);
        return 1;
    }

private:
    template <class K> typename std::vector<T>::iterator LowerBound(const K& key)
    {
        return std::lower_bound(m_items.begin(), m_items.end(), key, [](const T& a, const K& b) { return Order()(a, b); });
    }
    template <class K> typename std::vector<T>::const_iterator LowerBound(const K& key) const
    {
        return std::lower_bound(m_items.begin(), m_items.end(), key, [](const T& a, const K& b) { return Order()(a, b); });
    }

    std::vector<T> m_items;
};

// The map: (key, value) pairs by key.
template <class K, class V> class SortedVectorMap
{
public:
    using value_type = std::pair<K, V>;
    using const_iterator = typename std::vector<value_type>::const_iterator;
    using iterator = typename std::vector<value_type>::iterator;

    const_iterator begin() const { return m_items.begin(); }
    const_iterator end() const { return m_items.end(); }
    iterator begin() { return m_items.begin(); }
    iterator end() { return m_items.end(); }
    size_t size() const { return m_items.size(); }
    bool empty() const { return m_items.empty(); }
    void clear() { m_items.clear(); }

    const_iterator find(const K& key) const
    {
        const auto at = LowerBound(key);
        return at != m_items.end() && at->first == key ? const_iterator(at) : end();
    }
    iterator find(const K& key)
    {
        const auto at = LowerBound(key);
        return at != m_items.end() && at->first == key ? at : end();
    }
    bool contains(const K& key) const { return find(key) != end(); }

    // The key's value, made value-initialised when missing.
    V& operator[](const K& key)
    {
        const auto at = LowerBound(key);
        if (at != m_items.end() && at->first == key)
            return at->second;
        return m_items.insert(at, value_type(key, V()))->second;
    }
    // The key's value; a value-initialised one when the key is missing.
    const V& at(const K& key) const
    {
        static const V kNone{};
        const auto found = find(key);
        return found != end() ? found->second : kNone;
    }

private:
    iterator LowerBound(const K& key)
    {
        return std::lower_bound(m_items.begin(), m_items.end(), key,
                                [](const value_type& a, const K& b) { return a.first < b; });
    }
    const_iterator LowerBound(const K& key) const
    {
        return std::lower_bound(m_items.begin(), m_items.end(), key,
                                [](const value_type& a, const K& b) { return a.first < b; });
    }

    std::vector<value_type> m_items;
};
