/*
 * Runs a subclass's Run on a thread of its own and steers it through events. Start ends an earlier
 * thread, clears the flags and waits until the new body has either signalled or ended. A stop
 * request resets the run event, which the body polls, and sets the wake event to cut its sleeps
 * short.
 */
#include "gps/gps_reader_thread.h"

CGpsReaderThread::CGpsReaderThread() = default;

CGpsReaderThread::~CGpsReaderThread()
{
    Stop();
}

int CGpsReaderThread::Start()
{
    RequestStop();
    m_thread.Join();
    m_wakeEvent.Reset();
    m_endedEvent.Reset();
    m_signalled = false;
    m_argument = 0;
    if (!m_thread.Start([this] { ThreadMain(); }, "gps reader"))
        return kNotCreated;
    plat::WaitAny({&m_runEvent, &m_endedEvent}, plat::kInfinite);
    // The flag decides, not the run event: a body that signalled and finished at once has already
    // reset that event.
    if (m_signalled)
        return kStarted;
    m_thread.Join();
    return kEndedEarly;
}

void CGpsReaderThread::Stop()
{
    RequestStop();
    m_thread.Join();
}

bool CGpsReaderThread::StopWithin(uint32_t timeoutMs)
{
    RequestStop();
    return m_thread.Join(timeoutMs);
}

void CGpsReaderThread::RequestStop()
{
    m_runEvent.Reset();
    m_wakeEvent.Set();
}

void CGpsReaderThread::SignalStarted()
{
    m_signalled = true;
    m_runEvent.Set();
}

void CGpsReaderThread::SetState(int state)
{
    if (m_state.exchange(state) != state)
        CSignal::EmitOneArg(state, sigStateChanged);
}

void CGpsReaderThread::OnConnectionLost(bool& stop)
{
    CSignal::EmitOneArg(stop, sigConnectionLost);
}

void CGpsReaderThread::ThreadMain()
{
    Run(m_argument);
    SetState(GPS_READER_STOPPED);
    // The thread is over: it no longer counts as running, whichever way the
    // body left.
    m_runEvent.Reset();
    m_endedEvent.Set();
}
