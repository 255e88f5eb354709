// Exact quotients by a count of pixels (1..kSglMaxSurfaceSize - 1) without a
// division instruction: the span steps and the edge-smoothing ramps divide
// by such counts for every span or ramp pixel.
//
// For |v| < 2^33, v x ceil(2^44 / n) / 2^44 is v / n plus less than 2^-11,
// below the 1/n that would move the floor, so the quotient is exact. Other
// values and counts divide.
#pragma once

#include "core/fixed.h"
#include "sgl/surface.h"

#include <cstdint>

struct SglCountReciprocals
{
    static constexpr int kShift = 44;
    uint64_t of[kSglMaxSurfaceSize];
};

constexpr SglCountReciprocals SglMakeCountReciprocals()
{
    SglCountReciprocals r{};
    for (int n = 1; n < kSglMaxSurfaceSize; ++n)
        r.of[n] = ((uint64_t{1} << SglCountReciprocals::kShift) + static_cast<uint64_t>(n) - 1) /
                  static_cast<uint64_t>(n);
    return r;
}

inline constexpr SglCountReciprocals kSglCountReciprocals = SglMakeCountReciprocals();

// v / n, truncated toward zero.
inline int64_t SglDivideByCount(int64_t v, int64_t n)
{
    const uint64_t magnitude = CFixed::Magnitude(v);
    if (n <= 0 || n >= kSglMaxSurfaceSize || magnitude >= (uint64_t{1} << 33))
        return v / n;
    const auto q = static_cast<int64_t>((static_cast<unsigned __int128>(magnitude) * kSglCountReciprocals.of[n]) >>
                                        SglCountReciprocals::kShift);
    return v < 0 ? -q : q;
}
