// The coverage ramps of edge smoothing, shared by polygons (runs are rows)
// and thick lines (runs are rows or columns): between the run p0..p1 of the
// previous row (or column) and the run first..last of this one, the pixels
// that the edge crosses get a coverage that falls off linearly.
#pragma once

#include "sgl/count_divide.h"

#include <cstdint>

// Calls blend(onPrevious, position, coverage) for each ramp pixel; coverage
// is 1..255 (pixels of coverage 0 are left out: they would not change),
// onPrevious tells whether the pixel lies on the previous run's row (or
// column) rather than this one's. A ramp over n pixels gives pixel k the
// coverage 255 k / n (rising) or 255 - 255 k / n (falling), truncated; the
// quotients come from exact reciprocals of n, so no pixel divides.
template <typename Blend>
[[gnu::always_inline]] inline void SglDrawEdgeRamps(int64_t p0, int64_t p1, int64_t first, int64_t last, Blend&& blend)
{
    // Runs lie within a surface row or column, so n < kSglMaxSurfaceSize
    // and 255 k (below 2^19) keeps the product within 64 bits.
    auto ramp = [&](bool previous, int64_t from, int64_t n, bool falling) {
        const bool exact = n < kSglMaxSurfaceSize;
        const uint64_t reciprocal = exact ? kSglCountReciprocals.of[n] : 0;
        uint64_t numerator = 255;
        for (int64_t k = 1; k < n; ++k, numerator += 255)
        {
            const auto q = static_cast<int>(exact ? (numerator * reciprocal) >> SglCountReciprocals::kShift
                                                  : numerator / static_cast<uint64_t>(n));
            const int coverage = falling ? 255 - q : q;
            if (coverage != 0)
                blend(previous, from + k, coverage);
        }
    };
    if (first < p0)
        ramp(true, first, p0 - first, false);
    else if (first > p0)
        ramp(false, p0, first - p0, false);
    if (last < p1 && last + 1 < p1)
        ramp(false, last, p1 - last, true);
    else if (last > p1)
        ramp(true, p1, last - p1, true);
}
