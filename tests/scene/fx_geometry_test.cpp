/*
 * Checks the fixed-point ray, sphere and plane helpers against results that can be worked out by
 * hand. Rays take their direction first and their origin second, and normalise the direction when
 * built, so intersections work with a unit direction. Results that go through rounding are
 * compared within a tolerance, while inputs chosen to come out whole are compared exactly.
 */
#include "scene/fx_geometry.h"

#include <gtest/gtest.h>

namespace
{
CVector3 V(double x, double y, double z)
{
    return CVector3(CFixed(x), CFixed(y), CFixed(z));
}

void ExpectNear(const CVector3& got, const CVector3& want, double tolerance = 1e-6)
{
    EXPECT_NEAR(got.x.ToDouble(), want.x.ToDouble(), tolerance);
    EXPECT_NEAR(got.y.ToDouble(), want.y.ToDouble(), tolerance);
    EXPECT_NEAR(got.z.ToDouble(), want.z.ToDouble(), tolerance);
}
} // namespace

TEST(FxRay, NormalisesItsDirectionAndKeepsAZeroOne)
{
    const FxRay ray(V(0, 3, 4), V(1, 2, 3));
    // (0, 3, 4) has length 5, hence 0.6 and 0.8. A zero direction has no length to divide by and
    // stays zero.
    ExpectNear(ray.direction, V(0, 0.6, 0.8));
    EXPECT_EQ(ray.origin, V(1, 2, 3));
    EXPECT_TRUE(FxRay(CVector3(), V(1, 1, 1)).direction.IsZero());
}

TEST(FxSphere, StoresTheSquaredRadiusAndContainsItsSurface)
{
    const FxSphere sphere(V(1, 1, 1), CFixed(2.0));
    EXPECT_EQ(sphere.radiusSquared, CFixed(4.0));
    EXPECT_TRUE(sphere.Contains(V(3, 1, 1)));                 // on the surface
    EXPECT_TRUE(sphere.Contains(V(1, 1, 1)));
    // The squared distance is 4.000001 against 4, a gap of over four thousand raw steps, so it is
    // not lost to rounding.
    EXPECT_FALSE(sphere.Contains(V(3, 1, 1.001)));
    EXPECT_FALSE(sphere.Contains(V(-1.5, 1, 1)));
}

TEST(FxRaySphereIntersect, CountsAndOrdersTheHits)
{
    const FxSphere sphere(V(0, 0, 0), CFixed(1.0));
    struct Case
    {
        const char* name;
        CVector3 origin;
        CVector3 direction;
        int count;
        CVector3 first;
        CVector3 second;
    };
    // Signed distances along the ray come out as 0.5 then -1.5 from inside, 4 then 2 ahead, and -4
    // then -2 behind. The first hit is therefore not the nearest in general, and callers must not
    // assume so.
    const Case cases[] = {
        {"misses", V(0, 2, -5), V(0, 0, 1), 0, {}, {}},
        {"from inside: the hit ahead first", V(0, 0, 0.5), V(0, 0, 1), 2, V(0, 0, 1), V(0, 0, -1)},
        {"both ahead: the farther first", V(0, 0, -3), V(0, 0, 2), 2, V(0, 0, 1), V(0, 0, -1)},
        {"both behind: the farther behind first", V(0, 0, 3), V(0, 0, 1), 2, V(0, 0, -1), V(0, 0, 1)},
        {"a zero direction meets nothing", V(0, 0, 0), V(0, 0, 0), 0, {}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CVector3 hits[2];
        ASSERT_EQ(FxRaySphereIntersect(sphere, FxRay(c.direction, c.origin), hits), c.count);
        // Cases without hits have no points to compare.
        if (c.count == 2)
        {
            ExpectNear(hits[0], c.first, 1e-4);
            ExpectNear(hits[1], c.second, 1e-4);
        }
    }
    // A line that only touches the sphere: one hit at the touching point.
    CVector3 hits[2];
    // The line runs at y = 2, exactly the radius, so the two solutions fall together. Whole
    // numbers keep that exact; a slight offset would give two hits or none.
    ASSERT_EQ(FxRaySphereIntersect(FxSphere(V(0, 0, 0), CFixed(2.0)), FxRay(V(1, 0, 0), V(-5, 2, 0)), hits), 1);
    ExpectNear(hits[0], V(0, 2, 0));
}

TEST(FxRaySphereNearest, PicksTheHitNearerTheReference)
{
    const FxSphere sphere(V(10, 0, 0), CFixed(1.0));
    const FxRay ray(V(1, 0, 0), V(0, 0, 0));
    // The line enters at x = 9 and leaves at x = 11. The reference point decides, not the ray's
    // origin: from x = 20 the far side is nearer.
    ExpectNear(FxRaySphereNearest(sphere, ray, V(0, 0, 0)), V(9, 0, 0), 1e-4);
    ExpectNear(FxRaySphereNearest(sphere, ray, V(20, 0, 0)), V(11, 0, 0), 1e-4);
    // A miss is reported as the zero vector, which a caller cannot tell from a real hit at the
    // origin.
    EXPECT_TRUE(FxRaySphereNearest(sphere, FxRay(V(0, 1, 0), V(0, 0, 0)), V(0, 0, 0)).IsZero()) << "no hit";
}

TEST(FxRayPlaneIntersect, MeetsThePlaneAlongTheRay)
{
    // The plane y = 2, met from the origin along (1, 1, 0): at (2, 2, 0).
    const FxPlane plane = FxPlaneFromPointNormal(V(0, 1, 0), V(5, 2, 7));
    ExpectNear(FxRayPlaneIntersect(plane, FxRay(V(1, 1, 0), V(0, 0, 0))), V(2, 2, 0), 1e-5);
    // Behind the origin as well: the line is meant.
    ExpectNear(FxRayPlaneIntersect(plane, FxRay(V(0, -1, 0), V(3, 5, 1))), V(3, 2, 1), 1e-6);
    // A polar ray meets the tangent plane of a point on the sphere where the
    // plane crosses the axis: (0, r / sin(lat), 0).
    const CVector3 p = V(1200 * 0.6, 1200 * 0.8, 0);
    // p = (720, 960, 0) serves as both normal and point. On the axis 960 * y = 720 * 720 + 960 *
    // 960 = 1440000, so y = 1500.
    const FxPlane ground = FxPlaneFromPointNormal(p, p);
    ExpectNear(FxRayPlaneIntersect(ground, FxRay(V(0, 1, 0), CVector3())), V(0, 1500, 0), 1e-3);
}

TEST(FxVec3Distance, IsTheLengthOfTheDifference)
{
    // The differences are 3, 4 and 12, whose squares add up to 169, so the root is exactly 13.
    EXPECT_EQ(FxVec3Distance(V(1, 2, 3), V(4, 6, 15)), CFixed(13.0));
    EXPECT_EQ(FxVec3Distance(V(1, 2, 3), V(1, 2, 3)), CFixed());
}
