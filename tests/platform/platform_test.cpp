/*
 * Exercises the queue, synchronisation, thread, timer, instance lock, display, path, memory,
 * library and clock parts of plat against the host system. Tests about elapsed time install a
 * ScopedFakeClock and move it by hand, while tests about blocking use real threads or processes,
 * mostly with a time limit on the wait. The environment, device root, fake memory figures and
 * built-in library names belong to the whole process, so a test that changes them puts them back
 * at its end. Where a lock or limit has to die with its owner, the test forks a child that answers
 * through a pipe or its exit status and leaves by _exit.
 */
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/instance_lock.h"
#include "platform/library.h"
#include "platform/memory.h"
#include "platform/message_queue.h"
#include "platform/paths.h"
#include "platform/png_io.h"
#include "platform/sync.h"
#include "platform/thread.h"
#include "platform/timers.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(MessageQueue, PostsFromManyThreadsLoseNothing)
{
    plat::MessageQueue q;
    constexpr int kThreads = 8, kEach = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&q, t] {
            for (int i = 0; i < kEach; i++)
                q.Post(plat::kMsgUser, static_cast<uint64_t>(t), i);
        });
    // Starts at -1 so that the first message expected of a sender is 0. Once 0 and 1 have come
    // from sender 3, last[3] is 1 and just 2 passes next, so a lost, repeated or swapped message
    // fails at once.
    std::vector<int64_t> last(kThreads, -1);
    int received = 0;
    while (received < kThreads * kEach)
    {
        // One successful wait can stand for many posts, so the inner loop drains the queue before
        // waiting again. The limit keeps a lost message from blocking this thread for good.
        ASSERT_TRUE(q.Wait(5000));
        plat::Message m;
        while (q.Take(m))
        {
            // Each sender's messages arrive in the order it posted them.
            ASSERT_EQ(m.lParam, last[m.wParam] + 1);
            last[m.wParam] = m.lParam;
            received++;
        }
    }
    for (auto& th : threads)
        th.join();
    // No sender is left to post after the joins, so anything found here would be surplus to the
    // 40,000 messages counted.
    EXPECT_TRUE(q.Empty());
}

TEST(MessageQueue, RegisteredIdsAreStablePerName)
{
    // Registering is repeatable: the same name gives its first id again, which lets separate
    // callers agree on a message by its string alone.
    uint32_t a = plat::RegisterMessage("test::alpha");
    uint32_t b = plat::RegisterMessage("test::beta");
    EXPECT_NE(a, b);
    EXPECT_GE(a, plat::kMsgRegisteredFirst);
    EXPECT_EQ(plat::RegisterMessage("test::alpha"), a);
}

TEST(Sync, NamedEventIsSharedAcrossThreads)
{
    // Starts true so that the check below proves the call itself reported a new event.
    bool existed = true;
    auto owner = plat::OpenNamedEvent("test::Ready", /*manualReset=*/false, /*initialState=*/false, &existed);
    EXPECT_FALSE(existed);
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        bool again = false;
        auto same = plat::OpenNamedEvent("test::Ready", false, false, &again);
        EXPECT_TRUE(again);
        // The second open hands out the very same object, so a Set through one pointer is seen by
        // a Wait through the other.
        EXPECT_EQ(same.get(), owner.get());
        woke = same->Wait(5000);
    });
    // May run before or after the waiter reaches its Wait. An event set early stays set until a
    // wait takes it, so both orders wake the thread.
    owner->Set();
    waiter.join();
    EXPECT_TRUE(woke);
    // An automatic-reset event is consumed by the wait that saw it.
    EXPECT_FALSE(owner->IsSet());
}

TEST(Sync, CountedCriticalSectionCountsItsNesting)
{
    plat::CountedCriticalSection cs;
    EXPECT_EQ(cs.GetCount(), 0);
    cs.Enter();
    {
        // The count is a depth, not a flag: the owning thread enters again without blocking, going
        // from 1 to 2, and the end of the scope brings it back to 1.
        plat::CountedCsLock nested(cs);
        EXPECT_EQ(cs.GetCount(), 2);
    }
    EXPECT_EQ(cs.GetCount(), 1);
    // Another thread sees it held, and holds it alone once it is free.
    std::atomic<int32_t> seen{-1};
    // The first store shows that the count can be read without holding the section. The lock then
    // blocks until the main thread leaves, and the second store gives 1 * 10 = 10; depth left over
    // from the former owner would give 20 or more.
    std::thread other([&] {
        seen = cs.GetCount();
        plat::CountedCsLock mine(cs);
        seen = cs.GetCount() * 10;
    });
    // Leaving before the other thread has taken its first reading could let it see 0 instead of 1.
    // After that reading it is stuck in its lock, so seen stays at 1 until Leave.
    while (seen.load() < 0)
        std::this_thread::yield();
    EXPECT_EQ(seen.load(), 1);
    cs.Leave();
    other.join();
    EXPECT_EQ(seen.load(), 10);
    EXPECT_EQ(cs.GetCount(), 0);
}

TEST(Sync, CriticalSectionExcludesOtherThreadsAndWakesSleepers)
{
    plat::CriticalSection cs;
    // Held (twice) here: another thread cannot take it, and one leave does
    // not free it.
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter());
    cs.Leave();
    bool taken = true;
    // The attempt needs a thread of its own, since the owner would be let in again. Joining at
    // once makes the plain bool fit to read here.
    std::thread([&] { taken = cs.TryEnter(); }).join();
    EXPECT_FALSE(taken);
    cs.Leave();
    // Both enters are now matched by leaves. The thread that gets the section must also leave it,
    // or the counting threads below would wait for ever.
    std::thread([&] {
        taken = cs.TryEnter();
        if (taken)
            cs.Leave();
    }).join();
    EXPECT_TRUE(taken);

    // Threads that find it taken sleep and are woken: every nested increment
    // of a plain counter survives.
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    // Deliberately not atomic: the section alone protects it, so two threads inside together could
    // lose an increment and end below 4 * 20000 = 80000.
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; i++)
            {
                // The inner lock is released first, and that release must not admit another thread
                // while the outer one is still held.
                plat::CsLock outer(cs);
                plat::CsLock inner(cs);
                counter++;
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, static_cast<long>(kThreads) * kRounds);
}

TEST(Sync, WaitAnyPicksSignalledObjectAndTimesOut)
{
    // Three kinds in one wait: a stays set until reset, b is cleared by the wait it satisfies, and
    // s starts empty with room for two.
    plat::Event a(true, false), b(false, false);
    plat::Semaphore s(0, 2);
    EXPECT_EQ(plat::WaitAny({&a, &b, &s}, 10), -1);
    EXPECT_TRUE(s.Release(2));
    EXPECT_FALSE(s.Release(1));  // past the maximum
    // The refused release left the count at 2, and this wait takes one unit, hence the 1 checked
    // next.
    EXPECT_EQ(plat::WaitAny({&a, &b, &s}, 10), 2);
    EXPECT_EQ(s.Count(), 1);
    b.Set();
    // Both b and s are ready now, and the lower index wins. Being automatic, b is cleared by the
    // wait that picked it.
    EXPECT_EQ(plat::WaitAny({&a, &b, &s}, 10), 1);
    EXPECT_FALSE(b.IsSet());
    a.Set();
    EXPECT_EQ(plat::WaitAny({&a, &b}, 10), 0);
    EXPECT_TRUE(a.IsSet());  // manual reset stays set
}

TEST(Thread, StopsOnRequestAndReportsOneThatDoesNot)
{
    plat::Thread polite;
    ASSERT_TRUE(polite.Start([&polite] {
        // SleepOrStop returns true once a stop is requested, which is what ends the loop. The body
        // refers to the Thread object itself, so that object has to outlive the run.
        while (!polite.SleepOrStop(1000))
        {
        }
    }));
    EXPECT_TRUE(polite.Running());
    polite.RequestStop();
    EXPECT_TRUE(polite.Join(5000));

    std::atomic<bool> release{false};
    plat::Thread stubborn;
    // Looks at its own flag and not at the stop request, so the request alone cannot end it.
    stubborn.Start([&release] {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    stubborn.RequestStop();
    EXPECT_FALSE(stubborn.Join(50));  // ignored the request: reported, not killed
    EXPECT_TRUE(stubborn.Running());
    // A join that timed out leaves the thread running and can be repeated. The flag has to be set
    // first, or the second join would time out as well.
    release = true;
    EXPECT_TRUE(stubborn.Join(5000));
}

TEST(Timers, FireInDueOrderOnFakeClock)
{
    // The start lies 256 ms before the wrap, so timer 1 falls due at tick 300 - 256 = 44. A plain
    // unsigned comparison would take 44 for long past and fire it in the first FireDue.
    plat::ScopedFakeClock clock(/*startMs=*/0xFFFFFF00u);  // crosses the 32-bit wrap
    plat::TimerSet timers;
    std::vector<uint32_t> fired;
    auto record = [&fired](uint32_t id) { fired.push_back(id); };
    timers.Set(1, 300, record);
    timers.Set(2, 100, record);
    timers.Set(3, 200, record);
    EXPECT_EQ(timers.FireDue(), 0);
    EXPECT_EQ(timers.NextDueIn(1000), 100u);
    clock.Advance(350);
    // Timers run by due time (100, 200, 300), not in the order they were set. Timer 2 runs once
    // although three of its periods fit into the 350 ms.
    EXPECT_EQ(timers.FireDue(), 3);
    EXPECT_EQ(fired, (std::vector<uint32_t>{2, 3, 1}));
    fired.clear();
    timers.Kill(3);
    // Timers repeat until killed. Timer 1 stays quiet here because its next 300 ms are not over.
    clock.Advance(100);  // timer 2 (due again 100 after firing)
    timers.FireDue();
    EXPECT_EQ(fired, (std::vector<uint32_t>{2}));
}

TEST(Timers, CallbackMayKillAnotherDueTimer)
{
    plat::ScopedFakeClock clock;
    plat::TimerSet timers;
    int secondRuns = 0;
    // At 30 ms both timers are due and timer 1 comes first. FireDue must therefore cope with a
    // callback changing the set, skip a timer killed during the pass, and count just the callbacks
    // it ran.
    timers.Set(1, 10, [&timers](uint32_t) { timers.Kill(2); });
    timers.Set(2, 20, [&secondRuns](uint32_t) { secondRuns++; });
    clock.Advance(30);
    EXPECT_EQ(timers.FireDue(), 1);
    EXPECT_EQ(secondRuns, 0);
}

TEST(InstanceLock, SeesLockHeldByAnotherProcess)
{
    TempDir dir;
    // The child reports through this pipe once it has tried the lock, so the parent's blocking
    // read puts the two attempts in a fixed order.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        plat::InstanceLock lock("Velquor_Test", dir.Root());
        char ok = lock.Acquire() ? '1' : '0';
        if (write(ready[1], &ok, 1) != 1)
            _exit(1);
        // Holds the lock long enough for the parent's checks, yet ends by itself should the parent
        // fail early. _exit runs no destructors on the child's copies of the parent's objects, dir
        // among them.
        sleep(5);
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    {
        plat::InstanceLock second("Velquor_Test", dir.Root());
        EXPECT_FALSE(second.Acquire());
    }
    // SIGKILL gives the child no chance to release anything itself. waitpid makes sure the process
    // is gone before the lock is tried again.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    plat::InstanceLock after("Velquor_Test", dir.Root());
    EXPECT_TRUE(after.Acquire());  // released when the holder died
    close(ready[0]);
    close(ready[1]);
}

TEST(InstanceLock, SecondStartAsksHolderToRaise)
{
    TempDir dir;
    plat::InstanceLock holder("Velquor_Test", dir.Root());
    ASSERT_TRUE(holder.Acquire());
    // Atomic because the holder's callback need not run on the thread that asks.
    std::atomic<int> raised{0};
    ASSERT_TRUE(holder.Listen([&raised] { raised++; }));
    plat::InstanceLock second("Velquor_Test", dir.Root());
    EXPECT_FALSE(second.Acquire());
    EXPECT_TRUE(second.AskHolderToRaise());
    // Read without any wait: the callback has already run by the time AskHolderToRaise returns
    // true.
    EXPECT_EQ(raised.load(), 1);
}

// A holder too busy to answer within the wait made the second start run as
// another instance beside it.
TEST(InstanceLock, SecondStartGivesWayToAHolderThatDoesNotAnswer)
{
    TempDir dir;
    plat::InstanceLock holder("Velquor_Test", dir.Root());
    ASSERT_TRUE(holder.Acquire());
    std::atomic<bool> release{false};
    ASSERT_TRUE(holder.Listen([&release] {
        while (!release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }));
    plat::InstanceLock second("Velquor_Test", dir.Root());
    EXPECT_FALSE(second.Acquire());
    // The answer is true even though the callback is still looping, so a start that was refused
    // the lock gives way to a silent holder too.
    EXPECT_TRUE(second.AskHolderToRaise());
    // Lets the callback return; its loop has no other way out.
    release = true;
}

// A window asked for on an X server that is not there: the window is made
// on a thread while the program goes on, so presents before that failure is
// known are kept, and the display then runs headless with the reason.
TEST(Display, WindowThatCannotOpenRunsHeadlessKeepingFrames)
{
    // The values are copied because setenv may invalidate what getenv returned. Afterwards the
    // pointers serve merely to tell an unset variable from an empty one.
    const char* oldDisplay = std::getenv("DISPLAY");
    const std::string savedDisplay = oldDisplay ? oldDisplay : "";
    const char* oldDriver = std::getenv("SDL_VIDEODRIVER");
    const std::string savedDriver = oldDriver ? oldDriver : "";
    // Both variables have to be in place before Display::Create starts opening the window.
    setenv("DISPLAY", ":65000", 1); // no server listens there
    setenv("SDL_VIDEODRIVER", "x11", 1);
    {
        plat::DisplayOptions o;
        o.width = 16;
        o.height = 8;
        auto d = plat::Display::Create(o);
        EXPECT_TRUE(d->WindowAsked());
        // Pixels are 16-bit 5-6-5, so 0xF800 is full red and 0x001F full blue.
        std::vector<uint16_t> red(16 * 8, 0xF800);
        d->Present(red.data(), 16);
        d->Show(true);
        plat::MessageQueue queue;
        // The checks that follow expect the failure to be settled when this returns, with the
        // earlier red frame and the Show request both kept.
        d->PollInput(queue);
        EXPECT_TRUE(d->IsHeadless());
        EXPECT_FALSE(plat::Display::FallbackReason().empty());
        EXPECT_EQ(d->Frame()[0], 0xF800);
        EXPECT_TRUE(d->Visible());
        std::vector<uint16_t> blue(16 * 8, 0x001F);
        d->Present(blue.data(), 16);
        EXPECT_EQ(d->Frame()[16 * 8 - 1], 0x001F);
        EXPECT_FALSE(d->WaitInput(queue, 1));
    }
    // The display is already destroyed at the end of the block above. A variable that was unset
    // must be removed again, as an empty value is not the same thing.
    if (oldDisplay)
        setenv("DISPLAY", savedDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
    if (oldDriver)
        setenv("SDL_VIDEODRIVER", savedDriver.c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
}

TEST(Display, HeadlessFrameRoundTripsThroughPng)
{
    plat::DisplayOptions o;
    o.width = 64;
    o.height = 32;
    auto d = plat::Display::CreateHeadless(o);
    ASSERT_TRUE(d->IsHeadless());
    std::vector<uint16_t> buf(64 * 32, 0xF800);  // red
    d->Present(buf.data(), 64);
    std::vector<uint16_t> blue(64 * 32, 0x001F);
    // Left, top, right, bottom: columns 8 to 15 and rows 4 to 11 turn blue, so (8, 4) is inside
    // and (16, 12) just outside.
    plat::Rect r{8, 4, 16, 12};
    d->Present(blue.data(), 64, &r);  // only this rectangle changes
    EXPECT_EQ(d->PresentCount(), 2u);

    TempDir dir;
    ASSERT_TRUE(d->WritePng(dir.Path("f.png")));
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(plat::ReadPngRgb(dir.Path("f.png"), w, h, rgb));
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 32);
    // Three bytes per pixel, rows without padding: (8, 4) starts at byte (4 * 64 + 8) * 3 = 792.
    auto at = [&](int x, int y) { return &rgb[(static_cast<size_t>(y) * 64 + x) * 3]; };
    // The five red bits must widen to the full range: 31 becomes 255, where a bare shift would
    // stop at 248.
    EXPECT_EQ(at(0, 0)[0], 255);
    EXPECT_EQ(at(0, 0)[2], 0);
    EXPECT_EQ(at(8, 4)[0], 0);
    EXPECT_EQ(at(8, 4)[2], 255);
    EXPECT_EQ(at(16, 12)[0], 255);  // right/bottom edges are exclusive
}

TEST(Display, RotationWaitsForTheResizeThatFollowsIt)
{
    plat::DisplayOptions o;
    o.width = 64;
    o.height = 32;
    auto d = plat::Display::CreateHeadless(o);
    plat::MessageQueue queue;
    plat::Message m;
    // A half turn from 0 and an angle off the quarter turns are both refused, and a refusal posts
    // nothing.
    EXPECT_FALSE(d->SetRotation(180, queue));
    EXPECT_FALSE(d->SetRotation(45, queue));
    EXPECT_TRUE(queue.Empty());

    // A quarter turn: the new size comes as a resize message; the frame
    // keeps its size (and the old turn) until the program follows it.
    ASSERT_TRUE(d->SetRotation(90, queue));
    ASSERT_TRUE(queue.Take(m));
    EXPECT_EQ(m.id, plat::kMsgResize);
    EXPECT_EQ(m.x, 32);
    EXPECT_EQ(m.y, 64);
    EXPECT_EQ(d->Width(), 64);
    std::vector<uint16_t> wide(64 * 32, 0xF800);
    d->Present(wide.data(), 64);
    EXPECT_EQ(d->PresentCount(), 1u);
    // Following the message completes the turn: rotation, width and height change together here,
    // and not when SetRotation was called.
    d->Resize(m.x, m.y);
    EXPECT_EQ(d->GetRotation(), 90);
    EXPECT_EQ(d->Width(), 32);
    EXPECT_EQ(d->Height(), 64);

    // 90 <-> 270 keeps the size: at once, with a repaint.
    ASSERT_TRUE(d->SetRotation(270, queue));
    ASSERT_TRUE(queue.Take(m));
    EXPECT_EQ(m.id, plat::kMsgPaint);
    EXPECT_EQ(d->GetRotation(), 270);
    // Asking for the current rotation succeeds without posting a message.
    EXPECT_TRUE(d->SetRotation(270, queue));
    EXPECT_TRUE(queue.Empty());
    // Back to the natural orientation.
    ASSERT_TRUE(d->SetRotation(0, queue));
    ASSERT_TRUE(queue.Take(m));
    EXPECT_EQ(m.x, 64);
    EXPECT_EQ(m.y, 32);
    d->Resize(m.x, m.y);
    EXPECT_EQ(d->GetRotation(), 0);

    // A display made turned draws at the turned size.
    o.rotation = 270;
    // The options give the size as turned, 32 x 64 at 270, so going back to 0 asks for 64 x 32.
    o.width = 32;
    o.height = 64;
    auto turned = plat::Display::CreateHeadless(o);
    EXPECT_EQ(turned->GetRotation(), 270);
    ASSERT_TRUE(turned->SetRotation(0, queue));
    ASSERT_TRUE(queue.Take(m));
    EXPECT_EQ(m.x, 64);
    EXPECT_EQ(m.y, 32);
}

TEST(Paths, DevicePathsStayBelowRootAndResolveCase)
{
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("Fonts/Tahoma.FNT", "x"));
    plat::SetDeviceRoot(dir.Root());
    EXPECT_EQ(plat::DevicePath("\\MLOGGER\\rdstmc.log"), dir.Root() + "/MLOGGER/rdstmc.log");
    EXPECT_EQ(plat::DevicePath("/devInfo.xml"), dir.Root() + "/devInfo.xml");
    // The second \"..\" would climb above the root, so the result is empty rather than a host
    // path.
    EXPECT_EQ(plat::DevicePath("\\a\\..\\..\\etc\\passwd"), "");
    EXPECT_EQ(plat::ResolvePath(dir.Root() + "/fonts/tahoma.fnt"), dir.Root() + "/Fonts/Tahoma.FNT");
    // A name without a match comes back exactly as given; even the folder part keeps its lower
    // case, though Fonts exists.
    EXPECT_EQ(plat::ResolvePath(dir.Root() + "/fonts/missing.fnt"), dir.Root() + "/fonts/missing.fnt");
    plat::SetDeviceRoot("");
}

// Under an address-space limit the program's allocatable memory is what the
// limit leaves beside its mapped size (checked in a child, whose limit dies
// with it).
TEST(Platform, VirtualMemoryLeftUnderAnAddressSpaceLimit)
{
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0)
    {
        unsigned long long mappedKb = 0;
        if (FILE* f = std::fopen("/proc/self/status", "r"))
        {
            char line[256];
            while (std::fgets(line, sizeof line, f))
                if (std::sscanf(line, "VmSize: %llu", &mappedKb) == 1)
                    break;
            std::fclose(f);
        }
        constexpr uint64_t kRoom = 64u << 20;
        // The limit is today's mapped size (VmSize is in kB) plus 64 MiB, so about 64 MiB should
        // be left to allocate.
        const rlimit limit{mappedKb * 1024 + kRoom, RLIM_INFINITY};
        if (mappedKb == 0 || setrlimit(RLIMIT_AS, &limit) != 0)
            _exit(2);
        const uint64_t left = plat::AvailableVirtualMemoryBytes();
        // Status 2 means the limit could not be set up, 1 a wrong answer. Anything from 32 to 64
        // MiB passes, as the process may have mapped more since VmSize was read.
        _exit(left <= kRoom && left >= kRoom / 2 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(Platform, MemoryProbeAndLibraryNames)
{
    EXPECT_GT(plat::AvailableMemoryBytes(), 0u);
    plat::SetFakeAvailableMemory(2u << 20);
    EXPECT_EQ(plat::AvailableMemoryBytes(), 2u << 20);
    plat::SetFakeAvailableMemory(0);
    EXPECT_GT(plat::AvailableVirtualMemoryBytes(), 0u);
    plat::SetFakeAvailableVirtualMemory(4u << 20);
    EXPECT_EQ(plat::AvailableVirtualMemoryBytes(), 4u << 20);
    plat::SetFakeAvailableVirtualMemory(0);
    // The device folder is dropped, the name put in lower case, and .dll exchanged for a lib
    // prefix and .so.
    EXPECT_EQ(plat::Library::OsFileName("gpstmc.dll"), "libgpstmc.so");
    EXPECT_EQ(plat::Library::OsFileName("\\Windows\\ImDrvIf.DLL"), "libimdrvif.so");
    plat::Library lib;
    TempDir dir;
    EXPECT_FALSE(lib.Load("gpstmc.dll", dir.Root()));
    EXPECT_FALSE(lib.Error().empty());
}

namespace
{
int BuiltinAnswer()
{
    return 42;
}
} // namespace

TEST(Library, BuiltinLibraryIsFoundByItsDeviceNameBeforeAnyFile)
{
    // The table holds plain void pointers, so whoever looks a function up must cast it back to its
    // exact signature, as done below.
    plat::RegisterBuiltinLibrary("gpstest.dll", {{"Answer", reinterpret_cast<void*>(&BuiltinAnswer)}});
    plat::RegisterBuiltinLibraryOnce("GPSTEST.DLL", {}); // taken: changes nothing
    plat::Library lib;
    // Found although folder and letter case differ from the registered name. The table still has
    // Answer, which the empty second registration would have removed.
    ASSERT_TRUE(lib.Load("\\Windows\\GpsTest.dll"));
    auto answer = reinterpret_cast<int (*)()>(lib.Find("Answer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(lib.Find("Other"), nullptr);

    // A loaded library keeps its functions after the name is taken away.
    plat::UnregisterBuiltinLibrary("gpstest.dll");
    EXPECT_NE(lib.Find("Answer"), nullptr);
    lib.Unload();
    EXPECT_FALSE(lib.IsLoaded());
    TempDir dir;
    // With the name unregistered and no such file in the folder, nothing is left to load.
    EXPECT_FALSE(lib.Load("gpstest.dll", dir.Root()));
}

TEST(Clock, FakeClockDrivesTickAndWallClock)
{
    // 365 days after the epoch is 1 January 1971, since 1970 was no leap year. The 1500 ms advance
    // then shows as second 1, with the half second dropped.
    plat::ScopedFakeClock clock(500, /*utcSeconds=*/86400 * 365);
    EXPECT_EQ(plat::TickMs(), 500u);
    clock.Advance(1500);
    EXPECT_EQ(plat::TickMs(), 2000u);
    EXPECT_EQ(plat::CoarseTickMs(), 2000u);
    plat::DateTime d = plat::UtcNow();
    EXPECT_EQ(d.year, 1971);
    EXPECT_EQ(d.month, 1);
    EXPECT_EQ(d.day, 1);
    EXPECT_EQ(d.second, 1);
}

TEST(Clock, CoarseTickTrailsTheTickByAtMostASchedulerTick)
{
    // Read between two fine readings, the coarse tick lies between the first
    // minus one scheduler tick (at least 100 Hz) and the second.
    for (int i = 0; i < 1000; i++)
    {
        const uint32_t before = plat::TickMs();
        const uint32_t coarse = plat::CoarseTickMs();
        const uint32_t after = plat::TickMs();
        // Subtracting first and then reading the result as signed keeps both checks right across
        // the 32-bit wrap: before = 5 and coarse = 0xFFFFFFFE differ by 7.
        EXPECT_LE(static_cast<int32_t>(coarse - after), 0);
        EXPECT_LE(static_cast<int32_t>(before - coarse), 10);
    }
}

TEST(Clock, PacedSleepsMoveTheFakeClockAndEndEarlyWhenSet)
{
    plat::ScopedFakeClock clock(1000);
    // Under a fake clock a sleep moves the clock by its length, so 1000 becomes 1250.
    plat::SleepMs(250);
    EXPECT_EQ(plat::TickMs(), 1250u);
    plat::Event wake(/*manualReset=*/true, /*initialState=*/false);
    EXPECT_FALSE(wake.SleepUnlessSet(300));
    EXPECT_EQ(plat::TickMs(), 1550u);
    wake.Set();
    // An event that is already set ends the sleep before it starts, so the clock stays at 1550.
    EXPECT_TRUE(wake.SleepUnlessSet(300));
    EXPECT_EQ(plat::TickMs(), 1550u);
}
