// Tracked objects and their control blocks.
#include "core/trackable.h"

#include "core/signal.h"

// ---- CTrackableBlock ----

void CTrackableBlock::ReleaseRef()
{
    if (--m_refs == 0)
        delete this;
}

void CTrackableBlock::ReleaseUse()
{
    if (m_uses == 0)
        return;
    if (--m_uses == 0 && m_destroyed && m_owner)
    {
        // Cleared first so that uses taken and released by the owner's own
        // destructor cannot delete it a second time.
        m_destroyed = false;
        m_owner->DeleteSelf();
    }
    ReleaseRef();
}

void CTrackableBlock::OnOwnerDestroyed()
{
    m_owner = nullptr;
    m_destroyed = false;
    CutDelegates();
    ReleaseRef();
}

void CTrackableBlock::CutDelegates()
{
    // Cutting a delegate unlinks it, so the head moves on each time.
    while (CDelegate* d = m_head)
        d->Cut(0);
}

void CTrackableBlock::Link(CDelegate* delegate)
{
    CUserLink* link = delegate->UserLink();
    link->prev = nullptr;
    link->next = m_head;
    if (m_head)
        m_head->UserLink()->prev = delegate;
    m_head = delegate;
}

void CTrackableBlock::Unlink(CDelegate* delegate)
{
    CUserLink* link = delegate->UserLink();
    if (link->prev)
        link->prev->UserLink()->next = link->next;
    else if (m_head == delegate)
        m_head = static_cast<CDelegate*>(link->next);
    else
        return;
    if (link->next)
        link->next->UserLink()->prev = link->prev;
    link->next = nullptr;
    link->prev = nullptr;
}

// ---- CTrackable ----

CTrackable::~CTrackable()
{
    if (CTrackableBlock* block = m_block)
    {
        m_block = nullptr;
        block->OnOwnerDestroyed();
    }
}

CTrackableBlock* CTrackable::Block()
{
    if (!m_block)
        m_block = new CTrackableBlock(this);
    return m_block;
}

void CTrackable::AddUse()
{
    Block()->AddUse();
}

void CTrackable::ReleaseUse()
{
    Block()->ReleaseUse();
}

void CTrackable::MarkDestroyed()
{
    Block()->MarkDestroyed();
}

void CTrackable::DestroyWhenUnused()
{
    if (IsInUse())
        MarkDestroyed();
    else
        DeleteSelf();
}

void CTrackable::CutDelegates()
{
    if (m_block)
        m_block->CutDelegates();
}
