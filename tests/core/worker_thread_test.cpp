/*
 * Tests the WorkerThread class, its stop token, the registry that lists thread objects, and the
 * id-keyed hash map. Thread functions get a probe through their void pointer and report through
 * its atomics, so a test can follow a running thread without locks. The usual path is to
 * construct, resume, poll the probe until the function is known to run, then stop or delete the
 * object and check the exit code. The registry is one shared instance, so the fixture retires it
 * around each test, and expected counts include the main thread's own entry.
 */
#include "core/worker_thread.h"

#include "core/log.h"
#include "core/text_convert.h"
#include "platform/sync.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

namespace
{
using namespace std::chrono_literals;

// Each test starts and ends without a registry.
void ResetRegistry()
{
    // Get makes a registry when there is none, so this works at any time. Destroy deletes the
    // listed threads and retires the instance but leaves the registry's own memory to the caller,
    // hence the delete. A call to Get between the two would make a fresh registry that this delete
    // does not cover.
    ThreadRegistry* registry = ThreadRegistry::Get();
    registry->Destroy();
    delete registry;
}

class WorkerThreadTest : public testing::Test
{
protected:
    void SetUp() override { ResetRegistry(); }
    // Runs after the test body has returned, when thread objects on its stack have already
    // unregistered themselves. Destroy then deletes only what is still listed.
    void TearDown() override { ResetRegistry(); }
};

// Polls until the condition holds or two seconds pass.
template <typename F> bool Eventually(F condition)
{
    for (int i = 0; i < 400; i++)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last check, for a condition that came true during the final sleep.
    return condition();
}

// Shared by a test and its thread function, so each field is atomic. It must outlive the thread
// itself, not just the WorkerThread object, because a stubborn thread goes on writing here after
// its object is deleted.
struct Probe
{
    std::atomic<int> calls{0};
    std::atomic<int> ticks{0};
    std::atomic<bool> release{false};
    std::atomic<bool> returned{false};
};

// Returns at once. The 7 tells a finished run from the exit code 0 of a thread whose function
// never ran.
uint32_t CountOnce(void* arg)
{
    static_cast<Probe*>(arg)->calls++;
    return 7;
}

// Polls its stop token, as a well-behaved worker does.
uint32_t PollUntilStopped(void* arg)
{
    Probe* p = static_cast<Probe*>(arg);
    p->calls++;
    const WorkerStopToken stop = WorkerThread::CurrentStopToken();
    // A false return means that up to 1000 ms passed without a request and counts as one tick;
    // true ends the loop.
    while (!stop.WaitForStopRequest(1000))
        p->ticks++;
    return 42;
}

// Busy until released, then keeps polling its token as a worker that ran
// late would: by then its object may be gone.
struct LateProbe
{
    std::atomic<bool> release{false};
    std::atomic<int> ticks{0};
    std::atomic<bool> sawStop{false};
    std::atomic<bool> returned{false};
};

uint32_t PollLate(void* arg)
{
    LateProbe* p = static_cast<LateProbe*>(arg);
    // Taken before the first tick. The test deletes the object only after it has seen a tick, so
    // the object still exists here, and from then on the thread relies on the token alone.
    const WorkerStopToken stop = WorkerThread::CurrentStopToken();
    while (!p->release)
    {
        p->ticks++;
        std::this_thread::sleep_for(1ms);
    }
    // At most 100 waits of 5 ms, so a token that lost the request leaves sawStop false and the
    // test fails instead of hanging.
    for (int i = 0; i < 100 && !p->sawStop; i++)
        p->sawStop = stop.WaitForStopRequest(5);
    // Must stay the last access to the probe: once the test reads true, it may leave the scope
    // that holds it.
    p->returned = true;
    return 3;
}

// Ignores the stop request until the test releases it.
uint32_t IgnoreStop(void* arg)
{
    Probe* p = static_cast<Probe*>(arg);
    p->calls++;
    // Only release ends this loop, so a test using this function has to set it before its probe
    // goes out of scope.
    while (!p->release)
    {
        p->ticks++;
        std::this_thread::sleep_for(1ms);
    }
    p->returned = true;
    return 5;
}

TEST_F(WorkerThreadTest, FirstThreadCreatesRegistryWithMainThreadFirst)
{
    // Building the first worker also creates the registry, which lists an object for the main
    // thread ahead of it. One construction therefore gives two entries.
    WorkerThread thread("worker", nullptr, nullptr);
    ThreadRegistry* registry = ThreadRegistry::Get();
    std::vector<WorkerThread*> list = registry->GetThreads();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0]->IsMainThreadObject());
    EXPECT_EQ(list[0], registry->GetMainThread());
    EXPECT_EQ(list[0]->GetId(), WorkerThread::CurrentThreadId());
    EXPECT_EQ(list[1], &thread);
    EXPECT_EQ(registry->Find(thread.GetId()), &thread);
    EXPECT_EQ(registry->Find(list[0]->GetId()), list[0]);
    EXPECT_NE(thread.GetId(), 0u);
    EXPECT_NE(thread.GetId(), list[0]->GetId());
}

TEST_F(WorkerThreadTest, StartsSuspendedAndRunsOnResume)
{
    Probe probe;
    WorkerThread thread("counter", &probe, CountOnce);
    // Leaves time for a thread that wrongly started by itself to show up in the counter.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(probe.calls, 0);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_FALSE(thread.IsFinished());
    // kStillActive means that there is no exit code yet, both before the start and while the
    // function runs.
    EXPECT_EQ(thread.GetExitCode(), WorkerThread::kStillActive);

    EXPECT_TRUE(thread.Resume());
    EXPECT_TRUE(thread.IsRunning());
    ASSERT_TRUE(Eventually([&] { return thread.IsFinished(); }));
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(thread.GetExitCode(), 7u);
    // Stopping a thread that has already ended succeeds.
    EXPECT_TRUE(thread.Stop());
}

TEST_F(WorkerThreadTest, StopEndsThreadThatPollsTheRequest)
{
    Probe probe;
    WorkerThread thread("poller", &probe, PollUntilStopped);
    ASSERT_TRUE(thread.Resume());
    // Makes sure the function has been entered, so that the 42 below proves it left its loop on
    // the request.
    ASSERT_TRUE(Eventually([&] { return probe.calls == 1; }));
    EXPECT_FALSE(thread.StopRequested());

    EXPECT_TRUE(thread.Stop(/*waitMs=*/5000));
    EXPECT_TRUE(thread.StopRequested());
    EXPECT_TRUE(thread.IsFinished());
    EXPECT_EQ(thread.GetExitCode(), 42u);
}

TEST_F(WorkerThreadTest, StopOfNeverResumedThreadEndsItWithoutRunningTheFunction)
{
    Probe probe;
    WorkerThread thread("idle", &probe, CountOnce);
    EXPECT_TRUE(thread.Stop(/*waitMs=*/5000));
    EXPECT_EQ(probe.calls, 0);
    // CountOnce would have returned 7; 0 is the code of a thread ended before its function was
    // called.
    EXPECT_EQ(thread.GetExitCode(), 0u);
}

TEST_F(WorkerThreadTest, NeverResumedThreadIsEndedByItsDestructor)
{
    Probe probe;
    auto* thread = new WorkerThread("idle", &probe, CountOnce);
    // The main thread's object and the idle one.
    EXPECT_EQ(ThreadRegistry::Get()->GetCount(), 2u);
    delete thread;
    EXPECT_EQ(probe.calls, 0);
    EXPECT_EQ(ThreadRegistry::Get()->GetCount(), 1u);
}

TEST_F(WorkerThreadTest, NullFunctionEndsWithExitCodeZero)
{
    WorkerThread thread("empty", nullptr, nullptr);
    ASSERT_TRUE(thread.Resume());
    EXPECT_TRUE(thread.Stop(/*waitMs=*/5000));
    EXPECT_EQ(thread.GetExitCode(), 0u);
}

TEST_F(WorkerThreadTest, ThreadIgnoringStopIsReportedAndNotKilled)
{
    Probe probe;
    WorkerThread thread("stubborn", &probe, IgnoreStop);
    ASSERT_TRUE(thread.Resume());
    ASSERT_TRUE(Eventually([&] { return probe.ticks > 0; }));

    // Logging is on only around the failing Stop, so the last line read below is its report.
    Log::Instance().SetEnabled(true);
    // The function never looks at the request, so the 50 ms run out. Stop then gives up and
    // returns false, and the thread stays running and registered.
    EXPECT_FALSE(thread.Stop(/*waitMs=*/50));
    Log::Instance().SetEnabled(false);
    std::vector<CStr> lines;
    Log::Instance().GetLastLines(lines, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(WideToUtf8String(lines[0]).find("thread \"stubborn\""), std::string::npos);
    EXPECT_FALSE(thread.IsFinished());
    EXPECT_EQ(thread.GetExitCode(), WorkerThread::kStillActive);
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_EQ(ThreadRegistry::Get()->Find(thread.GetId()), &thread);
    // Still alive: it keeps working after the failed stop.
    const int ticks = probe.ticks;
    // Growth beyond the snapshot proves that the thread runs now, not merely that it ran earlier.
    EXPECT_TRUE(Eventually([&] { return probe.ticks > ticks; }));

    probe.release = true;
    // A failed Stop may be repeated; it succeeds once the function can return.
    EXPECT_TRUE(thread.Stop(/*waitMs=*/5000));
    EXPECT_EQ(thread.GetExitCode(), 5u);
}

TEST_F(WorkerThreadTest, DestroyingObjectOfStubbornThreadLeavesThreadRunningSafely)
{
    Probe probe;
    auto* thread = new WorkerThread("stubborn", &probe, IgnoreStop);
    ASSERT_TRUE(thread->Resume());
    ASSERT_TRUE(Eventually([&] { return probe.ticks > 0; }));
    delete thread;
    // The object leaves the registry although its thread still runs, so only the main thread's
    // entry remains.
    EXPECT_EQ(ThreadRegistry::Get()->GetCount(), 1u);
    EXPECT_FALSE(probe.returned);
    const int ticks = probe.ticks;
    EXPECT_TRUE(Eventually([&] { return probe.ticks > ticks; }));
    // Once released, the orphaned thread ends on its own state.
    probe.release = true;
    EXPECT_TRUE(Eventually([&] { return probe.returned.load(); }));
    // The flag is set before the function returns, so this gives the thread time to finish its
    // last steps.
    std::this_thread::sleep_for(20ms);
}

// The thread function used to reach its stop flag only through the object,
// which the destructor frees while a stubborn thread still runs.
TEST_F(WorkerThreadTest, ThreadOutlivingItsObjectPollsItsStopTokenSafely)
{
    LateProbe probe;
    auto* thread = new WorkerThread("late", &probe, PollLate);
    // A second handle on the stop state, kept by the test so that it can be read after the object
    // is gone.
    const WorkerStopToken owned = thread->GetStopToken();
    EXPECT_FALSE(owned.StopRequested());
    ASSERT_TRUE(thread->Resume());
    ASSERT_TRUE(Eventually([&] { return probe.ticks > 0; }));
    delete thread;
    // The token the owner kept and the one the thread holds both outlive the
    // object and read the stop request its destructor made.
    EXPECT_TRUE(owned.StopRequested());
    probe.release = true;
    ASSERT_TRUE(Eventually([&] { return probe.returned.load(); }));
    EXPECT_TRUE(probe.sawStop);
    std::this_thread::sleep_for(20ms);
}

TEST_F(WorkerThreadTest, StopTokenOutsideAWorkerIsEmpty)
{
    // The test's own thread was not started by a WorkerThread, so it has no stop state. Queries on
    // the empty token report no request and no event.
    const WorkerStopToken token = WorkerThread::CurrentStopToken();
    EXPECT_TRUE(token.IsEmpty());
    EXPECT_FALSE(token.StopRequested());
    EXPECT_FALSE(token.WaitForStopRequest(1));
    EXPECT_EQ(token.StopEvent(), nullptr);
}

// Waits for its stop request beside an event nobody sets.
uint32_t WaitBesideAnEvent(void*)
{
    plat::Event never(/*manualReset=*/false, /*initialState=*/false);
    // WaitAny returns the index of the event that ended the wait: 0 for the one nobody sets, 1 for
    // the stop event. That index becomes the exit code. The temporary token lives until the end of
    // the full expression, so it is held throughout the wait.
    const int which = plat::WaitAny({&never, WorkerThread::CurrentStopToken().StopEvent()}, plat::kInfinite);
    return static_cast<uint32_t>(which);
}

TEST_F(WorkerThreadTest, StopEventWakesAWaitOnSeveralEvents)
{
    WorkerThread thread("waiter", nullptr, WaitBesideAnEvent);
    ASSERT_TRUE(thread.Resume());
    EXPECT_FALSE(thread.GetStopToken().StopEvent()->IsSet());
    EXPECT_TRUE(thread.Stop(/*waitMs=*/5000));
    EXPECT_EQ(thread.GetExitCode(), 1u);
    // The event stays set after it has woken the wait, so later checks still see the request.
    EXPECT_TRUE(thread.GetStopToken().StopEvent()->IsSet());
}

TEST_F(WorkerThreadTest, MainThreadObjectIsNeverStopped)
{
    WorkerThread* main = ThreadRegistry::Get()->GetMainThread();
    ASSERT_NE(main, nullptr);
    // The main object stands for the thread making this call and owns no thread of its own, so
    // Stop refuses instead of waiting for its caller.
    EXPECT_FALSE(main->Stop());
    EXPECT_FALSE(main->HasThread());
}

TEST_F(WorkerThreadTest, RegisteringTwiceLeavesOneEntry)
{
    WorkerThread thread("twice", nullptr, nullptr);
    ThreadRegistry* registry = ThreadRegistry::Get();
    // The constructor has already registered the thread, so both calls are duplicates, and null is
    // ignored. The count stays at the main object plus this one.
    registry->Register(&thread);
    registry->Register(&thread);
    registry->Register(nullptr);
    EXPECT_EQ(registry->GetCount(), 2u);
    EXPECT_EQ(registry->GetThreads().size(), 2u);

    registry->Unregister(&thread);
    registry->Unregister(&thread);
    EXPECT_EQ(registry->GetCount(), 1u);
    EXPECT_EQ(registry->Find(thread.GetId()), nullptr);
    // An entry may come back after removal and is appended at the end.
    registry->Register(&thread);
    EXPECT_EQ(registry->GetThreads().back(), &thread);
}

TEST_F(WorkerThreadTest, UnregisterKeepsTheListLinked)
{
    WorkerThread a("a", nullptr, nullptr);
    WorkerThread b("b", nullptr, nullptr);
    WorkerThread c("c", nullptr, nullptr);
    ThreadRegistry* registry = ThreadRegistry::Get();
    WorkerThread* main = registry->GetMainThread();
    // The list starts as main, a, b, c. The removals take a middle entry, then the last, then the
    // first, since each relinks the list differently; the append afterwards shows that both ends
    // are still right.
    registry->Unregister(&b);
    EXPECT_EQ(registry->GetThreads(), (std::vector<WorkerThread*>{main, &a, &c}));
    registry->Unregister(&c);
    EXPECT_EQ(registry->GetThreads(), (std::vector<WorkerThread*>{main, &a}));
    registry->Unregister(main);
    EXPECT_EQ(registry->GetThreads(), (std::vector<WorkerThread*>{&a}));
    registry->Register(&b);
    EXPECT_EQ(registry->GetThreads(), (std::vector<WorkerThread*>{&a, &b}));
    delete main;    // unregistered above, so no longer the registry's to delete
}

// Counts destructions in a counter owned by the test, which must outlive the object. It shows that
// the registry deletes derived threads through the virtual destructor.
class CountedThread : public WorkerThread
{
public:
    CountedThread(std::atomic<int>& deleted, void* arg, ThreadFunc f)
        : WorkerThread("counted", arg, f), m_deleted(deleted)
    {
    }
    ~CountedThread() override { m_deleted++; }

private:
    std::atomic<int>& m_deleted;
};

TEST_F(WorkerThreadTest, DestroyDeletesEveryThreadAndRetiresTheRegistry)
{
    std::atomic<int> deleted{0};
    Probe polling;
    auto* running = new CountedThread(deleted, &polling, PollUntilStopped);
    ASSERT_TRUE(running->Resume());
    // No pointer is kept, because Destroy deletes whatever is registered.
    new CountedThread(deleted, nullptr, CountOnce);    // never resumed
    Probe once;
    auto* finished = new CountedThread(deleted, &once, CountOnce);
    ASSERT_TRUE(finished->Resume());
    ASSERT_TRUE(Eventually([&] { return finished->IsFinished(); }));

    ThreadRegistry* registry = ThreadRegistry::Get();
    EXPECT_EQ(registry->GetCount(), 4u);
    registry->Destroy();
    // Polling, never resumed and finished threads are all deleted. The fourth entry is the main
    // object, which is not a CountedThread.
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(registry->GetCount(), 0u);
    EXPECT_EQ(registry->GetMainThread(), nullptr);

    // The retired registry is still allocated, but Get no longer returns it and builds a new one.
    // The old one is deleted below, the new one by TearDown.
    ThreadRegistry* fresh = ThreadRegistry::Get();
    EXPECT_EQ(fresh->GetCount(), 1u);
    EXPECT_NE(fresh->GetMainThread(), nullptr);
    delete registry;
}

TEST_F(WorkerThreadTest, RegistryStaysConsistentUnderConcurrentRegistration)
{
    constexpr int kWorkers = 8;
    constexpr int kPerWorker = 16;
    constexpr int kRounds = 2;
    ThreadRegistry* registry = ThreadRegistry::Get();
    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};

    std::thread reader([&] {
        while (!done)
        {
            // The main object stays registered throughout, so each snapshot must begin with it.
            // The pointers are only compared, never followed, because the workers may be deleting
            // those objects.
            std::vector<WorkerThread*> list = registry->GetThreads();
            if (list.empty() || list.front() != registry->GetMainThread())
                mismatches++;
        }
    });
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; w++)
    {
        workers.emplace_back([&] {
            for (int round = 0; round < kRounds; round++)
            {
                std::vector<WorkerThread*> mine;
                for (int i = 0; i < kPerWorker; i++)
                {
                    mine.push_back(new WorkerThread("racer", nullptr, nullptr));
                    // Every second thread is resumed, so destructors meet both started and
                    // suspended threads.
                    if (i % 2)
                        mine.back()->Resume();
                }
                for (WorkerThread* t : mine)
                {
                    // Each worker looks up only its own threads, which nobody else deletes, so a
                    // miss is a real mismatch.
                    if (registry->Find(t->GetId()) != t)
                        mismatches++;
                }
                for (WorkerThread* t : mine)
                    delete t;
            }
        });
    }
    for (std::thread& t : workers)
        t.join();
    // Set after the workers are joined, so the reader runs through all 8 * 2 * 16 = 256
    // registrations and removals.
    done = true;
    reader.join();

    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(registry->GetCount(), 1u);
    EXPECT_EQ(registry->GetThreads(), std::vector<WorkerThread*>{registry->GetMainThread()});
}

// The bucket the map's hash must give: CRC-32 of the little-endian key.
uint32_t ExpectedBucket(uint32_t key, uint32_t buckets)
{
    // Shifts fix the byte order whatever the host's: key 1 gives 01 00 00 00.
    const Bytef b[4] = {Bytef(key), Bytef(key >> 8), Bytef(key >> 16), Bytef(key >> 24)};
    return static_cast<uint32_t>(crc32(0L, b, 4) % buckets);
}

TEST(IdHashMap, InsertFindReplaceRemove)
{
    IdHashMap map;
    // With no buckets yet, both calls must answer without taking a remainder by zero.
    EXPECT_EQ(map.Find(1), nullptr);
    EXPECT_FALSE(map.Remove(1));
    EXPECT_EQ(map.GetBucketCount(), 0u);

    int values[4];
    // Both ends of the key range are ordinary keys; none is reserved as an empty mark.
    const uint32_t keys[] = {0, 1, 0x80000000u, 0xFFFFFFFFu};
    for (int i = 0; i < 4; i++)
        map.Insert(keys[i], &values[i]);
    EXPECT_EQ(map.GetBucketCount(), 53u);
    EXPECT_EQ(map.GetCount(), 4u);
    for (int i = 0; i < 4; i++)
    {
        ASSERT_NE(map.Find(keys[i]), nullptr);
        EXPECT_EQ(map.Find(keys[i])->value, &values[i]);
    }
    // Inserting a present key replaces its value and adds no entry.
    map.Insert(1, &values[3]);
    EXPECT_EQ(map.GetCount(), 4u);
    EXPECT_EQ(map.Find(1)->value, &values[3]);

    EXPECT_TRUE(map.Remove(0));
    EXPECT_FALSE(map.Remove(0));
    EXPECT_EQ(map.Find(0), nullptr);
    EXPECT_EQ(map.GetCount(), 3u);
}

TEST(IdHashMap, GrowsTo97WhenTheTwentySixthBucketIsUsed)
{
    IdHashMap map;
    std::unordered_set<uint32_t> used;
    // Growth depends on occupied buckets, not on entries. A key that falls into a used bucket
    // leaves the set's size alone; the key that fills the 26th bucket of 53 must bring the table
    // to 97, and the loop ends there.
    for (uint32_t key = 1; used.size() < 26; key++)
    {
        used.insert(ExpectedBucket(key, 53));
        map.Insert(key, nullptr);
        EXPECT_EQ(map.GetBucketCount(), used.size() < 26 ? 53u : 97u) << "key " << key;
        if (used.size() < 26)
        {
            EXPECT_EQ(map.GetUsedBuckets(), used.size());
        }
    }
}

TEST(IdHashMap, AgreesWithStandardMapThroughGrowthAndRemoval)
{
    IdHashMap map;
    std::unordered_map<uint32_t, uintptr_t> model;
    // A fixed seed and wrapping unsigned arithmetic give the same keys on each run, so a failure
    // can be repeated.
    uint32_t x = 12345;
    for (int i = 0; i < 6000; i++)
    {
        x = x * 1103515245u + 12345u;
        const uint32_t key = x % 4000;
        // Every third step removes, giving 4000 inserts and 2000 removals over at most 4000 keys,
        // so replaced and absent keys both occur.
        if (i % 3 == 2)
        {
            EXPECT_EQ(map.Remove(key), model.erase(key) == 1);
        }
        else
        {
            // The values i + 1 are all different and never null, so an outdated value after a
            // replacement is noticed.
            map.Insert(key, reinterpret_cast<void*>(uintptr_t(i + 1)));
            model[key] = uintptr_t(i + 1);
        }
    }
    EXPECT_EQ(map.GetCount(), model.size());
    EXPECT_LT(map.GetUsedBuckets(), map.GetBucketCount());
    for (uint32_t key = 0; key < 4000; key++)
    {
        IdHashMap::Node* node = map.Find(key);
        auto it = model.find(key);
        ASSERT_EQ(node != nullptr, it != model.end()) << key;
        if (node)
        {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(node->value), it->second);
        }
    }
    map.Clear();
    EXPECT_EQ(map.GetCount(), 0u);
    EXPECT_EQ(map.Find(1), nullptr);
}
} // namespace
