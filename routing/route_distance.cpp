#include "routing/route_distance.h"

#include <algorithm>
#include <cmath>

namespace
{
// The largest u32 whose square does not exceed value, bit by bit from the top.
u32 IntegerSqrt(u64 value)
{
    u32 root = 0;
    for (int bit = 31; bit >= 0; bit--)
    {
        const u64 candidate = root | (1u << bit);
        if (candidate * candidate <= value)
            root = static_cast<u32>(candidate);
    }
    return root;
}
} // namespace

double GeoArcDistance(const CGeoPoint& a, const CGeoPoint& b)
{
    return GeoArcDistance(GeoPointToVector(a), GeoPointToVector(b));
}

double GeoArcDistanceInFull(const CVector3& va, const CVector3& vb)
{
    const double ax = va.x.ToDouble(), ay = va.y.ToDouble(), az = va.z.ToDouble();
    const double bx = vb.x.ToDouble(), by = vb.y.ToDouble(), bz = vb.z.ToDouble();
    // The fixed-point length squares out of range for chords beyond about
    // 11,900 km and then comes out near 0, so the band is chosen in doubles.
    const double dx = bx - ax, dy = by - ay, dz = bz - az;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) < kArcDistanceFrom)
        return CVector3::Distance(va, vb).ToDouble();
    const double lengths = std::sqrt(ax * ax + ay * ay + az * az) * std::sqrt(bx * bx + by * by + bz * bz);
    const double cosine = lengths > 0 ? (ax * bx + ay * by + az * bz) / lengths : 1.0;
    return std::acos(std::clamp(cosine, -1.0, 1.0)) * static_cast<double>(kEarthRadiusMetres);
}

u32 PlanarDistance(const i32 a[2], const i32 b[2])
{
    const u64 dx = static_cast<u64>(std::abs(static_cast<i64>(b[0]) - a[0]));
    const u64 dy = static_cast<u64>(std::abs(static_cast<i64>(b[1]) - a[1]));
    const u64 sx = dx * dx;
    const u64 sy = dy * dy;
    // Both squares fit in 64 bits; their sum may not, and then the root is
    // beyond every u32.
    if (sx > ~u64{0} - sy)
        return 0xFFFFFFFFu;
    return IntegerSqrt(sx + sy);
}
