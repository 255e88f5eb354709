/*
 * Takes lengths, builds unit vectors and makes planes n . p + d = 0; the normals are normalised
 * before d is taken, so that FxPlaneDistance measures in scene units.
 */
#include "render/fx_vector.h"

CFixed FxVec3Length(const CVector3& v)
{
    return FixedSqrt(v.LengthSquared());
}

CVector3 FxVec3Normalized(const CVector3& v)
{
    if (v.IsZero())
        return CVector3();
    CVector3 copy = v;
    // Scaling the copy keeps the squares in range; the common factor cancels in the divisions
    // below.
    FxVec3Prescale(copy);
    const CFixed length = FixedSqrt(copy.LengthSquared());
    return CVector3(copy.x / length, copy.y / length, copy.z / length);
}

CVector3 FxVec3ShiftRight(const CVector3& v, int n)
{
    return CVector3(FixedShiftRight(v.x, n), FixedShiftRight(v.y, n), FixedShiftRight(v.z, n));
}

FxPlane FxPlaneFromPointNormal(CVector3 normal, CVector3 point)
{
    FxPlane plane;
    plane.normal = normal;
    plane.normal.Normalize();
    plane.d = -FxVec3Dot(plane.normal, point);
    return plane;
}

FxPlane FxPlaneFromPoints(const CVector3& a, const CVector3& b, const CVector3& c)
{
    FxPlane plane;
    plane.normal = FxVec3Cross(b - a, c - a);
    plane.normal.Normalize();
    // b or c would serve equally, as all three lie in the plane.
    plane.d = -FxVec3Dot(plane.normal, a);
    return plane;
}

CFixed FxPlaneDistance(const FxPlane& plane, const CVector3& p)
{
    return FxVec3Dot(plane.normal, p) + plane.d;
}
