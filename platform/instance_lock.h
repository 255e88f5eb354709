// One running instance at a time. The first instance holds an exclusive lock
// on a file in the runtime folder for its whole run and listens on a
// Unix-domain socket beside it; a second start finds the lock taken, asks the
// first (through the socket) to raise its window, and exits.
//
// Here: InstanceLock: one running instance; a second start raises the first.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace plat
{
class InstanceLock
{
public:
    // name: the lock's name ("Velquor_UniqueFlag"); folder: where the lock and
    // socket live (the runtime folder when empty).
    explicit InstanceLock(const std::string& name, const std::string& folder = {});
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock; false when another process holds it (or it cannot be made).
    bool Acquire();
    bool Held() const { return m_fd >= 0; }
    // While the lock is held: calls onRaise (on a listener thread) whenever
    // another start asks this instance to come to the front.
    bool Listen(std::function<void()> onRaise);
    // From a second start: asks the holder to raise its window; true when a
    // holder listens (its window exists), whether or not it answers in time.
    bool AskHolderToRaise() const;

private:
    std::string m_lockPath;
    std::string m_socketPath;
    int m_fd = -1;
    int m_listenFd = -1;
    std::atomic<bool> m_stop{false};
    int m_wakeFds[2] = {-1, -1}; // a pipe whose write end tells the listener to stop at once
    std::thread m_listener;
};
}
