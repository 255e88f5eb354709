#include "speech/adpcm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
std::vector<i16> Decode(const std::vector<u8>& bytes)
{
    std::vector<i16> out(2 * bytes.size());
    speechnav::DecodeAdpcm(bytes.data(), bytes.size(), out.data());
    return out;
}

// Signal to noise in dB of b against a, both passed through the decoder's
// two-tap average.
double SmoothedSnr(std::vector<i16> a, std::vector<i16> b)
{
    b.resize(a.size());
    speechnav::SmoothAdpcmSamples(a.data(), a.size());
    speechnav::SmoothAdpcmSamples(b.data(), b.size());
    double signal = 0;
    double noise = 0;
    for (size_t i = 0; i < a.size(); i++)
    {
        signal += double(a[i]) * a[i];
        noise += double(a[i] - b[i]) * (a[i] - b[i]);
    }
    return 10 * std::log10(signal / (noise > 0 ? noise : 1e-9));
}
} // namespace

TEST(DecodeAdpcm, StepIndexMovesBeforeTheLookupAndFilesAreSmoothed)
{
    struct Case
    {
        std::vector<u8> bytes;
        std::vector<i16> samples;
    };
    const Case cases[] = {
        {{}, {}},
        {{0x00, 0x00}, {0, 0, 0, 0}},
        // Code 7 raises the index to 8 (step 16) and adds 30; code 15 raises
        // it to 16 (step 34) and takes 63 off. One byte is not smoothed.
        {{0x7F}, {30, -33}},
        {{0x7F, 0x00}, {-1, -31, -30, -27}},
        // The sign bit alone subtracts step >> 3 of the new step.
        {{0x88}, {0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes");
        EXPECT_EQ(Decode(c.bytes), c.samples);
    }
}

TEST(DecodeAdpcm, PredictorStaysInRange)
{
    for (const u8 byte : {u8(0x77), u8(0xFF)})
    {
        const std::vector<i16> out = Decode(std::vector<u8>(50000, byte));
        ASSERT_EQ(out.size(), 100000u);
        // Decoded samples are i16; the predictor itself saturates, so the
        // run sits at the rail instead of wrapping over.
        EXPECT_EQ(out.back(), byte == 0x77 ? 32767 : -32768);
        EXPECT_EQ(out[out.size() / 2], byte == 0x77 ? 32767 : -32768);
    }
}

TEST(EncodeAdpcm, TheEncoderLandsWhereTheDecoderGoes)
{
    // A vowel-like mix of three partials with a slow swell, about 0.2 s.
    std::vector<i16> pcm(8820 + 1);
    for (size_t i = 0; i < pcm.size(); i++)
    {
        const double t = double(i) / 44100;
        const double env = std::sin(3.14159 * t / 0.2);
        pcm[i] = static_cast<i16>(env * (9000 * std::sin(2 * 3.14159 * 180 * t) + 5000 * std::sin(2 * 3.14159 * 540 * t)
                                         + 2500 * std::sin(2 * 3.14159 * 1250 * t)));
    }
    const std::vector<u8> codes = speechnav::EncodeAdpcm(pcm.data(), pcm.size());
    // An odd count ends on a whole byte, its last sample repeated.
    ASSERT_EQ(codes.size(), (pcm.size() + 1) / 2);
    EXPECT_GE(SmoothedSnr(pcm, Decode(codes)), 30.0);
    EXPECT_TRUE(speechnav::EncodeAdpcm(pcm.data(), 0).empty());
}
