// The coverage ramps of edge smoothing, shared by polygons (runs are rows)
// and thick lines (runs are rows or columns): between the run p0..p1 of the
// previous row (or column) and the run first..last of this one, the pixels
// that the edge crosses get a coverage that falls off linearly.
#pragma once

#include "sgl/count_divide.h"

#include <cstdint>

// Calls ramp(onPrevious, from, n, falling) for each ramp between the run
// p0..p1 of the previous row (or column) and the run first..last of this
// one: the ramp's pixels are from + k for k = 1..n-1, on the previous run's
// row (or column) when onPrevious, rising or falling.
template <typename Ramp>
[[gnu::always_inline]] inline void SglForEachEdgeRamp(int64_t p0, int64_t p1, int64_t first, int64_t last, Ramp&& ramp)
{
    if (first < p0)
        ramp(true, first, p0 - first, false);
    else if (first > p0)
        ramp(false, p0, first - p0, false);
    if (last < p1 && last + 1 < p1)
        ramp(false, last, p1 - last, true);
    else if (last > p1)
        ramp(true, p1, last - p1, true);
}

// The coverage of pixel k (0 < k < n) of a ramp over n pixels, from
// numerator = 255 k and reciprocal = kSglCountReciprocals.of[n] (0 when n is
// too large for one): 255 k / n rising or 255 - 255 k / n falling,
// truncated. Runs lie within a surface row or column, so n is below
// kSglMaxSurfaceSize, the quotient is exact and no pixel divides; 255 k
// (below 2^19) keeps the product within 64 bits.
[[gnu::always_inline]] constexpr int SglEdgeRampCoverage(uint64_t numerator, int64_t n, uint64_t reciprocal,
                                                         bool falling)
{
    const auto q = static_cast<int>(reciprocal != 0 ? (numerator * reciprocal) >> SglCountReciprocals::kShift
                                                    : numerator / static_cast<uint64_t>(n));
    return falling ? 255 - q : q;
}

// The reciprocal SglEdgeRampCoverage takes for a ramp over n pixels.
[[gnu::always_inline]] constexpr uint64_t SglEdgeRampReciprocal(int64_t n)
{
    return n < kSglMaxSurfaceSize ? kSglCountReciprocals.of[n] : 0;
}

// Calls blend(onPrevious, position, coverage) for each pixel of one ramp
// (SglForEachEdgeRamp's arguments); pixels of coverage 0 are left out.
template <typename Blend>
[[gnu::always_inline]] inline void SglDrawEdgeRamp(bool previous, int64_t from, int64_t n, bool falling, Blend&& blend)
{
    const uint64_t reciprocal = SglEdgeRampReciprocal(n);
    uint64_t numerator = 255;
    for (int64_t k = 1; k < n; ++k, numerator += 255)
    {
        if (const int coverage = SglEdgeRampCoverage(numerator, n, reciprocal, falling); coverage != 0)
            blend(previous, from + k, coverage);
    }
}

// Calls blend(onPrevious, position, coverage) for each ramp pixel; coverage
// is 1..255 (pixels of coverage 0 are left out: they would not change),
// onPrevious tells whether the pixel lies on the previous run's row (or
// column) rather than this one's. A ramp over n pixels gives pixel k the
// coverage 255 k / n (rising) or 255 - 255 k / n (falling), truncated.
template <typename Blend>
[[gnu::always_inline]] inline void SglDrawEdgeRamps(int64_t p0, int64_t p1, int64_t first, int64_t last, Blend&& blend)
{
    SglForEachEdgeRamp(p0, p1, first, last, [&](bool previous, int64_t from, int64_t n, bool falling) {
        SglDrawEdgeRamp(previous, from, n, falling, blend);
    });
}
