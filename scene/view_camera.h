// The camera of the map view: turns the view's state (target, vehicle
// position and direction, eye distance, 2-D or 3-D mode) into the geometry a
// frame is drawn with: eye, target and up for the look-at transform, the far
// distance of the projection, the four corners of the visible ground area and
// the visible latitude/longitude box.
//
// Everything is in scene units: Earth-centred CVector3 metres divided by 4096
// (y toward the north pole), as 32.32 values. "In the south" means a target
// with a negative y; there the ray from the Earth's centre toward the north
// pole meets the target's ground plane on the far side of the centre, and the
// forward vector is kept with its sign reversed. Every such sign cancels: a
// view comes out the same in both hemispheres.
//
// Main thread, except that the generator thread reads the eye distance, the
// mode and the following value while it converts cells: those are atomic.
//
// Here: CViewCamera (the renderer's IViewCamera): Setup2D, Setup3D,
// SetupView with the 2-D aspect table, ResetGroundTarget, IsPointVisible,
// the visible box across the 180-degree meridian.
// tests/scene/camera_reference.py models the camera in doubles and runs
// beside its test.
#pragma once

#include "core/fixed.h"
#include "core/geo.h"
#include "core/types.h"
#include "render/fx_vector.h"
#include "render/scene_hooks.h"

#include <atomic>

class CViewCamera : public IViewCamera
{
public:
    // 3-D eye distances are limited to 9000 m (raw 9437184000).
    static constexpr CFixed kEyeDistanceLimit3D = CFixed::FromRaw(9437184000);

    CViewCamera();
    CViewCamera(const CViewCamera&) = delete;
    CViewCamera& operator=(const CViewCamera&) = delete;

    // What the renderer reads.
    const CVector3& GetEye() const override { return m_eye; }
    const CVector3& GetTarget() const override { return m_target; }
    const CVector3& GetUp() const override { return m_up; }
    const CVector3& GetGroundVertical() const override { return m_groundPlane.normal; }
    const CVector3& GetVehiclePoint() const override { return m_vehicle; }
    const CVector3& GetDirectionPoint() const override { return m_vehicleDirection; }
    const CVector3* GetGroundCorners() const override { return m_groundPoints; }
    u32 GetMode() const override { return m_mode.load(std::memory_order_relaxed); }
    bool IsCentred() const override { return m_tracking != 0; }
    // The eye distance; in the 3-D mode at most kEyeDistanceLimit3D.
    CFixed GetEyeDistance() const override;

    // What the map view gives before a set-up.
    void SetEyeDistance(CFixed distance) { m_eyeDistance.store(distance.raw, std::memory_order_relaxed); }
    void SetVehicle(const CVector3& position, const CVector3& direction);
    void SetFollowPoint(const CVector3& point) { m_followPoint = point; }
    // The view's following value; the one before is kept as the previous.
    void SetFollowing(u32 following);
    // The view's centering flag (1 after construction).
    void SetTracking(bool on) { m_tracking = on ? 1 : 0; }
    // 0: north is forward while not following; otherwise the vehicle's side.
    void SetHeadingSource(u32 source) { m_headingSource = source; }
    u32 GetHeadingSource() const { return m_headingSource; }
    // A field of view of 30 degrees instead of 45.
    void SetNarrowAngle(bool on) { m_narrowAngle = on ? 1 : 0; }

    // Place the camera over target (the follow point or the view's centre)
    // looking straight down (2-D) or from behind and above (3-D).
    void Setup2D(const CVector3& target);
    void Setup3D(const CVector3& target);
    // Works out the visible ground area for aspect = width / height (0: the
    // aspect of the last call, 1.0 at first): returns the four ground points,
    // or null, changing nothing, when the eye is not set up.
    const CVector3* SetupView(CFixed aspect);
    // The renderer's hook (the raster map's visible tiles): the view for the
    // aspect of the last call.
    void SetupView() override { SetupView(CFixed()); }
    // The ground look point becomes the vehicle (or, with no vehicle, the
    // point north of the follow point), the heading point the follow point:
    // what a view that follows without centering looks along.
    void ResetGroundTarget();
    // p's latitude and longitude lie inside the visible box, borders included.
    bool IsPointVisible(const CVector3& p) const;

    u32 GetPreviousMode() const { return m_previousMode; }
    u32 GetFollowing() const { return m_following.load(std::memory_order_relaxed); }
    u32 GetPreviousFollowing() const { return m_previousFollowing; }
    bool IsNarrowAngle() const { return m_narrowAngle != 0; }
    CFixed GetFarDistance() const { return m_farDistance; }
    CFixed GetReferenceRadius() const { return m_referenceRadius; }
    const FxPlane& GetGroundPlane() const { return m_groundPlane; }
    const CVector3& GetFollowPoint() const { return m_followPoint; }
    const CVector3& GetGroundLookPoint() const { return m_groundLook; }
    const CVector3& GetHeadingPoint() const { return m_headingPoint; }
    // Toward the top of the screen on the ground, before normalisation; its
    // sign reversed in the south.
    const CVector3& GetForward() const { return m_forward; }
    const CVector3& GetUnitForward() const { return m_unitForward; }
    // 2-D: top left, top right, bottom right, bottom left of the view.
    const CVector3* GetViewCorners() const { return m_viewCorners; }
    // The corners A, B, C, D of the visible ground area (2-D: top left, top
    // right, bottom right, bottom left; 3-D: bottom left, top left, top
    // right, bottom right), and those before the last SetupView.
    const CVector3* GetGroundPoints() const { return m_groundPoints; }
    const CVector3* GetPreviousGroundPoints() const { return m_previousGroundPoints; }
    // The visible box: the largest and the smallest latitude and longitude of
    // the ground points; both unset before the first SetupView. A box across
    // the 180-degree meridian has its west edge (min.lon) above its east edge
    // (max.lon).
    const CGeoPoint& GetVisibleMax() const { return m_visibleMax; }
    const CGeoPoint& GetVisibleMin() const { return m_visibleMin; }

private:
    // The ground plane, the forward vector and the target for target point
    // t, shared by both set-ups (the mode is set before).
    void PlaceTarget(const CVector3& t);
    // Where the ray from the Earth's centre toward the north pole meets the
    // ground plane (toward the south pole for a target in the south).
    CVector3 NorthPoint() const;
    // Scales the aspect for the 2-D projection; 1.0 in 3-D.
    CFixed AspectFactor(CFixed aspect);
    bool SetupView3D(CFixed fov, CFixed tanHalfWidth);
    bool SetupView2D(CFixed fov, CFixed halfWidth);
    void UpdateVisibleBox();

    u32 m_headingSource = 0;
    u8 m_tracking = 1;
    CVector3 m_eye;
    CVector3 m_target;
    CVector3 m_up;
    FxPlane m_groundPlane;
    CVector3 m_vehicle;
    CVector3 m_followPoint;
    CVector3 m_vehicleDirection;
    CVector3 m_groundLook;
    CVector3 m_headingPoint;
    std::atomic<i64> m_eyeDistance{0};
    CFixed m_referenceRadius;
    std::atomic<u32> m_mode{0};
    u32 m_previousMode = 0;
    CFixed m_farDistance;
    CVector3 m_forward;
    CVector3 m_unitForward;
    std::atomic<u32> m_following{0};
    u32 m_previousFollowing = 0;
    u8 m_narrowAngle = 0;
    CVector3 m_viewCorners[4];
    CVector3 m_groundPoints[4];
    CVector3 m_previousGroundPoints[4];
    CGeoPoint m_visibleMax;
    CGeoPoint m_visibleMin;

    // The aspect given last (1.0 at first), and the table lookup of the last
    // aspect looked up.
    CFixed m_lastAspect = CFixed::FromInt(1);
    CFixed m_factorAspect;
    CFixed m_factor = CFixed::FromInt(1);
};
