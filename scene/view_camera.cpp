#include "scene/view_camera.h"

#include "scene/fx_geometry.h"

#include <algorithm>
#include <cstdint>

namespace
{
// 15/41, 0.8, 1/3, 10 m, and the margin that widens the ground area a little
// (about 1e-8).
constexpr CFixed kTargetShift3D = CFixed::FromRaw(1571329498);
constexpr CFixed kBackScale = CFixed::FromRaw(3435973836);
constexpr CFixed kOneThird = CFixed::FromRaw(1431655765);
constexpr CFixed kProbeHeight = CFixed::FromRaw(10485760);
constexpr CFixed kViewMargin = CFixed::FromRaw(43);

// The 2-D aspect correction: the first row whose threshold lies below the
// aspect gives the factor. The thresholds are the single-precision values of
// the decimals.
struct AspectRow
{
    CFixed above;
    CFixed factor;
};
const AspectRow kAspectTable[] = {
    {CFixed(static_cast<double>(1.57f)), CFixed(0.935)}, {CFixed(static_cast<double>(1.5f)), CFixed(0.939)},
    {CFixed(static_cast<double>(1.4f)), CFixed(0.95)},   {CFixed(static_cast<double>(1.21f)), CFixed(0.975)},
    {CFixed(static_cast<double>(1.15f)), CFixed(0.98)},  {CFixed(static_cast<double>(1.1f)), CFixed(0.985)},
    {CFixed(static_cast<double>(0.8f)), CFixed(1.0)},    {CFixed(static_cast<double>(0.6f)), CFixed(1.02)},
};

// The field of view in radians, and the tilt angle phi = fov 8/19 of a 2-D
// view that follows the vehicle.
CFixed FieldOfView(bool narrow)
{
    return CFixed::FromInt(narrow ? 30 : 45) * kDegToRad;
}
CFixed TanTilt(bool narrow)
{
    return FixedTan(CFixed((narrow ? 30.0 : 45.0) * 8.0 / 19.0) * kDegToRad);
}

CVector3 Negated(const CVector3& v)
{
    return CVector3(-v.x, -v.y, -v.z);
}

// Scene units to metres: times 4096.
CVector3 SceneToMetres(const CVector3& v)
{
    const auto scale = [](CFixed c) { return CFixed::FromRaw(static_cast<i64>(static_cast<u64>(c.raw) << 12)); };
    return CVector3(scale(v.x), scale(v.y), scale(v.z));
}

CVector3 Half(const CVector3& v)
{
    return FxVec3ShiftRight(v, 1);
}

// Moves t by shift along forward's direction; in the south forward is kept
// reversed, so the move is reversed too.
CVector3 MoveAlong(const CVector3& t, const CVector3& forward, CFixed shift, bool south)
{
    const CVector3 step = FxVec3Scaled(FxVec3Normalized(forward), shift);
    return south ? t - step : t + step;
}
} // namespace

CViewCamera::CViewCamera() : m_referenceRadius(CFixed(6378.137))
{
}

CFixed CViewCamera::GetEyeDistance() const
{
    const CFixed d = CFixed::FromRaw(m_eyeDistance.load(std::memory_order_relaxed));
    if (m_mode.load(std::memory_order_relaxed) == 1 && d > kEyeDistanceLimit3D)
        return kEyeDistanceLimit3D;
    return d;
}

void CViewCamera::SetVehicle(const CVector3& position, const CVector3& direction)
{
    m_vehicle = position;
    m_vehicleDirection = direction;
}

void CViewCamera::SetFollowing(u32 following)
{
    m_previousFollowing = m_following.load(std::memory_order_relaxed);
    m_following.store(following, std::memory_order_relaxed);
}

CVector3 CViewCamera::NorthPoint() const
{
    return FxRayPlaneIntersect(m_groundPlane, FxRay(CVector3(CFixed(), CFixed::FromInt(1), CFixed()), CVector3()));
}

void CViewCamera::PlaceTarget(const CVector3& t)
{
    m_groundPlane = FxPlaneFromPointNormal(t, t);
    m_target = t;
    const bool south = t.y.raw < 0;
    const CFixed d = GetEyeDistance();
    const CVector3 north = NorthPoint();
    CVector3 forward;
    if (GetFollowing() == 0)
    {
        if (m_vehicle.IsZero())
        {
            m_vehicle = north;
            forward = north - t;
        }
        else if (m_headingSource == 0)
            forward = north - t;
        else
            forward = south ? t - m_vehicle : m_vehicle - t;
    }
    else if (!m_tracking)
    {
        if (FxVec3IsZeroXY(m_groundLook))
        {
            if (m_vehicle.IsZero())
                m_vehicle = north;
            forward = north - t;
        }
        else
        {
            forward = south ? m_headingPoint - m_groundLook : m_groundLook - m_headingPoint;
            m_target = MoveAlong(t, forward, d * TanTilt(IsNarrowAngle()), south);
        }
    }
    else
    {
        forward = m_vehicle.IsZero() ? north - t : (south ? t - m_vehicle : m_vehicle - t);
        // Turn smoothly: the new direction weighs three times the old one.
        if (!FxVec3IsZeroXY(forward) && !FxVec3IsZeroXY(m_forward))
            forward = FxVec3Normalized(forward) + FxVec3Scaled(FxVec3Normalized(m_forward), kOneThird);
        const CFixed shift = d * (GetMode() == 0 ? TanTilt(IsNarrowAngle()) : kTargetShift3D);
        m_target = MoveAlong(t, forward, shift, south);
    }
    m_forward = forward;
}

void CViewCamera::Setup2D(const CVector3& target)
{
    m_previousMode = GetMode();
    m_mode.store(0, std::memory_order_relaxed);
    PlaceTarget(target);
    m_unitForward = FxVec3Normalized(m_forward);
    // The eye stands at the eye distance above the ground plane's foot point,
    // which is the target given. Added to that point rather than scaled from
    // the Earth's centre, the normal's rounding moves the eye by micrometres,
    // not metres.
    m_eye = target + FxVec3Scaled(m_groundPlane.normal, GetEyeDistance());
    m_up = target.y.raw < 0 ? Negated(m_unitForward) : m_unitForward;
}

void CViewCamera::Setup3D(const CVector3& target)
{
    m_previousMode = GetMode();
    m_mode.store(1, std::memory_order_relaxed);
    PlaceTarget(target);
    m_unitForward = FxVec3Normalized(m_forward);
    const CFixed d = GetEyeDistance();

    // Go back 0.8 d from the target, then up along the Earth's radius until
    // the eye is d from the target: 0.8 d behind and 0.6 d above it on flat
    // ground, looking down at 36.87 degrees.
    const CVector3 back = target.y.raw < 0 ? m_unitForward : Negated(m_unitForward);
    const CVector3 behind = m_target + FxVec3Scaled(back, kBackScale * d);
    CVector3 hits[2];
    m_eye = FxRaySphereIntersect(FxSphere(m_target, d), FxRay(behind, behind), hits) > 0 ? hits[0] : behind;

    // Up: where the line from the eye to a point 10 m above the target crosses
    // the plane half way along the line of sight, seen from that plane's
    // middle.
    const CVector3 probe = m_target + FxVec3Scaled(FxVec3Normalized(m_target), kProbeHeight);
    const CVector3 middle = Half(m_eye + m_target);
    const FxPlane sightPlane = FxPlaneFromPointNormal(m_target - m_eye, middle);
    const CVector3 cross = FxRayPlaneIntersect(sightPlane, FxRay(probe - m_eye, m_eye));
    m_up = FxVec3Normalized(cross - middle);
}

void CViewCamera::ResetGroundTarget()
{
    m_headingPoint = m_followPoint;
    if (!FxVec3IsZeroXY(m_vehicle))
    {
        m_groundLook = m_vehicle;
        return;
    }
    // Look north. In the south the polar point lies toward the south pole and
    // the forward vector is kept reversed, so the look point is the polar
    // point mirrored through the heading point, which faces north as well.
    const CVector3 north = NorthPoint();
    m_groundLook = m_groundPlane.normal.y.raw < 0 ? m_headingPoint + (m_headingPoint - north) : north;
}

CFixed CViewCamera::AspectFactor(CFixed aspect)
{
    if (GetMode() == 1)
        return CFixed::FromInt(1);
    if (aspect != m_factorAspect)
    {
        m_factorAspect = aspect;
        m_factor = CFixed::FromInt(1);
        for (const AspectRow& row : kAspectTable)
        {
            if (aspect > row.above)
            {
                m_factor = row.factor;
                break;
            }
        }
    }
    return m_factor;
}

const CVector3* CViewCamera::SetupView(CFixed aspect)
{
    if (FxVec3IsZeroXY(m_eye))
        return nullptr;
    // A zero aspect repeats the last one given; the corrected aspect is never
    // fed back, so a repeated call gives the same view.
    if (aspect.raw == 0)
        aspect = m_lastAspect;
    if (aspect.raw == 0)
        return nullptr;
    m_lastAspect = aspect;
    const CFixed corrected = aspect * AspectFactor(aspect);

    CVector3 saved[4];
    std::copy(std::begin(m_groundPoints), std::end(m_groundPoints), saved);
    const CFixed fov = FieldOfView(IsNarrowAngle());
    const CFixed halfWidth = FixedShiftRight(fov * corrected, 1);
    const bool ok = GetMode() == 1 ? SetupView3D(fov, FixedTan(halfWidth)) : SetupView2D(fov, halfWidth);
    if (!ok)
        return nullptr;
    std::copy(std::begin(saved), std::end(saved), m_previousGroundPoints);
    UpdateVisibleBox();
    return m_groundPoints;
}

bool CViewCamera::SetupView3D(CFixed fov, CFixed tanHalfWidth)
{
    const CVector3 zero;
    const CFixed halfFov = FixedShiftRight(fov, 1);
    // The ground point under the eye, the eye's height and the angle between
    // the line of sight and the vertical.
    const CVector3 foot = FxRayPlaneIntersect(m_groundPlane, FxRay(m_eye, zero));
    const CFixed height = FxVec3Distance(m_eye, foot);
    CFixed ground = FxVec3Distance(m_target, foot);
    CFixed sight = FxVec3Distance(m_eye, m_target);
    if (ground > sight)
        std::swap(ground, sight);
    if (sight.raw == 0)
        return false;
    const CFixed alpha = FixedAsin(ground / sight);
    // The slant distances to the near and the far edge of the view, and the
    // points of the ground line through the target and the foot at those
    // distances from the eye.
    const CFixed nearSlant = height / FixedCos(alpha - halfFov);
    const CFixed farSlant = height / FixedCos(alpha + halfFov);
    const FxRay groundLine(foot - m_target, m_target);
    const CVector3 nearPoint = FxRaySphereNearest(FxSphere(m_eye, nearSlant), groundLine, m_target);
    const CVector3 farPoint = FxRaySphereNearest(FxSphere(m_eye, farSlant), groundLine, m_target);

    // Side points to the left of the screen.
    const CVector3 side = FxVec3Cross(m_groundPlane.normal, m_up);
    // The far edge: under the point twice the eye distance from the eye
    // toward the far point.
    const CFixed twice = GetEyeDistance() + GetEyeDistance();
    const CVector3 reach = m_eye + FxVec3Scaled(FxVec3Normalized(farPoint - m_eye), twice);
    const CVector3 farEdge = FxRayPlaneIntersect(m_groundPlane, FxRay(reach, zero));
    m_farDistance = FxVec3Distance(farEdge, m_eye);

    const CVector3 nearHalf = FxVec3Scaled(side, nearSlant * tanHalfWidth);
    const CVector3 farHalf = FxVec3Scaled(side, FxVec3Distance(farPoint, m_eye) * tanHalfWidth);
    CVector3 a = nearPoint + nearHalf;
    CVector3 dd = nearPoint - nearHalf;
    CVector3 b = farEdge + farHalf;
    CVector3 c = farEdge - farHalf;
    const CVector3 nearMargin = FxVec3Scaled(dd - a, kViewMargin);
    const CVector3 farMargin = FxVec3Scaled(c - b, kViewMargin);
    m_groundPoints[0] = a - nearMargin;
    m_groundPoints[1] = b - farMargin;
    m_groundPoints[2] = c + farMargin;
    m_groundPoints[3] = dd + nearMargin;
    return true;
}

bool CViewCamera::SetupView2D(CFixed fov, CFixed halfWidth)
{
    const CFixed sight = FxVec3Distance(m_eye, m_target);
    // Top and bottom: the points of the line along up at the slant distance
    // of the vertical half-angle; left and right likewise along the side.
    CVector3 vertical[2];
    CVector3 horizontal[2];
    const CVector3 side = FxVec3Cross(m_groundPlane.normal, m_up);
    if (FxRaySphereIntersect(FxSphere(m_eye, sight / FixedCos(FixedShiftRight(fov, 1))), FxRay(m_up, m_target),
                             vertical) != 2 ||
        FxRaySphereIntersect(FxSphere(m_eye, sight / FixedCos(halfWidth)), FxRay(side, m_target), horizontal) != 2)
        return false;
    const CVector3 half = Half(vertical[0] - vertical[1]);
    const CVector3& left = horizontal[0];
    const CVector3& right = horizontal[1];
    m_viewCorners[0] = left + half;
    m_viewCorners[1] = right + half;
    m_viewCorners[2] = right - half;
    m_viewCorners[3] = left - half;
    const CVector3 margin = FxVec3Scaled(right - left, kViewMargin);
    m_groundPoints[0] = m_viewCorners[0] - margin;
    m_groundPoints[1] = m_viewCorners[1] + margin;
    m_groundPoints[2] = m_viewCorners[2] + margin;
    m_groundPoints[3] = m_viewCorners[3] - margin;
    m_farDistance = GetEyeDistance() + GetEyeDistance();
    return true;
}

void CViewCamera::UpdateVisibleBox()
{
    constexpr i64 kHalfTurn = i64(180) * CGeoPoint::kUnitsPerDegree;
    i32 lat[4];
    i64 lon[4];
    for (int i = 0; i < 4; i++)
    {
        const CGeoPoint p = VectorToGeoPoint(SceneToMetres(m_groundPoints[i]));
        lat[i] = p.lat;
        lon[i] = p.lon;
    }
    i64 west = *std::min_element(lon, lon + 4);
    i64 east = *std::max_element(lon, lon + 4);
    // A view across the 180-degree meridian: measured with the western
    // longitudes moved by a full turn its width is less than half a turn.
    if (east - west > kHalfTurn)
    {
        i64 shifted[4];
        for (int i = 0; i < 4; i++)
            shifted[i] = lon[i] < 0 ? lon[i] + 2 * kHalfTurn : lon[i];
        const i64 shiftedWest = *std::min_element(shifted, shifted + 4);
        const i64 shiftedEast = *std::max_element(shifted, shifted + 4);
        if (shiftedEast - shiftedWest < east - west)
        {
            west = shiftedWest > kHalfTurn ? shiftedWest - 2 * kHalfTurn : shiftedWest;
            east = shiftedEast > kHalfTurn ? shiftedEast - 2 * kHalfTurn : shiftedEast;
        }
    }
    m_visibleMax = CGeoPoint(*std::max_element(lat, lat + 4), static_cast<i32>(east));
    m_visibleMin = CGeoPoint(*std::min_element(lat, lat + 4), static_cast<i32>(west));
}

bool CViewCamera::IsPointVisible(const CVector3& p) const
{
    if (!m_visibleMax.IsSet())
        return false;
    const CGeoPoint g = VectorToGeoPoint(SceneToMetres(p));
    if (g.lat < m_visibleMin.lat || g.lat > m_visibleMax.lat)
        return false;
    if (m_visibleMin.lon <= m_visibleMax.lon)
        return g.lon >= m_visibleMin.lon && g.lon <= m_visibleMax.lon;
    return g.lon >= m_visibleMin.lon || g.lon <= m_visibleMax.lon;
}
