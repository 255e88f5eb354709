// The speech player's latencies and throughput:
//   - Enqueue to the first sample at the output (the thread's wake-up and
//     the first sound's decoding);
//   - the gap between the sounds of a sentence on SDL's disk driver, which
//     writes the device's stream (goal: none beyond one device period);
//   - ADPCM decoding throughput, with a callgrind count;
//   - stop latency while speaking on SDL's dummy driver (goal: at most 50 ms;
//     the application waits up to 10,000 ms), for silencing and for Stop;
//   - volume latency: SetVolume until the output plays with the new gain.
#include "bench/callgrind_count.h"
#include "bench/temp_dir.h"
#include "core/fsys.h"
#include "gui/resource_locator.h"
#include "platform/audio.h"
#include "speech/adpcm.h"
#include "speech/sound_queue.h"
#include "speech/speech_queue.h"
#include "tools/vqpack/pack_writer.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr const char* kCallgrindPassFlag = "--callgrind-pass";

// A tone around a positive offset: no sample is 0, so gaps show in a stream.
std::vector<i16> Tone(size_t count, double frequency)
{
    std::vector<i16> pcm(count);
    for (size_t i = 0; i < count; i++)
        pcm[i] = static_cast<i16>(9000 + 6000 * std::sin(2 * 3.14159265 * frequency * double(i) / 44100));
    return pcm;
}

// Sounds "s0".."s4" in a pack of their own: seconds long each.
class BenchSounds
{
public:
    explicit BenchSounds(double seconds)
    {
        PackWriter pack;
        for (int i = 0; i < 5; i++)
        {
            const std::vector<i16> pcm = Tone(static_cast<size_t>(seconds * 44100), 300 + 100 * i);
            const std::vector<u8> codes = speechnav::EncodeAdpcm(pcm.data(), pcm.size());
            pack.AddFile("snd/s" + std::to_string(i) + ".adpcm", std::string(codes.begin(), codes.end()));
            m_samples += 2 * codes.size();
        }
        std::vector<uint8_t> image;
        pack.Build(image);
        m_fs.MountPack(u"/speechnav", new fsys::CMemoryStream(image.data(), image.size()));
        m_fs.AddLink(u"spx", u"/speechnav/snd");
    }
    ResourceLocator& Locator() { return m_locator; }
    static speechnav::SoundList Names(int count)
    {
        speechnav::SoundList names;
        for (int i = 0; i < count; i++)
        {
            const char16_t name[] = {u's', static_cast<char16_t>(u'0' + i), 0};
            names.push_back(CStr(name));
        }
        return names;
    }
    size_t SamplesOfFive() const { return m_samples; }

private:
    fsys::CFileSystem m_fs;
    ResourceLocator m_locator{&m_fs};
    size_t m_samples = 0;
};

// An output that notes when its first buffer arrives and finishes each at once.
class TimingOut final : public plat::AudioOut
{
public:
    bool Open(const plat::AudioFormat&) override { return true; }
    bool Write(plat::AudioBuffer& buffer) override
    {
        if (!m_seen.exchange(true))
            m_first = Clock::now();
        Finish(buffer);
        return true;
    }
    void Reset() override { m_done.Set(); }
    void Close() override {}
    const char* Name() const override { return "timing"; }
    void Arm() { m_seen = false; }
    bool Seen() const { return m_seen.load(); }
    Clock::time_point First() const { return m_first; }

private:
    std::atomic<bool> m_seen{false};
    Clock::time_point m_first;
};

void WaitFor(const std::function<bool()>& done)
{
    const auto until = Clock::now() + std::chrono::seconds(30);
    while (!done() && Clock::now() < until)
        std::this_thread::yield();
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void BM_EnqueueToFirstSample(benchmark::State& state)
{
    BenchSounds sounds(1.0);
    speechnav::CSoundQueue queue(&sounds.Locator());
    auto out = std::make_unique<TimingOut>();
    TimingOut* timing = out.get();
    speechnav::CSpeechQueue player(&queue, std::move(out));
    WaitFor([&] { return player.GetOutput() != nullptr; });
    for (auto _ : state)
    {
        timing->Arm();
        const auto start = Clock::now();
        queue.Enqueue(BenchSounds::Names(1));
        player.NotifyQueueReady();
        WaitFor([&] { return timing->Seen(); });
        state.SetIterationTime(Seconds(timing->First() - start));
        WaitFor([&] { return queue.GetCount() == 0; });
    }
    player.Stop();
}
BENCHMARK(BM_EnqueueToFirstSample)->UseManualTime()->Unit(benchmark::kMillisecond);

std::vector<i16> ReadRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<i16> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<i16>(static_cast<u8>(bytes[2 * i]) | static_cast<u8>(bytes[2 * i + 1]) << 8);
    return samples;
}

void BM_GapBetweenSounds(benchmark::State& state)
{
    BenchSounds sounds(0.2);
    BenchTempDir dir;
    const std::string raw = dir.Path("stream.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    i64 worstGap = 0;
    for (auto _ : state)
    {
        speechnav::CSoundQueue queue(&sounds.Locator());
        speechnav::CSpeechQueue player(&queue, plat::CreateSdlAudioOut());
        WaitFor([&] { return player.GetOutput() != nullptr; });
        queue.Enqueue(BenchSounds::Names(5));
        player.NotifyQueueReady();
        // The five sounds (a second) and a period or two of silence after.
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        player.Stop();
        const std::vector<i16> stream = ReadRaw(raw);
        size_t first = 0;
        while (first < stream.size() && stream[first] == 0)
            first++;
        size_t last = stream.size();
        while (last > first && stream[last - 1] == 0)
            last--;
        // The sounds have no zero sample: any span between them is a gap.
        worstGap = std::max<i64>(worstGap, static_cast<i64>(last - first) - static_cast<i64>(sounds.SamplesOfFive()));
    }
    unsetenv("SDL_DISKAUDIOFILE");
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    state.counters["gap_samples"] = static_cast<double>(worstGap);
    state.counters["period_samples"] = 1024;
}
BENCHMARK(BM_GapBetweenSounds)->Iterations(2)->Unit(benchmark::kMillisecond);

std::vector<u8> SecondOfCodes()
{
    const std::vector<i16> pcm = Tone(44100, 440);
    return speechnav::EncodeAdpcm(pcm.data(), pcm.size());
}

void BM_DecodeAdpcm(benchmark::State& state)
{
    const std::vector<u8> codes = SecondOfCodes();
    std::vector<i16> pcm(2 * codes.size());
    for (auto _ : state)
    {
        speechnav::DecodeAdpcm(codes.data(), codes.size(), pcm.data());
        benchmark::DoNotOptimize(pcm.data());
    }
    state.counters["audio_s/s"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * codes.size()));
}
BENCHMARK(BM_DecodeAdpcm)->Unit(benchmark::kMicrosecond);

int RunCallgrindPass()
{
    const std::vector<u8> codes = SecondOfCodes();
    std::vector<i16> pcm(2 * codes.size());
    CALLGRIND_TOGGLE_COLLECT;
    speechnav::DecodeAdpcm(codes.data(), codes.size(), pcm.data());
    CALLGRIND_TOGGLE_COLLECT;
    benchmark::DoNotOptimize(pcm.data());
    return 0;
}

void BM_DecodeAdpcmInstructions(benchmark::State& state)
{
    const uint64_t instructions = MeasureInstructions(state, kCallgrindPassFlag);
    if (instructions != 0)
        state.counters["instr/sample"] = static_cast<double>(instructions) / 44100;
}
BENCHMARK(BM_DecodeAdpcmInstructions)->Iterations(1)->Unit(benchmark::kMillisecond);

// Speaking five seconds on SDL's dummy driver, then silenced (arg 0) or
// stopped for good (arg 1).
void BM_StopLatency(benchmark::State& state)
{
    BenchSounds sounds(1.0);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    for (auto _ : state)
    {
        speechnav::CSoundQueue queue(&sounds.Locator());
        speechnav::CSpeechQueue player(&queue, plat::CreateSdlAudioOut());
        WaitFor([&] { return player.GetOutput() != nullptr; });
        queue.Enqueue(BenchSounds::Names(5));
        player.NotifyQueueReady();
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        const auto start = Clock::now();
        const bool stopped = state.range(0) == 0 ? player.Silence(10000) : player.Stop();
        state.SetIterationTime(Seconds(Clock::now() - start));
        if (!stopped)
            state.SkipWithError("the player did not stop");
        player.Stop();
    }
}
BENCHMARK(BM_StopLatency)->Arg(0)->Arg(1)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// SetVolume until the output plays with the new gain: idle (arg 0), and
// while speaking (arg 1), when the thread takes it up between two sounds.
void BM_VolumeLatency(benchmark::State& state)
{
    BenchSounds sounds(0.5);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    speechnav::CSoundQueue queue(&sounds.Locator());
    speechnav::CSpeechQueue player(&queue, plat::CreateSdlAudioOut());
    WaitFor([&] { return player.GetOutput() != nullptr; });
    u32 volume = 0x4000;
    for (auto _ : state)
    {
        if (state.range(0) == 1 && queue.GetCount() < 2)
        {
            queue.Enqueue(BenchSounds::Names(5));
            player.NotifyQueueReady();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        volume ^= 0x2000;
        const u32 word = volume | volume << 16;
        const auto start = Clock::now();
        player.SetVolume(volume);
        WaitFor([&] { return player.GetOutput()->GetGain() == word; });
        state.SetIterationTime(Seconds(Clock::now() - start));
    }
    player.Stop();
}
BENCHMARK(BM_VolumeLatency)->Arg(0)->Arg(1)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOrPass(argc, argv, kCallgrindPassFlag, RunCallgrindPass);
}
