/*
 * Measures and reshapes map geometry in two coordinate systems: OsmPosition in 1e-7 degrees for
 * lengths and distances, MapPoint in 1/3,600,000 degree for lines and areas. ConvexParts is the
 * longest path: it opens and orients the rings, BridgeHoles joins the holes to the outer ring,
 * Triangulate cuts the result, and neighbouring triangles are joined again while they stay convex.
 * Bridging and clipping rely on the outer ring running counter-clockwise and the holes clockwise.
 * Turn tests use exact integers, so rounding cannot flip them.
 */
#include "tools/mapc/geometry.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
constexpr double kEquatorRadius = 6378137.0;
constexpr double kEccentricity2 = 0.00669437999014; // WGS84
constexpr double kUnitsPerDegree = 3600000.0;

using Wide = __int128;

// Sign of the turn o, a, b: 1 left, -1 right, 0 on a line, so (0,0), (1,0), (0,1) gives 1.
// Differences of 32-bit coordinates can near 2^32 and their products 2^64, too large for 64 bits.
// Returning only the sign lets callers multiply results without overflow.
int64_t Cross(const MapPoint& o, const MapPoint& a, const MapPoint& b)
{
    const Wide c = Wide(int64_t(a.x) - o.x) * (int64_t(b.y) - o.y) - Wide(int64_t(a.y) - o.y) * (int64_t(b.x) - o.x);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

// Twice the signed area by the shoelace formula, positive for counter-clockwise rings; a square of
// side 2 gives 8.
Wide Area2(const MapLine& ring)
{
    Wide sum = 0;
    for (size_t i = 0, n = ring.size(); i < n; i++)
    {
        const MapPoint& a = ring[i];
        const MapPoint& b = ring[(i + 1) % n];
        sum += Wide(a.x) * b.y - Wide(b.x) * a.y;
    }
    return sum;
}

// The ring without its closing point and repeated points.
MapLine Open(const MapLine& ring)
{
    MapLine out;
    for (const MapPoint& p : ring)
        if (out.empty() || !(out.back().x == p.x && out.back().y == p.y))
            out.push_back(p);
    while (out.size() > 1 && out.front().x == out.back().x && out.front().y == out.back().y)
        out.pop_back();
    return out;
}

// Expects a, b, c counter-clockwise. Points on an edge count as inside, so they also stop an ear
// from being cut.
bool InTriangle(const MapPoint& a, const MapPoint& b, const MapPoint& c, const MapPoint& p)
{
    return Cross(a, b, p) >= 0 && Cross(b, c, p) >= 0 && Cross(c, a, p) >= 0;
}

// Whether segments ab and cd cross at a point inside both.
bool ProperlyCross(const MapPoint& a, const MapPoint& b, const MapPoint& c, const MapPoint& d)
{
    // Each product is negative only if the two points lie strictly on opposite sides. Touching or
    // collinear segments give 0, so a bridge may end at a vertex whose own edges start there.
    const int64_t d1 = Cross(a, b, c);
    const int64_t d2 = Cross(a, b, d);
    const int64_t d3 = Cross(c, d, a);
    const int64_t d4 = Cross(c, d, b);
    return d1 * d2 < 0 && d3 * d4 < 0;
}

bool Same(const MapPoint& a, const MapPoint& b)
{
    return a.x == b.x && a.y == b.y;
}

// Whether p lies on segment ab, ends excluded.
bool OnSegment(const MapPoint& a, const MapPoint& b, const MapPoint& p)
{
    if (Same(p, a) || Same(p, b) || Cross(a, b, p) != 0)
        return false;
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

// Joins each hole to the outer ring by a pair of edges to a vertex it can
// see, giving one ring that ear clipping can cut.
MapLine BridgeHoles(MapLine outer, std::vector<MapLine> holes)
{
    // The hole reaching furthest east goes first, so later bridges never
    // cross earlier ones.
    auto east = [](const MapLine& h) {
        return std::max_element(h.begin(), h.end(), [](const MapPoint& a, const MapPoint& b) { return a.x < b.x; });
    };
    std::sort(holes.begin(), holes.end(), [&](const MapLine& a, const MapLine& b) { return east(a)->x > east(b)->x; });
    for (size_t h = 0; h < holes.size(); h++)
    {
        const MapLine& hole = holes[h];
        const size_t m = static_cast<size_t>(east(hole) - hole.begin());
        const MapPoint& M = hole[m];
        // Only vertices east of the hole's easternmost vertex: a bridge
        // there cannot run through the hole itself.
        std::vector<size_t> candidates;
        for (size_t i = 0; i < outer.size(); i++)
            if (outer[i].x > M.x)
                candidates.push_back(i);
        auto dist = [&](size_t i) {
            const double dx = double(outer[i].x) - M.x;
            const double dy = double(outer[i].y) - M.y;
            return dx * dx + dy * dy;
        };
        std::sort(candidates.begin(), candidates.end(), [&](size_t a, size_t b) { return dist(a) < dist(b); });
        size_t chosen = candidates.empty() ? 0 : candidates[0];
        for (size_t c : candidates)
        {
            const MapPoint& P = outer[c];
            bool blocked = false;
            // ProperlyCross ignores touching, so OnSegment also rejects a bridge that runs through
            // a vertex between its ends.
            auto check = [&](const MapLine& ring) {
                for (size_t i = 0, n = ring.size(); i < n && !blocked; i++)
                    blocked = ProperlyCross(M, P, ring[i], ring[(i + 1) % n]) || OnSegment(M, P, ring[i]);
            };
            check(outer);
            for (size_t k = h; k < holes.size() && !blocked; k++)
                check(holes[k]);
            if (!blocked)
            {
                chosen = c;
                break;
            }
        }
        // outer[..chosen], hole from M around back to M, outer[chosen..]
        MapLine merged(outer.begin(), outer.begin() + static_cast<long>(chosen) + 1);
        // The <= repeats M after the trip around the hole, and outer[chosen] is inserted a second
        // time below: these copies are the two directions of the bridge. An outer ring of 4 and a
        // hole of 4 make 4 + 4 + 2 = 10 points.
        for (size_t k = 0; k <= hole.size(); k++)
            merged.push_back(hole[(m + k) % hole.size()]);
        merged.insert(merged.end(), outer.begin() + static_cast<long>(chosen), outer.end());
        outer = std::move(merged);
    }
    return outer;
}

// Ear clipping of a counter-clockwise ring into triangles (indices).
std::vector<std::array<uint32_t, 3>> Triangulate(const MapLine& ring)
{
    std::vector<std::array<uint32_t, 3>> triangles;
    const uint32_t n = static_cast<uint32_t>(ring.size());
    if (n < 3)
        return triangles;
    // prev and next form a circular list over the corners not yet cut, so removing one costs two
    // assignments and the indices into ring stay valid.
    std::vector<uint32_t> prev(n), next(n);
    for (uint32_t i = 0; i < n; i++)
    {
        prev[i] = (i + n - 1) % n;
        next[i] = (i + 1) % n;
    }
    auto isEar = [&](uint32_t i) {
        const MapPoint& a = ring[prev[i]];
        const MapPoint& b = ring[i];
        const MapPoint& c = ring[next[i]];
        if (Cross(a, b, c) <= 0)
            return false;
        for (uint32_t j = next[next[i]]; j != prev[i]; j = next[j])
        {
            const MapPoint& p = ring[j];
            // Bridge vertices repeat a corner: they do not block it.
            if (Same(p, a) || Same(p, b) || Same(p, c))
                continue;
            if (InTriangle(a, b, c, p))
                return false;
        }
        return true;
    };
    uint32_t left = n;
    uint32_t i = 0;
    // Counts corners tried since the last cut; when it reaches left, a full round has found no
    // ear.
    uint32_t misses = 0;
    while (left > 3)
    {
        if (isEar(i) || misses >= left)
        {
            // A ring that has no ear left is not simple; cutting on keeps
            // the work bounded and the result drawable.
            triangles.push_back({prev[i], i, next[i]});
            next[prev[i]] = next[i];
            prev[next[i]] = prev[i];
            left--;
            misses = 0;
            // Go back to the corner before the cut, whose angle just changed; the next triangle is
            // then likely to share an edge with this one.
            i = prev[i];
            continue;
        }
        i = next[i];
        misses++;
    }
    // n points give n - 2 triangles: n - 3 from the loop and this last one.
    triangles.push_back({prev[i], i, next[i]});
    return triangles;
}

bool IsConvex(const MapLine& ring, const std::vector<uint32_t>& poly)
{
    const size_t n = poly.size();
    for (size_t k = 0; k < n; k++)
        if (Cross(ring[poly[k]], ring[poly[(k + 1) % n]], ring[poly[(k + 2) % n]]) < 0)
            return false;
    return true;
}
} // namespace

double SegmentMetres(const OsmPosition& a, const OsmPosition& b)
{
    const double lat = (double(a.lat) + b.lat) * 0.5e-7 * kPi / 180.0;
    const double s = std::sin(lat);
    const double w = 1.0 - kEccentricity2 * s * s;
    // Radii of curvature along the meridian and across it. At the equator w is 1 and a degree
    // measures about 110,574 m north-south but 111,319 m east-west.
    const double meridian = kEquatorRadius * (1.0 - kEccentricity2) / (w * std::sqrt(w));
    const double normal = kEquatorRadius / std::sqrt(w);
    const double dy = (double(b.lat) - a.lat) * 1e-7 * kPi / 180.0 * meridian;
    const double dx = (double(b.lon) - a.lon) * 1e-7 * kPi / 180.0 * normal * std::cos(lat);
    return std::sqrt(dx * dx + dy * dy);
}

double LineMetres(const std::vector<OsmPosition>& line)
{
    double sum = 0;
    for (size_t i = 1; i < line.size(); i++)
        sum += SegmentMetres(line[i - 1], line[i]);
    return sum;
}

MapLine SimplifyLine(const MapLine& line, int64_t tolerance)
{
    if (line.size() <= 2 || tolerance <= 0)
        return line;
    std::vector<bool> keep(line.size(), false);
    keep.front() = keep.back() = true;
    // An explicit stack of index ranges instead of recursion, so long lines cannot exhaust the
    // call stack. Order of work does not matter, as keep only collects flags and the output
    // follows the line.
    std::vector<std::pair<size_t, size_t>> stack{{0, line.size() - 1}};
    const double tol2 = double(tolerance) * double(tolerance);
    while (!stack.empty())
    {
        const auto [first, last] = stack.back();
        stack.pop_back();
        const MapPoint& a = line[first];
        const MapPoint& b = line[last];
        const double dx = double(b.x) - a.x;
        const double dy = double(b.y) - a.y;
        const double len2 = dx * dx + dy * dy;
        double worst = -1;
        size_t at = first;
        for (size_t i = first + 1; i < last; i++)
        {
            const double px = double(line[i].x) - a.x;
            const double py = double(line[i].y) - a.y;
            double d2;
            // A closed line has equal ends and no direction, so the distance to that point is
            // used.
            if (len2 == 0)
                d2 = px * px + py * py;
            else
            {
                // Squared distance to the infinite line through a and b: from (0,0) to (10,0), the
                // point (5,3) gives c = -30 and 900 / 100 = 9.
                const double c = px * dy - py * dx;
                d2 = c * c / len2;
            }
            if (d2 > worst)
            {
                worst = d2;
                at = i;
            }
        }
        // Strictly greater: with tolerance 3 that point is dropped, with 2 it is kept. With
        // nothing between first and last, worst stays -1 and the range ends.
        if (worst > tol2)
        {
            keep[at] = true;
            stack.push_back({first, at});
            stack.push_back({at, last});
        }
    }
    MapLine out;
    for (size_t i = 0; i < line.size(); i++)
        if (keep[i])
            out.push_back(line[i]);
    return out;
}

std::vector<MapLine> ConvexParts(const std::vector<MapLine>& rings)
{
    std::vector<MapLine> parts;
    if (rings.empty())
        return parts;
    MapLine outer = Open(rings[0]);
    if (outer.size() < 3 || Area2(outer) == 0)
        return parts;
    if (Area2(outer) < 0)
        std::reverse(outer.begin(), outer.end());
    std::vector<MapLine> holes;
    for (size_t i = 1; i < rings.size(); i++)
    {
        MapLine hole = Open(rings[i]);
        if (hole.size() < 3 || Area2(hole) == 0)
            continue;
        // Holes run clockwise so that, once bridged in, the filled side stays on the left all
        // along the joined ring.
        if (Area2(hole) > 0)
            std::reverse(hole.begin(), hole.end());
        holes.push_back(std::move(hole));
    }
    const MapLine ring = holes.empty() ? outer : BridgeHoles(outer, holes);

    // Triangles come out of the clipping next to each other: each joins the
    // polygon before it while that stays convex.
    std::vector<std::vector<uint32_t>> polys;
    for (const auto& t : Triangulate(ring))
    {
        if (Cross(ring[t[0]], ring[t[1]], ring[t[2]]) == 0)
            continue; // a sliver of collinear points fills nothing
        bool merged = false;
        if (!polys.empty() && polys.back().size() < 32)
        {
            std::vector<uint32_t>& p = polys.back();
            for (size_t k = 0; k < p.size() && !merged; k++)
            {
                // Edges match by index, not position, so triangles on the two sides of a bridge,
                // whose ends have separate indices, are not joined across it.
                const uint32_t a = p[k];
                const uint32_t b = p[(k + 1) % p.size()];
                for (int e = 0; e < 3; e++)
                {
                    // The triangle runs b -> a along the shared edge.
                    if (t[e] == b && t[(e + 1) % 3] == a)
                    {
                        std::vector<uint32_t> trial = p;
                        // The third corner goes between a and b. A square cut into {3,0,1} and
                        // {2,3,1} shares the edge 1 to 3, so 2 is appended: {3,0,1,2}.
                        trial.insert(trial.begin() + static_cast<long>(k) + 1, t[(e + 2) % 3]);
                        if (IsConvex(ring, trial))
                        {
                            p = std::move(trial);
                            merged = true;
                        }
                        break;
                    }
                }
            }
        }
        if (!merged)
            polys.push_back({t[0], t[1], t[2]});
    }
    for (const auto& p : polys)
    {
        MapLine part;
        for (uint32_t i : p)
            part.push_back(ring[i]);
        parts.push_back(std::move(part));
    }
    return parts;
}

std::vector<MapLine> WidenLine(const MapLine& line, double widthMetres)
{
    std::vector<MapLine> parts;
    if (line.size() < 2)
        return parts;
    const double lat = line[0].y / kUnitsPerDegree * kPi / 180.0;
    const double metresPerUnitY = kEquatorRadius * kPi / 180.0 / kUnitsPerDegree;
    // The floor of 0.01 keeps the division by metresPerUnitX bounded near the poles.
    const double metresPerUnitX = metresPerUnitY * std::max(0.01, std::cos(lat));
    const double half = widthMetres / 2;
    for (size_t i = 1; i < line.size(); i++)
    {
        const MapPoint& a = line[i - 1];
        const MapPoint& b = line[i];
        const double dx = (double(b.x) - a.x) * metresPerUnitX;
        const double dy = (double(b.y) - a.y) * metresPerUnitY;
        const double len = std::sqrt(dx * dx + dy * dy);
        if (len == 0)
            continue;
        // (-dy, dx) is the direction turned left by 90 degrees, scaled to half the width and
        // converted back to units. For a 10 m strip heading east at the equator, a unit is about
        // 0.0309 m, so oy is 5 / 0.0309, rounded to 162, and ox is 0.
        const int32_t ox = static_cast<int32_t>(std::lround(-dy / len * half / metresPerUnitX));
        const int32_t oy = static_cast<int32_t>(std::lround(dx / len * half / metresPerUnitY));
        if (ox == 0 && oy == 0)
            continue;
        // Counter-clockwise: the right side forward, the left side back.
        parts.push_back({MapPoint{a.x - ox, a.y - oy}, MapPoint{b.x - ox, b.y - oy}, MapPoint{b.x + ox, b.y + oy},
                         MapPoint{a.x + ox, a.y + oy}});
    }
    return parts;
}

// The longitude scale is fixed at near, so the measure suits only points around it.
LocalMetric::LocalMetric(const OsmPosition& near) : cosLat(std::cos(near.lat * 1e-7 * kPi / 180)) {}

double LocalMetric::Squared(const OsmPosition& a, const OsmPosition& b) const
{
    const double dx = (static_cast<double>(a.lon) - b.lon) * cosLat;
    const double dy = static_cast<double>(a.lat) - b.lat;
    return dx * dx + dy * dy;
}

double LocalMetric::SegmentSquared(const OsmPosition& p, const OsmPosition& a, const OsmPosition& b, double& t) const
{
    const double bx = (static_cast<double>(b.lon) - a.lon) * cosLat;
    const double by = static_cast<double>(b.lat) - a.lat;
    const double px = (static_cast<double>(p.lon) - a.lon) * cosLat;
    const double py = static_cast<double>(p.lat) - a.lat;
    const double length2 = bx * bx + by * by;
    // Clamping keeps the nearest point on the segment. At the equator, with b 10 units east of a
    // and p 4 east and 3 north, t is 0.4 and the result 9; equal ends give t = 0 and the distance
    // to a.
    t = length2 > 0 ? std::clamp((px * bx + py * by) / length2, 0.0, 1.0) : 0.0;
    const double dx = px - t * bx;
    const double dy = py - t * by;
    return dx * dx + dy * dy;
}

// Cross product of a -> b and a -> p, so its size grows with the segment length; only the sign
// tells the side, and 0 means p is on the line.
double LocalMetric::Side(const OsmPosition& p, const OsmPosition& a, const OsmPosition& b) const
{
    const double bx = (static_cast<double>(b.lon) - a.lon) * cosLat;
    const double by = static_cast<double>(b.lat) - a.lat;
    const double px = (static_cast<double>(p.lon) - a.lon) * cosLat;
    const double py = static_cast<double>(p.lat) - a.lat;
    return bx * py - by * px;
}
