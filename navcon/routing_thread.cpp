/*
 * Serves routing requests one at a time on a worker thread. Posting threads leave copies of their
 * requests in a map, and Run goes through RunPass, which takes a request out, runs its job without
 * the request lock and hands the result to ResultReady. The quit travels through the same map but
 * is looked at only between passes, so a running job is finished before the thread ends.
 * Destruction relies on that order: quit stored, worker stopped, then signals and leftover
 * requests cleared.
 */
#include "navcon/routing_thread.h"

#include "core/log.h"
#include "navcon/nav_controller.h"
#include "navcon/route_jobs.h"
#include "platform/clock.h"

#include <new>

namespace navcon
{
CRoutingThread::CRoutingThread(CNavController* controller, bool start) : m_controller(controller)
{
    // Set before Start, because the worker reads this function without a lock.
    sleep = [this] {
        // The worker's own stop request wakes the sleep; on any other thread
        // (a test running the loop) it is a plain pause.
        const WorkerStopToken token = WorkerThread::CurrentStopToken();
        if (!token.IsEmpty())
            token.WaitForStopRequest(kRoutingPassSleepMs);
        else
            plat::SleepMs(kRoutingPassSleepMs);
    };
    if (start)
        Start();
}

void CRoutingThread::Start()
{
    // A second call does nothing. The test takes no lock, so Start must not be called from two
    // threads at once.
    if (m_thread)
        return;
    m_thread = std::make_unique<WorkerThread>("routing", this, &CRoutingThread::ThreadMain);
    m_thread->Resume();
}

CRoutingThread::~CRoutingThread()
{
    // The quit goes in before the stop request, which only cuts the sleep short. In the other
    // order the woken loop could find no quit and run another pass.
    PostQuitRequest();
    if (m_thread)
    {
        m_thread->RequestStop();
        m_thread->Stop(plat::kInfinite);
        m_thread.reset();
    }
    // Cleared only after the worker has stopped, since Emit and RunPass use both signals without a
    // lock.
    ResultReady = CSignalPtr<void(RoutingResult*)>();
    NothingToRecompute = CSignalPtr<void()>();
    plat::CountedCsLock lock(m_requestLock);
    m_pending.clear();
}

uint32_t CRoutingThread::ThreadMain(void* argument)
{
    return static_cast<CRoutingThread*>(argument)->Run();
}

void CRoutingThread::Store(i32 kind, const RouteRequest& request)
{
    plat::CountedCsLock lock(m_requestLock);
    m_pending[kind] = request;
}

void CRoutingThread::PostRouteRequest(const RouteLocation& smoothed, const RouteLocation& raw, CFixed radius,
                                      bool forced)
{
    RouteRequest request;
    request.smoothed = smoothed;
    request.raw = raw;
    request.radius = radius;
    request.forced = forced ? 1 : 0;
    Store(kRequestRoute, request);
}

void CRoutingThread::PostRecomputeRequest(CFixed distance)
{
    // The sum reaches RunRecomputeJob as its time argument, so the values are seconds of driving:
    // posts of 2 and 3 before a pass leave one request of 5.
    RouteRequest request;
    if (TakeRequest(kRequestRecompute, &request))
        request.distance = request.distance + distance;
    else
        request.distance = distance;
    Store(kRequestRecompute, request);
}

void CRoutingThread::PostSignalLossRequest()
{
    Store(kRequestSignalLoss, RouteRequest());
}

void CRoutingThread::PostQuitRequest()
{
    Store(kRequestQuit, RouteRequest());
}

bool CRoutingThread::TakeRequest(i32 kind, RouteRequest* out)
{
    plat::CountedCsLock lock(m_requestLock);
    const auto found = m_pending.find(kind);
    if (found == m_pending.end())
        return false;
    *out = found->second;
    m_pending.erase(found);
    return true;
}

bool CRoutingThread::HasRequest(i32 kind)
{
    plat::CountedCsLock lock(m_requestLock);
    return m_pending.count(kind) != 0;
}

std::unique_ptr<RoutingResult> CRoutingThread::NewResult()
{
    // Counts down without going below zero. failing keeps the value from before the decrement:
    // after FailNextAllocations(2) the next two calls see 2 and 1 and return null, the third sees
    // 0 and allocates.
    u32 failing = m_failAllocations.load();
    while (failing > 0 && !m_failAllocations.compare_exchange_weak(failing, failing - 1))
    {
    }
    std::unique_ptr<RoutingResult> result(failing > 0 ? nullptr : new (std::nothrow) RoutingResult());
    if (!result)
    {
        m_allocationFailures++;
        LogPrintf("Routing thread: no memory for a result, the request waits\n");
    }
    return result;
}

void CRoutingThread::Emit(std::unique_ptr<RoutingResult> result)
{
    if (!ResultReady)
        return; // nobody takes it: it goes here
    // Ownership leaves with the bare pointer, so only one receiver may take it over.
    RoutingResult* handed = result.release();
    CSignal::EmitOneArg(handed, ResultReady);
}

void CRoutingThread::RunPass()
{
    // A result is made before its request is taken, so a request whose
    // result cannot be made stays pending for the next pass.
    RouteRequest request;
    // Looking first avoids allocating a result on idle passes.
    if (HasRequest(kRequestRoute))
    {
        if (std::unique_ptr<RoutingResult> result = NewResult())
        {
            if (TakeRequest(kRequestRoute, &request))
            {
                RunRouteJob(m_controller, request.smoothed, request.raw, result.get(), request.radius,
                            request.forced != 0);
                Emit(std::move(result));
            }
        }
    }
    if (HasRequest(kRequestSignalLoss))
    {
        if (std::unique_ptr<RoutingResult> result = NewResult())
        {
            if (TakeRequest(kRequestSignalLoss, &request))
            {
                RunSignalLossJob(m_controller, result.get());
                Emit(std::move(result));
            }
        }
    }
    if (HasRequest(kRequestRecompute))
    {
        if (std::unique_ptr<RoutingResult> result = NewResult())
        {
            // PostRecomputeRequest briefly removes the pending request to add to it, so it may
            // have gone since the check above. The unused result is then freed and a later pass
            // serves the sum.
            if (TakeRequest(kRequestRecompute, &request))
            {
                if (RunRecomputeJob(m_controller, request.distance, result.get()))
                {
                    Emit(std::move(result));
                }
                else
                {
                    result.reset();
                    CSignal::EmitNoArgs(NothingToRecompute);
                }
            }
        }
    }
}

u32 CRoutingThread::Run()
{
    RouteRequest quit;
    // A quit posted before the loop begins ends it without running a job.
    if (TakeRequest(kRequestQuit, &quit))
        return 0;
    for (;;)
    {
        RunPass();
        if (sleep)
            sleep();
        if (TakeRequest(kRequestQuit, &quit))
            return 0;
    }
}
}
