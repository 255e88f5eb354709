// The core library's generic worker thread, the process-wide registry of
// thread objects, and the small id-keyed hash map the registry indexes by.
//
// A WorkerThread owns one OS thread that runs a plain function with one
// argument. The thread is created suspended: the function starts only when the
// owner calls Resume. Stopping is cooperative: Stop raises a flag that the
// function polls (StopRequested, or WaitForStopRequest to sleep until asked),
// then waits a bounded time. A thread that does not end in time is reported
// and left running: Linux has no safe way to kill one thread, and a killed
// thread could leave locks held. Such a thread keeps its own shared state, so
// destroying the object under it stays safe, as long as the function polls
// its WorkerStopToken (CurrentStopToken) rather than the object: the token
// shares that state and outlives the object.
//
// Lock order: creation lock, then registry lock, then a thread's lock. No
// lock is held while Stop waits.
//
// Stop(waitMs) waits 100 ms by default and returns false for a thread that is
// still running (reported on stderr, never killed). RequestStop only raises the
// request, for an owner that must wake its function from a wait of its own
// before it waits in Stop. WorkerStopToken: StopRequested, WaitForStopRequest,
// and StopEvent, a manual-reset plat::Event set with the request, to wait on
// beside other events; the function gets it with CurrentStopToken, the owner
// with GetStopToken. ThreadRegistry::Get holds all thread objects in
// registration order (Find by id; Destroy deletes them); IdHashMap maps u32 to
// a pointer in CRC-32 buckets of prime sizes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat
{
class Event;
}

// Chained hash map from a u32 key to a pointer. A key's bucket is the CRC-32
// of its four little-endian bytes modulo a prime bucket count that grows so
// that fewer than half of the buckets are in use.
class IdHashMap
{
public:
    struct Node
    {
        uint32_t key;
        void* value;
        Node* next;
    };

    IdHashMap() = default;
    ~IdHashMap();
    IdHashMap(const IdHashMap&) = delete;
    IdHashMap& operator=(const IdHashMap&) = delete;

    // Adds the pair, or replaces the value when the key is already present.
    void Insert(uint32_t key, void* value);
    // Removes the key's pair; false when it was not present.
    bool Remove(uint32_t key);
    // The key's node, or null.
    Node* Find(uint32_t key) const;
    // Frees every node and the bucket array.
    void Clear();

    uint32_t GetBucketCount() const { return m_bucketCount; }
    uint32_t GetUsedBuckets() const { return m_usedBuckets; }
    uint32_t GetCount() const { return m_entries; }

private:
    uint32_t BucketOf(uint32_t key) const;
    // Picks the bucket count for the current use and rehashes when it
    // changes; true when the table was rebuilt.
    bool Resize();

    uint32_t m_bucketCount = 0;
    uint32_t m_usedBuckets = 0;
    uint32_t m_entries = 0;
    Node** m_buckets = nullptr;
};

class ThreadRegistry;
struct WorkerThreadState;

// A worker's stop request, shared with the thread: a copy stays valid after
// the WorkerThread object is gone (it then reads as stopped). An empty token
// (default-made, or taken outside a worker) never reads as stopped.
class WorkerStopToken
{
public:
    WorkerStopToken() = default;
    // Whether a stop was requested.
    bool StopRequested() const;
    // Sleeps until a stop is requested or ms pass; returns StopRequested().
    bool WaitForStopRequest(uint32_t ms) const;
    // A manual-reset event set with the stop request, for waiting on it
    // together with other events (plat::WaitAny); null for an empty token.
    plat::Event* StopEvent() const;
    bool IsEmpty() const { return !m_state; }

private:
    friend class WorkerThread;
    explicit WorkerStopToken(std::shared_ptr<WorkerThreadState> state) : m_state(std::move(state)) {}

    std::shared_ptr<WorkerThreadState> m_state;
};

class WorkerThread
{
public:
    using ThreadFunc = uint32_t (*)(void* argument);

    // The exit code of a thread that has not ended.
    static constexpr uint32_t kStillActive = 0xFFFFFFFF;
    // How long Stop waits for the function to return after asking it to.
    static constexpr uint32_t kDefaultStopWaitMs = 100;

    // Registers the object and creates its thread, suspended. A null function
    // gives a thread that ends at once with exit code 0 when resumed. When the
    // thread cannot be created the object exists without one: Resume and Stop
    // then do nothing and return false.
    WorkerThread(const char* name, void* argument, ThreadFunc function);
    // Stops the thread when it has not finished. A thread that ignores the
    // request is reported and left to run on its own; it is never killed.
    // A subclass whose function uses the subclass's members stops the thread
    // in its own destructor, before those members go.
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Lets a suspended thread run its function. True when the thread runs
    // (also when it already did); the running flag takes the result.
    bool Resume();
    // Asks the function to return and waits up to waitMs for it. True when
    // the thread has finished. False for the main-thread object, for an object
    // without a thread, and for a thread still running after the wait.
    bool Stop(uint32_t waitMs = kDefaultStopWaitMs);
    // Raises the stop request without waiting, for an owner that must wake
    // the function from its own wait before it waits with Stop.
    void RequestStop();

    // For the owner: whether a stop was requested.
    bool StopRequested() const;
    // For the owner: sleeps until a stop is requested or ms pass; returns
    // StopRequested().
    bool WaitForStopRequest(uint32_t ms) const;
    // The thread's stop request, to be handed to code that may outlive this
    // object.
    WorkerStopToken GetStopToken() const { return WorkerStopToken(m_state); }
    // For the thread function: the stop request of the worker it runs on (an
    // empty token on any other thread). A function polls this, never the
    // object, so that a thread left running after its object was destroyed
    // touches nothing freed.
    static WorkerStopToken CurrentStopToken();

    bool IsRunning() const { return m_running.load(); }
    bool IsFinished() const;
    // The function's result once finished; kStillActive before.
    uint32_t GetExitCode() const;
    // The thread's id; 0 when no thread could be created.
    uint32_t GetId() const { return m_id; }
    bool HasThread() const { return m_hasThread; }
    bool IsMainThreadObject() const { return m_isMain; }
    const std::string& GetName() const { return m_name; }

    // A small process-unique id of the calling thread. The thread of a
    // WorkerThread gets the object's id; other threads get one on first call.
    static uint32_t CurrentThreadId();

private:
    friend class ThreadRegistry;
    using State = WorkerThreadState;
    struct MainThreadTag
    {
    };

    // The object standing for the thread that first used the registry.
    explicit WorkerThread(MainThreadTag);
    static void ThreadMain(std::shared_ptr<State> state);

    std::string m_name;
    uint32_t m_id = 0;
    bool m_isMain = false;
    bool m_hasThread = false;
    std::atomic<bool> m_running{false};
    std::shared_ptr<State> m_state;
    std::thread m_thread;
    std::recursive_mutex m_lock;    // guards start and stop

    // Registry links, guarded by the registry's lock.
    WorkerThread* m_prev = nullptr;
    WorkerThread* m_next = nullptr;
    std::atomic<ThreadRegistry*> m_registry{nullptr};
};

// The process-wide list of thread objects, in registration order, indexed by
// thread id. Created on first use together with the main-thread object.
class ThreadRegistry
{
public:
    static ThreadRegistry* Get();

    // Appends the thread; nothing when it is null or already registered.
    void Register(WorkerThread* thread);
    // Unlinks the thread; nothing when it is not registered here.
    void Unregister(WorkerThread* thread);
    // Deletes every registered thread object (the main-thread object too) and
    // retires this registry: the next Get creates a new one. The caller then
    // deletes the registry object.
    void Destroy();

    // The registered thread with this id, or null.
    WorkerThread* Find(uint32_t id);
    uint32_t GetCount();
    // The registered threads in registration order.
    std::vector<WorkerThread*> GetThreads();
    WorkerThread* GetMainThread();

    ~ThreadRegistry();
    ThreadRegistry(const ThreadRegistry&) = delete;
    ThreadRegistry& operator=(const ThreadRegistry&) = delete;

private:
    ThreadRegistry() = default;

    std::recursive_mutex m_lock;
    IdHashMap m_index;
    WorkerThread* m_first = nullptr;
    WorkerThread* m_last = nullptr;
    uint32_t m_count = 0;
    WorkerThread* m_mainThread = nullptr;
};
