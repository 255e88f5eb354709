// The main thread's message queue. Any thread may post; the main loop waits
// with a time-out and dispatches on the main thread. Input from the window
// system arrives here too, as messages with the ids below, so one loop serves
// both. Private messages use ids from kMsgUser; RegisterMessage hands out a
// stable id per name (from kMsgRegisteredFirst) for messages known by name.
//
// Here: MessageQueue: posted messages and window input (virtual-key numbers,
// UTF-16 chars).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace plat
{
enum : uint32_t
{
    kMsgNone = 0,
    kMsgQuit = 1,         // the window was closed or the program asked to end
    kMsgPointerDown = 2,  // x, y in window pixels
    kMsgPointerMove = 3,  // x, y; wParam: 1 while the button is held
    kMsgPointerUp = 4,    // x, y
    kMsgKeyDown = 5,      // wParam: virtual-key number; lParam: modifiers
    kMsgKeyUp = 6,        // wParam: virtual-key number; lParam: modifiers
    kMsgChar = 7,         // wParam: one UTF-16 unit; lParam: modifiers
    kMsgActivate = 8,     // wParam: 1 active, 0 inactive
    kMsgPaint = 9,        // the window needs repainting
    kMsgResize = 10,      // x, y: the new client size
    kMsgUser = 0x8000,
    kMsgRegisteredFirst = 0xC000,
};

// Modifier bits carried by key and character messages.
enum : int64_t
{
    kModShift = 1,
    kModAlt = 2,
    kModCtrl = 4,
};

// Windows virtual-key numbers used by the program's key bindings.
enum : uint32_t
{
    kVkBack = 8, kVkTab = 9, kVkReturn = 13, kVkShift = 16, kVkControl = 17, kVkMenu = 18,
    kVkEscape = 27, kVkSpace = 32, kVkPrior = 33, kVkNext = 34, kVkEnd = 35, kVkHome = 36,
    kVkLeft = 37, kVkUp = 38, kVkRight = 39, kVkDown = 40, kVkInsert = 45, kVkDelete = 46,
    kVkF1 = 112,  // F1..F24 follow in order
};

struct Message
{
    uint32_t id = kMsgNone;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    int32_t x = 0;
    int32_t y = 0;
};

class MessageQueue
{
public:
    // Appends a message; safe from any thread. Wakes a waiting main loop.
    void Post(const Message& msg);
    void Post(uint32_t id, uint64_t wParam = 0, int64_t lParam = 0);
    // Takes the oldest message without waiting; false when empty.
    bool Take(Message& out);
    // Waits up to timeoutMs for a message to be queued; true when one is there.
    bool Wait(uint32_t timeoutMs);
    bool Empty() const;
    size_t Size() const;
    // Removes the oldest message for which match is true; false when none.
    bool RemoveFirst(const std::function<bool(const Message&)>& match);
    // Called (on the posting thread) after every post, so a window system's own
    // wait can be woken; set once by the display backend.
    void SetWakeHook(std::function<void()> hook);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Message> m_messages;
    std::function<void()> m_wake;
};

// The same name always gives the same id, for the life of the process.
uint32_t RegisterMessage(const std::string& name);
}
