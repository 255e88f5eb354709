// Small helpers on 3-vectors of CFixed values and on planes, for the frustum
// planes, the vehicle arrow, the marks and the route geometry of the map, and
// for the map scene's camera and label placement.
//
// They build on the vector operations of core/fixed.h (FxVec3Dot,
// FxVec3Cross, FxVec3Scaled, FxVec3Prescale, CVector3::Normalize), which they
// do not repeat. Products go through CFixed::operator*, so a product that
// does not fit in 32.32 is 0: lengths here are taken without prescaling and
// are meant for scene-sized vectors (metres / 4096).
//
// Here: FxVec3Length / Normalized / ShiftRight / ..., FxPlane.
#pragma once

#include "core/fixed.h"

// A plane: unit normal n and distance d; p lies on it when n . p + d = 0 and
// on its positive side when n . p + d > 0.
struct FxPlane
{
    CVector3 normal;
    CFixed d;
};

// FixedSqrt(x x + y y + z z), without prescaling.
CFixed FxVec3Length(const CVector3& v);

// v = v s, each component through CFixed::operator*.
inline void FxVec3MulAssign(CVector3& v, CFixed s)
{
    v.x *= s;
    v.y *= s;
    v.z *= s;
}

// v becomes its unit vector (prescaled first, then times 1 / length); the zero
// vector stays zero.
inline void FxVec3Normalize(CVector3& v)
{
    v.Normalize();
}

// The unit vector of v, each component of a prescaled copy divided by its
// length; the zero vector for a zero v.
CVector3 FxVec3Normalized(const CVector3& v);

// Each component divided by 2^n, rounding toward zero.
CVector3 FxVec3ShiftRight(const CVector3& v, int n);

// x and y both zero; z is not looked at.
inline bool FxVec3IsZeroXY(const CVector3& v)
{
    return v.x.raw == 0 && v.y.raw == 0;
}

// The plane through point with the normalised normal: d = -(n . point).
FxPlane FxPlaneFromPointNormal(CVector3 normal, CVector3 point);

// The plane through a, b and c: n = unit((b - a) x (c - a)), d = -(n . a).
// Seen from the positive side the points run counter-clockwise. Collinear
// points give a zero normal and d = 0.
FxPlane FxPlaneFromPoints(const CVector3& a, const CVector3& b, const CVector3& c);

// n . p + d: positive on the side the normal points to.
CFixed FxPlaneDistance(const FxPlane& plane, const CVector3& p);
