// The player on real outputs: the paced WAV sink driven by a fake clock, and
// SDL2 audio with its disk and dummy drivers.
#include "speech/speech_queue.h"

#include "platform/clock.h"
#include "platform/wav_file.h"
#include "speech/sound_queue.h"
#include "tests/speech/test_sounds.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

using speechnav::CSoundQueue;
using speechnav::CSpeechQueue;
using speechnav::SoundList;

namespace
{
SoundList Names(const std::vector<std::string>& names)
{
    SoundList list;
    for (const std::string& n : names)
        list.push_back(CStr(std::u16string(n.begin(), n.end()).c_str()));
    return list;
}

bool IsPrefix(const std::vector<i16>& part, const std::vector<i16>& whole)
{
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

class PlayerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_sounds.Add("a", Tone(4410, 440));  // 100 ms
        m_sounds.Add("b", Tone(6615, 660));  // 150 ms
        m_sounds.Add("c", Tone(2205, 990));  // 50 ms
        m_sounds.Mount();
        m_queue = std::make_unique<CSoundQueue>(&m_sounds.Locator());
    }
    void Start(std::unique_ptr<plat::AudioOut> out)
    {
        m_player = std::make_unique<CSpeechQueue>(m_queue.get(), std::move(out));
        ASSERT_TRUE(WaitUntil([&] { return m_player->GetOutput() != nullptr; }, 10));
    }
    void TearDown() override
    {
        if (m_player)
        {
            EXPECT_TRUE(m_player->Stop());
        }
    }
    // What the main thread does to say sounds.
    void Say(const std::vector<std::string>& names)
    {
        m_queue->Enqueue(Names(names));
        m_player->NotifyQueueReady();
    }

    TestSounds m_sounds;
    std::unique_ptr<CSoundQueue> m_queue;
    std::unique_ptr<CSpeechQueue> m_player;
};

// The WAV sink, paced by a fake clock that the test moves.
class PlayerOnWav : public PlayerTest
{
protected:
    void SetUp() override
    {
        PlayerTest::SetUp();
        Start(plat::CreateWavAudioOut(m_dir.Path("out.wav"), /*paced=*/true));
    }
    std::vector<i16> Written()
    {
        plat::WavData wav;
        EXPECT_TRUE(plat::ReadWavFile(m_dir.Path("out.wav"), wav));
        EXPECT_EQ(wav.rate, 44100u);
        EXPECT_EQ(wav.channels, 1u);
        return wav.samples;
    }
    // Moves the clock on in 5 ms steps until done() holds, at most limitMs.
    bool PlayUntil(const std::function<bool()>& done, u32 limitMs = 3000)
    {
        for (u32 t = 0; t < limitMs; t += 5)
        {
            if (done())
                return true;
            m_clock.Advance(5);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }
    // Moves the clock on by ms, giving the threads time to follow.
    void Play(u32 ms) { PlayUntil([] { return false; }, ms); }

    plat::ScopedFakeClock m_clock;
    TempDir m_dir;
};
} // namespace

TEST_F(PlayerOnWav, ASentencePlaysItsSoundsSampleForSample)
{
    const std::vector<i16> expect = m_sounds.Played({"a", "b", "c"});
    Say({"a", "b", "c"});
    ASSERT_TRUE(PlayUntil([&] { return Written().size() >= expect.size(); }));
    Play(100);
    EXPECT_EQ(Written(), expect);
    // Finished buffers beyond two are freed.
    EXPECT_LE(m_player->GetHeldBufferCount(), 2u);
    // The next sentence follows in the same stream.
    Say({"c"});
    ASSERT_TRUE(PlayUntil([&] { return Written().size() >= expect.size() + 2206; }));
    EXPECT_EQ(Written(), m_sounds.Played({"a", "b", "c", "c"}));
}

TEST_F(PlayerOnWav, StopDuringTheSecondSoundCutsTheRest)
{
    const std::vector<i16> ab = m_sounds.Played({"a", "b"});
    const size_t aLength = m_sounds.Played({"a"}).size();
    Say({"a", "b", "c"});
    ASSERT_TRUE(PlayUntil([&] { return Written().size() > aLength + 500; }));
    EXPECT_TRUE(m_player->Silence(/*timeoutMs=*/5000));
    EXPECT_EQ(m_player->GetHeldBufferCount(), 0u);
    const size_t atStop = Written().size();
    Play(500);
    const std::vector<i16> after = Written();
    // Nothing after the second sound.
    EXPECT_TRUE(IsPrefix(after, ab));
    EXPECT_LT(after.size(), ab.size());
    EXPECT_EQ(after.size(), atStop);
    EXPECT_EQ(m_queue->GetCount(), 0u);

    // The player goes on with the next sentence.
    Say({"c"});
    ASSERT_TRUE(PlayUntil([&] { return Written().size() >= after.size() + 2206; }));
    std::vector<i16> expect = after;
    const std::vector<i16> c = m_sounds.Played({"c"});
    expect.insert(expect.end(), c.begin(), c.end());
    EXPECT_EQ(Written(), expect);
}

TEST_F(PlayerOnWav, VolumeIsAGainOfTheOutputOnly)
{
    // The same volume twice notifies the thread once.
    EXPECT_TRUE(m_player->SetVolume(0x8000));
    EXPECT_FALSE(m_player->SetVolume(0x8000));
    EXPECT_EQ(m_player->GetRequestedVolume(), 0x80008000u);
    ASSERT_TRUE(WaitUntil([&] { return m_player->GetOutput()->GetGain() == 0x80008000u; }, 10));
    Say({"a"});
    const std::vector<i16> a = m_sounds.Played({"a"});
    ASSERT_TRUE(PlayUntil([&] { return Written().size() >= a.size(); }));
    const std::vector<i16> written = Written();
    ASSERT_EQ(written.size(), a.size());
    for (size_t i = 0; i < a.size(); i++)
    {
        ASSERT_LE(std::abs(written[i] - a[i] / 2), 1) << i;
        ASSERT_EQ(written[i], a[i] * 0x8000 / 0xFFFF) << i;
    }
    // The output's own gain is put back when the thread ends.
    EXPECT_TRUE(m_player->Stop());
    EXPECT_EQ(m_player->GetOutput()->GetGain(), plat::kFullGain);
}

TEST_F(PlayerOnWav, PauseStartsNoFurtherSoundUntilResume)
{
    const size_t ab = m_sounds.Played({"a", "b"}).size();
    Say({"a", "b"});
    ASSERT_TRUE(PlayUntil([&] { return Written().size() > 500; }));
    m_player->Pause();
    EXPECT_TRUE(m_player->IsPaused());
    Say({"c"});
    // What the device held plays out; the new sound waits.
    Play(800);
    EXPECT_EQ(Written().size(), ab);
    EXPECT_EQ(m_queue->GetCount(), 1u);
    m_player->Resume();
    ASSERT_TRUE(PlayUntil([&] { return Written().size() >= ab + 2206; }));
    EXPECT_EQ(Written(), m_sounds.Played({"a", "b", "c"}));

    // Stop while paused returns at once.
    m_player->Pause();
    Say({"a"});
    EXPECT_TRUE(m_player->Stop(/*waitMs=*/5000));
    EXPECT_FALSE(m_player->IsRunning());
    EXPECT_EQ(m_player->GetHeldBufferCount(), 0u);
}

namespace
{
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
        {
            m_had = true;
            m_old = old;
        }
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool m_had = false;
    std::string m_old;
};

std::vector<i16> ReadRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<i16> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<i16>(static_cast<u8>(bytes[2 * i]) | static_cast<u8>(bytes[2 * i + 1]) << 8);
    return samples;
}

// The stream from its first sound on.
std::vector<i16> FromFirstSound(const std::vector<i16>& stream)
{
    auto first = std::find_if(stream.begin(), stream.end(), [](i16 s) { return s != 0; });
    return std::vector<i16>(first, stream.end());
}
} // namespace

TEST_F(PlayerTest, SdlDiskDriverWritesTheSameSamples)
{
    TempDir dir;
    const std::string raw = dir.Path("sdl.raw");
    ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    ScopedEnv file("SDL_DISKAUDIOFILE", raw);
    Start(plat::CreateSdlAudioOut());
    ASSERT_STREQ(m_player->GetOutput()->Name(), "sdl");
    const std::vector<i16> expect = m_sounds.Played({"a", "b", "c"});
    Say({"a", "b", "c"});
    ASSERT_TRUE(WaitUntil([&] { return FromFirstSound(ReadRaw(raw)).size() >= expect.size() + 1024; }, 20));
    EXPECT_TRUE(m_player->Stop());
    std::vector<i16> played = FromFirstSound(ReadRaw(raw));
    // The sentence, with nothing between its sounds, then silence.
    ASSERT_GE(played.size(), expect.size());
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), played.begin()));
    EXPECT_TRUE(std::all_of(played.begin() + static_cast<std::ptrdiff_t>(expect.size()), played.end(),
                            [](i16 s) { return s == 0; }));
}

TEST_F(PlayerTest, SdlDummyDriverPlaysASentenceAndStops)
{
    ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    Start(plat::CreateSdlAudioOut());
    ASSERT_STREQ(m_player->GetOutput()->Name(), "sdl");
    Say({"a", "b", "c"});
    // Once the first sound is done, the third buffer's arrival frees it: two
    // are held when the sentence has played.
    ASSERT_TRUE(WaitUntil([&] { return m_queue->GetCount() == 0 && m_player->GetHeldBufferCount() == 2; }, 20));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(m_player->Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(m_player->GetHeldBufferCount(), 0u);
}

TEST_F(PlayerTest, AnOutputThatDoesNotOpenIsReplacedByTheNullSink)
{
    TempDir dir;
    Start(plat::CreateWavAudioOut(dir.Path("missing/folder/out.wav"), /*paced=*/false));
    EXPECT_STREQ(m_player->GetOutput()->Name(), "none");
    Say({"a", "b"});
    ASSERT_TRUE(WaitUntil([&] { return m_queue->GetCount() == 0; }, 10));
}
