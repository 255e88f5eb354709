// The coverage ramps of edge smoothing, shared by polygons (runs are rows)
// and thick lines (runs are rows or columns): between the run p0..p1 of the
// previous row (or column) and the run first..last of this one, the pixels
// that the edge crosses get a coverage that falls off linearly.
#pragma once

#include <cstdint>

// Calls blend(onPrevious, position, coverage) for each ramp pixel; coverage
// is 0..255, onPrevious tells whether the pixel lies on the previous run's
// row (or column) rather than this one's.
template <typename Blend>
void SglDrawEdgeRamps(int64_t p0, int64_t p1, int64_t first, int64_t last, Blend&& blend)
{
    if (first < p0)
        for (int64_t x = first; x < p0; ++x)
            blend(true, x, static_cast<int>(255 * (x - first) / (p0 - first)));
    else if (first > p0)
        for (int64_t x = p0; x < first; ++x)
            blend(false, x, static_cast<int>(255 * (x - p0) / (first - p0)));
    if (last < p1 && last + 1 < p1)
        for (int64_t x = last + 1; x < p1; ++x)
            blend(false, x, static_cast<int>(255 - 255 * (x - last) / (p1 - last)));
    else if (last > p1)
        for (int64_t x = p1 + 1; x <= last; ++x)
            blend(true, x, static_cast<int>(255 - 255 * (x - p1) / (last - p1)));
}
