/*
 * Turns each GPS fix into two motion records, base and smoothed, and between fixes moves copies of
 * them on to the present moment. A fix is checked against the previous base, projected and
 * snapped, then given a direction and a confidence; base is replaced last because those checks
 * need the previous fix. The per-tick step works from what the last fix left behind: active,
 * fixStrong, the fix time and both records.
 */
#include "navcon/position_smoother.h"

#include "core/geo.h"
#include "core/log.h"
#include "gps/gps_fix.h"
#include "platform/clock.h"

#include <cmath>
#include <cstdlib>

namespace navcon
{
namespace
{
constexpr u32 kFixMaskUsable = FIX_POSITION | FIX_TYPE | FIX_SPEED;
// Degrees to radians as the course is converted.
const CFixed kCourseToRadians(0.0174533);
// Above this many samples the average interval starts again.
constexpr u32 kAverageSamples = 1000;

// Position and motion of a fix moving at speed along course (degrees).
void BuildRecord(const CGpsFix& fix, double course, SmootherRecord& r)
{
    GeoMotionToVectors(CFixed(static_cast<double>(fix.latitude)), CFixed(static_cast<double>(fix.longitude)),
                       CFixed(course) * kCourseToRadians, CFixed(static_cast<double>(fix.speed)), r.location.position,
                       r.location.velocity);
}

i32 Whole(CFixed v)
{
    return v.HighWord();
}
} // namespace

CPositionSmoother::CPositionSmoother() : clock([] { return plat::TickMs(); }) {}

void CPositionSmoother::SetMode(i32 newMode)
{
    if (mode == newMode)
        return;
    mode = newMode;
    i32 value = newMode;
    CSignal::EmitOneArg(value, ModeChanged);
}

void CPositionSmoother::Smooth(const CGpsFix& fix, u32 flagWord, const std::vector<CVector3>& routePoints, bool raw)
{
    fixStrong = flagWord == 0 ? 1 : 0;
    if (flagWord != 0 && base.location.quality > 0)
        base.location.quality--;
    if ((fix.mask & kFixMaskUsable) == 0)
    {
        active = 0;
        return;
    }
    if (fix.fixType == 0)
    {
        if (active)
            CSignal::EmitNoArgs(SignalLost);
        active = 0;
        return;
    }
    lastFixTime = fix.tick != 0 ? fix.tick : clock();

    // The course as believed: the last heading replaces an implausible one.
    double course = fix.course;
    const double speed = fix.speed;
    SmootherRecord r;
    BuildRecord(fix, course, r);
    r.location.hdop = CFixed(static_cast<double>(fix.hdop));
    r.location.quality = base.location.quality;

    // A course that turned round while the vehicle hardly moved, or turned
    // far at walking pace, is not believed: the last heading and motion stay.
    if (active)
    {
        const CFixed motionChange = CVector3::Distance(base.location.velocity, r.location.velocity);
        const CFixed moved = CVector3::Distance(base.location.position, r.location.position);
        const int headingDiff = static_cast<int>(std::fabs(static_cast<double>(Whole(base.heading)) - course));
        const CFixed twoHdop = r.location.hdop + r.location.hdop;
        // With an HDOP of 2, a course of 255 after a heading of 90 (difference 165) is not
        // believed if the vehicle moved less than 4 m and its motion changed by less than 4 m/s.
        const bool turnedRound = headingDiff > 160 && moved < twoHdop && motionChange < twoHdop;
        const bool turnedSlowly = headingDiff > 60 && r.location.velocity.Length() < CFixed(0.6);
        if (turnedRound || turnedSlowly)
        {
            r.location.quality--;
            if (base.heading >= CFixed() && base.heading <= CFixed::FromInt(360))
            {
                course = base.heading.ToDouble();
                BuildRecord(fix, course, r);
                r.location.velocity = base.location.velocity;
            }
            // Confidence 9 drops to 8 and then 4; an ordinary fix gains one further down, so the
            // next fix starts from 5.
            r.location.quality >>= 1;
        }
    }

    SmootherRecord b = r;
    if (!raw)
    {
        m_history.push_back(r);
        while (m_history.size() > kSmoothHistory)
            m_history.pop_front();
        const bool turnsLittle = !base.location.velocity.IsZero()
                                 && std::fabs(course - base.heading.ToDouble()) < 40.0;
        // With slowSpeed at 4.0, a vehicle at 3.5 m/s is projected only while its course stays
        // within 40 degrees of the last heading.
        if (m_history.size() == kSmoothHistory && speed > 3.0 && (speed >= slowSpeed || turnsLittle))
        {
            // Projected ahead by the window's travel, then onto the route.
            SmootherRecord n = r;
            // r was just pushed as the newest record, so four records span three intervals: at a
            // steady 10 m/s and one fix a second the projection lies 30 m ahead.
            const CVector3 travel(m_history.front().location.position, m_history.back().location.position);
            n.location.position = r.location.position + travel;
            const i32 window = Whole(travel.Length());
            bool snapped = false;
            if (routePoints.size() >= 2)
            {
                CFixed best = CVector3::Distance(n.location.position, routePoints[0]);
                CVector3 candidate;
                // Looks at nine segments at most, so the polyline has to begin near the vehicle.
                for (size_t i = 0; i + 1 < 10 && i + 1 < routePoints.size(); i++)
                {
                    CVector3 p;
                    ClosestPointOnSegment(n.location.position, routePoints[i], routePoints[i + 1], p);
                    const CFixed d = CVector3::Distance(n.location.position, p);
                    if (d < best)
                    {
                        best = d;
                        candidate = p;
                        snapped = true;
                    }
                }
                if (best > kSnapRadius)
                {
                    // No route this near the projection: the vehicle has left
                    // the route (a snap would hold it there until the jump
                    // check gives way), or the projection overshoots a bend.
                    // The fix itself stands.
                    snapped = false;
                    n = r;
                }
                else if (snapped)
                {
                    n.location.position = candidate;
                }
            }
            // A snap that keeps the projection at the last fix while the
            // vehicle drives on, several times running, is dropped.
            if (snapped && Whole(CVector3::Distance(n.location.position, base.location.position)) < 2 && speed > 5.0)
            {
                // The fourth stuck fix is the first to be dropped. The count falls by one per
                // projected fix that is not stuck, not to zero, so after six stuck and three good
                // ones the next stuck fix is dropped again.
                if (++m_stuck > 3)
                    n = r;
            }
            else if (m_stuck > 0)
            {
                m_stuck--;
            }
            // b still holds the unprojected fix here. The allowance of 30 matches kSnapRadius, so
            // look at both when changing either.
            if (Whole(CVector3::Distance(n.location.position, b.location.position)) > window + 30)
                n = r;
            n.location.velocity = r.location.velocity;
            b = n;
        }
    }

    // The last direction can stand in only once a fix has been taken, hence the test of active.
    // Position and velocity still come from the new fix.
    if (active && (fix.hdop > 30.0f || speed < 0 || speed > 500.0))
    {
        r.location.direction = base.location.direction;
        r.heading = base.heading;
        b.location.direction = smoothed.location.direction;
        b.heading = smoothed.heading;
        r.location.quality >>= 1;
        b.location.quality >>= 1;
        if (mode != kSmootherSlow && speed < slowSpeed)
            SetMode(kSmootherSlow);
        LogPrintf("%s", kBadSmoothLine);
    }
    else
    {
        r.heading = b.heading = CFixed(course);
        r.location.direction = r.location.velocity;
        r.location.direction.Normalize();
        b.location.direction = b.location.velocity;
        b.location.direction.Normalize();
        if (r.location.quality < 256)
            r.location.quality++;
        if (b.location.quality < 256)
            b.location.quality++;
        if (mode != kSmootherMoving && speed >= slowSpeed)
            SetMode(kSmootherMoving);
    }

    // Handlers of FixProcessed run before base, active and the interval are updated, so those
    // still hold the previous values during the signal.
    smoothed = b;
    CSignal::EmitOneArg(smoothed, FixProcessed);

    const u32 now = clock();
    m_interval = m_haveSmoothTime ? now - m_lastSmoothTime : 0;
    m_lastSmoothTime = now;
    m_haveSmoothTime = 1;

    active = 1;
    base = r;
}

void CPositionSmoother::Extrapolate()
{
    if (!active)
    {
        // Confidence decays on each tick while inactive, 40 reaching 0 in six ticks, and no
        // Position goes out.
        base.location.quality >>= 1;
        smoothed.location.quality >>= 1;
        return;
    }
    // A fix stamped ahead of the clock counts as brand new instead of moving the records
    // backwards.
    const i32 dt = std::max<i32>(0, static_cast<i32>(clock() - lastFixTime));
    if (static_cast<u32>(dt) > kFixTimeoutMs)
    {
        // Clearing active makes TimedOut go out once per loss, since later ticks end in the branch
        // above.
        active = 0;
        CSignal::EmitNoArgs(TimedOut);
        return;
    }
    if (tourismMode != 1 && fixStrong)
    {
        // Samples are added per tick, not per fix. The tick that restarts the sum leaves m_average
        // at its last value.
        if (m_intervalCount >= kAverageSamples)
        {
            m_intervalCount = 0;
            m_intervalSum = 0;
        }
        else
        {
            m_intervalSum += m_interval;
            m_intervalCount++;
            m_average = static_cast<u32>(m_intervalSum / m_intervalCount);
        }
        // Motion is metres per second: dt milliseconds of it.
        SmootherRecord s = smoothed;
        SmootherRecord a = base;
        // Works on copies because dt counts from the fix, not from the last tick: at 10 m/s the
        // ticks at 250 and 500 ms give 2.5 and 5 m, where moving the stored records would add up
        // to 7.5.
        for (SmootherRecord* record : {&s, &a})
        {
            CVector3& p = record->location.position;
            const CVector3& v = record->location.velocity;
            p.x += CFixed::FromRaw(v.x.raw * dt / 1000);
            p.y += CFixed::FromRaw(v.y.raw * dt / 1000);
            p.z += CFixed::FromRaw(v.z.raw * dt / 1000);
        }
        CSignal::EmitTwoArgs(s, a, Position);
        return;
    }
    CSignal::EmitTwoArgs(smoothed, base, Position);
}
}
