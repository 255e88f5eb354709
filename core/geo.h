// Geographic positions and the geometry built on CFixed: conversions between
// positions and Earth-centred vectors, chord distances, polyline lengths and
// bearings, turn angles, projections onto segments and rectangle overlap.
//
// Position vectors lie on a sphere of radius 6378137 m: y points to the north
// pole, x to latitude 0 / longitude 0, z to latitude 0 / longitude -90 degrees
// (so at longitude 0, east is -z). Angles are CFixed radians; bearings are
// counter-clockwise from east.
//
// CGeoPoint holds latitude and longitude in 1/3,600,000 degree (0x7fffffff:
// unset); CGeoRect a rectangle of them. Accuracy: positions within about 0.5 m
// of the sphere; chord distances of a few hundred metres within a few cm,
// across continents within 2 m. Also here: RotatePair and the rectangle tests.
#pragma once

#include "core/fixed.h"

#include <cstdint>
#include <span>

// A position in 1/3,600,000 degree units, latitude first. Both fields
// 0x7fffffff mark an unset position, which is what the default gives.
class CGeoPoint
{
public:
    static constexpr int32_t kUnset = 0x7fffffff;
    static constexpr int32_t kUnitsPerDegree = 3600000;

    int32_t lat = kUnset;
    int32_t lon = kUnset;

    constexpr CGeoPoint() = default;
    constexpr CGeoPoint(int32_t latitude, int32_t longitude) : lat(latitude), lon(longitude) {}

    constexpr bool IsSet() const { return !(lat == kUnset && lon == kUnset); }
    friend constexpr bool operator==(const CGeoPoint& a, const CGeoPoint& b) { return a.lat == b.lat && a.lon == b.lon; }
    friend constexpr bool operator!=(const CGeoPoint& a, const CGeoPoint& b) { return !(a == b); }

    // Field units to CFixed degrees: (field * 2^32) / 3600000, truncated.
    static CFixed UnitsToDegrees(int32_t units);
    // CFixed degrees to field units: the upper 32 bits of raw * 3600000
    // (modulo 2^64), which rounds toward minus infinity.
    static int32_t DegreesToUnits(CFixed degrees);

    CFixed LatDegrees() const { return UnitsToDegrees(lat); }
    CFixed LonDegrees() const { return UnitsToDegrees(lon); }

    CVector3 ToVector() const;
    void ToXYZ(CFixed& x, CFixed& y, CFixed& z) const;
};

// A geographic rectangle in CGeoPoint units: the north-west corner, then the
// south-east corner.
struct CGeoRect
{
    int32_t north = 0;
    int32_t west = 0;
    int32_t south = 0;
    int32_t east = 0;
};

// Degrees to a position vector.
CVector3 LatLonToVector(CFixed lat, CFixed lon);
CVector3 GeoPointToVector(const CGeoPoint& p);
// The position vector with every component divided by 4096 toward zero, as
// the map drawing uses it.
CVector3 GeoPointToVector12(const CGeoPoint& p);
// A position vector to degrees.
void VectorToLatLon(const CVector3& v, CFixed& lat, CFixed& lon);
CGeoPoint VectorToGeoPoint(const CVector3& v);
CGeoPoint XYZToGeoPoint(CFixed x, CFixed y, CFixed z);
// The position vector of a point moving at speed along heading (radians,
// clockwise from north) and its velocity vector in the same frame.
void GeoMotionToVectors(CFixed lat, CFixed lon, CFixed heading, CFixed speed, CVector3& position,
                        CVector3& velocity);

// Straight-line (chord) distance in metres.
CFixed GeoDistance(const CGeoPoint& a, const CGeoPoint& b);
// Sum of chord distances between consecutive points; 0 below two points.
CFixed PolylineLength(std::span<const CGeoPoint> points);
// Direction from the first point toward the second (or from the last toward
// the second-last with fromEnd), counter-clockwise from east, in (-pi, pi].
// 0 below two points.
CFixed PolylineEndBearing(std::span<const CGeoPoint> points, bool fromEnd);
// The same direction from base toward the point whose position vector (its
// ToVector) is other: callers that keep the vectors of map points turn no
// point twice.
CFixed BearingToVector(const CGeoPoint& base, CVector3 other);
// The turn from the first polyline into the second: 0 straight on, positive
// to the right, in [-pi, pi]. Usually first from its end, second from its start.
CFixed TurnAngleBetweenPolylines(std::span<const CGeoPoint> first, bool firstFromEnd,
                                 std::span<const CGeoPoint> second, bool secondFromEnd);
// a - b + pi brought into [-pi, pi]; a direction against itself gives pi.
CFixed AngleDifference(CFixed a, CFixed b);
// The unsigned angle between two directions, in [0, pi].
CFixed AbsAngleDifference(CFixed a, CFixed b);
// Into [0, 2 pi).
CFixed NormalizeAngle(CFixed a);
// Into [-pi - 1 raw unit, pi).
CFixed NormalizeAngleSigned(CFixed a);
// acos of the normalised dot product; for direction-sized vectors.
CFixed AngleBetweenVectors(const CVector3& a, const CVector3& b);
// (v . w) / |v|.
CFixed ScalarProjection(const CVector3& v, const CVector3& w);
// The scalar projection, and in projected the vector v * scalar / |v|.
CFixed VectorProjection(const CVector3& v, const CVector3& w, CVector3& projected);
// t such that a + t (b - a) is the point of the line nearest p; a segment of
// zero length gives 0.
CFixed SegmentParameter(const CVector3& p, const CVector3& a, const CVector3& b);
// The point of the segment nearest p (a when t < 0, b when t > 1) and t.
CFixed ClosestPointOnSegment(const CVector3& p, const CVector3& a, const CVector3& b, CVector3& closest);
// Rotates (p, q) counter-clockwise by angle in place.
void RotatePair(CFixed& p, CFixed& q, CFixed angle);
// True when the rectangles overlap, shared edges included.
bool RectsOverlap(const CGeoRect& a, const CGeoRect& b);
// For a screen rectangle: true when left < right and top < bottom.
constexpr bool RectIsNotEmpty(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return left < right && top < bottom;
}
template <class Rect> constexpr bool RectIsNotEmpty(const Rect& r)
{
    return RectIsNotEmpty(r.left, r.top, r.right, r.bottom);
}
