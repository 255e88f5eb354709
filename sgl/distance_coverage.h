// The coverage a smoothed thin line gives a pixel whose centre lies
// sqrt(squared) from one of its samples (17.15 units squared):
// (0x8000 - floor(sqrt(squared))) >> 7, and none from 2^30 (a whole pixel)
// on. In 32-bit lanes, eight at a time, for the line's 256-bit paths.
#pragma once

#include "sgl/span.h"

#include <cstdint>

#if defined(SGL_WIDE_VECTORS)
#include <immintrin.h>

// Eight squared distances below 2^31 in, eight coverages 0..256 out (256
// only at distance 0). The roots come from single precision, eight at a
// time: a square of at most 2^30 (clamped there, which gives 0) converts
// and roots with a relative error below 2^-23, so the root's whole part is
// the true floor or one off either way, and two squares make it the floor.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i SglDistanceCoverage8(__m256i squared)
{
    const __m256i v = _mm256_min_epi32(squared, _mm256_set1_epi32(1 << 30));
    const __m256i guess = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(v)));
    const __m256i next = _mm256_add_epi32(guess, _mm256_set1_epi32(1));
    // -1 where guess is too big, and -1 where guess + 1 is too big (the usual case).
    const __m256i over = _mm256_cmpgt_epi32(_mm256_mullo_epi32(guess, guess), v);
    const __m256i nextOver = _mm256_cmpgt_epi32(_mm256_mullo_epi32(next, next), v);
    // 0x8000 - root, with root = guess + 1 + over + nextOver.
    const __m256i rest =
        _mm256_sub_epi32(_mm256_sub_epi32(_mm256_sub_epi32(_mm256_set1_epi32(0x7FFF), guess), over), nextOver);
    return _mm256_srai_epi32(rest, 7);
}
#endif
