// The null sink, the WAV sink and the choice of output.
#include "platform/audio.h"

#include "platform/clock.h"
#include "platform/wav_file.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace plat
{
// Just the low half of the word counts, so a word whose halves differ plays at its left level. The
// output may be the input array itself.
void ApplyGain(const int16_t* in, int16_t* out, uint32_t count, uint32_t volumeWord)
{
    const int32_t gain = static_cast<int32_t>(volumeWord & 0xFFFF);
    if (gain == 0xFFFF)
    {
        // At full gain an in-place call has nothing to do, and std::copy does not allow its output
        // to start inside its input.
        if (in != out)
            std::copy(in, in + count, out);
        return;
    }
    // The product is at most 32768 * 65534 in size, which still fits an int32_t. With gain 0x8000
    // a sample of 1000 gives 32768000 / 65535 = 500, and -1000 gives -500.
    for (uint32_t i = 0; i < count; i++)
        out[i] = static_cast<int16_t>(in[i] * gain / 0xFFFF);
}

namespace
{
// Keeps no queue: Write finishes the buffer before it returns, so Reset has nothing to drop and
// just sets the event for a waiting writer.
class NullAudioOut final : public AudioOut
{
public:
    bool Open(const AudioFormat& format) override
    {
        m_open = format.bits == 16 && format.channels > 0 && format.rate > 0;
        return m_open;
    }
    bool Write(AudioBuffer& buffer) override
    {
        if (!m_open)
            return false;
        Finish(buffer);
        return true;
    }
    void Reset() override { m_done.Set(); }
    void Close() override { m_open = false; }
    const char* Name() const override { return "none"; }

private:
    bool m_open = false;
};

// How often the paced sink looks at the clock (real time).
constexpr uint32_t kWavPumpMs = 2;

// Unpaced, Write appends to the file and finishes the buffer itself. Paced, Write just queues a
// pointer and the Pump thread does the appending as the clock advances. m_mutex guards the file,
// the queue and the run counters; the methods ending in Locked expect it to be held.
class WavAudioOut final : public AudioOut
{
public:
    WavAudioOut(std::string path, bool paced) : m_path(std::move(path)), m_paced(paced) {}
    ~WavAudioOut() override { Close(); }

    bool Open(const AudioFormat& format) override
    {
        // Joins the pump of an earlier Open. Assigning to m_pump while it is still joinable would
        // terminate the program.
        Close();
        if (format.bits != 16 || format.channels == 0 || format.rate == 0)
            return false;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_file = std::fopen(m_path.c_str(), "wb");
        if (!m_file)
        {
            std::fprintf(stderr, "audio: cannot write %s\n", m_path.c_str());
            return false;
        }
        m_format = format;
        m_dataBytes = 0;
        m_full = false;
        // A header for zero data bytes goes out first, so the file has one even if no sound
        // follows.
        WriteHeaderLocked();
        m_stopPump = false;
        m_runSamples = 0;
        m_consumed = 0;
        // The new thread blocks on m_mutex until Open returns, so it starts with the state above
        // complete.
        if (m_paced)
            m_pump = std::thread([this] { Pump(); });
        return true;
    }

    bool Write(AudioBuffer& buffer) override
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_file)
            return false;
        if (!m_paced)
        {
            AppendLocked(buffer.samples, buffer.count);
            lock.unlock();
            Finish(buffer);
            return true;
        }
        // A buffer written to an idle sink starts a new run of play time; one
        // written while the sink still plays follows without a gap.
        const uint32_t now = TickMs();
        // The run restarts at the present time, so that silence between two sounds is not counted
        // as played time, which would make the new buffer due at once.
        if (m_queue.empty() && PlayedSamplesLocked(now) >= m_runSamples)
        {
            m_runStart = now;
            m_runSamples = 0;
            m_consumed = 0;
            m_offset = 0;
        }
        // The count covers all channels, while play time runs in frames: 2048 stereo samples add
        // 1024.
        m_runSamples += buffer.count / m_format.channels;
        m_queue.push_back(&buffer);
        return true;
    }

    void Reset() override
    {
        // The pointers are taken out under the mutex, so Pump can no longer reach them. Once done
        // is true the writer may free the buffer, so it is not touched after that.
        std::vector<AudioBuffer*> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            dropped.assign(m_queue.begin(), m_queue.end());
            m_queue.clear();
            m_offset = 0;
            // Takes the dropped frames off the run. The clock has already reached m_consumed, so
            // the next Write starts a new run.
            m_runSamples = m_consumed;
        }
        for (AudioBuffer* b : dropped)
            b->done.store(true, std::memory_order_release);
        m_done.Set();
    }

    void Close() override
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (!m_file)
                return;
        }
        if (m_pump.joinable())
        {
            {
                // The flag changes under the mutex so that Pump cannot miss it between its test
                // and its wait. The join below must run without the mutex, because Pump has to
                // take it again to leave the wait.
                std::lock_guard<std::mutex> lock(m_mutex);
                m_stopPump = true;
            }
            m_wake.notify_all();
            m_pump.join();
        }
        // With the pump gone, this finishes the buffers it had not played to their end.
        Reset();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_file)
        {
            std::fclose(m_file);
            m_file = nullptr;
        }
    }

    const char* Name() const override { return "wav"; }

private:
    // Frames the clock says have been played since the run began.
    uint64_t PlayedSamplesLocked(uint32_t now) const
    {
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        const uint32_t elapsed = now - m_runStart;
        // In 32 bits the product would overflow after about 97 s at 44100 Hz. Counting from the
        // start of the run keeps rounding from adding up: 2 ms gives 88 frames, 10 ms gives 441.
        return static_cast<uint64_t>(elapsed) * m_format.rate / 1000;
    }

    void WriteHeaderLocked()
    {
        const std::string header = WavHeader(m_format.rate, m_format.channels, 16, m_dataBytes);
        // Overwrites the header in place, which relies on WavHeader giving the same length each
        // time, then returns to the end for the next append.
        std::fseek(m_file, 0, SEEK_SET);
        std::fwrite(header.data(), 1, header.size(), m_file);
        std::fseek(m_file, 0, SEEK_END);
        std::fflush(m_file);
    }

    // Appends samples with the current gain and brings the sizes up to date.
    void AppendLocked(const int16_t* samples, uint32_t count)
    {
        if (!m_file || count == 0)
            return;
        // The sum is made in 64 bits so it cannot wrap past the limit. A block that does not fit
        // is dropped whole, yet its buffer still becomes done; the message appears once per Open.
        if (m_dataBytes + static_cast<uint64_t>(count) * 2 > kWavMaxDataBytes)
        {
            if (!m_full)
                std::fprintf(stderr, "audio: %s is full; further sound is dropped\n", m_path.c_str());
            m_full = true;
            return;
        }
        m_scratch.resize(count);
        // The gain is read for each block, so a change takes effect at the next append, even in
        // the middle of a paced buffer.
        ApplyGain(samples, m_scratch.data(), count, GetGain());
        std::vector<uint8_t> bytes(static_cast<size_t>(count) * 2);
        for (uint32_t i = 0; i < count; i++)
        {
            // WAV samples are stored low byte first whatever the machine's order: -2 becomes
            // 0xFFFE and is written as FE FF.
            const uint16_t v = static_cast<uint16_t>(m_scratch[i]);
            bytes[2 * i] = static_cast<uint8_t>(v & 0xFF);
            bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
        }
        std::fwrite(bytes.data(), 1, bytes.size(), m_file);
        m_dataBytes += static_cast<uint32_t>(bytes.size());
        WriteHeaderLocked();
    }

    // The paced sink's player: moves the samples whose play time has come
    // into the file and finishes the buffers played to their end.
    void Pump()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopPump)
        {
            // The wait gives up the mutex, which lets Write and Reset in. An early wake does no
            // harm, since the due frames are worked out afresh from the clock.
            m_wake.wait_for(lock, std::chrono::milliseconds(kWavPumpMs));
            if (m_stopPump)
                break;
            // Capped at the frames written, so a clock that runs past the last buffer does not
            // claim frames that do not exist.
            const uint64_t due = std::min<uint64_t>(PlayedSamplesLocked(TickMs()), m_runSamples);
            bool finished = false;
            while (m_consumed < due && !m_queue.empty())
            {
                AudioBuffer* b = m_queue.front();
                const uint32_t frames = b->count / m_format.channels;
                // Takes the smaller of what is left in the buffer and what is due: with 441 due,
                // 400 consumed and 500 left, 41 frames go out and the buffer stays at the front.
                const uint32_t take = static_cast<uint32_t>(std::min<uint64_t>(frames - m_offset, due - m_consumed));
                AppendLocked(b->samples + static_cast<size_t>(m_offset) * m_format.channels, take * m_format.channels);
                m_offset += take;
                m_consumed += take;
                if (m_offset >= frames)
                {
                    m_queue.pop_front();
                    m_offset = 0;
                    b->done.store(true, std::memory_order_release);
                    finished = true;
                }
            }
            // One set may stand for several buffers finished in this pass, so the writer has to
            // look at their done flags.
            if (finished)
                m_done.Set();
        }
    }

    const std::string m_path;
    const bool m_paced;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::thread m_pump;
    bool m_stopPump = false;
    FILE* m_file = nullptr;
    AudioFormat m_format;
    uint32_t m_dataBytes = 0;
    bool m_full = false;
    std::vector<int16_t> m_scratch;
    // Pointers to the writer's buffers, not owned; the front one is being played.
    std::deque<AudioBuffer*> m_queue;
    // The current run of play time: its start on the clock, the frames
    // written into it and those played so far; the offset into the front
    // buffer in frames.
    uint32_t m_runStart = 0;
    uint64_t m_runSamples = 0;
    uint64_t m_consumed = 0;
    uint32_t m_offset = 0;
};
} // namespace

bool ParseAudioChoice(const std::string& text, AudioChoice& out)
{
    // Reset first, so a rejected text leaves the default choice behind.
    out = AudioChoice();
    if (text == "sdl")
        out.kind = AudioChoice::Kind::Sdl;
    else if (text == "none")
        out.kind = AudioChoice::Kind::None;
    else if (text.rfind("wav:", 0) == 0 && text.size() > 4)
    {
        // The size test above turns down a bare "wav:"; "wav:a" gives the path "a".
        out.kind = AudioChoice::Kind::Wav;
        out.wavPath = text.substr(4);
    }
    else
        return false;
    return true;
}

std::unique_ptr<AudioOut> CreateAudioOut(const AudioChoice& choice, bool headless)
{
    switch (choice.kind)
    {
    case AudioChoice::Kind::Sdl:
        return CreateSdlAudioOut();
    case AudioChoice::Kind::Wav:
        return CreateWavAudioOut(choice.wavPath, /*paced=*/false);
    case AudioChoice::Kind::None:
        return CreateNullAudioOut();
    case AudioChoice::Kind::Default:
        break;
    }
    // Only the default choice looks at headless; a named output is used with or without a window.
    return headless ? CreateNullAudioOut() : CreateSdlAudioOut();
}

std::unique_ptr<AudioOut> CreateNullAudioOut()
{
    return std::make_unique<NullAudioOut>();
}

std::unique_ptr<AudioOut> CreateWavAudioOut(const std::string& osPath, bool paced)
{
    return std::make_unique<WavAudioOut>(osPath, paced);
}
}
