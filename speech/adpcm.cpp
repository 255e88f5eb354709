/*
 * Converts between 16-bit samples and 4-bit codes. Predict does the arithmetic of one code without
 * touching the state, and DecodeAdpcmCode stores its result. The encoder tries Predict on the
 * sixteen codes, then commits the best one through DecodeAdpcmCode, so its state follows the
 * decoder's.
 */
#include "speech/adpcm.h"

#include <algorithm>
#include <cstdlib>

namespace speechnav
{
namespace
{
constexpr i32 kIndexAdjust[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr i32 kStepTable[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

// The predictor a code would give from a state, and the state's new step index.
inline i32 Predict(const AdpcmState& state, u32 code, i32& index)
{
    // The low three bits choose the adjustment; the clamp keeps the index inside the 89 table
    // entries.
    index = std::clamp(state.stepIndex + kIndexAdjust[code & 7], 0, 88);
    const i32 step = kStepTable[index];
    // An eighth of the step is the base, and the code's bits add the whole step, its half and its
    // quarter. From a fresh state, code 7 gives index 8 and step 16, so 2 + 16 + 8 + 4 = 30; code
    // 15 gives -30.
    i32 diff = step >> 3;
    if (code & 4)
        diff += step;
    if (code & 2)
        diff += step >> 1;
    if (code & 1)
        diff += step >> 2;
    const i32 p = (code & 8) ? state.predictor - diff : state.predictor + diff;
    return std::clamp(p, -32768, 32767);
}
} // namespace

i16 DecodeAdpcmCode(AdpcmState& state, u32 code)
{
    i32 index = 0;
    state.predictor = Predict(state, code, index);
    state.stepIndex = index;
    state.lastStep = kStepTable[index];
    return static_cast<i16>(state.predictor);
}

void SmoothAdpcmSamples(i16* samples, size_t count)
{
    if (count < 3)
        return;
    // Must run upwards, so that the right-hand neighbour is still unsmoothed when read: 10, 20,
    // 40, 80 becomes 15, 30, 40, 80.
    for (size_t k = 0; k + 2 < count; k++)
        samples[k] = static_cast<i16>((static_cast<i32>(samples[k]) + samples[k + 1]) / 2);
}

void DecodeAdpcm(const u8* bytes, size_t n, i16* out)
{
    AdpcmState state;
    for (size_t i = 0; i < n; i++)
    {
        out[2 * i] = DecodeAdpcmCode(state, bytes[i] >> 4);
        out[2 * i + 1] = DecodeAdpcmCode(state, bytes[i] & 0x0F);
    }
    SmoothAdpcmSamples(out, 2 * n);
}

std::vector<u8> EncodeAdpcm(const i16* samples, size_t count)
{
    std::vector<u8> out((count + 1) / 2);
    AdpcmState state;
    for (size_t i = 0; i < 2 * out.size(); i++)
    {
        // Three samples make two bytes, so the fourth code encodes the third sample again. With no
        // samples the loop never runs and nothing is read.
        const i32 target = samples[i < count ? i : count - 1];
        u32 best = 0;
        i32 bestError = 0x7FFFFFFF;
        for (u32 code = 0; code < 16; code++)
        {
            i32 index = 0;
            const i32 error = std::abs(Predict(state, code, index) - target);
            // Strictly less, so the lowest code wins a tie: from a fresh state, codes 0 and 8 both
            // decode to 0, and a target of 0 takes code 0.
            if (error < bestError)
            {
                bestError = error;
                best = code;
            }
        }
        DecodeAdpcmCode(state, best);
        if (i % 2 == 0)
            out[i / 2] = static_cast<u8>(best << 4);
        else
            out[i / 2] |= static_cast<u8>(best);
    }
    return out;
}
}
