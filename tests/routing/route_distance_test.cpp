// The planner's distance measures against Python: geographiclib's geodesic on
// a sphere of the program's radius for the arc (and the chord derived from
// it), exact integer square roots for the planar distance. Python runs beside
// the test on the same inputs.
#include "routing/route_distance.h"

#include "tests/support/python_runner.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// One number per line of a reference script's output.
std::vector<double> RunPython(const std::string& python, const std::string& script, const std::string& input)
{
    std::vector<double> out;
    for (const std::string& line : RunPythonText(python, script, input))
        out.push_back(std::strtod(line.c_str(), nullptr));
    return out;
}

const char* const kArcScript = R"(import math, sys
from geographiclib.geodesic import Geodesic
R = 6378137.0
sphere = Geodesic(R, 0)
for line in sys.stdin:
    lat1, lon1, lat2, lon2 = (int(v) / 3600000.0 for v in line.split())
    arc = sphere.Inverse(lat1, lon1, lat2, lon2)['s12']
    chord = 2 * R * math.sin(arc / (2 * R))
    print(repr(chord if chord < 2000000.0 else arc))
)";

const char* const kPlanarScript = R"(import math, sys
for line in sys.stdin:
    ax, ay, bx, by = (int(v) for v in line.split())
    print(min(math.isqrt((bx - ax) ** 2 + (by - ay) ** 2), 2 ** 32 - 1))
)";

constexpr i32 Deg(double degrees)
{
    return static_cast<i32>(degrees * 3600000.0);
}
} // namespace

TEST(PlanarDistance, SmallCases)
{
    const i32 origin[2] = {0, 0};
    const i32 p34[2] = {3, 4};
    const i32 p11[2] = {1, 1};
    EXPECT_EQ(PlanarDistance(origin, p34), 5u);
    EXPECT_EQ(PlanarDistance(p34, origin), 5u);
    EXPECT_EQ(PlanarDistance(origin, p11), 1u);
    EXPECT_EQ(PlanarDistance(p11, p11), 0u);
}

// The 32-bit differences of the original wrap for positions more than 2^31
// apart, and the 64-bit sum of two such squares overflows: both give
// nonsense distances. Differences are taken exactly and the result is
// capped at 2^32 - 1.
TEST(PlanarDistance, ExtremesMatchPythonWithoutWrapping)
{
    const std::string python = FindPython("geographiclib.geodesic");
    if (python.empty())
        GTEST_SKIP() << "python3 is not available";
    struct Case
    {
        i32 a[2];
        i32 b[2];
    };
    const Case cases[] = {
        {{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}}, // beyond 2^32 - 1: capped
        {{INT_MIN, 0}, {INT_MAX, 0}},             // exactly 2^32 - 1
        {{0, 0}, {INT_MAX, INT_MAX}},
        {{INT_MIN, 0}, {0, INT_MIN}}, // the squares sum to 2^63
        {{123456789, -987654321}, {-1000000000, 2000000000}},
        {{Deg(16.37), Deg(48.21)}, {Deg(16.38), Deg(48.19)}},
        {{7, -3}, {7, -3}},
    };
    std::ostringstream input;
    for (const Case& c : cases)
        input << c.a[0] << ' ' << c.a[1] << ' ' << c.b[0] << ' ' << c.b[1] << '\n';
    const std::vector<double> expected = RunPython(python, kPlanarScript, input.str());
    ASSERT_EQ(expected.size(), std::size(cases));
    for (size_t i = 0; i < expected.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(PlanarDistance(cases[i].a, cases[i].b), static_cast<u32>(expected[i]));
    }
}

TEST(GeoArcDistance, ChordBelowTwoThousandKilometresArcFromThereOn)
{
    const std::string python = FindPython("geographiclib.geodesic");
    if (python.empty())
        GTEST_SKIP() << "python3 with geographiclib is not available";
    struct Case
    {
        CGeoPoint a;
        CGeoPoint b;
    };
    // Within a metre everywhere. 64913917 and 64979405 units of latitude are
    // chords of 1,999,000 m and 2,001,000 m: the arc is about 8,300 m longer
    // than the chord there.
    const Case cases[] = {
        {{Deg(48.2), Deg(16.37)}, {Deg(48.2), Deg(16.37)}},
        {{Deg(48.2), Deg(16.37)}, {Deg(48.201), Deg(16.371)}},
        {{Deg(48.2), Deg(16.37)}, {Deg(52.52), Deg(13.40)}},
        {{Deg(-33.9), Deg(151.2)}, {Deg(-37.8), Deg(144.9)}},
        {{Deg(10), Deg(40)}, {Deg(10) + 64913917, Deg(40)}},
        {{Deg(10), Deg(40)}, {Deg(10) + 64979405, Deg(40)}},
        {{Deg(48.2), Deg(16.37)}, {Deg(40.7), Deg(-74.0)}},
        {{Deg(48.2), Deg(16.37)}, {Deg(-33.9), Deg(151.2)}},
        {{Deg(0), Deg(0)}, {Deg(0), Deg(180)}}, // antipodes
    };
    std::ostringstream input;
    for (const Case& c : cases)
        input << c.a.lat << ' ' << c.a.lon << ' ' << c.b.lat << ' ' << c.b.lon << '\n';
    const std::vector<double> expected = RunPython(python, kArcScript, input.str());
    ASSERT_EQ(expected.size(), std::size(cases));
    for (size_t i = 0; i < expected.size(); i++)
    {
        SCOPED_TRACE(testing::Message() << "case " << i << ": " << expected[i] << " m");
        EXPECT_NEAR(GeoArcDistance(cases[i].a, cases[i].b), expected[i], 1.0);
    }
}

// The fixed-point length of a chord beyond about 11,900 km squares out of
// range and came out near 0 m, which the chord band then returned as the
// distance of two points on opposite sides of the Earth.
TEST(GeoArcDistance, FarPointsNoLongerMeasureNearZero)
{
    const double pi = 3.14159265358979323846;
    const double radius = 6378137.0;
    for (double degrees : {120.0, 140.0, 179.0, 180.0})
    {
        SCOPED_TRACE(degrees);
        const double arc = GeoArcDistance(CGeoPoint(0, 0), CGeoPoint(0, Deg(degrees)));
        EXPECT_NEAR(arc, radius * pi * degrees / 180.0, 500);
    }
}

// The sphere positions' distance takes a short integer way below about
// 1,999 km: it must give exactly what the band test in doubles and
// CVector3::Distance (or the arc) give, on both sides of the band's edge and
// for points far apart or identical.
TEST(GeoArcDistance, ShortWayMatchesTheFullFormExactly)
{
    std::srand(47);
    const auto randomPoint = [] {
        return CGeoPoint(static_cast<i32>(std::rand() % 648000000) - 324000000,
                         static_cast<i32>(std::rand() % 1296000000) - 648000000);
    };
    // Latitude steps around the 1,999,000 m and 2,000,000 m chords (see
    // above), a few metres, and whole hemispheres.
    const i32 steps[] = {0, 1, 30, 3000, 64900000, 64913917, 64946000, 64946800, 64947000, 64979405, 300000000};
    for (int i = 0; i < 2000; i++)
    {
        const CGeoPoint a = randomPoint();
        CGeoPoint b = i % 2 ? randomPoint() : a;
        if (i % 2 == 0)
            b.lat = a.lat + steps[(i / 2) % std::size(steps)] * (a.lat > 0 ? -1 : 1);
        const CVector3 va = GeoPointToVector(a), vb = GeoPointToVector(b);
        SCOPED_TRACE(testing::Message() << a.lat << ' ' << a.lon << ' ' << b.lat << ' ' << b.lon);
        ASSERT_EQ(GeoArcDistance(va, vb), GeoArcDistanceInFull(va, vb));
        ASSERT_EQ(GeoArcDistance(vb, va), GeoArcDistanceInFull(vb, va));
    }
}
