// The two distance measures of route planning: the metre distance between
// two positions that the search estimate uses, and the plain distance of two
// node positions that the progress report uses.
//
// GeoArcDistance: the chord below 2,000,000 m, else the arc on the sphere;
// inline below about 1,999 km (the integer root of the prescaled squares).
// PlanarDistance: exact differences, integer root, capped at 2^32 - 1.
// GeoVectorCache: sphere positions of node points, 4096 direct-mapped entries
// of half a cache line; the planner's estimate and the routing state's leg
// update each keep one (the point search keeps a table per cell).
#pragma once

#include "core/geo.h"
#include "core/types.h"

#include <cmath>

#include <vector>

// Chord at which the straight line stops and the arc on the sphere is used.
constexpr double kArcDistanceFrom = 2000000.0;

// Metres between two positions on the sphere of radius 6,378,137 m: the
// straight line through the Earth below 2,000,000 m, else the arc along the
// surface.
double GeoArcDistance(const CGeoPoint& a, const CGeoPoint& b);
// The same for two positions already on the sphere (GeoPointToVector).
inline double GeoArcDistance(const CVector3& a, const CVector3& b);
// GeoArcDistance worked out in full: the band chosen in doubles, then
// CVector3::Distance or the arc.
double GeoArcDistanceInFull(const CVector3& a, const CVector3& b);

inline double GeoArcDistance(const CVector3& a, const CVector3& b)
{
    // Points whose components lie less than 2^21 m apart square and sum
    // without overflow; while the root of that sum stays below 1,999,000 m
    // the chord is surely in the straight-line band, and the distance is
    // CVector3::Distance's: floor(sqrt(S)) << 24 in 32.32, i.e.
    // floor(sqrt(S)) / 256 m for the sum S of the prescaled squares.
    constexpr u64 kComponentLimit = u64{1} << 53; // 2^21 m in 32.32
    constexpr u64 kRootLimit = u64{1999000} * 256;
    const u64 mx = CFixed::Magnitude(static_cast<i64>(static_cast<u64>(b.x.raw) - static_cast<u64>(a.x.raw)));
    const u64 my = CFixed::Magnitude(static_cast<i64>(static_cast<u64>(b.y.raw) - static_cast<u64>(a.y.raw)));
    const u64 mz = CFixed::Magnitude(static_cast<i64>(static_cast<u64>(b.z.raw) - static_cast<u64>(a.z.raw)));
    if ((mx | my | mz) < kComponentLimit)
    {
        const auto square = [](u64 m) {
            m >>= 8;
            return static_cast<u64>((static_cast<unsigned __int128>(m) * m) >> 32);
        };
        const u64 sum = square(mx) + square(my) + square(mz);
        u64 root = static_cast<u64>(std::sqrt(static_cast<double>(sum)));
        while (root * root > sum)
            root--;
        while ((root + 1) * (root + 1) <= sum)
            root++;
        if (root < kRootLimit)
            return static_cast<double>(root) * (1.0 / 256.0);
    }
    return GeoArcDistanceInFull(a, b);
}

// The integer square root (rounded down) of dx^2 + dy^2 for two (x, y)
// positions. The differences are taken exactly, so positions more than 2^31
// apart still measure right; a distance beyond 2^32 - 1 gives 2^32 - 1.
u32 PlanarDistance(const i32 a[2], const i32 b[2]);

// Positions on the sphere (GeoPointToVector) of map points, remembered in a
// small direct-mapped table: the searches of a plan turn the same node
// positions into vectors again and again, each time with four sines.
class GeoVectorCache
{
public:
    GeoVectorCache() : m_entries(kSize) {}

    const CVector3& Get(const CGeoPoint& p)
    {
        const u64 key = static_cast<u64>(static_cast<u32>(p.lat)) << 32 | static_cast<u32>(p.lon);
        Entry& e = m_entries[(key * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
        // (The key of an empty entry is worked out every time it is asked.)
        if (e.key != key || key == kEmptyKey)
        {
            e.key = key;
            e.vector = GeoPointToVector(p);
        }
        return e.vector;
    }

private:
    static constexpr u32 kBits = 12;
    static constexpr u32 kSize = 1u << kBits;
    // An entry takes half a cache line and never straddles two.
    static constexpr u64 kEmptyKey = ~u64{0};
    struct alignas(32) Entry
    {
        u64 key = kEmptyKey;
        CVector3 vector;
    };
    static_assert(sizeof(Entry) == 32);
    std::vector<Entry> m_entries;
};
