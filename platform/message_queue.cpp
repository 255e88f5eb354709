/*
 * A mutex-guarded FIFO that carries messages from posting threads to the loop that takes them.
 * Post appends and then wakes the reader twice over: through the condition variable for Wait, and
 * through the hook for a reader blocked elsewhere. Wait only reports that a message is there; Take
 * removes it.
 */
#include "platform/message_queue.h"

#include <chrono>

namespace plat
{
void MessageQueue::Post(const Message& msg)
{
    std::function<void()> wake;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.push_back(msg);
        // Copied under the lock but called after it is released, so the hook may use this queue
        // without deadlocking.
        wake = m_wake;
    }
    m_cv.notify_all();
    if (wake)
        wake();
}

void MessageQueue::Post(uint32_t id, uint64_t wParam, int64_t lParam)
{
    Message m;
    m.id = id;
    m.wParam = wParam;
    m.lParam = lParam;
    Post(m);
}

bool MessageQueue::Take(Message& out)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_messages.empty())
        return false;
    out = m_messages.front();
    m_messages.pop_front();
    return true;
}

bool MessageQueue::RemoveFirst(const std::function<bool(const Message&)>& match)
{
    // The lock is held while match runs, so match must not call back into this queue.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_messages.begin(); it != m_messages.end(); ++it)
    {
        if (match(*it))
        {
            m_messages.erase(it);
            return true;
        }
    }
    return false;
}

bool MessageQueue::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_messages.empty(); });
}

bool MessageQueue::Empty() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages.empty();
}

size_t MessageQueue::Size() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_messages.size();
}

void MessageQueue::SetWakeHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wake = std::move(hook);
}

uint32_t RegisterMessage(const std::string& name)
{
    static std::mutex mutex;
    static std::map<std::string, uint32_t> ids;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = ids.find(name);
    if (it != ids.end())
        return it->second;
    // Names are never erased, so the map's size is the next unused offset: the first name gets
    // 0xC000, the second 0xC001.
    uint32_t id = kMsgRegisteredFirst + static_cast<uint32_t>(ids.size());
    ids.emplace(name, id);
    return id;
}
}
