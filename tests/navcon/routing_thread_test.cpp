// The routing thread's request map and loop, on a controller without a map
// (every route job finds no road, every recompute finds no route): passes
// stepped by hand or run on the test's thread with the pause replaced, and
// the real thread once.
#include "navcon/routing_thread.h"

#include "navcon/nav_controller.h"
#include "platform/clock.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

using namespace navcon;

namespace
{
// Places a vehicle on the x axis at whole metres. Posts pass different numbers for the smoothed
// and the raw position, so a result's rawLocation tells which post it came from.
RouteLocation At(i32 metres)
{
    RouteLocation l;
    l.position = CVector3(CFixed::FromInt(metres), CFixed(), CFixed());
    l.quality = 3;
    return l;
}

// Takes the thread's results and counts its signals.
struct Receiver : CTrackable
{
    explicit Receiver(CRoutingThread& t)
    {
        connections.emplace_back(CSignal::Connect(t.ResultReady, MakeDelegate(this, &Receiver::OnResult)));
        connections.emplace_back(CSignal::Connect(t.NothingToRecompute, MakeDelegate(this, &Receiver::OnNothing)));
    }
    // Takes ownership of r, so the results are freed with the receiver. The hook runs with the
    // mutex still held, and std::mutex is not recursive: a hook may read results directly, but
    // calling Count() from it would deadlock.
    void OnResult(RoutingResult* r)
    {
        std::lock_guard<std::mutex> lock(mutex);
        results.emplace_back(r);
        if (onResult)
            onResult();
    }
    void OnNothing() { nothing++; }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return results.size();
    }

    std::mutex mutex;
    std::vector<std::unique_ptr<RoutingResult>> results;
    // Atomic because with a real thread the signal handler counts on that thread while the test
    // polls.
    std::atomic<int> nothing{0};
    std::function<void()> onResult;
    std::vector<CConnectionPtr> connections;
};

// With start false no thread runs, so each test drives RunPass() or Run() itself. Members are
// destroyed in reverse order, so the controller and the clock outlive the thread that was given
// the controller.
struct ThreadTest : testing::Test
{
    plat::ScopedFakeClock clock;
    CNavController ctrl{nullptr, nullptr, nullptr};
    CRoutingThread thread{&ctrl, /*start=*/false};
    Receiver receiver{thread};
};
} // namespace

TEST_F(ThreadTest, TwoRoutePostsBeforeAPassServeOnlyTheSecond)
{
    thread.PostRouteRequest(At(10), At(11), CFixed(64.0), false);
    thread.PostRouteRequest(At(20), At(21), CFixed(64.0), false);
    thread.RunPass();
    ASSERT_EQ(receiver.Count(), 1u);
    EXPECT_EQ(receiver.results[0]->rawLocation.position, At(21).position);
    EXPECT_EQ(receiver.results[0]->noRoad, 1);
    EXPECT_EQ(receiver.results[0]->hasPosition, 1);
    EXPECT_EQ(receiver.results[0]->hasRoutePoints, 0);
    // A second pass adds nothing, which shows that the first post was replaced and not queued
    // behind the second.
    thread.RunPass();
    EXPECT_EQ(receiver.Count(), 1u);
}

TEST_F(ThreadTest, RecomputeDistancesAddUpIntoOneRequest)
{
    thread.PostRecomputeRequest(CFixed(3.5));
    thread.PostRecomputeRequest(CFixed(2.0));
    RouteRequest pending;
    ASSERT_TRUE(thread.TakeRequest(kRequestRecompute, &pending));
    EXPECT_EQ(pending.distance, CFixed(5.5));
    // Taking a request removes it, so the sum starts from nothing for the posts below.
    EXPECT_FALSE(thread.TakeRequest(kRequestRecompute, &pending));

    // Past the route's end (there is none): no result, one signal, nothing
    // leaked (ASan watches the dropped result).
    thread.PostRecomputeRequest(CFixed(3.5));
    thread.PostRecomputeRequest(CFixed(2.0));
    thread.RunPass();
    EXPECT_EQ(receiver.Count(), 0u);
    // Two posts give one signal because they were merged before the pass.
    EXPECT_EQ(receiver.nothing.load(), 1);
}

// The order is recorded as 0 for a result with a position (route), 1 for one without (signal loss)
// and 2 for the recompute's signal. The posts are made in the reverse order, so the sequence must
// come from the pass itself.
TEST_F(ThreadTest, APassServesRouteThenSignalLossThenRecompute)
{
    std::vector<int> order;
    receiver.onResult = [&] { order.push_back(receiver.results.back()->hasPosition ? 0 : 1); };
    CConnectionPtr nothing;
    struct Tail : CTrackable
    {
        std::vector<int>* order;
        void On() { order->push_back(2); }
    } tail;
    tail.order = &order;
    nothing = CSignal::Connect(thread.NothingToRecompute, MakeDelegate(&tail, &Tail::On));
    thread.PostRecomputeRequest(CFixed(1.0));
    thread.PostSignalLossRequest();
    thread.PostRouteRequest(At(1), At(1), CFixed(64.0), false);
    thread.RunPass();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    // The signal-loss result carries no position and no route.
    ASSERT_EQ(receiver.Count(), 2u);
    EXPECT_EQ(receiver.results[1]->noRoad, 1);
    EXPECT_EQ(receiver.results[1]->hasPosition, 0);
}

// The first pass finds nothing to do, then the replaced pause posts all three requests. Run()
// looks for the quit request after the pause and before another pass, so both jobs stay pending.
TEST_F(ThreadTest, QuitPostedWhileSleepingServesNeitherPendingRequest)
{
    int sleeps = 0;
    thread.sleep = [&] {
        sleeps++;
        thread.PostRouteRequest(At(1), At(1), CFixed(64.0), false);
        thread.PostRecomputeRequest(CFixed(1.0));
        thread.PostQuitRequest();
    };
    EXPECT_EQ(thread.Run(), 0u);
    EXPECT_EQ(sleeps, 1);
    EXPECT_EQ(receiver.Count(), 0u);
    EXPECT_EQ(receiver.nothing.load(), 0);
    EXPECT_TRUE(thread.HasRequest(kRequestRoute));
    EXPECT_TRUE(thread.HasRequest(kRequestRecompute));
}

// The hook posts from inside the route job. The recompute step comes later in the same pass and
// still picks up its request; the quit is seen only after the one pause that follows.
TEST_F(ThreadTest, QuitPostedDuringARouteJobStillServesThePendingRecompute)
{
    int sleeps = 0;
    thread.sleep = [&] { sleeps++; };
    receiver.onResult = [&] {
        thread.PostRecomputeRequest(CFixed(1.0));
        thread.PostQuitRequest();
    };
    thread.PostRouteRequest(At(1), At(1), CFixed(64.0), false);
    EXPECT_EQ(thread.Run(), 0u);
    EXPECT_EQ(receiver.Count(), 1u);
    EXPECT_EQ(receiver.nothing.load(), 1);
    EXPECT_EQ(sleeps, 1);
}

// The quit request is also checked before the first pass, so Run() returns without reaching the
// pause.
TEST_F(ThreadTest, QuitPostedBeforeTheFirstPassRunsNoJob)
{
    thread.PostRouteRequest(At(1), At(1), CFixed(64.0), false);
    thread.PostQuitRequest();
    thread.sleep = [] { ADD_FAILURE() << "no pass expected"; };
    EXPECT_EQ(thread.Run(), 0u);
    EXPECT_EQ(receiver.Count(), 0u);
}

TEST_F(ThreadTest, AResultThatCannotBeMadeLeavesTheRequestForTheNextPass)
{
    thread.PostRouteRequest(At(5), At(6), CFixed(64.0), false);
    // Only one allocation fails, so the first pass gives up without consuming the request and the
    // second can serve it. The raw position of 6 m confirms that it is the same request.
    thread.FailNextAllocations(1);
    thread.RunPass();
    EXPECT_EQ(receiver.Count(), 0u);
    EXPECT_EQ(thread.GetAllocationFailures(), 1u);
    EXPECT_TRUE(thread.HasRequest(kRequestRoute));
    thread.RunPass();
    ASSERT_EQ(receiver.Count(), 1u);
    EXPECT_EQ(receiver.results[0]->rawLocation.position, At(6).position);
}

TEST(RoutingThread, TheRealThreadServesPostsAndEndsWhenDestroyed)
{
    CNavController ctrl(nullptr, nullptr, nullptr);
    auto thread = std::make_unique<CRoutingThread>(&ctrl);
    Receiver receiver(*thread);
    thread->PostRouteRequest(At(1), At(2), CFixed(64.0), false);
    ASSERT_TRUE(WaitUntil([&] { return receiver.Count() == 1; }, 30));
    thread->PostRecomputeRequest(CFixed(1.0));
    ASSERT_TRUE(WaitUntil([&] { return receiver.nothing.load() == 1; }, 30));
    // Pending work is dropped at destruction, which wakes the pause.
    thread->PostRouteRequest(At(3), At(4), CFixed(64.0), false);
    thread.reset();
    // The last post races with destruction: the count is 1 if it was dropped and 2 if the thread
    // served it first.
    EXPECT_LE(receiver.Count(), 2u);
}
