/*
 * Runs functions on named worker threads that start suspended, stop cooperatively and can be
 * looked up by id. A WorkerThread and its OS thread share one WorkerThreadState: Resume opens the
 * start gate in ThreadMain, RequestStop sets a flag that the running function has to notice
 * through a WorkerStopToken, and Stop waits for the finished mark. ThreadRegistry lists the
 * objects and indexes them by id in an IdHashMap, a chained table that does no locking itself and
 * relies on the registry's lock. Where locks nest, a thread's m_lock comes before its state mutex,
 * and g_creationLock before the registry's lock.
 */
#include "core/worker_thread.h"

#include "core/log.h"
#include "platform/sync.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <system_error>
#include <zlib.h>

// ---------------------------------------------------------------------------
// IdHashMap

namespace
{
// Resize takes the first prime that fits, so the list must stay in ascending order; the last entry
// is the fallback when none fits.
constexpr uint32_t kBucketPrimes[] = {
    53,       97,       193,      389,       769,       1543,      3079,      6151,      12289,
    24593,    49157,    98317,    196613,    393241,    786433,    1572869,   3145739,   6291469,
    12582917, 25165843, 50331653, 100663319, 201326611, 402653189, 805306457, 1610612741,
};
} // namespace

IdHashMap::~IdHashMap()
{
    Clear();
}

// Takes the CRC-32 of the key's four bytes, lowest byte first so that the host's byte order does
// not matter, modulo the bucket count. The count must not be 0 here, and a bucket number is void
// once Resize has changed it.
uint32_t IdHashMap::BucketOf(uint32_t key) const
{
    const Bytef bytes[4] = {static_cast<Bytef>(key), static_cast<Bytef>(key >> 8), static_cast<Bytef>(key >> 16),
                            static_cast<Bytef>(key >> 24)};
    const uLong crc = crc32(0L, bytes, 4);
    return static_cast<uint32_t>(crc % m_bucketCount);
}

// Picks the smallest listed prime whose half exceeds the number of occupied buckets and relinks
// the nodes into a new array; returns false when the size stays. Load is measured in occupied
// buckets, not entries: with 53 buckets the limit is 53 / 2 = 26, so the 26th occupied bucket
// moves the table to 97. After removals the same test can choose a smaller size.
bool IdHashMap::Resize()
{
    uint32_t p = kBucketPrimes[std::size(kBucketPrimes) - 1];
    for (uint32_t prime : kBucketPrimes)
    {
        if (m_usedBuckets < prime / 2)
        {
            p = prime;
            break;
        }
    }
    if (p == m_bucketCount)
        return false;

    Node** buckets = new Node*[p]();
    Node** old = m_buckets;
    const uint32_t oldCount = m_bucketCount;
    // BucketOf divides by m_bucketCount, so the new count must be in place before the first node
    // is rehashed.
    m_buckets = buckets;
    m_bucketCount = p;
    m_usedBuckets = 0;
    for (uint32_t b = 0; b < oldCount; b++)
    {
        Node* node = old[b];
        while (node)
        {
            Node* next = node->next;
            const uint32_t nb = BucketOf(node->key);
            if (!m_buckets[nb])
                m_usedBuckets++;
            node->next = m_buckets[nb];
            m_buckets[nb] = node;
            node = next;
        }
    }
    delete[] old;
    return true;
}

void IdHashMap::Insert(uint32_t key, void* value)
{
    // The first insertion, also after Clear, finds no buckets; Resize then picks 53, since 0 < 26.
    if (m_bucketCount == 0)
        Resize();
    uint32_t b = BucketOf(key);
    for (Node* n = m_buckets[b]; n; n = n->next)
    {
        if (n->key == key)
        {
            // A key is held once: a second insert replaces the value and leaves both counts alone.
            // The old value is not freed.
            n->value = value;
            return;
        }
    }
    Node* node = new Node{key, value, m_buckets[b]};
    if (!m_buckets[b])
    {
        // Only filling an empty bucket raises the load that Resize measures, so adding to an
        // existing chain skips the check.
        m_usedBuckets++;
        if (Resize())
        {
            // The rehash counted the chains without this node: count its
            // chain now if it lands in an empty one.
            b = BucketOf(key);
            if (!m_buckets[b])
                m_usedBuckets++;
            // The link taken at creation came from the old array; the new bucket may already hold
            // a chain that must stay attached.
            node->next = m_buckets[b];
        }
    }
    m_buckets[b] = node;
    m_entries++;
}

bool IdHashMap::Remove(uint32_t key)
{
    if (m_bucketCount == 0)
        return false;
    const uint32_t b = BucketOf(key);
    // link points at the pointer leading to the current node, be it the bucket head or a next
    // field, so removing the first node needs no special case.
    for (Node** link = &m_buckets[b]; *link; link = &(*link)->next)
    {
        Node* node = *link;
        if (node->key == key)
        {
            *link = node->next;
            delete node;
            m_entries--;
            if (!m_buckets[b])
                m_usedBuckets--;
            return true;
        }
    }
    return false;
}

IdHashMap::Node* IdHashMap::Find(uint32_t key) const
{
    if (m_bucketCount == 0)
        return nullptr;
    for (Node* n = m_buckets[BucketOf(key)]; n; n = n->next)
    {
        if (n->key == key)
            return n;
    }
    return nullptr;
}

// Frees the nodes and the array but not the values. With the count back at 0, Find and Remove
// return early and Insert allocates again.
void IdHashMap::Clear()
{
    for (uint32_t b = 0; b < m_bucketCount; b++)
    {
        Node* node = m_buckets[b];
        while (node)
        {
            Node* next = node->next;
            delete node;
            node = next;
        }
    }
    delete[] m_buckets;
    m_buckets = nullptr;
    m_bucketCount = 0;
    m_usedBuckets = 0;
    m_entries = 0;
}

// ---------------------------------------------------------------------------
// WorkerThread

// What the OS thread shares with its object. The thread holds its own
// reference, so an object destroyed under a thread that would not stop
// leaves the thread nothing dangling of ours.
struct WorkerThreadState
{
    std::mutex mutex;
    // Shared by the start gate, the waits for a stop request and the wait in Stop. Hence
    // notify_all and a predicate on each wait: a single wake-up could go to the wrong waiter.
    std::condition_variable changed;
    bool resumed = false;
    bool finished = false;
    uint32_t exitCode = WorkerThread::kStillActive;
    std::atomic<bool> stopRequested{false};
    plat::Event stopEvent{/*manualReset=*/true, /*initialState=*/false}; // set with stopRequested
    WorkerThread::ThreadFunc function = nullptr;
    void* argument = nullptr;
    uint32_t id = 0;
};

namespace
{
std::atomic<uint32_t> g_nextThreadId{1};
thread_local uint32_t t_threadId = 0;
// The state of the worker running on this thread, for CurrentStopToken.
thread_local std::shared_ptr<WorkerThreadState> t_workerState;

// A thread that did not end is worth a line on stderr and in the debug log.
void ReportThread(const std::string& name, uint32_t id, const char* what, uint32_t waitMs)
{
    std::fprintf(stderr, "thread \"%s\" (id %u) %s %u ms after the stop request\n", name.c_str(), id, what, waitMs);
    LogPrintf("thread \"%s\" (id %u) %s %u ms after the stop request", name.c_str(), id, what, waitMs);
}

uint32_t NewThreadId()
{
    uint32_t id = g_nextThreadId.fetch_add(1);
    if (id == 0)    // after wrap-around; 0 means "no thread"
        id = g_nextThreadId.fetch_add(1);
    return id;
}
} // namespace

// A worker thread has the id of its object, set in ThreadMain; any other thread draws one from the
// same counter at its first call and keeps it.
uint32_t WorkerThread::CurrentThreadId()
{
    if (t_threadId == 0)
        t_threadId = NewThreadId();
    return t_threadId;
}

// The state is filled in before std::thread starts, because the new thread reads these fields
// without the lock. If the system cannot create a thread, the object is registered all the same.
WorkerThread::WorkerThread(const char* name, void* argument, ThreadFunc function)
    : m_name(name ? name : ""), m_state(std::make_shared<State>())
{
    m_state->function = function;
    m_state->argument = argument;
    m_state->id = NewThreadId();
    try
    {
        m_thread = std::thread(&WorkerThread::ThreadMain, m_state);
        m_hasThread = true;
        m_id = m_state->id;
    }
    catch (const std::system_error&)
    {
        m_state->id = 0;
    }
    ThreadRegistry::Get()->Register(this);
}

WorkerThread::WorkerThread(MainThreadTag) : m_id(CurrentThreadId()), m_isMain(true)
{
}

WorkerStopToken WorkerThread::CurrentStopToken()
{
    return WorkerStopToken(t_workerState);
}

void WorkerThread::ThreadMain(std::shared_ptr<State> state)
{
    t_threadId = state->id;
    t_workerState = state;
    bool run;
    {
        // Suspended until the owner resumes or stops the thread.
        std::unique_lock<std::mutex> lock(state->mutex);
        state->changed.wait(lock, [&] { return state->resumed || state->stopRequested.load(); });
        // A stop request that comes before Resume leaves resumed false: the function is skipped
        // and the exit code is 0. If both are set by the time the thread wakes, the function runs
        // and has to notice the request itself.
        run = state->resumed;
    }
    uint32_t exitCode = 0;
    if (run && state->function)
        exitCode = state->function(state->argument);
    {
        // The exit code and finished change together under the lock, so whoever sees finished also
        // reads the final code.
        std::lock_guard<std::mutex> lock(state->mutex);
        state->exitCode = exitCode;
        state->finished = true;
    }
    state->changed.notify_all();
    t_workerState = nullptr;
}

// Opens the start gate for good, as nothing sets resumed back. True does not mean that the
// function is running: the thread may already have ended.
bool WorkerThread::Resume()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (!m_hasThread)
    {
        m_running = false;
        return false;
    }
    {
        std::lock_guard<std::mutex> stateLock(m_state->mutex);
        m_state->resumed = true;
    }
    m_state->changed.notify_all();
    m_running = true;
    return true;
}

void WorkerThread::RequestStop()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_isMain || !m_hasThread)
        return;
    {
        // The flag is atomic for polling, but is written under the mutex: otherwise a waiter that
        // has just tested its predicate and is not yet asleep could miss the notification.
        std::lock_guard<std::mutex> stateLock(m_state->mutex);
        m_state->stopRequested = true;
    }
    m_state->changed.notify_all();
    m_state->stopEvent.Set();
}

// True means the function has returned or was skipped; false covers the main-thread object, an
// object without a thread, and a timeout. Called from the worker's own function it can only time
// out, because finished is set after that function returns.
bool WorkerThread::Stop(uint32_t waitMs)
{
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (m_isMain)
            return false;
        if (IsFinished())
            return true;
        if (!m_hasThread)
            return false;
        // This nested call takes m_lock again, which works because the mutex is recursive.
        RequestStop();
    }
    // Wait without any lock held, so other threads can register, stop or
    // look up threads meanwhile.
    std::unique_lock<std::mutex> stateLock(m_state->mutex);
    const bool finished = m_state->changed.wait_for(stateLock, std::chrono::milliseconds(waitMs),
                                                    [&] { return m_state->finished; });
    if (!finished)
    {
        ReportThread(m_name, m_id, "did not end", waitMs);
    }
    return finished;
}

bool WorkerStopToken::StopRequested() const
{
    return m_state && m_state->stopRequested.load();
}

bool WorkerStopToken::WaitForStopRequest(uint32_t ms) const
{
    // Without a state the call returns at once instead of sleeping for ms, so a loop paced by it
    // gets no delay.
    if (!m_state)
        return false;
    std::unique_lock<std::mutex> lock(m_state->mutex);
    return m_state->changed.wait_for(lock, std::chrono::milliseconds(ms),
                                     [&] { return m_state->stopRequested.load(); });
}

plat::Event* WorkerStopToken::StopEvent() const
{
    // The pointer leads into the shared state and is valid only while something keeps that state
    // alive.
    return m_state ? &m_state->stopEvent : nullptr;
}

bool WorkerThread::StopRequested() const
{
    return GetStopToken().StopRequested();
}

bool WorkerThread::WaitForStopRequest(uint32_t ms) const
{
    return GetStopToken().WaitForStopRequest(ms);
}

bool WorkerThread::IsFinished() const
{
    if (!m_state)
        return false;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->finished;
}

uint32_t WorkerThread::GetExitCode() const
{
    if (!m_state)
        return kStillActive;
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->exitCode;
}

// Has to join or detach, since destroying a joinable std::thread ends the program. The object
// stays in the registry until the last step; if Destroy has already taken it out, m_registry is
// null and that step is skipped.
WorkerThread::~WorkerThread()
{
    if (!m_isMain && m_hasThread)
    {
        bool resumed;
        {
            std::lock_guard<std::mutex> lock(m_state->mutex);
            resumed = m_state->resumed;
        }
        if (!IsFinished())
            Stop(kDefaultStopWaitMs);
        // Asked again because the thread may have ended just after the wait ran out.
        if (IsFinished() || !resumed)
        {
            // A thread that never ran leaves its start gate at the stop
            // request, so joining it cannot hang.
            m_thread.join();
        }
        else
        {
            ReportThread(m_name, m_id, "left running: still busy", kDefaultStopWaitMs);
            m_thread.detach();
        }
    }
    if (ThreadRegistry* registry = m_registry.load())
        registry->Unregister(this);
}

// ---------------------------------------------------------------------------
// ThreadRegistry

namespace
{
// Set up before any dynamic initialiser runs and never torn down, so threads
// created or destroyed by static objects find it too.
constinit std::mutex g_creationLock;
ThreadRegistry* g_registry = nullptr;
} // namespace

ThreadRegistry* ThreadRegistry::Get()
{
    std::lock_guard<std::mutex> lock(g_creationLock);
    if (!g_registry)
    {
        ThreadRegistry* registry = new ThreadRegistry;
        // This object takes the id of the calling thread, so the first call to Get decides which
        // thread counts as the main one. It is registered explicitly here: calling Get from its
        // constructor would lock g_creationLock twice.
        registry->m_mainThread = new WorkerThread(WorkerThread::MainThreadTag{});
        registry->Register(registry->m_mainThread);
        g_registry = registry;
    }
    return g_registry;
}

void ThreadRegistry::Register(WorkerThread* thread)
{
    if (!thread)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (thread->m_registry.load())
        return;
    thread->m_prev = m_last;
    thread->m_next = nullptr;
    if (m_last)
        m_last->m_next = thread;
    else
        m_first = thread;
    m_last = thread;
    m_count++;
    // An object without a thread has id 0 and is listed but not indexed.
    if (thread->m_id != 0)
        m_index.Insert(thread->m_id, thread);
    thread->m_registry = this;
}

void ThreadRegistry::Unregister(WorkerThread* thread)
{
    if (!thread)
        return;
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (thread->m_registry.load() != this)
        return;
    if (thread->m_prev)
        thread->m_prev->m_next = thread->m_next;
    else
        m_first = thread->m_next;
    if (thread->m_next)
        thread->m_next->m_prev = thread->m_prev;
    else
        m_last = thread->m_prev;
    thread->m_prev = nullptr;
    thread->m_next = nullptr;
    if (thread->m_id != 0)
    {
        // Inserting an id that is already indexed replaces the entry, so it is removed only if it
        // still points to this object.
        IdHashMap::Node* node = m_index.Find(thread->m_id);
        if (node && node->value == thread)
            m_index.Remove(thread->m_id);
    }
    if (thread == m_mainThread)
        m_mainThread = nullptr;
    m_count--;
    thread->m_registry = nullptr;
}

void ThreadRegistry::Destroy()
{
    // Take the objects out under the lock, then delete them without it: their
    // destructors wait for their threads. Repeat in case a thread registered
    // meanwhile.
    for (;;)
    {
        std::vector<WorkerThread*> threads = GetThreads();
        if (threads.empty())
            break;
        for (WorkerThread* thread : threads)
            Unregister(thread);
        // Unregistering first means these destructors do not come back to the registry. Objects
        // still registered at this point must have been made with new and have no other owner.
        for (WorkerThread* thread : threads)
            delete thread;
    }
    {
        // Released before m_lock is taken below, so the two are not nested here. The comparison
        // keeps a registry created later from being cleared.
        std::lock_guard<std::mutex> lock(g_creationLock);
        if (g_registry == this)
            g_registry = nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_index.Clear();
}

ThreadRegistry::~ThreadRegistry()
{
    Destroy();
}

// The lock covers the lookup only; the caller must make sure that the object outlives its use of
// the pointer. The same holds for GetThreads.
WorkerThread* ThreadRegistry::Find(uint32_t id)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    IdHashMap::Node* node = m_index.Find(id);
    return node ? static_cast<WorkerThread*>(node->value) : nullptr;
}

uint32_t ThreadRegistry::GetCount()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_count;
}

std::vector<WorkerThread*> ThreadRegistry::GetThreads()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    std::vector<WorkerThread*> threads;
    threads.reserve(m_count);
    for (WorkerThread* t = m_first; t; t = t->m_next)
        threads.push_back(t);
    return threads;
}

WorkerThread* ThreadRegistry::GetMainThread()
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    return m_mainThread;
}
