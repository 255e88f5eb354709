// Rays and spheres on 3-vectors of CFixed values, for the view camera's
// geometry: where a ray from the Earth's centre meets the ground plane, which
// points of a line lie at a given distance from the eye.
//
// Like the vector helpers of render/fx_vector.h they square without
// prescaling: differences and radii are meant to be scene-sized (metres /
// 4096), which keeps every square far inside the 32.32 range.
//
// Here: FxRay, FxSphere, FxRaySphereIntersect / Nearest,
// FxRayPlaneIntersect, FxVec3Distance.
#pragma once

#include "core/fixed.h"
#include "render/fx_vector.h"

// A ray: a unit direction and the point it starts from.
struct FxRay
{
    FxRay() = default;
    // The direction is normalised; a zero direction stays zero.
    FxRay(const CVector3& dir, const CVector3& from) : direction(dir), origin(from) { direction.Normalize(); }

    CVector3 direction;
    CVector3 origin;
};

// A sphere: its centre and its radius squared.
struct FxSphere
{
    FxSphere() = default;
    FxSphere(const CVector3& c, CFixed radius) : centre(c), radiusSquared(radius * radius) {}

    // The squared distance from the centre is at most the squared radius.
    bool Contains(const CVector3& p) const;

    CVector3 centre;
    CFixed radiusSquared;
};

// The points where the ray's line meets the sphere, from the quadratic in the
// ray parameter t (a = direction squared, b = 2 direction . (origin - centre),
// c = |origin - centre| squared - radius squared): 0, 1 (the line touches)
// or 2. With two, hits[0] is the one of larger t when that t is not negative,
// else the one of smaller t; hits[1] is the other. Parameters behind the
// origin count too: the line is meant, not the half-line.
int FxRaySphereIntersect(const FxSphere& sphere, const FxRay& ray, CVector3 hits[2]);

// The hit nearer to reference; the only hit when there is one; the zero
// vector when there is none.
CVector3 FxRaySphereNearest(const FxSphere& sphere, const FxRay& ray, const CVector3& reference);

// origin + direction t with t = -(normal . origin + d) / (normal . direction).
// A ray parallel to the plane divides by zero, which saturates: the result is
// then far away and meaningless.
CVector3 FxRayPlaneIntersect(const FxPlane& plane, const FxRay& ray);

// The square root of the summed squared differences, without prescaling.
inline CFixed FxVec3Distance(const CVector3& a, const CVector3& b)
{
    return FxVec3Length(a - b);
}
