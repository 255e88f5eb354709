// The two distance measures of route planning: the metre distance between
// two positions that the search estimate uses, and the plain distance of two
// node positions that the progress report uses.
#pragma once

#include "core/geo.h"
#include "core/types.h"

#include <vector>

// Chord at which the straight line stops and the arc on the sphere is used.
constexpr double kArcDistanceFrom = 2000000.0;

// Metres between two positions on the sphere of radius 6,378,137 m: the
// straight line through the Earth below 2,000,000 m, else the arc along the
// surface.
double GeoArcDistance(const CGeoPoint& a, const CGeoPoint& b);
// The same for two positions already on the sphere (GeoPointToVector).
double GeoArcDistance(const CVector3& a, const CVector3& b);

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
        if (!e.set || e.key != key)
        {
            e.key = key;
            e.set = true;
            e.vector = GeoPointToVector(p);
        }
        return e.vector;
    }

private:
    static constexpr u32 kBits = 12;
    static constexpr u32 kSize = 1u << kBits;
    struct Entry
    {
        u64 key = 0;
        bool set = false;
        CVector3 vector;
    };
    std::vector<Entry> m_entries;
};
