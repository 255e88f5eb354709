// Synchronisation objects: a re-entrant critical section (and one that counts
// its nesting), events with manual or automatic reset, counting semaphores, a
// process-wide table of named events, and waiting for the first of several
// events.
//
// Events and semaphores share one internal lock and condition variable, which
// makes waiting on several of them at once simple and race-free; the program
// has few of them and they are signalled rarely.
//
// Here: CriticalSection (re-entrant; a lock word taken by one atomic exchange,
// the owner's nesting beside it, sleepers on a futex), CountedCriticalSection
// (nesting depth readable from any thread), Event (SleepUnlessSet: a sleep cut
// short by the event), Semaphore, named events, WaitAny.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat
{
constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Re-entrant: the owning thread may enter again, and leaves as often as it
// entered. Taking a free lock, entering again and leaving are a few inline
// instructions (one atomic exchange each way); a thread that finds the lock
// taken sleeps on the lock word (a futex through std::atomic::wait) until the
// owner leaves.
class CriticalSection
{
public:
    void Enter()
    {
        const void* self = ThreadTag();
        if (m_owner.load(std::memory_order_relaxed) == self)
        {
            m_depth++;
            return;
        }
        int expected = kFree;
        if (!m_state.compare_exchange_strong(expected, kTaken, std::memory_order_acquire, std::memory_order_relaxed))
            WaitAndTake();
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
    }
    void Leave()
    {
        if (--m_depth != 0)
            return;
        m_owner.store(nullptr, std::memory_order_relaxed);
        if (m_state.exchange(kFree, std::memory_order_release) == kContended)
            m_state.notify_one();
    }
    bool TryEnter()
    {
        const void* self = ThreadTag();
        if (m_owner.load(std::memory_order_relaxed) == self)
        {
            m_depth++;
            return true;
        }
        int expected = kFree;
        if (!m_state.compare_exchange_strong(expected, kTaken, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        m_owner.store(self, std::memory_order_relaxed);
        m_depth = 1;
        return true;
    }

private:
    // Lock word: free, taken with nobody asleep, taken with sleepers
    // possible (the leaving owner wakes one).
    static constexpr int kFree = 0;
    static constexpr int kTaken = 1;
    static constexpr int kContended = 2;

    // An address unique to the calling thread while it runs. Only the owner
    // writes its own tag, and clears it before the lock word is freed, so a
    // thread reads its own tag back only while it holds the lock.
    static const void* ThreadTag()
    {
        static thread_local char tag;
        return &tag;
    }
    // Kept out of line: the free lock's path stays a few instructions
    // wherever it is inlined.
    [[gnu::noinline, gnu::cold]] void WaitAndTake()
    {
        while (m_state.exchange(kContended, std::memory_order_acquire) != kFree)
            m_state.wait(kContended, std::memory_order_relaxed);
    }

    std::atomic<int> m_state{kFree};
    std::atomic<const void*> m_owner{nullptr};
    uint32_t m_depth = 0; // written by the owner alone
};

// A critical section that counts how deeply it is held: the count goes up
// after each entry and down before each leave, so it is the nesting depth of
// the owning thread while held and 0 when free. Other threads may read it
// (a diagnostic: it says whether anybody holds the lock right now).
class CountedCriticalSection
{
public:
    void Enter()
    {
        m_cs.Enter();
        m_count.fetch_add(1, std::memory_order_relaxed);
    }
    void Leave()
    {
        m_count.fetch_sub(1, std::memory_order_relaxed);
        m_cs.Leave();
    }
    // Enters when the lock is free or the caller's; never waits.
    bool TryEnter()
    {
        if (!m_cs.TryEnter())
            return false;
        m_count.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    int32_t GetCount() const { return m_count.load(std::memory_order_relaxed); }

private:
    CriticalSection m_cs;
    std::atomic<int32_t> m_count{0};
};

// Holds a critical section (counted or not) for one scope.
template <class Lock> class BasicCsLock
{
public:
    explicit BasicCsLock(Lock& cs) : m_cs(cs) { m_cs.Enter(); }
    ~BasicCsLock() { m_cs.Leave(); }
    BasicCsLock(const BasicCsLock&) = delete;
    BasicCsLock& operator=(const BasicCsLock&) = delete;

private:
    Lock& m_cs;
};
using CsLock = BasicCsLock<CriticalSection>;
using CountedCsLock = BasicCsLock<CountedCriticalSection>;

class Waitable
{
public:
    virtual ~Waitable() = default;

protected:
    friend int WaitAny(const std::vector<Waitable*>& objects, uint32_t timeoutMs);
    // Both called with the shared lock held.
    virtual bool IsSignalledLocked() const = 0;
    virtual void ConsumeLocked() = 0;
};

class Event : public Waitable
{
public:
    Event(bool manualReset, bool initialState);

    void Set();
    void Reset();
    // True when the event was signalled within the time-out (kInfinite waits forever).
    // An automatic-reset event is reset by the wait that sees it.
    bool Wait(uint32_t timeoutMs);
    bool IsSet() const;
    // A sleep of ms that an owner can cut short by setting the event: true when
    // it was set (it is consumed like Wait). Under a fake clock it only looks at
    // the event and, when it is not set, moves the fake clock on by ms (SleepMs).
    bool SleepUnlessSet(uint32_t ms);

private:
    bool IsSignalledLocked() const override { return m_state; }
    void ConsumeLocked() override;

    bool m_manualReset;
    bool m_state;
};

class Semaphore : public Waitable
{
public:
    Semaphore(int32_t initialCount, int32_t maxCount);

    // Adds to the count; false (and no change) when it would pass the maximum.
    bool Release(int32_t count = 1);
    bool Wait(uint32_t timeoutMs);
    int32_t Count() const;

private:
    bool IsSignalledLocked() const override { return m_count > 0; }
    void ConsumeLocked() override { m_count--; }

    int32_t m_count;
    int32_t m_max;
};

// Waits until one of the objects is signalled; returns its index (and consumes
// it as its own Wait would), or -1 on time-out. Lower indices win ties.
int WaitAny(const std::vector<Waitable*>& objects, uint32_t timeoutMs);

// Named events are shared by name across the process. The first open creates
// the event with the given reset mode and state; later opens return the same
// object and set existed to true. The event lives while anyone holds it.
std::shared_ptr<Event> OpenNamedEvent(const std::string& name, bool manualReset, bool initialState,
                                      bool* existed = nullptr);
std::shared_ptr<Semaphore> OpenNamedSemaphore(const std::string& name, int32_t initialCount, int32_t maxCount,
                                              bool* existed = nullptr);
}
