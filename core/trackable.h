// Tracked objects: the virtual base of everything a delegate can call into.
// When a tracked object dies, every delegate bound to it is cut and leaves
// the signals it was connected to, so no signal ever calls a dead object.
// A tracked object can also be marked for deletion while code is still
// using it (between AddUse and ReleaseUse); the last ReleaseUse deletes it.
//
// Calls: AddUse, ReleaseUse, MarkDestroyed, DestroyWhenUnused, and the
// CTrackableUse scope guard for a use that ends with its scope.
#pragma once

#include <cstdint>

class CDelegate;
class CTrackable;

// The control block of a tracked object, made on first need. It outlives its
// owner while uses are outstanding.
class CTrackableBlock
{
public:
    explicit CTrackableBlock(CTrackable* owner) : m_owner(owner) {}
    CTrackableBlock(const CTrackableBlock&) = delete;
    CTrackableBlock& operator=(const CTrackableBlock&) = delete;

    void AddUse()
    {
        ++m_uses;
        ++m_refs;
    }
    // Ends one use; the owner is deleted when it was marked destroyed and this
    // was its last use. An unbalanced release (no use outstanding) is ignored.
    void ReleaseUse();
    void MarkDestroyed() { m_destroyed = true; }
    // Called when the owner dies: cuts its delegates and drops its reference.
    void OnOwnerDestroyed();
    // Cuts every delegate bound to the owner (the owner stays).
    void CutDelegates();

    // The block's list of bound delegates (no references held).
    void Link(CDelegate* delegate);
    void Unlink(CDelegate* delegate);

    CTrackable* Owner() const { return m_owner; }
    uint64_t UseCount() const { return m_uses; }
    bool IsDestroyed() const { return m_destroyed; }
    bool HasDelegates() const { return m_head != nullptr; }

private:
    ~CTrackableBlock() = default;
    void ReleaseRef();

    CTrackable* m_owner;
    CDelegate* m_head = nullptr;
    // Use and reference counts are kept apart and 64 bits wide so neither can wrap.
    uint64_t m_uses = 0;
    uint64_t m_refs = 1; // the owner's reference
    bool m_destroyed = false;
};

class CTrackable
{
public:
    CTrackable() = default;
    // A copy is a new object: it shares no delegates with the original.
    CTrackable(const CTrackable&) {}
    CTrackable& operator=(const CTrackable&) { return *this; }
    virtual ~CTrackable();

    virtual void AddUse();
    virtual void ReleaseUse();
    virtual void MarkDestroyed();
    // Deletes the object; only ever called for one marked destroyed, so a
    // class whose objects are not made with new must not be marked.
    virtual void DeleteSelf() { delete this; }

    // Deletes the object now when no use is outstanding, otherwise when the
    // last use ends.
    void DestroyWhenUnused();
    bool IsInUse() const { return m_block && m_block->UseCount() > 0; }

    // The control block, created when absent.
    CTrackableBlock* Block();

protected:
    // For destructors that may still trigger emissions: cuts the delegates
    // bound to this object before its members go away.
    void CutDelegates();

private:
    CTrackableBlock* m_block = nullptr;
};

// Keeps a tracked object in use for a scope. It holds the block, not the
// object, so it stays valid when the object is deleted meanwhile.
class CTrackableUse
{
public:
    explicit CTrackableUse(CTrackable& object)
    {
        object.AddUse();
        m_block = object.Block();
    }
    ~CTrackableUse() { m_block->ReleaseUse(); }
    CTrackableUse(const CTrackableUse&) = delete;
    CTrackableUse& operator=(const CTrackableUse&) = delete;

private:
    CTrackableBlock* m_block;
};
