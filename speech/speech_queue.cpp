/*
 * Plays decoded sounds from a CSoundSource on an audio output, on a thread of its own. Public
 * calls only leave requests, as events, a volume word and a pause flag; Run turns them into device
 * work, so the buffer list and its written count need no lock. Run sleeps on the events, then
 * decodes and writes until the source is empty, and only then waits for the device. Stop and
 * Silence build on that order: they clear the source before they set the stop event.
 */
#include "speech/speech_queue.h"

#include "core/log.h"
#include "platform/clock.h"
#include "speech/sound_queue.h"

#include <cstdio>

namespace speechnav
{
namespace
{
// The device wait looks at the clock this often (real time), so a fake
// clock's play time is seen too.
constexpr u32 kDeviceWaitSliceMs = 20;
} // namespace

// One decoded sound: its PCM bytes and the output's view of them.
struct CSpeechQueue::Header
{
    // Owns the bytes buffer.samples points into, so the header must outlive the output's use of
    // them.
    CStrA pcm;
    plat::AudioBuffer buffer;
};

CSpeechQueue::CSpeechQueue(CSoundSource* source, std::unique_ptr<plat::AudioOut> out)
    : m_source(source), m_out(std::move(out))
{
    m_stop = plat::OpenNamedEvent(kStopEventName, /*manualReset=*/true, /*initialState=*/false);
    m_queueReady = plat::OpenNamedEvent(kQueueReadyEventName, /*manualReset=*/true, /*initialState=*/false);
    m_stop->Reset();
    m_queueReady->Reset();
    if (!m_out)
        m_out = plat::CreateNullAudioOut();
    m_thread.Start([this] { Run(); }, "speech");
}

CSpeechQueue::~CSpeechQueue()
{
    if (!m_stopCalled)
        Stop();
}

bool CSpeechQueue::Stop(u32 waitMs)
{
    m_stopCalled = true;
    m_exit.Set();
    m_stopped.Reset();
    if (m_source)
        m_source->Clear();
    m_stop->Set();
    if (m_thread.Join(waitMs))
        return true;
    LogPrintf("speech: the playback thread did not end within %u ms", waitMs);
    std::fprintf(stderr, "speech: the playback thread did not end within %u ms\n", waitMs);
    return false;
}

bool CSpeechQueue::SetVolume(u32 volume)
{
    // 0x8000 becomes 0x80008000; bits above the low 16 are cut off, so 0x18000 gives the same
    // word.
    const u32 word = (volume & 0xFFFF) | (volume & 0xFFFF) << 16;
    std::lock_guard<std::mutex> lock(m_volumeLock);
    if (word == m_requestedVolume)
        return false;
    m_requestedVolume = word;
    // Set under the lock ApplyVolume resets it under, so a request made meanwhile is not lost.
    m_volume.Set();
    m_volumeRequests.fetch_add(1);
    return true;
}

u32 CSpeechQueue::GetRequestedVolume()
{
    std::lock_guard<std::mutex> lock(m_volumeLock);
    return m_requestedVolume;
}

bool CSpeechQueue::Silence(u32 timeoutMs)
{
    m_stopped.Reset();
    // Cleared before the stop event is set: the inner loop of Run sees that event only in
    // WaitForDevice, which it reaches once the source gives nothing more.
    if (m_source)
        m_source->Clear();
    m_stop->Set();
    return m_stopped.Wait(timeoutMs);
}

void CSpeechQueue::Pause()
{
    // Reset before the flag goes up, or the event left set by the last Resume would keep the
    // paused thread from sleeping.
    m_resume.Reset();
    m_paused.store(true);
}

void CSpeechQueue::Resume()
{
    m_paused.store(false);
    m_resume.Set();
}

bool CSpeechQueue::TakeBuffer()
{
    auto header = std::make_unique<Header>();
    if (!m_source || !m_source->FillBuffer(header->pcm))
        return false;
    header->buffer.samples = reinterpret_cast<const i16*>(header->pcm.GetBytes());
    // Samples, not bytes: 88,200 bytes are 44,100 samples, one second at 44,100 Hz.
    header->buffer.count = header->pcm.GetLength() / 2;
    m_headers.push_back(std::move(header));
    m_held.store(m_headers.size());
    return true;
}

void CSpeechQueue::FreeFront()
{
    m_headers.pop_front();
    // The front must be a written buffer, or this unsigned count would wrap below zero.
    m_written--;
    m_held.store(m_headers.size());
}

void CSpeechQueue::DropPlayback()
{
    // The device is reset first, since the headers cleared below own the samples it was given.
    m_out->Reset();
    m_stop->Reset();
    m_queueReady->Reset();
    m_headers.clear();
    m_written = 0;
    m_held.store(0);
    m_stopped.Set();
}

void CSpeechQueue::ApplyVolume()
{
    std::lock_guard<std::mutex> lock(m_volumeLock);
    if (m_requestedVolume != m_currentVolume)
    {
        m_out->SetGain(m_requestedVolume);
        m_currentVolume = m_requestedVolume;
    }
    m_volume.Reset();
}

int CSpeechQueue::WaitForDevice()
{
    // The bound: the play time of what the device still holds, and a margin.
    u64 frames = 0;
    bool pending = false;
    size_t i = 0;
    for (const auto& h : m_headers)
    {
        if (i++ >= m_written)
            break;
        if (!h->buffer.done.load(std::memory_order_acquire))
        {
            frames += h->buffer.count;
            pending = true;
        }
    }
    // Everything written has played (its done notice already taken): waiting
    // would only hold back the next sentence for the margin.
    if (!pending)
        return 0;
    // With one second left at 44,100 Hz this is 44,100 * 1000 / 44,100 + 2000 = 3000 ms, counted
    // from the start of this wait.
    const u64 boundMs = frames * 1000 / m_rate + kDeviceMarginMs;
    const u32 start = plat::TickMs();
    for (;;)
    {
        // A volume change is taken up while a sound plays, not after it.
        const int which = plat::WaitAny({&m_out->DoneEvent(), m_stop.get(), &m_volume}, kDeviceWaitSliceMs);
        if (which == 2)
        {
            ApplyVolume();
            continue;
        }
        if (which == 0 || which == 1)
            return which;
        if (plat::TickMs() - start > boundMs)
            return -1;
    }
}

void CSpeechQueue::Run()
{
    u32 rate = 0;
    u32 bits = 0;
    if (m_source)
        m_source->GetFormat(rate, bits);
    const plat::AudioFormat format{rate, bits, 1};
    if (!m_out->Open(format))
    {
        LogPrintf("speech: the %s audio output did not open; the speech is not heard", m_out->Name());
        std::fprintf(stderr, "speech: the %s audio output did not open; the speech is not heard\n", m_out->Name());
        m_out = plat::CreateNullAudioOut();
        m_out->Open(format);
    }
    // Without a source the rate is still 0 here, and WaitForDevice divides by it.
    m_rate = rate > 0 ? rate : 44100;
    // Published once m_out is final, so GetOutput cannot hand out an output that was replaced.
    m_outReady.store(true);
    // The output's gain stands for the system's wave volume: kept and put back.
    const u32 startVolume = m_out->GetGain();
    m_currentVolume = startVolume;

    while (!m_exit.IsSet())
    {
        // Paused, a new queue notice waits for the resume.
        plat::Event& work = m_paused.load() ? m_resume : *m_queueReady;
        plat::WaitAny({&work, &m_exit, &m_volume, m_stop.get()}, plat::kInfinite);
        if (m_stop->IsSet())
        {
            DropPlayback();
            continue;
        }
        if (m_exit.IsSet())
            break;
        for (;;)
        {
            if (m_volume.IsSet())
            {
                ApplyVolume();
                // The outer wait returns at once while the queue ready event, which is
                // manual-reset, is still set.
                break;
            }
            if (m_paused.load())
                break;
            if (m_written == m_headers.size())
                TakeBuffer();
            if (m_written == m_headers.size())
            {
                // The sound queue was empty.
                m_queueReady->Reset();
                if (m_headers.size() < 2)
                    break;
            }
            if (m_written < m_headers.size())
            {
                // A buffer the output refuses counts as played.
                auto it = std::next(m_headers.begin(), static_cast<std::ptrdiff_t>(m_written));
                if (!m_out->Write((*it)->buffer))
                    (*it)->buffer.done.store(true);
                m_written++;
            }
            // One decoded buffer waits ahead of the device.
            TakeBuffer();
            // True when the source had nothing more. With two sounds queued, the first pass writes
            // one and decodes the other; the second writes that one, finds no third and waits here
            // with two written.
            if (m_written == m_headers.size() && m_written > 0)
            {
                const int which = WaitForDevice();
                if (which == 1)
                {
                    DropPlayback();
                    break;
                }
                if (which < 0)
                {
                    LogPrintf("speech: the %s audio output played nothing in time; it is reset", m_out->Name());
                    m_out->Reset();
                }
                if (m_headers.size() > 2)
                {
                    // Fixed beforehand because FreeFront lowers m_written: with five written and
                    // the first three played, three are freed and two stay.
                    const size_t limit = m_written;
                    for (size_t freed = 0; freed < limit && !m_headers.empty()
                                           && m_headers.front()->buffer.done.load(std::memory_order_acquire);
                         freed++)
                        FreeFront();
                }
                break;
            }
            if (m_exit.IsSet())
                break;
        }
    }

    // Exit leads here with or without a DropPlayback before it, so the device is reset before the
    // samples are freed.
    m_out->Reset();
    m_headers.clear();
    m_written = 0;
    m_held.store(0);
    m_stopped.Set();
    m_out->SetGain(startVolume);
    m_out->Close();
}
}
