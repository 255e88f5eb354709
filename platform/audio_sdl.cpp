// The SDL2 audio backend: SDL's audio thread pulls the written buffers. SDL
// is loaded when the first sound is opened (sdl_library.h).
#include "platform/audio.h"

#include "platform/sdl_library.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace plat
{
namespace
{
// Frames per device period: about 23 ms at 44.1 kHz.
constexpr uint16_t kSdlPeriodFrames = 1024;

class SdlAudioOut final : public AudioOut
{
public:
    ~SdlAudioOut() override { Close(); }

    bool Open(const AudioFormat& format) override
    {
        Close();
        if (format.bits != 16 || format.channels == 0 || format.channels > 8 || format.rate == 0)
            return false;
        m_sdl = Sdl();
        if (!m_sdl)
        {
            std::fprintf(stderr, "audio: SDL audio unavailable: %s\n", SdlLoadError().c_str());
            return false;
        }
        if (m_sdl->InitSubSystem(SDL_INIT_AUDIO) != 0)
        {
            std::fprintf(stderr, "audio: SDL audio unavailable: %s\n", m_sdl->GetError());
            return false;
        }
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(format.rate);
        want.format = AUDIO_S16SYS;
        want.channels = static_cast<Uint8>(format.channels);
        want.samples = kSdlPeriodFrames;
        want.callback = &SdlAudioOut::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to what the device takes.
        m_device = m_sdl->OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (m_device == 0)
        {
            std::fprintf(stderr, "audio: cannot open the SDL audio device: %s\n", m_sdl->GetError());
            m_sdl->QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        m_channels = format.channels;
        m_sdl->PauseAudioDevice(m_device, 0);
        return true;
    }

    bool Write(AudioBuffer& buffer) override
    {
        if (m_device == 0)
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(&buffer);
        return true;
    }

    void Reset() override
    {
        std::vector<AudioBuffer*> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            dropped.assign(m_queue.begin(), m_queue.end());
            m_queue.clear();
            m_offset = 0;
        }
        for (AudioBuffer* b : dropped)
            b->done.store(true, std::memory_order_release);
        m_done.Set();
    }

    void Close() override
    {
        if (m_device == 0)
            return;
        // Returns once the callback has ended for good.
        m_sdl->CloseAudioDevice(m_device);
        m_device = 0;
        Reset();
        m_sdl->QuitSubSystem(SDL_INIT_AUDIO);
        // SDL keeps per-thread data (its error text) that only its own
        // threads free when they end; the thread that played frees its own.
        m_sdl->TLSCleanup();
    }

    const char* Name() const override { return "sdl"; }

private:
    static void SDLCALL Callback(void* user, Uint8* stream, int length)
    {
        static_cast<SdlAudioOut*>(user)->Fill(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(length) / 2);
    }

    // Copies the written buffers into the device's period in order, with the
    // gain; silence after the last one.
    void Fill(int16_t* out, uint32_t count)
    {
        const uint32_t gain = GetGain();
        bool finished = false;
        uint32_t filled = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            while (filled < count && !m_queue.empty())
            {
                AudioBuffer* b = m_queue.front();
                const uint32_t take = std::min(b->count - m_offset, count - filled);
                ApplyGain(b->samples + m_offset, out + filled, take, gain);
                filled += take;
                m_offset += take;
                if (m_offset >= b->count)
                {
                    m_queue.pop_front();
                    m_offset = 0;
                    b->done.store(true, std::memory_order_release);
                    finished = true;
                }
            }
        }
        std::memset(out + filled, 0, static_cast<size_t>(count - filled) * 2);
        if (finished)
            m_done.Set();
    }

    const SdlApi* m_sdl = nullptr; // set by the first Open
    SDL_AudioDeviceID m_device = 0;
    uint32_t m_channels = 1;
    std::mutex m_mutex;
    std::deque<AudioBuffer*> m_queue;
    uint32_t m_offset = 0; // samples of the front buffer already played
};
} // namespace

std::unique_ptr<AudioOut> CreateSdlAudioOut()
{
    return std::make_unique<SdlAudioOut>();
}
}
