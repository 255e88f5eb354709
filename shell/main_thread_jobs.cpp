/*
 * Hands a function from another thread to the main thread through one locked queue and a condition
 * variable that all waiters share. A job goes from Waiting to Running to Done, or from Waiting to
 * Dropped, and each of these changes happens under the queue's lock. Waiter and queue both hold
 * the job by shared_ptr, so it lives until the last of them lets go.
 */
#include "shell/main_thread_jobs.h"

#include "shell/app_frame.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace
{
enum class JobState
{
    Waiting,
    Running,
    Done,
    Dropped,
};

struct Job
{
    std::function<void()> work;
    JobState state = JobState::Waiting;
};

struct JobQueue
{
    std::mutex lock;
    std::condition_variable changed;
    std::deque<std::shared_ptr<Job>> waiting;
    bool closed = false;
};

JobQueue& Queue()
{
    static JobQueue queue;
    return queue;
}

void Remove(JobQueue& q, const std::shared_ptr<Job>& job)
{
    for (auto it = q.waiting.begin(); it != q.waiting.end(); ++it)
    {
        if (*it == job)
        {
            q.waiting.erase(it);
            return;
        }
    }
}
} // namespace

bool RunOnMainThread(const std::function<void()>& work, u32 timeoutMs)
{
    JobQueue& q = Queue();
    auto job = std::make_shared<Job>();
    job->work = work;
    {
        std::lock_guard<std::mutex> guard(q.lock);
        if (q.closed)
            return false;
        q.waiting.push_back(job);
    }
    if (!PostAppMessage(kMsgMainThreadJobs))
    {
        std::lock_guard<std::mutex> guard(q.lock);
        Remove(q, job);
        return false;
    }
    std::unique_lock<std::mutex> guard(q.lock);
    // A timeout ends this wait with the job either Waiting, which can still be withdrawn, or
    // Running, which cannot.
    q.changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                       [&] { return job->state == JobState::Done || job->state == JobState::Dropped; });
    if (job->state == JobState::Waiting)
    {
        Remove(q, job);
        job->state = JobState::Dropped;
        return false;
    }
    // A job that started runs to its end on the main thread.
    q.changed.wait(guard, [&] { return job->state != JobState::Running; });
    return job->state == JobState::Done;
}

void RunMainThreadJobs()
{
    JobQueue& q = Queue();
    for (;;)
    {
        std::shared_ptr<Job> job;
        {
            std::lock_guard<std::mutex> guard(q.lock);
            if (q.waiting.empty())
                return;
            job = q.waiting.front();
            q.waiting.pop_front();
            job->state = JobState::Running;
        }
        // Runs without the lock, so other threads can queue jobs meanwhile; this loop picks those
        // up too before it returns.
        job->work();
        {
            std::lock_guard<std::mutex> guard(q.lock);
            job->state = JobState::Done;
        }
        // The waiters share one condition variable, so all are woken and each checks the state of
        // its own job.
        q.changed.notify_all();
    }
}

void CloseMainThreadJobs()
{
    JobQueue& q = Queue();
    {
        std::lock_guard<std::mutex> guard(q.lock);
        q.closed = true;
        for (const std::shared_ptr<Job>& job : q.waiting)
            job->state = JobState::Dropped;
        q.waiting.clear();
    }
    q.changed.notify_all();
}

void OpenMainThreadJobs()
{
    JobQueue& q = Queue();
    std::lock_guard<std::mutex> guard(q.lock);
    q.closed = false;
}
