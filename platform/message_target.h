// Message targets: what a hidden window was on the device. A target is
// registered on the main thread's message queue with a handler; any thread
// may post (message, detail, value) to it by its number, as a library posts
// to a window handle it was given; the main loop hands each posted message
// to the target's handler when it dispatches the queue (DispatchTargetMessage).
//
// A posted message is kept in the target's own queue, in order, and a token
// message (kMsgTarget, wParam = the target's number) goes to the main queue to
// wake the loop and keep the order among other messages. Take waits for the
// next message of one target alone, as a modal loop on one window does; tokens
// whose message was taken that way find nothing and do nothing.
//
// Posting to a number that is not registered (the target is gone) is refused.
//
// Here: MessageTarget: a hidden window's stand-in, registered on a queue with
// a handler; PostToTarget from any thread, DispatchTargetMessage in the main
// loop, Take for a modal wait on one target.
#pragma once

#include "platform/message_queue.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace plat
{
// The token of a posted target message on the main queue.
constexpr uint32_t kMsgTarget = kMsgUser + 0x7F0;

struct TargetMessage
{
    uint32_t message = 0;
    uint64_t detail = 0;
    int64_t value = 0;
};

class MessageTarget
{
public:
    using Handler = std::function<void(const TargetMessage&)>;

    MessageTarget() = default;
    ~MessageTarget() { Unregister(); }
    MessageTarget(const MessageTarget&) = delete;
    MessageTarget& operator=(const MessageTarget&) = delete;

    // Registers the target on a queue under a fresh number (never 0). False
    // when it is registered already or no number is free.
    bool Register(MessageQueue& queue, Handler handler);
    // Forgets the target: messages still queued for it are dropped and posts
    // to its number are refused. Safe inside its own handler.
    void Unregister();
    bool IsRegistered() const { return m_id != 0; }
    // The number that posters use; 0 when not registered.
    uint32_t Id() const { return m_id; }

    // Takes the next message of this target off its queue without handling
    // it, waiting up to timeoutMs. Under a fake clock nothing waits: when no
    // message is there the clock moves on by timeoutMs. False when none came
    // or the target is not registered.
    bool Take(TargetMessage& out, uint32_t timeoutMs);

    struct Slot;

private:
    uint32_t m_id = 0;
    std::shared_ptr<Slot> m_slot;
};

// Posts to the target of that number; any thread. False when there is none.
bool PostToTarget(uint32_t target, uint32_t message, uint64_t detail, int64_t value);

// Main thread: when msg is a target token, runs the handler of the target's
// next message (when the target still has one) and returns true; false for
// every other message.
bool DispatchTargetMessage(const Message& msg);
}
