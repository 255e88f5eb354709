// The coverage a smoothed thin line gives a pixel whose centre lies
// sqrt(squared) from one of its samples (17.15 units squared):
// (0x8000 - floor(sqrt(squared))) >> 7, and none from 2^30 (a whole pixel)
// on. In 32-bit lanes, eight at a time, for the line's 256-bit paths.
//
// In 256-bit lanes a coverage is 256 - q - (remainder): q the whole root of the
// square over 2^14 in single precision (exact below 2^17), the remainder one
// exact product; a test checks it around every square up to 2^31. Values at
// most 0 are clamped where the lanes are packed.
#pragma once

#include "sgl/span.h"

#include <cstdint>

#if defined(SGL_WIDE_VECTORS)
#include <immintrin.h>

// Eight squared distances below 2^31 in, eight coverages out: 0..256 below
// 2^30 (256 only at distance 0), at most 0 from 2^30 on (down to -107), for
// callers that clamp anyway when they pack the lanes to 16 bits. The
// coverage is 256 - ceil(root / 128) for root = floor(sqrt(squared)):
// q = floor(root / 128) is the whole root of squared >> 14 (the floor of a
// root of a floor is the floor of the root), which single precision gives
// exactly for values below 2^17, and root has a remainder over 128 q when
// squared >= (128 q + 1)^2, one exact product of 32-bit lanes.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i SglDistanceCoverageUnclamped8(__m256i squared)
{
    const __m256i q = _mm256_cvttps_epi32(_mm256_sqrt_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(squared, 14))));
    // (128 q + 1)^2 - 1 = 128 q x (128 q + 2), below 2^31 for q <= 362.
    const __m256i q128 = _mm256_slli_epi32(q, 7);
    const __m256i last = _mm256_mullo_epi32(q128, _mm256_add_epi32(q128, _mm256_set1_epi32(2)));
    // -1 where root has a remainder.
    const __m256i rest = _mm256_cmpgt_epi32(squared, last);
    return _mm256_add_epi32(_mm256_sub_epi32(_mm256_set1_epi32(256), q), rest);
}

// The same, 0 from 2^30 on (a whole pixel or more away).
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i SglDistanceCoverage8(__m256i squared)
{
    return _mm256_max_epi32(SglDistanceCoverageUnclamped8(squared), _mm256_setzero_si256());
}
#endif
