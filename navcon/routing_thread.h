// The routing thread: the one worker on which every route job runs.
//
// Other threads (the main thread in practice) post requests; at most one is
// pending per kind, and a newer one replaces an older one, except that the
// distances of recompute requests add up:
//   0 a route job at a position      PostRouteRequest      RunRouteJob
//   1 the GPS signal was lost        PostSignalLossRequest RunSignalLossJob
//   2 advance along the route        PostRecomputeRequest  RunRecomputeJob
//   3 quit                           the destructor
// Each pass of the loop serves kinds 0, 1 and 2 in this order, then sleeps
// 100 ms (woken early by the worker's stop request) and ends when a quit is
// pending. Finished results go out through ResultReady on the routing
// thread; the receiver owns them from then on (the application queues them
// and hands them to CNavController::PublishRoutingResult on the main thread).
//
// The request lock guards the pending map only and is never held with
// another lock: the jobs take the controller's locks themselves. A route
// search waiting for permission to start sees the worker's stop request, so
// destroying the thread ends a job that waits.
//
// Here: a core WorkerThread with a request map (kind 0 route, 1 signal loss, 2
// recompute with distances added, 3 quit; at most one each), passes 0, 1, 2
// then a 100 ms pause woken by the stop request; ResultReady hands the result
// over owned; NothingToRecompute; RunPass and sleep for tests; a result that
// cannot be allocated leaves its request pending (logged).
#pragma once

#include "core/fixed.h"
#include "core/signal.h"
#include "core/trackable.h"
#include "core/types.h"
#include "core/worker_thread.h"
#include "platform/sync.h"
#include "routing/route_leg.h"
#include "routing/route_search.h"

#include <functional>
#include <map>
#include <memory>

namespace navcon
{
class CNavController;

enum RouteRequestKind : i32
{
    kRequestRoute = 0,
    kRequestSignalLoss = 1,
    kRequestRecompute = 2,
    kRequestQuit = 3,
};

// The pause between two passes.
inline constexpr u32 kRoutingPassSleepMs = 100;

class CRoutingThread : public virtual CTrackable
{
public:
    // Starts the thread unless start is false: a test then steps the loop
    // with RunPass, runs Run itself, or calls Start once it has set sleep.
    explicit CRoutingThread(CNavController* controller, bool start = true);
    // Starts the thread when it is not running yet.
    void Start();
    // Posts a quit, wakes the thread and waits for it without a time limit;
    // requests still pending are dropped.
    ~CRoutingThread() override;
    CRoutingThread(const CRoutingThread&) = delete;
    CRoutingThread& operator=(const CRoutingThread&) = delete;

    void PostRouteRequest(const RouteLocation& smoothed, const RouteLocation& raw, CFixed radius, bool forced);
    // Adds distance to a pending recompute request's (the take and the store
    // are two lock sections).
    void PostRecomputeRequest(CFixed distance);
    void PostSignalLossRequest();
    // Stores a quit request (the destructor's first step).
    void PostQuitRequest();
    // Takes the pending request of kind into out: false when none is.
    bool TakeRequest(i32 kind, RouteRequest* out);
    bool HasRequest(i32 kind);

    // One pass: the pending requests of kinds 0, 1 and 2, each run and
    // answered. Called by Run; tests call it directly.
    void RunPass();
    // The thread's loop: passes until a quit is taken. Returns 0.
    u32 Run();

    // Every finished result, on the routing thread; the receiver owns it.
    // Without a receiver the result is destroyed.
    CSignalPtr<void(RoutingResult*)> ResultReady;
    // A recompute request found no place to advance to.
    CSignalPtr<void()> NothingToRecompute;

    // The pause between passes; tests replace it.
    std::function<void()> sleep;

    // Counts of results that could not be allocated (the request then stays
    // pending for the next pass).
    u32 GetAllocationFailures() const { return m_allocationFailures.load(); }
    // For tests: the next n result allocations fail.
    void FailNextAllocations(u32 n) { m_failAllocations = n; }

private:
    static uint32_t ThreadMain(void* argument);
    std::unique_ptr<RoutingResult> NewResult();
    void Emit(std::unique_ptr<RoutingResult> result);
    void Store(i32 kind, const RouteRequest& request);

    CNavController* m_controller;
    plat::CountedCriticalSection m_requestLock;
    std::map<i32, RouteRequest> m_pending;
    std::atomic<u32> m_allocationFailures{0};
    std::atomic<u32> m_failAllocations{0};
    std::unique_ptr<WorkerThread> m_thread;
};
}
