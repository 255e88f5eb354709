// The position smoother: turns GPS fixes into the two position records that
// drive guidance, and moves them on between fixes.
//
//   base      the fix as processed (course checked for plausibility);
//   smoothed  the fix projected ahead by the travel of the last four fixes
//             and snapped onto the route's polyline when one is given and
//             lies within kSnapRadius (else the fix as it is).
//
// Smooth takes each fix; Extrapolate runs on every tick and, while the last
// fix is at most kFixTimeoutMs old, emits Position with both records moved on
// along their motion to that moment. The application posts each Position as
// a route request, so a route job runs for every emitted position.
//
// Fixes are the GPS input's CGpsFix (tick on plat::TickMs, the smoother's
// clock) with the flag word of the application's fix queue: a set flag
// marks a doubtful fix, which lowers the base confidence and stops
// extrapolation until a fix without it comes.
//
// Main thread only; nothing here takes a lock.
//
// Here: base (the fix, course checked) and smoothed (the fix projected by the
// last four fixes' travel and snapped onto the route's points within 30 m,
// else the fix itself) records; Smooth(fix, flag word, route points, raw),
// Extrapolate (motion x dt / 1000 ms, off after 4000 ms: TimedOut); Position,
// FixProcessed, SignalLost, ModeChanged; "BAD SMOOTH -> USING LAST\n" logged
// for an HDOP above 30 or an absurd speed. Main thread only.
#pragma once

#include "core/fixed.h"
#include "core/signal.h"
#include "core/trackable.h"
#include "core/types.h"
#include "routing/route_leg.h"

#include <deque>
#include <functional>
#include <vector>

class CGpsFix;

namespace navcon
{
// A record of the smoother: a route location and its heading (degrees).
struct SmootherRecord
{
    RouteLocation location;
    CFixed heading;
};

// Extrapolation stops (and the smoother goes inactive) when the last fix is
// older than this.
inline constexpr u32 kFixTimeoutMs = 4000;
// The projected position is snapped onto the route when a route point lies
// this near (metres); farther from the route the fix is taken unprojected.
inline constexpr CFixed kSnapRadius = CFixed::FromInt(30);
// The history window of base records the projection uses.
inline constexpr size_t kSmoothHistory = 4;
// Logged when a fix's HDOP or speed is absurd and the last direction is kept.
inline constexpr char kBadSmoothLine[] = "BAD SMOOTH -> USING LAST\n";
// Mode values.
inline constexpr i32 kSmootherMoving = 1;
inline constexpr i32 kSmootherSlow = 2;

class CPositionSmoother : public virtual CTrackable
{
public:
    CPositionSmoother();

    // One fix: both records rebuilt; with routePoints (the route's polyline
    // from near the vehicle on) the smoothed position is snapped onto the
    // route. raw skips the projection and the snap.
    void Smooth(const CGpsFix& fix, u32 flagWord, const std::vector<CVector3>& routePoints, bool raw);
    // The per-tick step.
    void Extrapolate();

    u8 active = 0;
    i32 tourismMode = 0;
    i32 mode = kSmootherMoving;
    u32 lastFixTime = 0; // milliseconds on the clock
    u8 fixStrong = 0;
    double slowSpeed = 4.0; // m/s
    // The application's other tuning value, kept with slowSpeed: 0.1 in the
    // tourism type, 1.0 otherwise. The smoothing itself does not read it.
    double positionWeight = 1.0;
    SmootherRecord base;
    SmootherRecord smoothed;
    // Milliseconds; plat::TickMs unless replaced.
    std::function<u32()> clock;

    CSignalPtr<void(const SmootherRecord&, const SmootherRecord&)> Position; // smoothed, base
    CSignalPtr<void(const SmootherRecord&)> FixProcessed;                   // smoothed
    CSignalPtr<void()> TimedOut;
    CSignalPtr<void()> SignalLost;
    CSignalPtr<void(i32)> ModeChanged;

    // The values kept between fixes.
    const std::deque<SmootherRecord>& History() const { return m_history; }
    u32 FixInterval() const { return m_interval; }
    u32 AverageInterval() const { return m_average; }
    i32 StuckCount() const { return m_stuck; }

private:
    void SetMode(i32 newMode);

    std::deque<SmootherRecord> m_history;
    u32 m_interval = 0;
    u32 m_lastSmoothTime = 0;
    u8 m_haveSmoothTime = 0;
    u32 m_average = 0;
    u64 m_intervalSum = 0;
    u32 m_intervalCount = 0;
    i32 m_stuck = 0;
};
}
