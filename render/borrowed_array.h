// The point array of a draw item or cell item: either owned (allocated here,
// freed with the item) or borrowed from another item of the same record,
// which must outlive the borrower (the outline of a road or route shares the
// points of its fill).
//
// The count can never exceed what the array holds: an owned array is only
// sized by Resize and Assign, and a borrowed one takes the lender's count.
// Allocations are nothrow: a failed one leaves the array empty and reports
// false.
#pragma once

#include "core/types.h"

#include <algorithm>
#include <new>

template <class T>
class BorrowedArray
{
public:
    BorrowedArray() = default;
    ~BorrowedArray() { Free(); }
    BorrowedArray(const BorrowedArray& other) { Assign(other); }
    BorrowedArray& operator=(const BorrowedArray& other)
    {
        Assign(other);
        return *this;
    }
    BorrowedArray(BorrowedArray&& other) noexcept { Take(other); }
    BorrowedArray& operator=(BorrowedArray&& other) noexcept
    {
        if (this != &other)
        {
            Free();
            Take(other);
        }
        return *this;
    }

    u32 Count() const { return m_count; }
    const T* Data() const { return m_data; }
    // Null for a borrowed array: the lender's points are not ours to change.
    T* MutableData() { return m_borrowed ? nullptr : m_data; }
    bool IsBorrowed() const { return m_borrowed; }

    // Copies another array: a borrowed source is shared as borrowed, an owned
    // one copied deeply. An owned array of the same count is reused; any
    // other array of ours is freed first (a borrowed one is never written).
    // False, with the array empty, when the allocation fails.
    bool Assign(const BorrowedArray& other)
    {
        if (this == &other)
            return true;
        if (other.m_borrowed || m_borrowed || other.m_count != m_count)
            Free();
        if (other.m_borrowed)
        {
            m_data = other.m_data;
            m_count = other.m_count;
            m_borrowed = true;
            return true;
        }
        if (other.m_count == 0)
        {
            Free();
            return true;
        }
        if (!m_data)
        {
            m_data = new (std::nothrow) T[other.m_count];
            if (!m_data)
                return false;
            m_count = other.m_count;
        }
        std::copy(other.m_data, other.m_data + other.m_count, m_data);
        return true;
    }

    // An owned array of n elements with the first ones kept and the rest
    // zeroed; a smaller n only lowers the count. False on a borrowed array
    // (nothing changes) or when the allocation fails (the old array stays).
    bool Resize(u32 n)
    {
        if (m_borrowed)
            return false;
        if (n <= m_count)
        {
            m_count = n;
            return true;
        }
        T* grown = new (std::nothrow) T[n]();
        if (!grown)
            return false;
        if (m_data)
            std::copy(m_data, m_data + m_count, grown);
        delete[] m_data;
        m_data = grown;
        m_count = n;
        return true;
    }

    // Owned copy of n elements.
    bool CopyFrom(const T* data, u32 n)
    {
        Free();
        if (n == 0)
            return true;
        if (!data || !Resize(n))
            return false;
        std::copy(data, data + n, m_data);
        return true;
    }

    // Shares the lender's elements (its whole count).
    void Borrow(const BorrowedArray& lender)
    {
        if (&lender == this)
            return;
        Free();
        m_data = lender.m_data;
        m_count = lender.m_count;
        m_borrowed = m_data != nullptr;
        if (!m_borrowed)
            m_count = 0;
    }

    void Free()
    {
        if (!m_borrowed)
            delete[] m_data;
        m_data = nullptr;
        m_count = 0;
        m_borrowed = false;
    }

private:
    void Take(BorrowedArray& other)
    {
        m_data = other.m_data;
        m_count = other.m_count;
        m_borrowed = other.m_borrowed;
        other.m_data = nullptr;
        other.m_count = 0;
        other.m_borrowed = false;
    }

    T* m_data = nullptr;
    u32 m_count = 0;
    bool m_borrowed = false;
};
