/*
 * Builds waiting on one mutex and one condition variable shared by the events and semaphores. Both
 * Wait methods are WaitAny with a single object; WaitAny tests and consumes under that mutex,
 * while Set and Release change state under it and then wake the waiters. Named objects sit in two
 * tables, each with its own mutex, and a table does not keep its objects alive.
 */
#include "platform/sync.h"

#include "platform/clock.h"

#include <chrono>
#include <condition_variable>
#include <map>

namespace plat
{
namespace
{
// Built on first use, so an event used while other globals are being constructed finds it ready.
std::mutex& SharedMutex()
{
    static std::mutex m;
    return m;
}

std::condition_variable& SharedCv()
{
    static std::condition_variable cv;
    return cv;
}

// Waits on the shared condition until pred holds or the time-out passes.
template <typename Pred>
bool WaitShared(std::unique_lock<std::mutex>& lock, uint32_t timeoutMs, Pred pred)
{
    if (timeoutMs == kInfinite)
    {
        SharedCv().wait(lock, pred);
        return true;
    }
    return SharedCv().wait_for(lock, std::chrono::milliseconds(timeoutMs), pred);
}

template <typename T>
struct NamedTable
{
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<T>> objects;
};

template <typename T, typename Make>
std::shared_ptr<T> OpenNamed(NamedTable<T>& table, const std::string& name, bool* existed, Make make)
{
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(name);
    if (it != table.objects.end())
    {
        // An entry outlives its object: once the last holder is gone, lock() gives null and a new
        // object takes over the entry.
        if (auto live = it->second.lock())
        {
            if (existed)
                *existed = true;
            return live;
        }
    }
    auto made = make();
    table.objects[name] = made;
    if (existed)
        *existed = false;
    return made;
}
}

Event::Event(bool manualReset, bool initialState) : m_manualReset(manualReset), m_state(initialState)
{
}

void Event::Set()
{
    {
        std::lock_guard<std::mutex> lock(SharedMutex());
        m_state = true;
    }
    // Waiters for different objects sleep on the same condition, so waking just one could pick a
    // thread whose object is not signalled.
    SharedCv().notify_all();
}

void Event::Reset()
{
    std::lock_guard<std::mutex> lock(SharedMutex());
    m_state = false;
}

bool Event::IsSet() const
{
    std::lock_guard<std::mutex> lock(SharedMutex());
    return m_state;
}

void Event::ConsumeLocked()
{
    if (!m_manualReset)
        m_state = false;
}

bool Event::Wait(uint32_t timeoutMs)
{
    return WaitAny({this}, timeoutMs) == 0;
}

bool Event::SleepUnlessSet(uint32_t ms)
{
    if (!FakeClockActive())
        return Wait(ms);
    if (Wait(0))
        return true;
    SleepMs(ms);
    return false;
}

Semaphore::Semaphore(int32_t initialCount, int32_t maxCount) : m_count(initialCount), m_max(maxCount)
{
}

bool Semaphore::Release(int32_t count)
{
    {
        std::lock_guard<std::mutex> lock(SharedMutex());
        // Subtracting from m_max keeps the sum from overflowing. With m_count 4 and m_max 5, a
        // count of 2 gives 4 > 3 and is refused; a count of 1 gives 4 > 4 and passes.
        if (count <= 0 || m_count > m_max - count)
            return false;
        m_count += count;
    }
    SharedCv().notify_all();
    return true;
}

bool Semaphore::Wait(uint32_t timeoutMs)
{
    return WaitAny({this}, timeoutMs) == 0;
}

int32_t Semaphore::Count() const
{
    std::lock_guard<std::mutex> lock(SharedMutex());
    return m_count;
}

int WaitAny(const std::vector<Waitable*>& objects, uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(SharedMutex());
    int found = -1;
    auto ready = [&] {
        for (size_t i = 0; i < objects.size(); i++)
        {
            // Null entries are skipped but still take up an index.
            if (objects[i] && objects[i]->IsSignalledLocked())
            {
                found = static_cast<int>(i);
                return true;
            }
        }
        return false;
    };
    if (!WaitShared(lock, timeoutMs, ready))
        return -1;
    // The lock is still held after the wait, so no other waiter can take the signal between the
    // test and this call.
    objects[static_cast<size_t>(found)]->ConsumeLocked();
    return found;
}

std::shared_ptr<Event> OpenNamedEvent(const std::string& name, bool manualReset, bool initialState, bool* existed)
{
    static NamedTable<Event> table;
    return OpenNamed(table, name, existed, [&] { return std::make_shared<Event>(manualReset, initialState); });
}

std::shared_ptr<Semaphore> OpenNamedSemaphore(const std::string& name, int32_t initialCount, int32_t maxCount,
                                              bool* existed)
{
    static NamedTable<Semaphore> table;
    return OpenNamed(table, name, existed, [&] { return std::make_shared<Semaphore>(initialCount, maxCount); });
}
}
