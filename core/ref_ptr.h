// Reference-counted objects and the one-pointer handles that hold them.
// Signals, connections and delegates are all CRefCounted; whoever keeps one
// keeps it through a CRefPtr. An object can be flagged dead while references
// to it remain: a handle to a dead object reads as empty.
//
// Counts are plain (not atomic): these objects are used by one thread at a
// time, as the signal code documents.
//
// Counts are 64-bit.
#pragma once

#include <cassert>
#include <cstdint>
#include <type_traits>
#include <utility>

class CRefCounted;

// A link in an intrusive, doubly linked list of objects (a callable's users,
// a tracked object's delegates). A list holds no references.
struct CUserLink
{
    CRefCounted* next = nullptr;
    CRefCounted* prev = nullptr;
};

class CRefCounted
{
public:
    // Flag bits shared by every reference-counted object.
    static constexpr uint32_t kFlagDead = 1u << 0;
    // A connection that emissions pass over (blocked, or removed mid-emission).
    static constexpr uint32_t kFlagSkipped = 1u << 1;
    // On a connection: removal pending. On a signal: compaction pending.
    static constexpr uint32_t kFlagPending = 1u << 2;

    CRefCounted() = default;
    CRefCounted(const CRefCounted&) = delete;
    CRefCounted& operator=(const CRefCounted&) = delete;

    void AddRef() { ++m_count; }
    // Drops one reference; the object deletes itself when none remain.
    void ReleaseRef()
    {
        assert(m_count > 0);
        if (--m_count == 0)
            delete this;
    }
    uint64_t RefCount() const { return m_count; }

    bool IsDead() const { return HasFlag(kFlagDead); }
    bool HasFlag(uint32_t flag) const { return (m_flags & flag) != 0; }
    void SetFlag(uint32_t flag, bool on)
    {
        if (on)
            m_flags |= flag;
        else
            m_flags &= ~flag;
    }
    void MarkDead() { m_flags |= kFlagDead; }

    // The object's link in the users list it belongs to; none by default.
    virtual CUserLink* UserLink() { return nullptr; }
    // Takes the object out of service. byCallable is 1 when the callable the
    // object uses is the one asking (it then empties its users list itself).
    virtual void Dispose(int byCallable)
    {
        (void)byCallable;
        MarkDead();
    }

protected:
    virtual ~CRefCounted() = default;

private:
    // 64 bits: no sequence of references in one process can wrap it.
    uint64_t m_count = 0;
    uint32_t m_flags = 0;
};

// One pointer holding one reference. A handle to a dead object reads as
// empty (Get returns null); IsAlive also lets go of it.
template <class T>
class CRefPtr
{
public:
    CRefPtr() = default;
    CRefPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    CRefPtr(const CRefPtr& other) : CRefPtr(other.Get()) {}
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    CRefPtr(const CRefPtr<U>& other) : CRefPtr(static_cast<T*>(other.Get()))
    {
    }
    CRefPtr(CRefPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~CRefPtr() { Release(); }

    // A dead source gives an empty target.
    CRefPtr& operator=(const CRefPtr& other)
    {
        Reset(other.Get());
        return *this;
    }
    CRefPtr& operator=(CRefPtr&& other) noexcept
    {
        if (this != &other)
        {
            Release();
            m_p = std::exchange(other.m_p, nullptr);
        }
        return *this;
    }

    // False for an empty handle; for a dead object also releases it.
    bool IsAlive()
    {
        if (!m_p)
            return false;
        if (m_p->IsDead())
        {
            Release();
            return false;
        }
        return true;
    }

    // Drops the reference and empties the handle.
    void Release()
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->ReleaseRef();
    }

    // Points the handle at p (taking a reference) after letting go of the old one.
    void Reset(T* p)
    {
        if (p == m_p)
            return;
        if (p)
            p->AddRef();
        Release();
        m_p = p;
    }

    T* Get() const { return m_p && !m_p->IsDead() ? m_p : nullptr; }
    T* operator->() const { return Get(); }
    explicit operator bool() const { return Get() != nullptr; }

protected:
    template <class U>
    friend class CRefPtr;
    T* m_p = nullptr;
};
