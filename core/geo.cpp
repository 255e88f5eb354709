/*
 * Turns latitude and longitude into Earth-centred vectors and back, and takes distances and
 * bearings from those vectors, so the jump in longitude at 180 degrees needs no special case. A
 * bearing comes from turning the frame until the base lies at latitude 0 / longitude 0, and a turn
 * between two lines is the difference of two such bearings. Angles are wrapped on their raw
 * integers. Nothing here keeps state between calls.
 */
#include "core/geo.h"

#include <cmath>

namespace
{

// "while (v > limit) v -= turn" in one step, so a wild angle cannot spin the
// loop for billions of rounds. turn is positive.
int64_t SubtractTurnsWhileAbove(int64_t v, int64_t limit, int64_t turn)
{
    if (v <= limit)
        return v;
    const uint64_t excess = static_cast<uint64_t>(v) - static_cast<uint64_t>(limit);
    // Rounds up, so a partial turn counts: v = 25, limit = 10, turn = 10 gives excess 15, n = (15
    // + 9) / 10 = 2 and the result 5.
    const uint64_t n = (excess + static_cast<uint64_t>(turn) - 1) / static_cast<uint64_t>(turn);
    return static_cast<int64_t>(static_cast<uint64_t>(v) - n * static_cast<uint64_t>(turn));
}

// "while (v < limit) v += turn" in one step.
int64_t AddTurnsWhileBelow(int64_t v, int64_t limit, int64_t turn)
{
    if (v >= limit)
        return v;
    // Unsigned, because with limit 0 and v at the int64_t minimum the difference is 2^63, which a
    // signed subtraction cannot hold.
    const uint64_t deficit = static_cast<uint64_t>(limit) - static_cast<uint64_t>(v);
    const uint64_t n = (deficit + static_cast<uint64_t>(turn) - 1) / static_cast<uint64_t>(turn);
    return static_cast<int64_t>(static_cast<uint64_t>(v) + n * static_cast<uint64_t>(turn));
}

CFixed ScaleByEarthRadius(CFixed unit)
{
    // Multiplying raw by a whole number of metres loses no bits; for a unit of at most 1 the
    // result stays below 2^55.
    return CFixed::FromRaw(static_cast<int64_t>(static_cast<uint64_t>(unit.raw) * kEarthRadiusMetres));
}

} // namespace

CFixed CGeoPoint::UnitsToDegrees(int32_t units)
{
    // Multiplying first keeps the fraction, and any int32_t times 2^32 fits int64_t: 1800000 units
    // give raw 2^31, half a degree.
    return CFixed::FromRaw(static_cast<int64_t>(units) * (int64_t(1) << 32) / kUnitsPerDegree);
}

int32_t CGeoPoint::DegreesToUnits(CFixed degrees)
{
    // The product fits int64_t up to about 596 degrees. Rounding down shows on a round trip: 1
    // unit is raw 1193, whose product is just under 2^32, so it returns as 0, while -1 returns as
    // -1.
    const uint64_t product = static_cast<uint64_t>(degrees.raw) * static_cast<uint64_t>(kUnitsPerDegree);
    return static_cast<int32_t>(static_cast<int64_t>(product) >> 32);
}

CVector3 CGeoPoint::ToVector() const
{
    return LatLonToVector(LatDegrees(), LonDegrees());
}

void CGeoPoint::ToXYZ(CFixed& x, CFixed& y, CFixed& z) const
{
    const CVector3 v = ToVector();
    x = v.x;
    y = v.y;
    z = v.z;
}

CGeoPoint CVector3::ToGeoPoint() const
{
    return VectorToGeoPoint(*this);
}

CVector3 LatLonToVector(CFixed lat, CFixed lon)
{
    const CFixed phi = kDegToRad * lat;
    const CFixed lambda = kDegToRad * lon;
    const CFixed cosPhi = FixedCos(phi);
    const CFixed cosLambda = FixedCos(lambda);
    const CFixed sinPhi = FixedSin(phi);
    const CFixed sinLambda = FixedSin(lambda);
    return CVector3(ScaleByEarthRadius(cosPhi * cosLambda), ScaleByEarthRadius(sinPhi),
                    ScaleByEarthRadius(-(sinLambda * cosPhi)));
}

CVector3 GeoPointToVector(const CGeoPoint& p)
{
    return p.ToVector();
}

CVector3 GeoPointToVector12(const CGeoPoint& p)
{
    CVector3 v = p.ToVector();
    v.Shift12();
    return v;
}

void VectorToLatLon(const CVector3& v, CFixed& lat, CFixed& lon)
{
    lon = FixedAtan2(-v.z, v.x) * kRadToDeg;
    // Needs a vector of Earth-radius length. The longitude above depends only on the ratio of z to
    // x, but a vector shortened by Shift12 would give a latitude close to 0.
    lat = FixedAsin(CFixed::FromRaw(v.y.raw / kEarthRadiusMetres)) * kRadToDeg;
}

CGeoPoint VectorToGeoPoint(const CVector3& v)
{
    CFixed lat, lon;
    VectorToLatLon(v, lat, lon);
    return CGeoPoint(CGeoPoint::DegreesToUnits(lat), CGeoPoint::DegreesToUnits(lon));
}

CGeoPoint XYZToGeoPoint(CFixed x, CFixed y, CFixed z)
{
    return VectorToGeoPoint(CVector3(x, y, z));
}

void GeoMotionToVectors(CFixed lat, CFixed lon, CFixed heading, CFixed speed, CVector3& position,
                        CVector3& velocity)
{
    const CFixed phi = kDegToRad * lat;
    const CFixed lambda = kDegToRad * lon;
    const CFixed cosPhi = FixedCos(phi);
    const CFixed sinPhi = FixedSin(phi);
    const CFixed cosLambda = FixedCos(lambda);
    const CFixed sinLambda = FixedSin(lambda);
    position = CVector3((kEarthRadius * cosPhi) * cosLambda, kEarthRadius * sinPhi,
                        -((kEarthRadius * sinLambda) * cosPhi));

    // North along y and east along -z at latitude 0 / longitude 0, then
    // carried to the position by its latitude and longitude.
    const CFixed fromEast = kHalfPi - heading;
    // heading runs clockwise from north, fromEast counter-clockwise from east: heading pi/2 gives
    // fromEast 0 and the velocity (0, 0, -speed), due east.
    velocity = CVector3(CFixed(), speed * FixedSin(fromEast), -(speed * FixedCos(fromEast)));
    // Latitude must come first: it tilts about the z axis, which is the right axis only while the
    // point is still at longitude 0. The second turn then spins about the polar axis.
    RotatePair(velocity.x, velocity.y, phi);
    RotatePair(velocity.x, velocity.z, -lambda);
}

CFixed GeoDistance(const CGeoPoint& a, const CGeoPoint& b)
{
    return CVector3::Distance(a.ToVector(), b.ToVector());
}

CFixed PolylineLength(std::span<const CGeoPoint> points)
{
    // Each point is turned into a vector once (GeoDistance would turn the
    // inner ones twice).
    CFixed total;
    if (points.empty())
        return total;
    CVector3 previous = points[0].ToVector();
    for (size_t i = 1; i < points.size(); i++)
    {
        const CVector3 next = points[i].ToVector();
        total += CVector3::Distance(previous, next);
        previous = next;
    }
    return total;
}

CFixed PolylineEndBearing(std::span<const CGeoPoint> points, bool fromEnd)
{
    const size_t n = points.size();
    // The 0 returned here is also the bearing of due east, so a caller that has to tell them apart
    // must check the point count.
    if (n < 2)
        return CFixed();
    const CGeoPoint& base = fromEnd ? points[n - 1] : points[0];
    const CGeoPoint& other = fromEnd ? points[n - 2] : points[1];
    return BearingToVector(base, other.ToVector());
}

CFixed BearingToVector(const CGeoPoint& base, CVector3 q)
{
    // Turn the frame so that the base point lies at latitude 0 / longitude 0;
    // the other point's y and -z are then north and east of it.
    RotatePair(q.x, q.z, kDegToRad * base.LonDegrees());
    // Undoes the two turns of GeoMotionToVectors in reverse order: longitude first, then latitude.
    RotatePair(q.x, q.y, -(kDegToRad * base.LatDegrees()));
    return FixedAtan2(q.y, -q.z);
}

CFixed TurnAngleBetweenPolylines(std::span<const CGeoPoint> first, bool firstFromEnd,
                                 std::span<const CGeoPoint> second, bool secondFromEnd)
{
    // With the first line taken from its end, its bearing looks back, and the pi added in
    // AngleDifference cancels that. Travelling east gives pi; a second line going on east has 0,
    // and pi - 0 + pi wraps to 0. One going south has -pi/2, and 2.5 pi wraps to pi/2, a right
    // turn.
    return AngleDifference(PolylineEndBearing(first, firstFromEnd), PolylineEndBearing(second, secondFromEnd));
}

CFixed AngleDifference(CFixed a, CFixed b)
{
    int64_t v = (a - b + kPi).raw;
    v = SubtractTurnsWhileAbove(v, kPi.raw, kTwoPi.raw);
    v = AddTurnsWhileBelow(v, -kPi.raw, kTwoPi.raw);
    return CFixed::FromRaw(v);
}

CFixed AbsAngleDifference(CFixed a, CFixed b)
{
    int64_t d = (a - b).raw;
    d = AddTurnsWhileBelow(d, 0, kTwoPi.raw);
    // The limit is one raw unit below a full turn, so exactly 2 pi becomes 0.
    d = SubtractTurnsWhileAbove(d, kTwoPi.raw - 1, kTwoPi.raw);
    if (d > kPi.raw)
        d = kTwoPi.raw - d;
    return CFixed::FromRaw(d);
}

CFixed NormalizeAngle(CFixed a)
{
    int64_t v = AddTurnsWhileBelow(a.raw, 0, kTwoPi.raw);
    v = SubtractTurnsWhileAbove(v, kTwoPi.raw - 1, kTwoPi.raw);
    return CFixed::FromRaw(v);
}

CFixed NormalizeAngleSigned(CFixed a)
{
    int64_t v = AddTurnsWhileBelow(a.raw, -kPi.raw, kTwoPi.raw);
    // pi itself lies above this limit and goes down a full turn. The lift has already run, so a
    // result one raw unit below -pi stays there.
    v = SubtractTurnsWhileAbove(v, kPi.raw - 1, kTwoPi.raw);
    return CFixed::FromRaw(v);
}

CFixed AngleBetweenVectors(const CVector3& a, const CVector3& b)
{
    // The product of both squared lengths must fit CFixed, so |a| * |b| has to stay below about
    // 46340; neither vector may have zero length.
    const CFixed c = FxVec3Dot(a, b) * (CFixed(1.0) / FixedSqrt(FxVec3Dot(a, a) * FxVec3Dot(b, b)));
    return FixedAcos(c);
}

CFixed ScalarProjection(const CVector3& v, const CVector3& w)
{
    return FxVec3Dot(v, w) / v.Length();
}

CFixed VectorProjection(const CVector3& v, const CVector3& w, CVector3& projected)
{
    const CFixed s = ScalarProjection(v, w);
    // For v = (2, 0, 0) and w = (3, 4, 0), s is 6 / 2 = 3 and projected is (3, 0, 0).
    projected = FxVec3Scaled(v, s) / v.Length();
    return s;
}

CFixed SegmentParameter(const CVector3& p, const CVector3& a, const CVector3& b)
{
    const CVector3 d = b - a;
    const CFixed dd = FxVec3Dot(d, d);
    if (dd.raw == 0)
        return CFixed();
    // Dividing by dd before multiplying keeps the terms small. With a at the origin, b = (4, 0, 0)
    // and p = (1, 5, 0), dd is 16 and t is 4 / 16 * 1 = 0.25.
    return (d.x / dd) * (p.x - a.x) + (d.y / dd) * (p.y - a.y) + (d.z / dd) * (p.z - a.z);
}

CFixed ClosestPointOnSegment(const CVector3& p, const CVector3& a, const CVector3& b, CVector3& closest)
{
    const CFixed t = SegmentParameter(p, a, b);
    if (t < CFixed())
        closest = a;
    else if (t > CFixed(1.0))
        closest = b;
    else
        closest = CVector3(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z));
    // t is returned unclamped, so 1.25 tells the caller that p lies beyond b although closest is
    // b.
    return t;
}

void RotatePair(CFixed& p, CFixed& q, CFixed angle)
{
    const CFixed c = FixedCos(angle);
    const CFixed s = FixedSin(angle);
    const CFixed np = p * c - q * s;
    const CFixed nq = p * s + q * c;
    // Assigned only now, since both results need the old p and q.
    p = np;
    q = nq;
}

bool RectsOverlap(const CGeoRect& a, const CGeoRect& b)
{
    // Longitudes are compared as plain numbers, without a wrap at 180 degrees, so west must not
    // exceed east.
    return b.south <= a.north && b.north >= a.south && b.west <= a.east && b.east >= a.west;
}
