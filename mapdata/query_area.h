// Areas that a map query covers and the rectangle tests they are built on.
//
// Positions are (x, y) pairs of i32 in the map units of the shapes data.
// Rectangles are four i32 in the file order max x, min y, min x, max y; all
// four 0x7FFFFFFF is the empty rectangle. PointInRect reads a rectangle whose
// min lies above its max on an axis as one that wraps round on that axis, so
// equal bounds on an axis accept every value there; RectsOverlap does not
// wrap.
//
// CQueryArea is a point, a ring or a polygon; SegmentIntersectsRect and
// RectsOverlap complete the tests.
#pragma once

#include "core/types.h"

#include <vector>

struct MapPoint
{
    i32 x = 0;
    i32 y = 0;

    friend bool operator==(const MapPoint&, const MapPoint&) = default;
};

struct MapRect
{
    static constexpr i32 kEmptyValue = 0x7FFFFFFF;

    i32 maxX = kEmptyValue;
    i32 minY = kEmptyValue;
    i32 minX = kEmptyValue;
    i32 maxY = kEmptyValue;

    bool IsEmpty() const
    {
        return maxX == kEmptyValue && minY == kEmptyValue && minX == kEmptyValue && maxY == kEmptyValue;
    }
    friend bool operator==(const MapRect&, const MapRect&) = default;
};

// A rectangle from its bounds in reading order (the fields keep file order).
inline MapRect MakeMapRect(i32 minX, i32 minY, i32 maxX, i32 maxY)
{
    MapRect r;
    r.maxX = maxX;
    r.minY = minY;
    r.minX = minX;
    r.maxY = maxY;
    return r;
}

// Widens a rectangle (not empty) to take in the point.
inline void ExtendMapRect(MapRect& r, const MapPoint& p)
{
    if (p.y < r.minY)
        r.minY = p.y;
    else if (p.y > r.maxY)
        r.maxY = p.y;
    if (p.x < r.minX)
        r.minX = p.x;
    else if (p.x > r.maxX)
        r.maxX = p.x;
}

// True when the rectangles overlap, touching edges included; no wrapping.
bool RectsOverlap(const MapRect& a, const MapRect& b);

// 1 when the point lies in the rectangle (each axis on its own, wrapping
// where min is not below max), else 0.
int PointInRect(const MapRect& rect, const MapPoint& p);

// 0 when the segment a-b touches the rectangle; 1 or -1 when the rectangle
// lies wholly on one side of the segment's line; 2 when the segment's
// bounding box misses the rectangle although the line crosses it (and for a
// one-point segment outside the rectangle).
int SegmentIntersectsRect(const MapRect& rect, const MapPoint& a, const MapPoint& b);

// A single point, one closed ring, or a polygon of rings.
class CQueryArea
{
public:
    enum Kind : u32
    {
        kPoint = 1,
        kRing = 2,
        kPolygon = 3,
    };

    u32 GetKind() const { return m_kind; }
    void SetKind(u32 kind) { m_kind = kind; }

    // Appends a ring holding a copy of the n points; nothing for n = 0. 0.
    int Append(const MapPoint* points, u32 n);
    const std::vector<std::vector<MapPoint>>& GetRings() const { return m_rings; }
    bool HasRings() const { return !m_rings.empty(); }
    void Clear() { m_rings.clear(); }

    // The smallest rectangle holding every point; empty without points.
    void GetBounds(MapRect& out) const;
    MapRect GetBounds() const;

    // 1 when the point lies inside the polygon (kind 3 only; a ring's own
    // points count as inside), else 0.
    int ContainsPoint(const MapPoint& p) const;

    // 1 when the area touches the rectangle, else 0.
    int IntersectsRect(const MapRect& rect) const;

private:
    // 1 when a point of the ring lies in the rectangle or one of its edges
    // (the closing one included) touches it.
    static int RingTouchesRect(const std::vector<MapPoint>& ring, const MapRect& rect, bool skipEqualEnds);

    u32 m_kind = kPolygon;
    std::vector<std::vector<MapPoint>> m_rings;
};
