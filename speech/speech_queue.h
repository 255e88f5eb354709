// The speech player: a thread that plays the sound queue's decoded sounds on
// an audio output (platform/audio.h), applies volume changes and falls
// silent at once on request.
//
// Callers on the main thread append sounds to the sound queue and then set
// the queue ready event ("speechnav::QueueReadyEvent", a named event). The
// thread waits for it, the stop event ("speechnav::StopEvent"), the exit
// event and the volume event. Playing, it keeps one decoded buffer ahead of
// the device, writes every decoded buffer to the device in order, and frees
// buffers the device has finished once more than two are held. The stop
// event resets the device, drops every buffer and sets the stopped event.
//
// The output's gain stands for the device's wave volume: it is read when the
// thread starts and put back when it ends; volume words (v | v << 16) are
// applied as they change. Nothing waits forever: the wait for the device is
// bounded by the play time of what was written plus a margin (a device that
// plays nothing in that time is reset), and Stop waits a bounded time and
// reports a thread that did not end (it is never killed).
//
// Pause and Resume serve the application's wait for the routing thread: while
// paused the thread takes no new buffer and writes none; what the device
// holds plays out; stop, exit and volume are still answered.
//
// Threads: the playback thread runs Run; every public call may come from any
// thread. Locks: the volume lock (a leaf); the sound queue's lock is taken
// only inside the source's calls.
#pragma once

#include "core/str.h"
#include "core/types.h"
#include "platform/audio.h"
#include "platform/sync.h"
#include "platform/thread.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

namespace speechnav
{
class CSoundSource;

// Named events shared with the callers.
constexpr char kStopEventName[] = "speechnav::StopEvent";
constexpr char kQueueReadyEventName[] = "speechnav::QueueReadyEvent";
// How long Stop waits for the thread by default.
constexpr u32 kPlayerStopWaitMs = 5000;
// Beyond the play time of what was written, how long the device may take.
constexpr u32 kDeviceMarginMs = 2000;

class CSpeechQueue
{
public:
    // Stores the source (not owned), creates the events and starts the
    // playback thread, which opens out for the source's format (a device that
    // does not open is replaced by the null sink, with a log line).
    CSpeechQueue(CSoundSource* source, std::unique_ptr<plat::AudioOut> out);
    // Stops the thread when Stop was not called.
    ~CSpeechQueue();
    CSpeechQueue(const CSpeechQueue&) = delete;
    CSpeechQueue& operator=(const CSpeechQueue&) = delete;

    // Shut-down: sets the exit event, resets the stopped event, clears the
    // sound queue, sets the stop event and waits up to waitMs for the thread.
    // False (and a log line) when it is still running; it is left alone.
    bool Stop(u32 waitMs = kPlayerStopWaitMs);
    // Tells the thread the sound queue has new sounds.
    void NotifyQueueReady() { m_queueReady->Set(); }
    // Sets the 16-bit volume v as the word v | v << 16; true when the word
    // changed (the volume event was set), false when it was already that.
    bool SetVolume(u32 volume);
    u32 GetRequestedVolume();
    // How many times SetVolume set the volume event.
    u32 GetVolumeRequestCount() const { return m_volumeRequests.load(); }
    // Silencing: resets the stopped event, clears the sound queue, sets the
    // stop event and waits up to timeoutMs for the stopped event; false when
    // it did not come.
    bool Silence(u32 timeoutMs);
    void Pause();
    void Resume();
    bool IsPaused() const { return m_paused.load(); }

    plat::Event& GetStoppedEvent() { return m_stopped; }
    plat::Event& GetStopEvent() { return *m_stop; }
    plat::Event& GetQueueReadyEvent() { return *m_queueReady; }
    // Buffers the thread holds (decoded and not yet freed).
    size_t GetHeldBufferCount() const { return m_held.load(); }
    // The output played on; null before the thread opened it.
    plat::AudioOut* GetOutput() const { return m_outReady.load() ? m_out.get() : nullptr; }
    bool IsRunning() const { return m_thread.Running(); }

private:
    struct Header;

    void Run();
    // Takes the next decoded sound from the source into a new header.
    bool TakeBuffer();
    // The stop event's work: device reset, every buffer freed, stopped set.
    void DropPlayback();
    // Waits for a buffer to finish or the stop event: 0 a buffer finished,
    // 1 stop, -1 the device played nothing within its bound.
    int WaitForDevice();
    // Hands the requested volume to the output (playback thread).
    void ApplyVolume();
    void FreeFront();

    CSoundSource* m_source;
    std::unique_ptr<plat::AudioOut> m_out;
    std::atomic<bool> m_outReady{false};
    u32 m_rate = 44100;

    plat::Event m_stopped{/*manualReset=*/true, /*initialState=*/false};
    std::shared_ptr<plat::Event> m_stop;
    plat::Event m_exit{true, false};
    std::shared_ptr<plat::Event> m_queueReady;
    plat::Event m_volume{true, false};
    plat::Event m_resume{true, false};
    std::atomic<bool> m_paused{false};

    std::mutex m_volumeLock;
    u32 m_requestedVolume = plat::kFullGain;
    std::atomic<u32> m_volumeRequests{0};
    u32 m_currentVolume = plat::kFullGain; // playback thread only

    // Playback thread only: the buffers in playing order and how many of the
    // first ones were written to the device.
    std::list<std::unique_ptr<Header>> m_headers;
    size_t m_written = 0;
    std::atomic<size_t> m_held{0};

    bool m_stopCalled = false;
    plat::Thread m_thread;
};
}
