// Sound output: a stream of PCM buffers played in the order they are written.
//
// The writer keeps each buffer alive until the output marks it done: after
// its last sample was played, or when Reset or Close drop it. Each buffer
// that becomes done sets the output's done event (automatic reset), which the
// writer waits on with WaitAny beside its own events. The output's gain is a
// volume word as the device had it: the low 16 bits for the left channel,
// the high 16 bits for the right; a mono stream takes the left one. Full gain
// (0xFFFF) passes the samples bit for bit. The gain belongs to this output
// only: the system's mixer is never touched.
//
// Backends:
//   "sdl"       SDL2 audio, beside the window's video. Its callback pulls the
//               written buffers in order, applies the gain, marks each done
//               and sets the event after the buffer's last sample; the
//               environment's SDL_AUDIODRIVER is honoured (dummy in CI; disk
//               writes the raw stream to SDL_DISKAUDIOFILE).
//   "wav:FILE"  a WAV file (RIFF, 16-bit PCM at the opened rate): its sizes are
//               brought up to date after every buffer, so the file is whole at
//               any moment. Paced, it plays in real time on the platform clock
//               (TickMs, so a test's fake clock drives it): samples reach the
//               file as they are played and a buffer is done after its play
//               time; unpaced, a buffer is written and done at once.
//   "none"      a sink that marks every buffer done at once.
// The command line's --audio chooses one; without it a program with a window
// uses SDL and a headless one the null sink.
//
// Thread-safe: one thread writes; Reset, the gain and the event may be used
// from any thread.
//
// Here: AudioOut: PCM buffers played in order, each done when played (or at
// Reset), a done event for WaitAny, a software gain from the device's volume
// word; SDL2 audio (SDL_AUDIODRIVER honoured), a WAV file (paced on TickMs or
// at once) and a null sink; --audio sdl|wav:FILE|none (ParseAudioChoice,
// CreateAudioOut).
#pragma once

#include "platform/sync.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace plat
{
struct AudioFormat
{
    uint32_t rate = 44100;
    uint32_t bits = 16; // only 16-bit samples are played
    uint32_t channels = 1;
};

// One buffer of interleaved 16-bit samples.
struct AudioBuffer
{
    const int16_t* samples = nullptr;
    uint32_t count = 0;
    std::atomic<bool> done{false};
};

// The gain word that plays samples unchanged.
constexpr uint32_t kFullGain = 0xFFFFFFFFu;

// Copies count samples with the gain of a volume word's left half applied:
// s * g / 65535, truncated toward zero; full gain copies them unchanged.
void ApplyGain(const int16_t* in, int16_t* out, uint32_t count, uint32_t volumeWord);

class AudioOut
{
public:
    virtual ~AudioOut() = default;
    AudioOut(const AudioOut&) = delete;
    AudioOut& operator=(const AudioOut&) = delete;

    // Opens the device for the format; false (and nothing open) when it
    // cannot, or the format is not 16-bit.
    virtual bool Open(const AudioFormat& format) = 0;
    // Queues a buffer after those written before it. False, with the buffer
    // left untouched, when the output is not open.
    virtual bool Write(AudioBuffer& buffer) = 0;
    // Stops at once: every written buffer is done when it returns.
    virtual void Reset() = 0;
    // Reset, then releases the device. Open may be called again.
    virtual void Close() = 0;
    // "sdl", "wav" or "none".
    virtual const char* Name() const = 0;

    void SetGain(uint32_t volumeWord) { m_gain.store(volumeWord, std::memory_order_relaxed); }
    uint32_t GetGain() const { return m_gain.load(std::memory_order_relaxed); }
    // Set each time buffers became done; automatic reset.
    Event& DoneEvent() { return m_done; }

protected:
    AudioOut() = default;
    // Marks a buffer done and sets the event.
    void Finish(AudioBuffer& buffer)
    {
        buffer.done.store(true, std::memory_order_release);
        m_done.Set();
    }

    std::atomic<uint32_t> m_gain{kFullGain};
    Event m_done{/*manualReset=*/false, /*initialState=*/false};
};

// What --audio asked for.
struct AudioChoice
{
    enum class Kind
    {
        Default, // SDL with a window, none headless
        Sdl,
        Wav,
        None,
    };
    Kind kind = Kind::Default;
    std::string wavPath;
};

// "sdl", "none" or "wav:FILE" with a non-empty FILE; false for anything else.
bool ParseAudioChoice(const std::string& text, AudioChoice& out);
// The output a choice names; the WAV file of the command line is written
// unpaced, so a headless run's speech is in the file when it ends.
std::unique_ptr<AudioOut> CreateAudioOut(const AudioChoice& choice, bool headless);

std::unique_ptr<AudioOut> CreateNullAudioOut();
std::unique_ptr<AudioOut> CreateWavAudioOut(const std::string& osPath, bool paced);
std::unique_ptr<AudioOut> CreateSdlAudioOut();
}
