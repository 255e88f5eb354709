// The position smoother on hand-made fixes near 48 N 16 E, on a fake clock:
// the first fix, when the projection runs, the course check, the snap onto
// the route, the time-out, extrapolation at 1 and 5 Hz, absurd fixes, the
// signal loss and the doubtful fix.
#include "navcon/position_smoother.h"

#include "core/geo.h"
#include "core/log.h"
#include "gps/gps_fix.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace navcon;

namespace
{
constexpr double kLat = 48.0, kLon = 16.0;
constexpr double kMetrePerDegree = 6378137.0 * M_PI / 180.0;

// A point metres east and north of the origin.
CVector3 At(double east, double north)
{
    return LatLonToVector(CFixed(kLat + north / kMetrePerDegree),
                          CFixed(kLon + east / (kMetrePerDegree * std::cos(kLat * M_PI / 180.0))));
}

CGpsFix Fix(double east, double north, double speed, double course, double hdop = 1.0)
{
    CGpsFix f;
    f.mask = FIX_POSITION | FIX_TYPE | FIX_SPEED | FIX_COURSE | FIX_HDOP;
    f.latitude = static_cast<float>(kLat + north / kMetrePerDegree);
    f.longitude = static_cast<float>(kLon + east / (kMetrePerDegree * std::cos(kLat * M_PI / 180.0)));
    f.speed = static_cast<float>(speed);
    f.course = static_cast<float>(course);
    f.hdop = static_cast<float>(hdop);
    f.fixType = 2;
    f.tick = plat::TickMs();
    return f;
}

double Metres(const CVector3& a, const CVector3& b)
{
    return CVector3::Distance(a, b).ToDouble();
}

// Counts the smoother's signals and keeps what they carried.
struct Listener : CTrackable
{
    explicit Listener(CPositionSmoother& s)
    {
        c.emplace_back(CSignal::Connect(s.Position, MakeDelegate(this, &Listener::OnPosition)));
        c.emplace_back(CSignal::Connect(s.FixProcessed, MakeDelegate(this, &Listener::OnFix)));
        c.emplace_back(CSignal::Connect(s.TimedOut, MakeDelegate(this, &Listener::OnTimedOut)));
        c.emplace_back(CSignal::Connect(s.SignalLost, MakeDelegate(this, &Listener::OnLost)));
        c.emplace_back(CSignal::Connect(s.ModeChanged, MakeDelegate(this, &Listener::OnMode)));
    }
    void OnPosition(const SmootherRecord& sm, const SmootherRecord& b)
    {
        positions++;
        smoothed = sm;
        base = b;
    }
    void OnFix(const SmootherRecord&) { fixes++; }
    void OnTimedOut() { timedOut++; }
    void OnLost() { lost++; }
    void OnMode(i32 m) { modes.push_back(m); }
    int positions = 0, fixes = 0, timedOut = 0, lost = 0;
    std::vector<i32> modes;
    SmootherRecord smoothed, base;
    std::vector<CConnectionPtr> c;
};

struct SmootherTest : testing::Test
{
    // Fixes every intervalMs along north at speed, starting at north0.
    void DriveNorth(int count, double speed, double north0 = 0, u32 intervalMs = 1000, double course = 0,
                    const std::vector<CVector3>& route = {}, double east = 0)
    {
        for (int i = 0; i < count; i++)
        {
            clock.Advance(intervalMs);
            smoother.Smooth(Fix(east, north0 + i * speed * intervalMs / 1000.0, speed, course), 0, route, false);
        }
    }
    plat::ScopedFakeClock clock;
    CPositionSmoother smoother;
    Listener listener{smoother};
};
} // namespace

TEST_F(SmootherTest, TheFirstFixIsTakenAsItIs)
{
    smoother.Smooth(Fix(0, 0, 10, 0), 0, {At(0, -50), At(0, 50)}, false);
    EXPECT_EQ(listener.fixes, 1);
    EXPECT_EQ(smoother.active, 1);
    EXPECT_EQ(smoother.lastFixTime, plat::TickMs());
    EXPECT_LT(Metres(smoother.smoothed.location.position, At(0, 0)), 1.0);
    EXPECT_EQ(smoother.smoothed.location.position, smoother.base.location.position);
    EXPECT_EQ(smoother.base.location.quality, 1);
    EXPECT_EQ(smoother.smoothed.heading, CFixed(0.0));
    EXPECT_NEAR(smoother.base.location.velocity.Length().ToDouble(), 10, 0.01);
    EXPECT_NEAR(smoother.base.location.direction.Length().ToDouble(), 1, 0.01);
    EXPECT_EQ(smoother.History().size(), 1u);
}

TEST_F(SmootherTest, OnlyFastFixesGoingOneWayAreProjectedAhead)
{
    struct Case
    {
        double speed;
        double turn; // degrees the fourth fix's course differs from the third's
        bool projected;
    };
    const Case cases[] = {{2.5, 0, false}, {3.5, 30, true}, {3.5, 50, false}, {5.0, 50, true}, {10.0, 0, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.speed << " m/s, turn " << c.turn);
        CPositionSmoother s;
        for (int i = 0; i < 4; i++)
        {
            clock.Advance(1000);
            s.Smooth(Fix(0, i * c.speed, c.speed, i == 3 ? c.turn : 0), 0, {}, false);
        }
        const double ahead = Metres(s.smoothed.location.position, s.base.location.position);
        if (c.projected)
            EXPECT_NEAR(ahead, 3 * c.speed, 1.0); // the window's travel
        else
            EXPECT_LT(ahead, 0.01);
        EXPECT_LT(Metres(s.base.location.position, At(0, 3 * c.speed)), 1.0);
    }
}

TEST_F(SmootherTest, ACourseTurnedRoundWhileStandingIsNotBelieved)
{
    DriveNorth(2, 0.5, 0, 1000, 20.0);
    const i32 quality = smoother.base.location.quality;
    const CVector3 motion = smoother.base.location.velocity;
    clock.Advance(1000);
    smoother.Smooth(Fix(0, 1.0, 0.5, 190.0, 2.0), 0, {}, false);
    EXPECT_EQ(smoother.base.heading, CFixed(20.0));
    EXPECT_EQ(smoother.smoothed.heading, CFixed(20.0));
    EXPECT_EQ(smoother.base.location.velocity, motion);
    EXPECT_EQ(smoother.base.location.quality, ((quality - 1) >> 1) + 1);

    // A course that turned 30 degrees is believed.
    clock.Advance(1000);
    smoother.Smooth(Fix(0, 1.5, 0.5, 50.0, 2.0), 0, {}, false);
    EXPECT_EQ(smoother.base.heading, CFixed(50.0));
}

TEST_F(SmootherTest, TheProjectionSnapsOntoTheRoute)
{
    // The road runs north through points 0, 1, 2; the fixes run 5 m east of
    // it at 10 m/s, and the projection (30 m ahead) falls beside segment 1-2.
    const std::vector<CVector3> route{At(0, 0), At(0, 100), At(0, 200)};
    DriveNorth(4, 10, 60, 1000, 0, route, 5);
    EXPECT_LT(Metres(smoother.smoothed.location.position, At(0, 120)), 1.0);
    EXPECT_LT(Metres(smoother.base.location.position, At(5, 90)), 1.0);
    EXPECT_EQ(smoother.StuckCount(), 0);
    // The raw handler neither projects nor snaps.
    clock.Advance(1000);
    smoother.Smooth(Fix(5, 100, 10, 0), 0, route, true);
    EXPECT_LT(Metres(smoother.smoothed.location.position, At(5, 100)), 1.0);
}

// Fixes running north at 10 m/s beside a road that runs north: the
// projection (30 m ahead) snaps onto it while it lies within 30 m; farther
// off the vehicle has left the road and the fix stands as it is (a snap
// would hold it on the route until the jump check, window + 30 m, gives way).
TEST_F(SmootherTest, TheRouteTakesTheProjectionOnlyWhenItIsNear)
{
    struct Case
    {
        double east; // metres the fixes run beside the road
        bool snapped;
    };
    const Case cases[] = {{5, true}, {29, true}, {31, false}, {45, false}};
    const std::vector<CVector3> route{At(0, 0), At(0, 100), At(0, 200)};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.east);
        CPositionSmoother s;
        for (int i = 0; i < 4; i++)
        {
            clock.Advance(1000);
            s.Smooth(Fix(c.east, 60 + i * 10.0, 10, 0), 0, route, false);
        }
        const CVector3 expected = c.snapped ? At(0, 120) : At(c.east, 90);
        EXPECT_LT(Metres(s.smoothed.location.position, expected), 1.0);
        EXPECT_LT(Metres(s.base.location.position, At(c.east, 90)), 1.0);
    }
}

TEST_F(SmootherTest, ExtrapolationStopsFourSecondsAfterTheLastFix)
{
    DriveNorth(1, 10);
    clock.Advance(4000);
    smoother.Extrapolate();
    EXPECT_EQ(listener.positions, 1);
    clock.Advance(500);
    smoother.Extrapolate();
    EXPECT_EQ(listener.positions, 1);
    EXPECT_EQ(listener.timedOut, 1);
    EXPECT_EQ(smoother.active, 0);
    // Inactive: each tick halves both confidences.
    const i32 quality = smoother.base.location.quality;
    smoother.Extrapolate();
    EXPECT_EQ(smoother.base.location.quality, quality >> 1);
    EXPECT_EQ(listener.timedOut, 1);
}

TEST_F(SmootherTest, ExtrapolationMovesByTheMotionOfTheTimeSinceTheFix)
{
    struct Case
    {
        u32 intervalMs; // between fixes
        u32 dtMs;       // since the last fix
        double moved;   // metres at 10 m/s
    };
    const Case cases[] = {{1000, 500, 5.0}, {200, 100, 1.0}, {1000, 0, 0.0}, {500, 1500, 15.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.intervalMs << " ms fixes, " << c.dtMs << " ms later");
        CPositionSmoother s;
        Listener l(s);
        for (int i = 0; i < 6; i++)
        {
            clock.Advance(c.intervalMs);
            s.Smooth(Fix(0, i * 10.0 * c.intervalMs / 1000.0, 10, 0), 0, {}, false);
            s.Extrapolate();
        }
        // Kept though not used to move: the first fix's interval of 0 counts.
        EXPECT_EQ(s.AverageInterval(), c.intervalMs * 5 / 6);
        clock.Advance(c.dtMs);
        s.Extrapolate();
        EXPECT_NEAR(Metres(l.base.location.position, s.base.location.position), c.moved, 0.05);
        EXPECT_NEAR(Metres(l.smoothed.location.position, s.smoothed.location.position), c.moved, 0.05);
    }
}

TEST_F(SmootherTest, AnAbsurdFixKeepsTheLastDirectionAndIsLogged)
{
    Log::Instance().Clear();
    Log::Instance().SetEnabled(true);
    DriveNorth(2, 3.0, 0, 1000, 0);
    const CVector3 direction = smoother.base.location.direction;
    const i32 quality = smoother.base.location.quality;
    clock.Advance(1000);
    smoother.Smooth(Fix(3, 6, 3.0, 90.0, 31.0), 0, {}, false);
    std::vector<CStr> lines;
    Log::Instance().GetLastLines(lines, 5);
    Log::Instance().SetEnabled(false);
    EXPECT_EQ(smoother.base.heading, CFixed(0.0));
    EXPECT_EQ(smoother.base.location.direction, direction);
    EXPECT_EQ(smoother.base.location.quality, quality >> 1);
    EXPECT_EQ(smoother.mode, kSmootherSlow);
    EXPECT_EQ(listener.modes, std::vector<i32>{kSmootherSlow});
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), CStr(u"BAD SMOOTH -> USING LAST\n"));
    // A good fix at speed switches back.
    clock.Advance(1000);
    smoother.Smooth(Fix(3, 12, 5.0, 90.0), 0, {}, false);
    EXPECT_EQ(smoother.mode, kSmootherMoving);
    EXPECT_EQ(smoother.base.heading, CFixed(90.0));
}

TEST_F(SmootherTest, FixesWithoutAPositionOrFixTypeEndTheActiveState)
{
    DriveNorth(1, 10);
    CGpsFix noFix = Fix(0, 10, 10, 0);
    noFix.fixType = 0;
    smoother.Smooth(noFix, 0, {}, false);
    EXPECT_EQ(listener.lost, 1);
    EXPECT_EQ(smoother.active, 0);
    smoother.Smooth(noFix, 0, {}, false);
    EXPECT_EQ(listener.lost, 1); // only while active

    DriveNorth(1, 10);
    CGpsFix empty;
    smoother.Smooth(empty, 0, {}, false);
    EXPECT_EQ(smoother.active, 0);
    EXPECT_EQ(listener.lost, 1);
}

TEST_F(SmootherTest, ADoubtfulFixLowersTheConfidenceAndHoldsTheRecordsStill)
{
    DriveNorth(3, 10);
    const i32 quality = smoother.base.location.quality;
    clock.Advance(1000);
    smoother.Smooth(Fix(0, 30, 10, 0), 1, {}, false);
    EXPECT_EQ(smoother.fixStrong, 0);
    // One down for the flag, one up for the good fix.
    EXPECT_EQ(smoother.base.location.quality, quality);
    clock.Advance(500);
    smoother.Extrapolate();
    EXPECT_EQ(listener.base.location.position, smoother.base.location.position);
    EXPECT_EQ(listener.smoothed.location.position, smoother.smoothed.location.position);
}
