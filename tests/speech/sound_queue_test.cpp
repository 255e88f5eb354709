/*
 * Feeds the sound queue by name from packed ADPCM files and compares the buffers it hands out with
 * the expected samples. Names are resolved when they are queued, so one without a file never takes
 * a place. Each FillBuffer then takes the next playable file off the front and decodes it.
 */
#include "speech/sound_queue.h"

#include "core/log.h"
#include "core/text_convert.h"
#include "tests/speech/test_sounds.h"

#include <gtest/gtest.h>

using speechnav::CSoundQueue;
using speechnav::SoundList;

namespace
{
// Views the byte buffer as 16-bit samples, hence half its length.
std::vector<i16> Samples(const CStrA& buffer)
{
    const i16* p = reinterpret_cast<const i16*>(buffer.GetBytes());
    return std::vector<i16>(p, p + buffer.GetLength() / 2);
}
} // namespace

TEST(SoundQueue, PlaysTheNamesWithAFileInOrder)
{
    TestSounds sounds;
    sounds.Add("a", Tone(300, 440));
    sounds.Add("b", Tone(301, 880)); // an odd count: the file ends on a whole byte
    sounds.Mount();
    CSoundQueue queue(&sounds.Locator());
    u32 rate = 0;
    u32 bits = 0;
    queue.GetFormat(rate, bits);
    EXPECT_EQ(rate, 44100u);
    EXPECT_EQ(bits, 16u);

    // Names without a file are skipped without a word.
    queue.Enqueue(SoundList{CStr(u"a"), CStr(u"missing"), CStr(u"b"), CStr(u"")});
    queue.EnqueueSound(u"a");
    queue.EnqueueSound(u"nothing");
    EXPECT_EQ(queue.GetCount(), 3u);
    EXPECT_EQ(queue.GetLockDepth(), 0);
    for (const char* name : {"a", "b", "a"})
    {
        SCOPED_TRACE(name);
        CStrA buffer;
        ASSERT_TRUE(queue.FillBuffer(buffer));
        EXPECT_EQ(Samples(buffer), sounds.Played({name}));
    }
    // With nothing left to play the call fails and must not touch the buffer it was given.
    CStrA buffer("kept");
    EXPECT_FALSE(queue.FillBuffer(buffer));
    EXPECT_EQ(buffer, CStrA("kept"));

    queue.Enqueue(SoundList{CStr(u"a"), CStr(u"b")});
    fsys::CFileRef file;
    ASSERT_TRUE(queue.PopFront(file));
    // 300 samples at two 4-bit codes per byte make 150 bytes, so this is the first sound.
    EXPECT_EQ(file.GetSize(), 150u);
    queue.Clear();
    EXPECT_FALSE(queue.PopFront(file));
    EXPECT_EQ(file.GetSize(), 150u); // an empty queue leaves the caller's reference
}

// The decoded buffer is four times the file: a file from the pack above
// 8 MiB is skipped with a log line instead of taking 32 MiB and more.
TEST(SoundQueue, SkipsASoundFileTooLongToDecode)
{
    TestSounds sounds;
    sounds.Add("short", Tone(200, 300));
    sounds.Mount();
    PackWriter pack;
    // One byte over the limit and exactly at the limit, to pin down on which side the limit itself
    // falls.
    ASSERT_TRUE(pack.AddFile("snd/huge.adpcm", std::string(speechnav::kMaxSoundFileBytes + 1, '\x11')));
    ASSERT_TRUE(pack.AddFile("snd/largest.adpcm", std::string(speechnav::kMaxSoundFileBytes, '\x11')));
    std::vector<uint8_t> image;
    ASSERT_TRUE(pack.Build(image));
    ASSERT_EQ(sounds.Fs().MountPack(u"/big", new fsys::CMemoryStream(image.data(), image.size())), fsys::PackResult::Ok);
    sounds.Fs().AddLink(u"spxUNI", u"/big/snd");

    Log::Instance().SetEnabled(true);
    Log::Instance().Clear();
    CSoundQueue queue(&sounds.Locator());
    queue.Enqueue(SoundList{CStr(u"huge"), CStr(u"short"), CStr(u"largest")});
    CStrA buffer;
    // A single call passes over the oversized file and delivers the next one, so the caller never
    // sees a gap or a failure.
    ASSERT_TRUE(queue.FillBuffer(buffer));
    EXPECT_EQ(Samples(buffer), sounds.Played({"short"}));
    ASSERT_TRUE(queue.FillBuffer(buffer));
    // Each byte holds two codes and each code becomes a 2-byte sample, which gives the factor of
    // four.
    EXPECT_EQ(buffer.GetLength(), 4 * speechnav::kMaxSoundFileBytes);
    EXPECT_FALSE(queue.FillBuffer(buffer));
    std::vector<CStr> lines;
    Log::Instance().GetLastLines(lines, 10);
    // Logging is switched off before the next ASSERT, which would leave the test early on failure.
    Log::Instance().SetEnabled(false);
    // Exactly one line: the file at the limit must not be reported.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(std::string(WideToUtf8String(lines[0])).find("skipped"), std::string::npos);
}
