// Geographic conversions and geometry, checked against double-precision
// spherical references computed here and exact values from fixed_reference.py.
#include "core/geo.h"

#include "tests/support/python_runner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
// The sphere's radius in metres. The references use it throughout, so it must agree with
// kEarthRadius or the position checks drift apart.
constexpr double kR = 6378137.0;
constexpr double kDeg = M_PI / 180.0;
constexpr int64_t kOne = int64_t(1) << 32;

CGeoPoint Deg(double lat, double lon)
{
    // One degree has 3600000 units, so 48.1 becomes 173160000 and 180 degrees, 648000000, still
    // fits into 32 bits. Rounding to nearest keeps a product that lands just below a whole number
    // from losing a unit.
    return CGeoPoint(static_cast<int32_t>(std::lround(lat * 3600000.0)), static_cast<int32_t>(std::lround(lon * 3600000.0)));
}

struct Vec
{
    double x, y, z;
};

Vec RefVector(double latDeg, double lonDeg)
{
    // The y axis runs through the north pole and x through latitude 0, longitude 0. The sign of z
    // is turned round: longitude 90 east lies at (0, 0, -kR).
    const double f = latDeg * kDeg, l = lonDeg * kDeg;
    return {kR * std::cos(f) * std::cos(l), kR * std::sin(f), -kR * std::cos(f) * std::sin(l)};
}

double RefChord(double lat1, double lon1, double lat2, double lon2)
{
    // This is the straight line through the sphere, not the way along its surface. For a quarter
    // turn on the equator it gives about 9020 km, where the arc has about 10019 km.
    const Vec a = RefVector(lat1, lon1), b = RefVector(lat2, lon2);
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Initial direction from one point toward another, counter-clockwise from east.
double RefBearing(double lat1, double lon1, double lat2, double lon2)
{
    const double f1 = lat1 * kDeg, f2 = lat2 * kDeg, dl = (lon2 - lon1) * kDeg;
    const double north = std::cos(f1) * std::sin(f2) - std::sin(f1) * std::cos(f2) * std::cos(dl);
    const double east = std::sin(dl) * std::cos(f2);
    // North goes first, so the angle counts from east: due north gives pi/2 and due east 0.
    // Swapping the arguments would give a compass heading instead.
    return std::atan2(north, east);
}

CFixed Raw(int64_t r)
{
    // Raw values have 32 fraction bits: 1.0 is 4294967296.
    return CFixed::FromRaw(r);
}
} // namespace

TEST(CGeoPoint, DefaultIsUnset)
{
    const CGeoPoint p;
    EXPECT_EQ(p.lat, 0x7fffffff);
    EXPECT_EQ(p.lon, 0x7fffffff);
    EXPECT_FALSE(p.IsSet());
    // The unset value in latitude alone does not make a point unset.
    EXPECT_TRUE(CGeoPoint(0x7fffffff, 0).IsSet());
}

TEST(CGeoPoint, DegreeConversionRounding)
{
    // units -> raw degrees truncates; raw degrees -> units rounds down.
    struct Case { int32_t units; int64_t raw; int32_t back; };
    // One unit is 4294967296 / 3600000 = 1193.046 raw. For 1 unit the raw value is cut to 1193,
    // which is 0.99996 units and rounds down to 0; for -1 it is -1193, which rounds down to -1. So
    // positive values can lose a unit on the way back. Multiples of 28125 units convert without a
    // remainder and return unchanged.
    const Case cases[] = {
        {-1, -1193, -1},
        {1, 1193, 0},
        {0, 0, 0},
        {3600000, 4294967296, 3600000},
        {-3600000, -4294967296, -3600000},
        {648000000, 773094113280, 648000000},
        {-648000000, -773094113280, -648000000},
        {324000000, 386547056640, 324000000},
        {1800000, 2147483648, 1800000},
        {12345678, 14728967571, 12345677},
        {-98765432, -117831750115, -98765432},
        {INT32_MAX, 2562047786822, INT32_MAX - 1},
        {INT32_MIN, -2562047788015, INT32_MIN},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.units);
        const CFixed deg = CGeoPoint::UnitsToDegrees(c.units);
        EXPECT_EQ(deg.raw, c.raw);
        EXPECT_EQ(CGeoPoint::DegreesToUnits(deg), c.back);
    }
}

TEST(GeoVectors, PositionsMatchSphericalReference)
{
    struct Case { double lat, lon; };
    const Case cases[] = {
        {0, 0}, {0, 90}, {0, -90}, {0, 180}, {90, 0}, {-90, 0},
        {48.137, 11.575}, {-33.8688, 151.2093}, {64.1466, -21.9426}, {-0.0001, -179.9999},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lat << "," << c.lon);
        const CGeoPoint p = Deg(c.lat, c.lon);
        const Vec ref = RefVector(c.lat, c.lon);
        // A sine error of 8e-8 times the radius is about 0.5 m, hence the tolerance of 1.0 on each
        // axis.
        const CVector3 v = GeoPointToVector(p);
        // The interpolated sine is within ~8e-8: under a metre on the Earth.
        EXPECT_NEAR(v.x.ToDouble(), ref.x, 1.0);
        EXPECT_NEAR(v.y.ToDouble(), ref.y, 1.0);
        EXPECT_NEAR(v.z.ToDouble(), ref.z, 1.0);

        CFixed x, y, z;
        p.ToXYZ(x, y, z);
        // Compared exactly: the two ways to the vector must agree to the last raw bit, not just
        // within the tolerance.
        EXPECT_EQ(CVector3(x, y, z), v);
        CVector3 v12 = v;
        // Shift12 changes the vector in place, so it works on a copy and v stays whole for the way
        // back below.
        v12.Shift12();
        EXPECT_EQ(GeoPointToVector12(p), v12);

        // Back to the position within a metre (units are ~3 cm).
        const CGeoPoint back = v.ToGeoPoint();
        EXPECT_EQ(XYZToGeoPoint(x, y, z), back);
        // At a pole cos(lat) is 0, so x and z carry no direction and the longitude is not checked.
        // A sine one raw unit below 1.0 means an angle of about 2.16e-5 radians, or some 4450
        // units, which explains the 5000 allowed in the other branch.
        if (std::fabs(c.lat) < 89.0)
        {
            EXPECT_NEAR(back.lat, p.lat, 40);
            // Longitude 180 may come back as -180. The remainder by a full turn folds that
            // difference to 0, and the 40 units left as tolerance are about 1.2 m on the equator.
            EXPECT_NEAR(std::remainder(back.lon - double(p.lon), 360.0 * 3600000.0), 0.0, 40);
        }
        else
        {
            // asin is flat at the poles: sin(90 degrees) comes out one raw unit
            // below 1.0, which asin turns into about 1.2 thousandths of a degree.
            EXPECT_NEAR(back.lat, p.lat, 5000);
        }
    }
    // The prime meridian on the equator is exact.
    EXPECT_EQ(LatLonToVector(CFixed(), CFixed()), CVector3(kEarthRadius, CFixed(), CFixed()));
}

TEST(GeoDistance, ChordWithinTolerance)
{
    // The tolerance is in metres. For the short lines it is 0.05, far below the metre allowed for
    // a single position, so the errors of two near points must not add up in the distance.
    struct Case { double lat1, lon1, lat2, lon2, tolerance; };
    const Case cases[] = {
        {48.1, 11.5, 48.1, 11.5, 0.0},           // same point
        {48.1, 11.5, 48.1001, 11.5, 0.05},       // ~11 m
        {48.1, 11.5, 48.1, 11.5013, 0.05},
        {-33.86, 151.2, -33.8607, 151.2011, 0.05},
        {52.52, 13.40, 48.14, 11.58, 2.0},       // ~500 km
        {0.0, 0.0, 0.0, 90.0, 2.0},
        {51.5, -0.12, 40.71, -74.0, 2.0},        // ~5500 km
        {10.0, 20.0, -10.0, -160.0, 2.0},        // antipodes
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lat1 << "," << c.lon1 << " " << c.lat2 << "," << c.lon2);
        const CGeoPoint a = Deg(c.lat1, c.lon1), b = Deg(c.lat2, c.lon2);
        // The reference starts from the rounded units, not from the table. Rounding in Deg can
        // move a point by up to half a unit, about 1.5 cm, which would use up part of the 0.05.
        const double ref = RefChord(a.lat / 3600000.0, a.lon / 3600000.0, b.lat / 3600000.0, b.lon / 3600000.0);
        EXPECT_NEAR(GeoDistance(a, b).ToDouble(), ref, c.tolerance);
    }
}

TEST(PolylineLength, SumsChordsAndIsZeroBelowTwoPoints)
{
    // The line returns to its start, so the distance between its ends is 0 while its length is
    // about 11 + 97 + 97 = 205 m. A result built from the end points alone would fail.
    const std::vector<CGeoPoint> pts = {Deg(48.1, 11.5), Deg(48.1001, 11.5), Deg(48.1001, 11.5013), Deg(48.1, 11.5)};
    EXPECT_EQ(PolylineLength({}).raw, 0);
    EXPECT_EQ(PolylineLength(std::span(pts).first(1)).raw, 0);
    // Adding fixed-point numbers does not round, so the sum can be compared exactly.
    const CFixed expected = GeoDistance(pts[0], pts[1]) + GeoDistance(pts[1], pts[2]) + GeoDistance(pts[2], pts[3]);
    EXPECT_EQ(PolylineLength(pts), expected);
    double ref = 0.0;
    for (size_t i = 1; i < pts.size(); i++)
        ref += RefChord(pts[i - 1].lat / 3600000.0, pts[i - 1].lon / 3600000.0, pts[i].lat / 3600000.0,
                        pts[i].lon / 3600000.0);
    EXPECT_NEAR(PolylineLength(pts).ToDouble(), ref, 0.1);
}

TEST(PolylineEndBearing, MatchesSphericalBearing)
{
    struct Case { double lat1, lon1, lat2, lon2; };
    const Case cases[] = {
        {0.0, 0.0, 0.001, 0.0},                  // north: pi/2
        {0.0, 0.0, 0.0, 0.001},                  // east: 0
        {48.1, 11.5, 48.0990, 11.5},             // south
        {48.1, 11.5, 48.1, 11.4987},             // west
        {-33.86, 151.2, -33.859, 151.201},
        {64.1, -21.9, 64.0995, -21.901},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lat1 << "," << c.lon1 << " -> " << c.lat2 << "," << c.lon2);
        // The second point is about 100 m away or less, and the bearing is taken from the point at
        // the chosen end toward its neighbour.
        const std::vector<CGeoPoint> forward = {Deg(c.lat1, c.lon1), Deg(c.lat2, c.lon2)};
        const std::vector<CGeoPoint> backward = {Deg(c.lat2, c.lon2), Deg(c.lat1, c.lon1)};
        const double ref = RefBearing(c.lat1, c.lon1, c.lat2, c.lon2);
        // Due west lies at pi, where one full turn more or less describes the same direction. The
        // remainder removes such turns before comparing; 0.01 radians is a little over half a
        // degree.
        EXPECT_NEAR(std::remainder(PolylineEndBearing(forward, false).ToDouble() - ref, 2 * M_PI), 0.0, 0.01);
        // From the end of the reversed line: the same point, the same neighbour.
        EXPECT_EQ(PolylineEndBearing(backward, true), PolylineEndBearing(forward, false));
    }
    const std::vector<CGeoPoint> one = {Deg(1.0, 2.0)};
    // One point has no neighbour to aim at, and the answer is 0 from either end. That equals the
    // value for due east, so a caller has to check the number of points itself.
    EXPECT_EQ(PolylineEndBearing(one, false).raw, 0);
    EXPECT_EQ(PolylineEndBearing(one, true).raw, 0);
}

TEST(TurnAngleBetweenPolylines, StraightRightAndLeft)
{
    // Drive north into a junction, then leave it four ways. At latitude 0 /
    // longitude 0 the frame needs no rotation and straight on is exact to a
    // few raw units; elsewhere the table sines leave millimetres of slack.
    struct Case { const char* name; double lat, lon; double dLat, dLon; double turn; double tolerance; };
    const Case cases[] = {
        {"straight at origin", 0.0, 0.0, 0.001, 0.0, 0.0, 4.0 / 4294967296.0},
        {"straight", 48.1, 11.5, 0.001, 0.0, 0.0, 2e-5},
        {"right", 48.1, 11.5, 0.0, 0.0015, M_PI / 2, 0.01},
        {"left", 48.1, 11.5, 0.0, -0.0015, -M_PI / 2, 0.01},
        {"back", 48.1, 11.5, -0.001, 0.0, M_PI, 2e-5},
        {"right at origin", 0.0, 0.0, -0.001, 0.001, 3 * M_PI / 4, 0.01},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The incoming line ends at the junction and the outgoing one starts there. That is why
        // the call below passes true for the first and false for the second.
        const std::vector<CGeoPoint> in = {Deg(c.lat - 0.001, c.lon), Deg(c.lat, c.lon)};
        const std::vector<CGeoPoint> out = {Deg(c.lat, c.lon), Deg(c.lat + c.dLat, c.lon + c.dLon)};
        const double turn = TurnAngleBetweenPolylines(in, true, out, false).ToDouble();
        // Turning back may come out as pi or -pi; the remainder treats them as equal. Right turns
        // are positive: leaving to the south-east after driving north is 135 degrees, or 3 * pi /
        // 4.
        EXPECT_NEAR(std::remainder(turn - c.turn, 2 * M_PI), 0.0, c.tolerance);
    }
}

TEST(AngleHelpers, DifferencesAndNormalisation)
{
    // The result is shifted by half a turn: equal directions give pi and opposite ones 0. This
    // suits bearings taken outward from a junction, where driving straight on means opposite
    // directions.
    EXPECT_EQ(AngleDifference(CFixed(1.0), CFixed(1.0)), kPi);
    EXPECT_EQ(AngleDifference(CFixed(), kPi).raw, 0);
    EXPECT_EQ(NormalizeAngle(kTwoPi).raw, 0);
    EXPECT_EQ(NormalizeAngle(-kHalfPi), kTwoPi - kHalfPi);
    // kPi.raw is 13493037704 and a full turn is 26986075409, one more than twice that. Taking a
    // turn off kPi therefore lands one raw unit below -kPi, and code that uses this range must
    // allow for it.
    EXPECT_EQ(NormalizeAngleSigned(kPi).raw, -13493037705);  // one unit below -kPi
    EXPECT_EQ(NormalizeAngleSigned(-kPi), -kPi);

    struct Case { double a, b, abs; };
    // The result is the shorter way round. From 3.0 to -3.0 the plain difference is 6, but across
    // the half turn it is 2 * pi - 6, about 0.283. For -7 and 7 two full turns come off 14, which
    // leaves about 1.434.
    const Case cases[] = {{0.1, 0.3, 0.2}, {0.3, 0.1, 0.2}, {3.0, -3.0, 2 * M_PI - 6.0}, {-7.0, 7.0, 14.0 - 4 * M_PI},
                          {0.0, M_PI, M_PI}, {100.0, 100.0, 0.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        EXPECT_NEAR(AbsAngleDifference(CFixed(c.a), CFixed(c.b)).ToDouble(), c.abs, 1e-8);
    }
}

TEST(AngleHelpers, WildAnglesNormaliseAtOnce)
{
    // Each result lies in its range and differs from the input by whole turns.
    const int64_t inputs[] = {INT64_MAX, INT64_MIN, INT64_MIN + 1, 987654321987654321, -5 * kTwoPi.raw - 7};
    // INT64_MAX holds about 340 million turns, so taking off one turn at a time would hardly
    // finish; the result has to come from a division.
    for (int64_t in : inputs)
    {
        SCOPED_TRACE(in);
        const CFixed n = NormalizeAngle(Raw(in));
        EXPECT_GE(n.raw, 0);
        EXPECT_LT(n.raw, kTwoPi.raw);
        // The difference is formed in 128 bits, because INT64_MIN minus a positive value does not
        // fit into 64.
        EXPECT_EQ((static_cast<__int128>(in) - n.raw) % kTwoPi.raw, 0);
        const CFixed s = NormalizeAngleSigned(Raw(in));
        EXPECT_GE(s.raw, -kPi.raw - 1);
        EXPECT_LT(s.raw, kPi.raw);
        EXPECT_EQ((static_cast<__int128>(in) - s.raw) % kTwoPi.raw, 0);
        const CFixed a = AbsAngleDifference(Raw(in), CFixed());
        EXPECT_GE(a.raw, 0);
        EXPECT_LE(a.raw, kPi.raw);
        // Subtracting 0.5 from INT64_MIN would overflow in raw form, so the inputs must be brought
        // into range before they are subtracted.
        const CFixed d = AngleDifference(Raw(in), CFixed(0.5));
        EXPECT_GE(d.raw, -kPi.raw);
        EXPECT_LE(d.raw, kPi.raw);
    }
}

TEST(VectorGeometry, AnglesAndProjections)
{
    const CVector3 ex(CFixed(1.0), CFixed(), CFixed());
    const CVector3 ey(CFixed(), CFixed(2.0), CFixed());
    EXPECT_NEAR(AngleBetweenVectors(ex, ey).ToDouble(), M_PI / 2, 1e-6);
    // The tolerance is wider than for the right angle, because the arc cosine is steepest near 1
    // and -1: a cosine off by one raw unit already moves the angle by about 2.2e-5.
    EXPECT_NEAR(AngleBetweenVectors(ex, FxVec3Scaled(ex, CFixed(3.0))).ToDouble(), 0.0, 1e-3);
    EXPECT_NEAR(AngleBetweenVectors(ex, FxVec3Scaled(ex, CFixed(-1.0))).ToDouble(), M_PI, 1e-3);

    const CVector3 v(CFixed(3.0), CFixed(4.0), CFixed());
    const CVector3 w(CFixed(10.0), CFixed(), CFixed(7.0));
    // The second vector is projected onto the first. The dot product is 3 * 10 = 30 and v has
    // length 5, which gives 6; the 7 in z adds nothing.
    EXPECT_NEAR(ScalarProjection(v, w).ToDouble(), 6.0, 1e-6);
    CVector3 proj;
    EXPECT_NEAR(VectorProjection(v, w, proj).ToDouble(), 6.0, 1e-6);
    // The projected vector is 6 times the direction of v, (0.6, 0.8, 0), so it is (3.6, 4.8, 0).
    EXPECT_NEAR(proj.x.ToDouble(), 3.6, 1e-5);
    EXPECT_NEAR(proj.y.ToDouble(), 4.8, 1e-5);
    EXPECT_EQ(proj.z.raw, 0);
}

TEST(VectorGeometry, ClosestPointOnSegment)
{
    const CVector3 a(CFixed(1.0), CFixed(1.0), CFixed());
    const CVector3 b(CFixed(5.0), CFixed(1.0), CFixed());
    struct Case { const char* name; double px; double t; double cx; };
    const Case cases[] = {
        {"before a", -2.0, -0.75, 1.0},
        {"middle", 2.0, 0.25, 2.0},
        {"exactly b", 5.0, 1.0, 5.0},            // t == 1.0 interpolates to b
        {"past b", 9.0, 2.0, 5.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CVector3 p(CFixed(c.px), CFixed(3.0), CFixed());
        CVector3 closest;
        // The returned t is not limited to the segment, but the point is. For x = 9, t is (9 - 1)
        // / 4 = 2 while the closest point stays at b with x = 5. Callers can thus tell whether the
        // foot lies beyond an end.
        const CFixed t = ClosestPointOnSegment(p, a, b, closest);
        EXPECT_NEAR(t.ToDouble(), c.t, 1e-8);
        EXPECT_NEAR(closest.x.ToDouble(), c.cx, 1e-8);
        EXPECT_EQ(closest.y, CFixed(1.0));
    }
    // A zero-length segment gives t = 0 and its point, not a division by zero.
    CVector3 closest;
    EXPECT_EQ(ClosestPointOnSegment(b, a, a, closest).raw, 0);
    EXPECT_EQ(closest, a);
}

TEST(RotatePair, CounterClockwise)
{
    CFixed p = CFixed(1.0), q;
    // The pair changes in place. It starts as (1, 0), and a quarter turn must give (0, 1); a
    // clockwise turn would give (0, -1).
    RotatePair(p, q, kHalfPi);
    EXPECT_NEAR(p.ToDouble(), 0.0, 1e-8);
    EXPECT_NEAR(q.ToDouble(), 1.0, 1e-8);
    // Continues from the rotated pair: turning back by 45 degrees leaves it at 45 degrees, where
    // both parts are the square root of one half.
    RotatePair(p, q, CFixed(-M_PI / 4));
    EXPECT_NEAR(p.ToDouble(), std::sqrt(0.5), 1e-7);
    EXPECT_NEAR(q.ToDouble(), std::sqrt(0.5), 1e-7);
}

TEST(GeoMotionToVectors, VelocityPointsAlongHeading)
{
    // The heading counts clockwise from north, unlike the bearings above. The call takes latitude
    // and longitude in degrees but the heading in radians, hence the kDeg on that argument alone.
    struct Case { double lat, lon, headingDeg, speed; };
    const Case cases[] = {
        {0, 0, 0, 10}, {0, 0, 90, 10}, {48.1, 11.5, 45, 30}, {-33.9, 151.2, 200, 15}, {64.1, -21.9, 300, 25},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lat << "," << c.lon << " heading " << c.headingDeg);
        CVector3 pos, vel;
        GeoMotionToVectors(CFixed(c.lat), CFixed(c.lon), CFixed(c.headingDeg * kDeg), CFixed(c.speed), pos, vel);
        const Vec ref = RefVector(c.lat, c.lon);
        EXPECT_NEAR(pos.x.ToDouble(), ref.x, 2.0);
        EXPECT_NEAR(pos.y.ToDouble(), ref.y, 2.0);
        EXPECT_NEAR(pos.z.ToDouble(), ref.z, 2.0);

        const double f = c.lat * kDeg, l = c.lon * kDeg, h = c.headingDeg * kDeg;
        // North and east are the unit vectors along which RefVector moves when latitude or
        // longitude grows. At latitude 0, longitude 0 they are (0, 1, 0) and (0, 0, -1), so
        // heading 90 at speed 10 gives the velocity (0, 0, -10).
        const Vec north = {-std::sin(f) * std::cos(l), std::cos(f), std::sin(f) * std::sin(l)};
        const Vec east = {-std::sin(l), 0.0, -std::cos(l)};
        EXPECT_NEAR(vel.x.ToDouble(), c.speed * (std::cos(h) * north.x + std::sin(h) * east.x), 1e-4);
        EXPECT_NEAR(vel.y.ToDouble(), c.speed * (std::cos(h) * north.y + std::sin(h) * east.y), 1e-4);
        EXPECT_NEAR(vel.z.ToDouble(), c.speed * (std::cos(h) * north.z + std::sin(h) * east.z), 1e-4);
    }
}

TEST(Rectangles, OverlapIncludesSharedEdges)
{
    // The fields run north, west, south, east, and the cases below rely on this order in their
    // unnamed values. The limits belong to the rectangle: a west edge at 100 still touches, one at
    // 101 does not.
    const CGeoRect a{/*north=*/100, /*west=*/0, /*south=*/0, /*east=*/100};
    struct Case { const char* name; CGeoRect b; bool overlap; };
    const Case cases[] = {
        {"shared east edge", {100, 100, 0, 200}, true},
        {"shared corner", {200, 100, 100, 200}, true},
        {"inside", {60, 20, 40, 80}, true},
        {"around", {500, -500, -500, 500}, true},
        {"east of it", {100, 101, 0, 200}, false},
        {"south of it", {-1, 0, -50, 100}, false},
        {"north of it", {300, 0, 101, 100}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RectsOverlap(a, c.b), c.overlap);
        // Asked both ways round, since "inside" and "around" would expose a test that just looks
        // for corners of one rectangle in the other.
        EXPECT_EQ(RectsOverlap(c.b, a), c.overlap);
    }
}

TEST(Rectangles, ScreenRectangleEmptiness)
{
    // A type local to this test can be passed, so RectIsNotEmpty has to be a template that works
    // with the four field names and not with one fixed rectangle type.
    struct Rect { int32_t left, top, right, bottom; };
    struct Case { Rect r; bool notEmpty; };
    // A rectangle needs right greater than left and bottom greater than top; equal edges make it
    // empty. The last case is wider than an int32_t can hold, so the edges must be compared and
    // not subtracted.
    const Case cases[] = {
        {{0, 0, 1, 1}, true}, {{0, 0, 0, 5}, false}, {{0, 0, 5, 0}, false}, {{5, 0, 1, 5}, false},
        {{-10, -10, -5, -5}, true}, {{INT32_MIN, 0, INT32_MAX, 1}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RectIsNotEmpty(c.r), c.notEmpty);
}

// The motion vector against python3: the points a second before and after
// on the great circle through the position at that heading (the spherical
// destination formula), turned into the same Earth-centred axes; their
// difference over two seconds is the velocity.
TEST(GeoMotionToVectors, MatchesTheGreatCircleMotionOfPython)
{
    const std::string python = FindPython();
    if (python.empty())
        GTEST_SKIP() << "python3 is not installed";
    struct Case { double lat, lon, headingDeg, speed; };
    const Case cases[] = {{37.81, -122.29, 0, 10}, {37.81, -122.29, 135, 13.5}, {48.1, 11.5, 270, 30},
                          {-33.9, 151.2, 200, 15},  {64.1, -21.9, 300, 25},      {0, 0, 90, 8}};
    std::string input;
    // One case per line, in table order. std::to_string writes six decimals, which is enough to
    // pass these values without loss of digits.
    for (const Case& c : cases)
        input += std::to_string(c.lat) + " " + std::to_string(c.lon) + " " + std::to_string(c.headingDeg) + " " +
                 std::to_string(c.speed) + "\n";
    const std::vector<std::string> lines = RunPythonText(python, R"(
import math, sys
R = 6378137.0
def ecef(f, l):
    return (R * math.cos(f) * math.cos(l), R * math.sin(f), -R * math.cos(f) * math.sin(l))
def move(f, l, h, d):
    a = d / R
    f2 = math.asin(math.sin(f) * math.cos(a) + math.cos(f) * math.sin(a) * math.cos(h))
    l2 = l + math.atan2(math.sin(h) * math.sin(a) * math.cos(f), math.cos(a) - math.sin(f) * math.sin(f2))
    return f2, l2
for line in sys.stdin:
    lat, lon, hd, v = map(float, line.split())
    f, l, h = math.radians(lat), math.radians(lon), math.radians(hd)
    a = ecef(*move(f, l, h, -v))
    b = ecef(*move(f, l, h, v))
    print(" ".join("%.6f" % ((q - p) / 2) for p, q in zip(a, b)))
)", input);
    // The loop pairs line i with case i, so a differing count, such as after a failed Python run,
    // has to end the test here.
    ASSERT_EQ(lines.size(), std::size(cases));
    for (size_t i = 0; i < lines.size(); i++)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(lines[i]);
        double x = 0, y = 0, z = 0;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lf %lf %lf", &x, &y, &z), 3);
        CVector3 pos, vel;
        GeoMotionToVectors(CFixed(c.lat), CFixed(c.lon), CFixed(c.headingDeg * kDeg), CFixed(c.speed), pos, vel);
        // For the case at latitude 0, longitude 0 heading east at 8, the two points have z = 8 and
        // z = -8, and half their difference is -8. This way needs no north or east vectors, so it
        // checks the axes and signs independently of the test above.
        EXPECT_NEAR(vel.x.ToDouble(), x, 1e-3);
        EXPECT_NEAR(vel.y.ToDouble(), y, 1e-3);
        EXPECT_NEAR(vel.z.ToDouble(), z, 1e-3);
    }
}
