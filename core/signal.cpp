// Signals, connections, delegates and adaptors: list keeping and lifetimes.
#include "core/signal.h"

// ---- CCallable ----

void CCallable::AddUser(CRefCounted* user)
{
    CUserLink* link = user->UserLink();
    link->prev = nullptr;
    link->next = m_users;
    if (m_users)
        m_users->UserLink()->prev = user;
    m_users = user;
}

void CCallable::RemoveUser(CRefCounted* user)
{
    CUserLink* link = user->UserLink();
    if (link->prev)
        link->prev->UserLink()->next = link->next;
    else if (m_users == user)
        m_users = link->next;
    else
        return; // not in this list
    if (link->next)
        link->next->UserLink()->prev = link->prev;
    link->next = nullptr;
    link->prev = nullptr;
}

void CCallable::Destroy()
{
    AddRef();
    MarkDead();
    // Each user is taken off the list before it is told, so whatever its
    // disposal releases cannot leave the walk holding a freed neighbour.
    while (CRefCounted* user = m_users)
    {
        RemoveUser(user);
        user->Dispose(1);
    }
    ReleaseRef();
}

// ---- CDelegateHolder and CConnection ----

CDelegateHolder::CDelegateHolder(CCallable* callable) : m_callable(callable)
{
    m_callable->AddRef();
    m_callable->AddUser(this);
}

CDelegateHolder::~CDelegateHolder()
{
    if (m_callable)
    {
        if (!IsDead())
            m_callable->RemoveUser(this);
        m_callable->ReleaseRef();
    }
}

void CDelegateHolder::Disconnect(int byCallable)
{
    if (CCallable* callable = m_callable)
    {
        if (byCallable == 0 && !IsDead())
            callable->RemoveUser(this);
        m_callable = nullptr;
        callable->ReleaseRef();
    }
    MarkDead();
}

void CConnection::Disconnect(int byCallable)
{
    AddRef();
    SetFlag(kFlagSkipped, true);
    CDelegateHolder::Disconnect(byCallable);
    if (m_signal)
        m_signal->Unlink(this);
    ReleaseRef();
}

void CConnectionPtr::Disconnect()
{
    if (m_p)
        m_p->Disconnect(0);
    Release();
}

bool CConnectionPtr::Block(bool block)
{
    if (!IsAlive())
        return false;
    bool previous = m_p->HasFlag(CRefCounted::kFlagSkipped);
    m_p->SetFlag(CRefCounted::kFlagSkipped, block);
    return previous;
}

// ---- CSignal ----

CSignal::~CSignal()
{
    DisconnectAll();
}

CConnection* CSignal::ConnectCallable(CRefPtr<CSignal>& signal, CCallable* callable)
{
    if (!callable || callable->IsDead())
        return nullptr;
    if (!signal.IsAlive())
        signal.Reset(new CSignal());
    CSignal* s = signal.Get();

    auto* connection = new CConnection(callable);
    connection->AddRef(); // the list's reference
    connection->m_signal = s;
    connection->m_prev = s->m_tail;
    if (s->m_tail)
        s->m_tail->m_next = connection;
    else
        s->m_head = connection;
    s->m_tail = connection;
    return connection;
}

void CSignal::Walk(void* const* args, void* result)
{
    if (!m_head)
        return;
    AddRef(); // the owner may let go of the signal while it emits
    ++m_depth;
    // Connections removed meanwhile stay listed (flagged) until the walk is
    // over, so the next link read after a call is always valid.
    for (CConnection* c = m_head; c; c = c->m_next)
    {
        if (c->HasFlag(kFlagSkipped))
            continue;
        CRefPtr<CCallable> callable(c->Callable());
        if (callable)
            callable->Invoke(args, result);
    }
    if (--m_depth == 0 && HasFlag(kFlagPending))
        Compact();
    ReleaseRef();
}

void CSignal::Unlink(CConnection* connection)
{
    if (connection->m_signal != this)
        return;
    if (m_depth > 0)
    {
        connection->SetFlag(kFlagSkipped | kFlagPending, true);
        SetFlag(kFlagPending, true);
        return;
    }
    if (connection->m_prev)
        connection->m_prev->m_next = connection->m_next;
    else
        m_head = connection->m_next;
    if (connection->m_next)
        connection->m_next->m_prev = connection->m_prev;
    else
        m_tail = connection->m_prev;
    connection->m_next = nullptr;
    connection->m_prev = nullptr;
    connection->m_signal = nullptr;
    connection->ReleaseRef();
}

void CSignal::Compact()
{
    SetFlag(kFlagPending, false);
    CConnection* c = m_head;
    while (c)
    {
        CConnection* next = c->m_next;
        if (c->HasFlag(kFlagPending))
            Unlink(c);
        c = next;
    }
}

void CSignal::DisconnectAll()
{
    if (m_depth > 0)
    {
        // Mid-emission the walk still stands on the list: flag everything and
        // let the end of the outermost emission take the connections out.
        for (CConnection* c = m_head; c; c = c->m_next)
            c->SetFlag(kFlagSkipped | kFlagPending, true);
        SetFlag(kFlagPending, true);
        return;
    }
    CConnection* c = m_head;
    m_head = nullptr;
    m_tail = nullptr;
    while (c)
    {
        CConnection* next = c->m_next;
        c->m_next = nullptr;
        c->m_prev = nullptr;
        c->m_signal = nullptr;
        c->ReleaseRef();
        c = next;
    }
}

size_t CSignal::ConnectionCount() const
{
    size_t n = 0;
    for (const CConnection* c = m_head; c; c = c->m_next)
        n++;
    return n;
}

// ---- CDelegate ----

void CDelegate::Bind(CTrackable& target)
{
    Unbind();
    m_block = target.Block();
    m_block->Link(this);
}

// The delegate is in its block's list exactly while m_block is set.
void CDelegate::Unbind()
{
    if (CTrackableBlock* block = m_block)
    {
        m_block = nullptr;
        block->Unlink(this);
    }
}

CDelegate::~CDelegate()
{
    Unbind();
}

void CDelegate::Cut(int byBlock)
{
    if (byBlock == 0)
        Unbind();
    Destroy();
}

// ---- CDelegateAdaptor ----

CDelegateAdaptor::CDelegateAdaptor(InvokeFn invoke, CCallable* inner) : CCallable(invoke)
{
    if (inner && !inner->IsDead())
    {
        m_inner = inner;
        m_inner->AddRef();
        m_inner->AddUser(this);
    }
}

CDelegateAdaptor::~CDelegateAdaptor()
{
    if (m_inner)
    {
        if (!IsDead())
            m_inner->RemoveUser(this);
        m_inner->ReleaseRef();
    }
}

void CDelegateAdaptor::Disconnect(int byCallable)
{
    if (m_inner)
    {
        if (byCallable == 0)
        {
            m_inner->RemoveUser(this);
        }
        else
        {
            CCallable* inner = m_inner;
            m_inner = nullptr;
            inner->ReleaseRef();
        }
    }
    Destroy();
}
