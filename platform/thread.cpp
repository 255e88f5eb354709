/*
 * Runs a body on a std::thread and learns of its end through an event, which allows a wait with a
 * time-out that std::thread::join lacks. The event lives in a State block shared by owner and
 * thread, so a detached thread can still set it after the Thread object is gone.
 */
#include "platform/thread.h"

#include <cstdio>
#include <pthread.h>

namespace plat
{
Thread::~Thread()
{
    RequestStop();
    if (!Join(5000))
    {
        // Never kill it: let it finish on its own after we are gone.
        std::fprintf(stderr, "thread did not stop within 5 s; left running detached\n");
        if (m_thread.joinable())
            m_thread.detach();
    }
}

bool Thread::Start(std::function<void()> body, const std::string& name)
{
    if (Running())
        return false;
    // A finished body leaves m_thread joinable, and assigning over a joinable std::thread
    // terminates the program.
    if (m_thread.joinable())
        m_thread.join();
    m_stop = false;
    m_stopEvent.Reset();
    auto state = std::make_shared<State>();
    m_state = state;
    m_thread = std::thread([state, body = std::move(body)] {
        body();
        state->done.Set();
    });
    // Linux refuses thread names longer than 15 characters plus the NUL.
    if (!name.empty())
        pthread_setname_np(m_thread.native_handle(), name.substr(0, 15).c_str());
    return true;
}

void Thread::RequestStop()
{
    m_stop = true;
    m_stopEvent.Set();
}

bool Thread::Join(uint32_t timeoutMs)
{
    if (!m_thread.joinable())
        return true;
    if (!m_state->done.Wait(timeoutMs))
        return false;
    m_thread.join();
    return true;
}

bool Thread::Running() const
{
    return m_thread.joinable() && m_state && !m_state->done.IsSet();
}
}
