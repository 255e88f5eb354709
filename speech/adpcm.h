// The voice's sound files: headerless 4-bit IMA ADPCM, two codes a byte, the
// high nibble first, 16-bit mono samples at 44,100 Hz. Each file is decoded
// on its own from predictor 0 and step index 0.
//
// This decoder adjusts the step index before it looks the step up (the
// common IMA decoder looks up first): the files are made for this order, and
// EncodeAdpcm makes them so. After a whole file is decoded, every sample but
// the last two becomes the average of itself and the next decoded sample
// (truncated toward zero).
//
// The encoder is greedy: for each sample it takes the code whose decoded
// value, from the decoder's own state, lands nearest the sample. It is shared
// by the kit's voice builder and the tests.
#pragma once

#include "core/types.h"

#include <cstddef>
#include <vector>

namespace speechnav
{
// The decoder's state between codes.
struct AdpcmState
{
    i32 predictor = 0;
    i32 stepIndex = 0;
    i32 lastStep = 0;
};

// Decodes one 4-bit code: the new sample.
i16 DecodeAdpcmCode(AdpcmState& state, u32 code);
// Decodes a file of n bytes into 2n samples at out, then smooths them.
void DecodeAdpcm(const u8* bytes, size_t n, i16* out);
// The two-tap average of the decoder, in place: for k from 0 to count - 3,
// s[k] = (s[k] + s[k + 1]) / 2 with s[k + 1] still as decoded.
void SmoothAdpcmSamples(i16* samples, size_t count);
// Encodes samples into (count + 1) / 2 bytes; an odd count repeats the last
// sample so the file ends on a whole byte.
std::vector<u8> EncodeAdpcm(const i16* samples, size_t count);
}
