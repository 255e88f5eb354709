/*
 * Solves the line-sphere and line-plane equations in fixed point; the nearest-hit query runs the
 * quadratic solver and picks between its results.
 */
#include "scene/fx_geometry.h"

bool FxSphere::Contains(const CVector3& p) const
{
    const CVector3 d = p - centre;
    return (d.x * d.x + d.y * d.y + d.z * d.z).raw <= radiusSquared.raw;
}

int FxRaySphereIntersect(const FxSphere& sphere, const FxRay& ray, CVector3 hits[2])
{
    const CVector3 rel = ray.origin - sphere.centre;
    const CFixed a = FxVec3Dot(ray.direction, ray.direction);
    // A zero direction, which FxRay leaves as zero, would make the divisor 2a zero below.
    if (a.raw == 0)
        return 0;
    const CFixed halfB = FxVec3Dot(ray.direction, rel);
    const CFixed b = halfB + halfB;
    const CFixed c = FxVec3Dot(rel, rel) - sphere.radiusSquared;
    const CFixed disc = b * b - CFixed::FromInt(4) * a * c;
    if (disc.raw < 0)
        return 0;
    const CFixed twoA = a + a;
    if (disc.raw == 0)
    {
        hits[0] = ray.origin + FxVec3Scaled(ray.direction, -b / twoA);
        return 1;
    }
    const CFixed root = FixedSqrt(disc);
    const CFixed tSmall = (-b - root) / twoA;
    const CFixed tLarge = (-b + root) / twoA;
    // For radius 5 about the origin, a ray from (3,0,0) along +x has b = 6, c = -16 and root 10,
    // so t is 2 or -8 and hits[0] is (5,0,0).
    const CFixed first = tLarge.raw >= 0 ? tLarge : tSmall;
    const CFixed second = tLarge.raw >= 0 ? tSmall : tLarge;
    hits[0] = ray.origin + FxVec3Scaled(ray.direction, first);
    hits[1] = ray.origin + FxVec3Scaled(ray.direction, second);
    return 2;
}

CVector3 FxRaySphereNearest(const FxSphere& sphere, const FxRay& ray, const CVector3& reference)
{
    CVector3 hits[2];
    switch (FxRaySphereIntersect(sphere, ray, hits))
    {
    case 0:
        return CVector3();
    case 1:
        return hits[0];
    default:
        // At equal distances the strict comparison keeps hits[0].
        return FxVec3Distance(hits[1], reference) < FxVec3Distance(hits[0], reference) ? hits[1] : hits[0];
    }
}

CVector3 FxRayPlaneIntersect(const FxPlane& plane, const FxRay& ray)
{
    // With normal (0,0,1), d = -2, origin z = 5 and direction (0,0,-1), t = -(5 - 2) / -1 = 3,
    // which lands on z = 2.
    const CFixed t = -(FxVec3Dot(plane.normal, ray.origin) + plane.d) / FxVec3Dot(plane.normal, ray.direction);
    return ray.origin + FxVec3Scaled(ray.direction, t);
}
