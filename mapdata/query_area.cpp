/*
 * Keeps the point rings of a query and tests them against points and map rectangles in integer
 * arithmetic. Append only collects rings; the area's kind decides how IntersectsRect reads them: a
 * single point, a closed outline without its interior, or a filled polygon. The outline and
 * polygon tests compare bounds first, recomputed from all stored points on each call, and walk the
 * edges only when these overlap.
 */
#include "mapdata/query_area.h"

#include <algorithm>

namespace
{
// Side products of two coordinate differences reach 2^64, beyond i64: the
// side tests and the edge interpolation use 128-bit arithmetic.
using Wide = __int128;

Wide AbsDiff(i32 a, i32 b)
{
    const i64 d = i64(a) - b;
    return d < 0 ? -Wide(d) : Wide(d);
}
} // namespace

bool RectsOverlap(const MapRect& a, const MapRect& b)
{
    return b.minY <= a.maxY && b.maxY >= a.minY && b.minX <= a.maxX && b.maxX >= a.minX;
}

// A minimum above its maximum makes that axis wrap round the end of the coordinate range: minX 100
// with maxX -100 accepts 150 and -150 but not 0.
int PointInRect(const MapRect& rect, const MapPoint& p)
{
    bool inY = false;
    if (rect.minY < rect.maxY)
        inY = p.y >= rect.minY && p.y <= rect.maxY;
    else
        inY = p.y >= rect.minY || p.y <= rect.maxY;
    if (!inY)
        return 0;

    bool inX = false;
    if (rect.maxX > rect.minX)
        inX = p.x >= rect.minX && p.x <= rect.maxX;
    else
        inX = p.x <= rect.maxX || p.x >= rect.minX;
    return inX ? 1 : 0;
}

// Returns 0 when they meet, 1 or -1 when the rectangle lies wholly on one side of the segment's
// line, and 2 when the line reaches it but the segment stops short. Callers must compare with 0.
int SegmentIntersectsRect(const MapRect& rect, const MapPoint& a, const MapPoint& b)
{
    if (a == b)
        return PointInRect(rect, a) ? 0 : 2;

    const i64 dx = i64(a.x) - b.x;
    const i64 dy = i64(b.y) - a.y;

    // The diagonal that runs across the segment's direction: its corners are
    // the ones farthest from the line on either side.
    MapPoint c1;
    MapPoint c2;
    if ((dx < 0) != (dy < 0))
    {
        c1 = {rect.maxX, rect.minY};
        c2 = {rect.minX, rect.maxY};
    }
    else
    {
        c1 = {rect.minX, rect.minY};
        c2 = {rect.maxX, rect.maxY};
    }
    // Zero on the line through a and b, so a corner just touched counts as met. For a (0,30), b
    // (30,0) and the rectangle 0..10 on both axes, the corners give 900 and 300: result 1.
    auto side = [&](const MapPoint& c) { return Wide(i64(c.y) - a.y) * dx + Wide(i64(c.x) - a.x) * dy; };
    const Wide s1 = side(c1);
    const Wide s2 = side(c2);
    if (s1 > 0 && s2 > 0)
        return 1;
    if (s1 < 0 && s2 < 0)
        return -1;

    if (std::max(a.y, b.y) < rect.minY || std::min(a.y, b.y) > rect.maxY || std::max(a.x, b.x) < rect.minX ||
        std::min(a.x, b.x) > rect.maxX)
        return 2;
    return 0;
}

// Copies the points. An empty or null ring is dropped, also with result 0.
int CQueryArea::Append(const MapPoint* points, u32 n)
{
    if (n == 0 || !points)
        return 0;
    m_rings.emplace_back(points, points + n);
    return 0;
}

void CQueryArea::GetBounds(MapRect& out) const
{
    out = MapRect();
    bool any = false;
    for (const std::vector<MapPoint>& ring : m_rings)
    {
        for (const MapPoint& p : ring)
        {
            // Seeding from the first point keeps the default rectangle's values out of the bounds;
            // without points that default is the result.
            if (!any)
            {
                out = {p.x, p.y, p.x, p.y};
                any = true;
                continue;
            }
            out.maxX = std::max(out.maxX, p.x);
            out.minX = std::min(out.minX, p.x);
            out.maxY = std::max(out.maxY, p.y);
            out.minY = std::min(out.minY, p.y);
        }
    }
}

MapRect CQueryArea::GetBounds() const
{
    MapRect r;
    GetBounds(r);
    return r;
}

int CQueryArea::ContainsPoint(const MapPoint& p) const
{
    if (m_kind != kPolygon || !PointInRect(GetBounds(), p))
        return 0;

    // Even-odd count of the edges above the point, over all rings together.
    bool inside = false;
    // One parity for all rings makes a ring inside another a hole.
    for (const std::vector<MapPoint>& ring : m_rings)
    {
        if (ring.size() < 3)
            continue;
        size_t j = ring.size() - 1;
        for (size_t i = 0; i < ring.size(); j = i++)
        {
            const MapPoint& pi = ring[i];
            const MapPoint& pj = ring[j];
            if (pi == p)
                return 1;
            // Half-open in x, so a ray through a vertex is not counted twice where the outline
            // passes on, and vertical edges never span.
            const bool spans = (pi.x <= p.x && p.x < pj.x) || (pj.x <= p.x && p.x < pi.x);
            if (!spans)
                continue;
            // pi.x and pj.x differ here, so the division is defined.
            const Wide run = AbsDiff(p.x, pi.x);
            const Wide span = AbsDiff(pj.x, pi.x);
            // For pi (0,10), pj (10,0) and p (2,3) this is 10 + (-10) * 2 / 10 = 8; 3 lies below
            // it, so the parity flips.
            const Wide yAt = Wide(pi.y) + Wide(i64(pj.y) - pi.y) * run / span;
            if (Wide(p.y) <= yAt && p.y <= std::max(pi.y, pj.y))
                inside = !inside;
        }
    }
    return inside ? 1 : 0;
}

// The ring must not be empty. Starting from its last point tests the closing edge too.
int CQueryArea::RingTouchesRect(const std::vector<MapPoint>& ring, const MapRect& rect, bool skipEqualEnds)
{
    const MapPoint* previous = &ring.back();
    for (const MapPoint& p : ring)
    {
        if (PointInRect(rect, p))
            return 1;
        // Skipping equal ends only saves work: p has already failed the point test, so such a
        // segment would give 2.
        if (!(skipEqualEnds && p == *previous) && SegmentIntersectsRect(rect, p, *previous) == 0)
            return 1;
        previous = &p;
    }
    return 0;
}

int CQueryArea::IntersectsRect(const MapRect& rect) const
{
    if (m_rings.empty())
        return 0;

    switch (m_kind)
    {
    case kPoint:
        return m_rings.front().size() == 1 ? PointInRect(rect, m_rings.front().front()) : 0;

    case kRing: {
        if (!RectsOverlap(GetBounds(), rect))
            return 0;
        // Only the last non-empty ring is tested, though the bounds cover all of them.
        for (auto it = m_rings.rbegin(); it != m_rings.rend(); ++it)
        {
            if (!it->empty())
                return RingTouchesRect(*it, rect, /*skipEqualEnds=*/false);
        }
        return 0;
    }

    case kPolygon: {
        if (!RectsOverlap(GetBounds(), rect))
            return 0;
        // Catches a rectangle lying wholly inside the polygon, which no edge touches. The sum is
        // taken in i64 because two i32 corners can overflow.
        const MapPoint centre{i32((i64(rect.minX) + rect.maxX) / 2), i32((i64(rect.minY) + rect.maxY) / 2)};
        if (ContainsPoint(centre))
            return 1;
        for (const std::vector<MapPoint>& ring : m_rings)
        {
            if (!ring.empty() && RingTouchesRect(ring, rect, /*skipEqualEnds=*/true))
                return 1;
        }
        return 0;
    }

    default:
        return 0;
    }
}
