// The thread that every GPS reader and the receiver detection run on. A
// reader owns one connection to a receiver and feeds what it reads to a
// CNmeaParser on this thread; it reports its progress through a connection
// state and sigStateChanged.
//
// Stopping is cooperative: the run event is set while the thread is meant to
// run, and whoever stops a reader resets it and waits for the thread. The
// body's sleeps wake at once when that happens, so a stop costs at most the
// call the body is in (a port read, a driver call: each bounded in time).
//
// Here: Time-outs: serial: reads of 1024 bytes (300 ms interval, 500 ms
// total), 350 ms pause after a read that did not fill the buffer (full reads
// follow each other at once), 2000 ms silence before each of 3 reconnections,
// then sigConnectionLost; Bluetooth: 1 s between connection attempts, 6000 ms
// without valid data (a link that is down gets three more periods); driver
// library: a position read waits at most 1500 ms, 350 ms pause, a failed read
// reports a loss (stop false). Replay: ":<ms>" lines pace it by their
// differences (never negative), other lines 300 ms; at the end of the file the
// reader turns to the port.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/signal.h"
#include "core/trackable.h"
#include "platform/sync.h"
#include "platform/thread.h"

// Connection states.
constexpr int GPS_READER_STOPPED = 0;    // no thread runs
constexpr int GPS_READER_CONNECTING = 1; // the thread runs, the source is not open yet
constexpr int GPS_READER_CONNECTED = 2;  // the source is open
constexpr int GPS_READER_VALID_GPS = 3;  // a complete sentence, frame or position came

class CGpsReaderThread : public virtual CTrackable
{
public:
    // Results of Start.
    static constexpr int kStarted = 0;
    static constexpr int kNotCreated = 1;
    static constexpr int kEndedEarly = 2;

    CGpsReaderThread();
    // Stops the thread and waits for it. A subclass stops it in its own
    // destructor already, since the body uses the subclass's members.
    ~CGpsReaderThread() override;
    CGpsReaderThread(const CGpsReaderThread&) = delete;
    CGpsReaderThread& operator=(const CGpsReaderThread&) = delete;

    // Starts the thread (after waiting for an earlier one to end) and returns
    // once the body has signalled that it runs (kStarted), or has ended
    // without doing so (kEndedEarly); kNotCreated when no thread could be made.
    int Start();
    // Asks the thread to stop and waits for it without a time limit.
    void Stop();
    // Asks the thread to stop and waits at most timeoutMs for it: true when no
    // thread runs any more. A thread that does not end in time is left
    // running (never killed); a later Stop or StopWithin waits for it again.
    bool StopWithin(uint32_t timeoutMs);
    // Only asks: resets the run event and wakes the body's sleeps.
    void RequestStop();
    // Whether a thread exists that has not ended yet (also while it stops).
    bool ThreadAlive() const { return m_thread.Running(); }
    // Whether the thread is meant to run (the run event is set).
    bool IsRunning() const { return m_runEvent.IsSet(); }

    int GetState() const { return m_state.load(); }
    // Asks the running thread to restart its no-data timer at its next pass;
    // readers without such a timer ignore it.
    virtual void ResetTimeout() {}

    CSignalPtr<void(int)> sigStateChanged; // the new state, on the reader thread
    // A reader's source stopped delivering valid data (or went away), on the
    // reader thread. Each reader says what stop is preset to and what it does
    // with the listener's answer; the detection never emits it.
    CSignalPtr<void(bool&)> sigConnectionLost;

protected:
    // The thread body. Its first action is SignalStarted.
    virtual void Run(uint32_t argument) = 0;

    // Sets the run event: lets Start return.
    void SignalStarted();
    // Whether the body should go on (the run event is still set).
    bool ShouldRun() const { return m_runEvent.IsSet(); }
    // Sleeps ms, or less when a stop is requested; true in that case. Under a
    // fake clock it moves the clock on instead (platform/clock.h).
    bool Pause(uint32_t ms) { return m_wakeEvent.SleepUnlessSet(ms); }
    // Set by RequestStop, for bodies that wait on an event of their own too.
    plat::Event& WakeEvent() { return m_wakeEvent; }
    // Stores the state and emits sigStateChanged when it differs.
    void SetState(int state);
    // Emits sigConnectionLost.
    virtual void OnConnectionLost(bool& stop);

private:
    void ThreadMain();

    plat::Thread m_thread;
    plat::Event m_runEvent{/*manualReset=*/true, /*initialState=*/false};
    plat::Event m_wakeEvent{/*manualReset=*/true, /*initialState=*/false};
    plat::Event m_endedEvent{/*manualReset=*/true, /*initialState=*/false};
    std::atomic<bool> m_signalled{false};
    uint32_t m_argument = 0;
    std::atomic<int> m_state{GPS_READER_STOPPED};
};
