/*
 * Delivers messages to numbered targets through two queues: the message itself waits in the
 * target's slot, and a token naming the target goes to the main queue. PostToTarget fills both,
 * DispatchTargetMessage turns a token into one handler call, and Take removes a message directly
 * from the slot. A registry maps numbers to shared slots, so a post or dispatch under way can
 * outlive the target's registration. The registry lock and a slot's lock are taken one after the
 * other, never nested.
 */
#include "platform/message_target.h"

#include "platform/clock.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace plat
{
struct MessageTarget::Slot
{
    // Not owned: the queue must outlive the registration and any post still under way.
    MessageQueue* queue = nullptr;
    Handler handler;
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<TargetMessage> pending;
    // Cleared by Unregister, so a poster that found the slot just before its removal is still
    // refused.
    bool alive = true;
};

namespace
{
std::mutex& RegistryMutex()
{
    static std::mutex m;
    return m;
}

std::map<uint32_t, std::shared_ptr<MessageTarget::Slot>>& Registry()
{
    static std::map<uint32_t, std::shared_ptr<MessageTarget::Slot>> r;
    return r;
}

uint32_t g_nextId = 1;

std::shared_ptr<MessageTarget::Slot> FindSlot(uint32_t id)
{
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto it = Registry().find(id);
    return it == Registry().end() ? nullptr : it->second;
}
}

bool MessageTarget::Register(MessageQueue& queue, Handler handler)
{
    if (m_id != 0 || !handler)
        return false;
    auto slot = std::make_shared<Slot>();
    slot->queue = &queue;
    slot->handler = std::move(handler);
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto& registry = Registry();
    // Numbers are not reused soon, so a late post meant for a gone target
    // does not reach its successor.
    for (uint32_t tries = 0; tries < 1000; tries++)
    {
        const uint32_t id = g_nextId++;
        // The counter wraps past 0, because 0 means "not registered".
        if (g_nextId == 0)
            g_nextId = 1;
        if (id == 0 || registry.count(id))
            continue;
        registry.emplace(id, slot);
        m_id = id;
        m_slot = std::move(slot);
        return true;
    }
    return false;
}

void MessageTarget::Unregister()
{
    if (m_id == 0)
        return;
    {
        // Leaving the registry first stops new lookups; the slot is then closed for those who
        // already hold it.
        std::lock_guard<std::mutex> lock(RegistryMutex());
        Registry().erase(m_id);
    }
    {
        std::lock_guard<std::mutex> lock(m_slot->mutex);
        m_slot->alive = false;
        m_slot->pending.clear();
    }
    // Ends a Take that is waiting, which then finds the slot empty and returns false.
    m_slot->cv.notify_all();
    m_id = 0;
    // The slot (and its handler) stays alive while a dispatch holds it.
    m_slot.reset();
}

bool MessageTarget::Take(TargetMessage& out, uint32_t timeoutMs)
{
    if (!m_slot)
        return false;
    Slot& slot = *m_slot;
    std::unique_lock<std::mutex> lock(slot.mutex);
    if (FakeClockActive())
    {
        if (slot.pending.empty())
        {
            lock.unlock();
            SleepMs(timeoutMs);
            return false;
        }
    }
    else if (!slot.cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return !slot.pending.empty() || !slot.alive; }))
    {
        return false;
    }
    if (slot.pending.empty())
        return false;
    out = slot.pending.front();
    slot.pending.pop_front();
    return true;
}

bool PostToTarget(uint32_t target, uint32_t message, uint64_t detail, int64_t value)
{
    std::shared_ptr<MessageTarget::Slot> slot = FindSlot(target);
    if (!slot)
        return false;
    {
        std::lock_guard<std::mutex> lock(slot->mutex);
        if (!slot->alive)
            return false;
        slot->pending.push_back(TargetMessage{message, detail, value});
    }
    slot->cv.notify_all();
    // Sent after the message is stored, so a token never arrives ahead of its message. Tokens
    // carry no content: if two messages are posted and Take removes the first, the first token
    // delivers the second message and the second token finds nothing.
    slot->queue->Post(kMsgTarget, target, 0);
    return true;
}

bool DispatchTargetMessage(const Message& msg)
{
    if (msg.id != kMsgTarget)
        return false;
    std::shared_ptr<MessageTarget::Slot> slot = FindSlot(static_cast<uint32_t>(msg.wParam));
    // A token for a target that is gone still counts as handled, so the caller does not process it
    // further.
    if (!slot)
        return true;
    TargetMessage next;
    {
        std::lock_guard<std::mutex> lock(slot->mutex);
        if (!slot->alive || slot->pending.empty())
            return true;
        next = slot->pending.front();
        slot->pending.pop_front();
    }
    // Runs without the lock, so the handler can post to its own target or unregister it; the local
    // slot pointer keeps the handler alive until it returns.
    slot->handler(next);
    return true;
}
}
