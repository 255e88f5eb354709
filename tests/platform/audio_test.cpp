/*
 * Runs the audio outputs through one cycle: open with a format, hand over buffers with Write, then
 * watch each buffer's done flag and the shared DoneEvent. The WAV sink is tried unpaced, where a
 * write is finished on return, and paced, where a fake clock decides how many samples have reached
 * the file. The SDL output is driven through SDL's dummy driver. Buffers only point at their
 * samples, so the vectors must outlive the playing, which Close or Reset ends.
 */
#include "platform/audio.h"

#include "platform/clock.h"
#include "platform/safe_file.h"
#include "platform/wav_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

TEST(AudioOut, ParsesTheCommandLineChoice)
{
    struct Case
    {
        const char* text;
        bool ok;
        plat::AudioChoice::Kind kind;
        const char* path;
    };
    using K = plat::AudioChoice::Kind;
    // The path starts after the first colon, so "wav:x:y" keeps "x:y". Names match in exact case,
    // and wav without a path is refused.
    const Case cases[] = {
        {"sdl", true, K::Sdl, ""},          {"none", true, K::None, ""},
        {"wav:/tmp/a.wav", true, K::Wav, "/tmp/a.wav"}, {"wav:x:y", true, K::Wav, "x:y"},
        {"wav:", false, K::Default, ""},    {"wav", false, K::Default, ""},
        {"SDL", false, K::Default, ""},     {"", false, K::Default, ""},
        {"alsa", false, K::Default, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Fresh for each case, so a refused text is compared with the default kind and empty path,
        // not with leftovers of the case before.
        plat::AudioChoice choice;
        EXPECT_EQ(plat::ParseAudioChoice(c.text, choice), c.ok);
        EXPECT_EQ(choice.kind, c.kind);
        EXPECT_EQ(choice.wavPath, c.path);
    }
    // Without a choice: SDL with a window, the null sink headless.
    EXPECT_STREQ(plat::CreateAudioOut({}, /*headless=*/true)->Name(), "none");
    EXPECT_STREQ(plat::CreateAudioOut({}, /*headless=*/false)->Name(), "sdl");
}

TEST(AudioOut, GainScalesTheLeftVolumeAndFullGainIsExact)
{
    const std::vector<int16_t> in = {0, 1, -1, 2, -3, 1000, -1001, 32767, -32768};
    struct Case
    {
        uint32_t word;
        std::vector<int16_t> out;
    };
    // Scaling cuts toward zero: at 0x8000, about half, -3 gives -1 and -1001 gives -500, where a
    // right shift would give -2 and -501. Full volume needs care too: 32767 * 65535 / 65536 would
    // come out as 32766.
    const Case cases[] = {
        {0xFFFFFFFFu, in},
        {0x0000FFFFu, in}, // the left half counts
        {0xFFFF0000u, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x80008000u, {0, 0, 0, 1, -1, 500, -500, 16383, -16384}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.word);
        std::vector<int16_t> out(in.size());
        plat::ApplyGain(in.data(), out.data(), static_cast<uint32_t>(in.size()), c.word);
        EXPECT_EQ(out, c.out);
    }
}

TEST(AudioOut, WavSinkKeepsAWholeFileAfterEveryBuffer)
{
    TempDir dir;
    auto out = plat::CreateWavAudioOut(dir.Path("a.wav"), /*paced=*/false);
    plat::AudioBuffer early;
    EXPECT_FALSE(out->Write(early)); // not open: refused
    ASSERT_TRUE(out->Open({44100, 16, 1}));
    std::vector<int16_t> one = {1, 2, 3};
    std::vector<int16_t> two = {-4, 5};
    plat::AudioBuffer a;
    a.samples = one.data();
    a.count = 3;
    plat::AudioBuffer b;
    b.samples = two.data();
    b.count = 2;
    ASSERT_TRUE(out->Write(a));
    // Without pacing the buffer is finished before Write returns, so a wait of zero is enough for
    // the event.
    EXPECT_TRUE(a.done.load());
    EXPECT_TRUE(out->DoneEvent().Wait(0));
    plat::WavData wav;
    // The sink is still open here: the header must already match the data after each write, not
    // only after Close.
    ASSERT_TRUE(plat::ReadWavFile(dir.Path("a.wav"), wav));
    EXPECT_EQ(wav.samples, one);
    // Gain affects later writes only: 1, 2, 3 stay as they are in the file, while -4 and 5 arrive
    // as zeros.
    out->SetGain(0);
    ASSERT_TRUE(out->Write(b));
    ASSERT_TRUE(plat::ReadWavFile(dir.Path("a.wav"), wav));
    EXPECT_EQ(wav.samples, (std::vector<int16_t>{1, 2, 3, 0, 0}));
    EXPECT_EQ(wav.rate, 44100u);
    out->Close();
    std::string bytes;
    ASSERT_TRUE(plat::ReadWholeFile(dir.Path("a.wav"), bytes, 1000));
    // Five 16-bit samples make 10 bytes, and Close adds nothing to them.
    EXPECT_EQ(bytes.size(), plat::kWavHeaderSize + 10);
}

TEST(AudioOut, PacedWavSinkPlaysOnTheClock)
{
    // Declared first, so the fake clock is in force before the sink opens and outlives it.
    plat::ScopedFakeClock clock;
    TempDir dir;
    auto out = plat::CreateWavAudioOut(dir.Path("p.wav"), /*paced=*/true);
    ASSERT_TRUE(out->Open({1000, 16, 1})); // a sample a millisecond
    std::vector<int16_t> samples(100, 7);
    plat::AudioBuffer a;
    a.samples = samples.data();
    a.count = 100;
    plat::AudioBuffer b;
    b.samples = samples.data();
    b.count = 50;
    ASSERT_TRUE(out->Write(a));
    ASSERT_TRUE(out->Write(b));
    auto written = [&] {
        plat::WavData wav;
        return plat::ReadWavFile(dir.Path("p.wav"), wav) ? wav.samples.size() : size_t{0};
    };
    // Real time passes but the fake clock stands still, so nothing may be played.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(a.done.load());
    EXPECT_EQ(written(), 0u);
    clock.Advance(60);
    // 60 ms at 1000 samples a second is 60 of the first buffer's 100 samples, so that buffer is
    // not done yet.
    ASSERT_TRUE(WaitUntil([&] { return written() == 60; }, 10));
    EXPECT_FALSE(a.done.load());
    clock.Advance(40);
    ASSERT_TRUE(WaitUntil([&] { return a.done.load(); }, 10));
    EXPECT_TRUE(out->DoneEvent().Wait(1000));
    EXPECT_FALSE(b.done.load());
    // A reset finishes what is left at once; nothing more reaches the file.
    out->Reset();
    EXPECT_TRUE(b.done.load());
    // The fake clock now stands at 200 ms, past the 150 ms at which the second buffer would have
    // ended; the file must still hold the first 100 samples alone.
    clock.Advance(100);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(written(), 100u);
    out->Close();
}

TEST(AudioOut, SdlDummyDriverFinishesBuffersInOrder)
{
    // Must come before the output is opened, as SDL reads the variable when it picks its audio
    // driver.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto out = plat::CreateSdlAudioOut();
    ASSERT_TRUE(out->Open({44100, 16, 1}));
    std::vector<int16_t> samples(4410, 100);
    // Sized once and never grown: the output marks these very objects done later, so they must not
    // move.
    std::vector<plat::AudioBuffer> buffers(3);
    for (plat::AudioBuffer& b : buffers)
    {
        b.samples = samples.data();
        b.count = static_cast<uint32_t>(samples.size());
        ASSERT_TRUE(out->Write(b));
    }
    ASSERT_TRUE(WaitUntil([&] { return buffers[0].done.load(); }, 20));
    ASSERT_TRUE(WaitUntil([&] { return buffers[2].done.load(); }, 20));
    // No wait here: once the third buffer is done, the second must be as well.
    EXPECT_TRUE(buffers[1].done.load());
    out->Close();
    // Open again after a close.
    ASSERT_TRUE(out->Open({22050, 16, 1}));
    plat::AudioBuffer last;
    last.samples = samples.data();
    last.count = static_cast<uint32_t>(samples.size());
    ASSERT_TRUE(out->Write(last));
    // The buffer holds 200 ms of sound (4410 / 22050), yet Reset must mark it done before
    // returning.
    out->Reset();
    EXPECT_TRUE(last.done.load());
    out->Close();
}
