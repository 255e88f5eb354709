// The application's position listener and vehicle display on their edge
// cases: signal levels, the re-route offer, the GPS dots, the connection
// loss by busy count, the speed-dependent volume and camera range, the
// average speed, the heading point, the tourism display's layer check, and
// the one-entry fix queue.
#include "dialogs/settings/map_settings_dialog.h"
#include "dialogs/settings/voice_dialog.h"
#include "gui/dialog_manager.h"
#include "navscreen/nav_dialog.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"

namespace
{
using PositionApp = AppTest;

// The mask names only the fields that are filled in. The default of -1 satellites leaves the
// in-view flag clear, so the fix says nothing about satellites, while 0 sets the flag with no
// entries and reports that none are seen. Entries are numbered from 1.
CGpsFix FixAt(float lat, float lon, float speed, int satellites = -1)
{
    CGpsFix fix;
    fix.mask = FIX_POSITION | FIX_TYPE | FIX_SPEED;
    fix.fixType = 2;
    fix.latitude = lat;
    fix.longitude = lon;
    fix.speed = speed;
    if (satellites >= 0)
    {
        fix.mask |= FIX_SATS_IN_VIEW;
        for (int i = 0; i < satellites; i++)
            fix.satsInView[i + 1] = GpsSatInfo{};
    }
    return fix;
}

// A position report moving east at speed (m/s) from (lat, lon) degrees.
navcon::RouteLocation Report(double lat, double lon, double speed)
{
    navcon::RouteLocation r;
    r.position = LatLonToVector(CFixed(lat), CFixed(lon));
    // A point 0.001 degrees further east gives the chord whose direction is east at this position.
    const CVector3 ahead = LatLonToVector(CFixed(lat), CFixed(lon + 0.001));
    CVector3 d = ahead - r.position;
    const CFixed length = d.Length();
    // Scaled to unit length so that the velocity below has exactly the length of speed. At speed 0
    // only the velocity vanishes: the direction still points east, and a test that wants no
    // direction has to clear it itself.
    d = CVector3(d.x / length, d.y / length, d.z / length);
    r.direction = d;
    r.velocity = CVector3(d.x * CFixed(speed), d.y * CFixed(speed), d.z * CFixed(speed));
    return r;
}

// Counts the runs of the command it is registered for and ignores the argument text.
struct Recorder : public CTrackable
{
    void On(const CStr&) { runs++; }
    int runs = 0;
};

TEST(PositionLevels, SatellitesInViewGiveBars)
{
    // The pairs sit on both sides of a step: 1 and 2 satellites give 0 and 1, 4 and 5 give 1 and
    // 2, 6 and 7 give 2 and 3, 10 and 11 give 4 and 5. The entry for 20 shows that the level stays
    // at 5.
    const std::pair<size_t, i32> cases[] = {{0, 0}, {1, 0}, {2, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 3},
                                            {10, 4}, {11, 5}, {20, 5}};
    for (const auto& [satellites, level] : cases)
        EXPECT_EQ(CMyApp::SignalLevelFor(satellites), level) << satellites;
}

TEST_F(PositionApp, ProcessedFixSetsTheLevelAndAFixWithoutSatellitesKeepsIt)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        // The order matters: the list ends with 20 satellites, so the level stands at 5 when the
        // fix without satellite data follows. Had it ended with 0, a kept level and a cleared one
        // would look the same.
        for (int satellites : {0, 4, 5, 11, 20})
        {
            app->TakeGpsFix(FixAt(52.43f, 13.52f, 0, satellites));
            EXPECT_EQ(app->GetSignalLevel(), CMyApp::SignalLevelFor(static_cast<size_t>(satellites)));
        }
        app->TakeGpsFix(FixAt(52.43f, 13.52f, 0));
        EXPECT_EQ(app->GetSignalLevel(), 5);
        // Nothing queued: nothing processed.
        EXPECT_EQ(app->ProcessGpsFix(), 0);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(PositionApp, ThreeFixesBetweenTicksReachTheSmootherAsOne)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        ASSERT_NE(app->GetSmoother(), nullptr);
        // Empties the queue first, so that a fix left from start-up can't be counted below.
        app->ProcessGpsFix();
        int smoothed = 0;
        float lastLatitude = 0;
        struct Fixes : CTrackable
        {
            std::function<void()> fn;
            void On(const navcon::SmootherRecord&) { fn(); }
        } fixes;
        // Reads the latitude from the application while the signal is being sent, which also
        // checks that the current fix is already the new one when the smoother's listeners run.
        fixes.fn = [&] {
            smoothed++;
            CGpsFix fix;
            app->GetCurrentFix(fix);
            lastLatitude = fix.latitude;
        };
        CConnectionPtr c =
            CSignal::Connect(app->GetSmoother()->FixProcessed, MakeDelegate(&fixes, &decltype(fixes)::On));
        // Each queued fix takes the place of the one before it, so only 52.433 is left for the
        // next call.
        for (float lat : {52.431f, 52.432f, 52.433f})
        {
            GpsFixEvent event;
            event.fix = FixAt(lat, 13.52f, 5);
            app->QueueGpsFix(event);
        }
        // The first call handles the single entry and returns 1; the second finds the queue empty
        // and returns 0.
        EXPECT_EQ(app->ProcessGpsFix(), 1);
        EXPECT_EQ(app->ProcessGpsFix(), 0);
        EXPECT_EQ(smoothed, 1);
        EXPECT_FLOAT_EQ(lastLatitude, 52.433f);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

// The offer is made above 1.4 m/s, once per arming; while it stands no
// fix reaches the smoother.
TEST_F(PositionApp, RerouteOfferOncePerArming)
{
    SetMaxFrames(40);
    int offers = 0;
    int step = 0;
    bool shown = false;
    // This function is entered again while its own step 0 is still running: the fix call below
    // opens the box, and the box's frames call the script. The open-box branch catches those
    // calls.
    app->script = [&](int) {
        if (app->GetConfirmDialog().IsOpen())
        {
            // The box runs its own frames: it times out unanswered.
            if (!shown)
                offers++;
            // Stays set for all frames of one box, so a box counts as one offer however many
            // frames it lives; it is cleared by the first call that finds the box closed.
            shown = true;
            clock.Advance(16000);
            return;
        }
        shown = false;
        // The counter lets the body run once, also when the script is called again later.
        if (step++ != 0)
            return;
        // Both flags are needed for an offer. Making it uses up the armed flag, while the offer
        // flag stays until it is accepted or cleared.
        app->m_rerouteOffer = 1;
        app->m_rerouteArmed = 1;
        EXPECT_EQ(app->ProcessGpsFix(), 0);
        // Exactly 1.4 m/s is not above the limit, so no box opens; 1.5 m/s below does open it.
        app->TakeGpsFix(FixAt(52.43f, 13.52f, 1.4f));
        EXPECT_EQ(offers, 0);
        GpsFixEvent event;
        event.fix = FixAt(52.43f, 13.52f, 1.5f);
        app->QueueGpsFix(event);
        EXPECT_EQ(app->ProcessGpsFix(), 0); // the offer stands: no smoothing
        EXPECT_EQ(offers, 1);
        EXPECT_EQ(app->m_rerouteArmed.load(), 0);
        EXPECT_EQ(app->m_rerouteOffer.load(), 1); // not accepted
        // Fast enough, but the first offer cleared the armed flag, so the count stays at 1.
        app->TakeGpsFix(FixAt(52.43f, 13.52f, 3.0f));
        EXPECT_EQ(offers, 1);
        app->m_rerouteArmed = 1; // a new computation ended
        app->TakeGpsFix(FixAt(52.43f, 13.52f, 3.0f));
        EXPECT_EQ(offers, 2);
        // Both flags are cleared so that the remaining frames can't open another box.
        app->m_rerouteOffer = 0;
        app->m_rerouteArmed = 0;
        EXPECT_NE(app->GetConfirmDialog().GetResult(), CConfirmDialog::kResultYes);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(PositionApp, TwelveDotsLeaveEleven)
{
    // Written before the run, so that the setting is there when the application starts.
    WriteRootFile("settings.ini", "[application]\ndrawGPSdots=true\n");
    app->script = [&](int f) {
        if (f != 0)
            return;
        navcon::SmootherRecord record;
        for (int i = 0; i < 12; i++)
        {
            record.location = Report(52.43 + i * 0.0001, 13.52, 5);
            app->UpdateGpsDot(record);
            // The count grows with the calls up to 11: i = 10 gives 11, and i = 11, the twelfth
            // dot, gives 11 again because one dot has to go.
            EXPECT_EQ(app->GetGpsDotCount(), static_cast<size_t>(std::min(i + 1, 11))) << i;
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(PositionApp, ConnectionLossByBusyCountAndFix)
{
    struct Case
    {
        i32 busy;
        bool fixBefore;
        bool stop, checkDue, lost;
    };
    // A busy count above zero suppresses everything, with or without a fix. When idle, the reader
    // is stopped and a check becomes due, but the connection counts as lost only if a fix had come
    // before.
    const Case cases[] = {
        {1, false, false, false, false},
        {1, true, false, false, false},
        {0, false, true, true, false},
        {0, true, true, true, true},
    };
    app->script = [&](int f) {
        if (f != 0)
            return;
        for (const Case& c : cases)
        {
            // Clears what the row before left behind, so that a due check or a loss seen below
            // comes from this row.
            app->ClearGpsPosition();
            app->TakeReaderCheckDue();
            if (c.fixBefore)
                app->TakeGpsFix(FixAt(52.43f, 13.52f, 0));
            g_busyCount = c.busy;
            // Starts as true, so the false expected in the busy rows must have been written by the
            // handler.
            bool stop = true;
            app->GetGps().OnConnectionLost(stop);
            g_busyCount = 0;
            EXPECT_EQ(stop, c.stop) << c.busy << c.fixBefore;
            EXPECT_EQ(app->IsGpsReaderCheckDue(), c.checkDue) << c.busy << c.fixBefore;
            EXPECT_EQ(app->IsGpsConnectionLost(), c.lost) << c.busy << c.fixBefore;
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
}

// One step is 3120: 60 km/h gives two steps, 43690 + 6240 = 49930. Seven steps would reach 65530,
// so the 65535 at 130 km/h is the upper limit and not a whole step.
TEST(PositionVolume, SpeedDependentVolumeTable)
{
    // 60 km/h, 130 km/h and 20 km/h from the minimum 43690.
    EXPECT_EQ(CMyApp::AutoVolumeFor(16.67f, 43690), 49930);
    EXPECT_EQ(CMyApp::AutoVolumeFor(36.11f, 43690), 65535);
    EXPECT_EQ(CMyApp::AutoVolumeFor(5.56f, 43690), 43690);
    // 22.4 m/s is 80.64 km/h and 22.5 m/s is 81 km/h; the fourth step begins between them.
    EXPECT_EQ(CMyApp::AutoVolumeFor(22.4f, 43690), 43690 + 3 * 3120);
    EXPECT_EQ(CMyApp::AutoVolumeFor(22.5f, 43690), 43690 + 4 * 3120);
}

TEST_F(PositionApp, VolumeAverageCameraAndHeadingFollowTheReports)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CNavDialog* nav = app->GetNavDialog();
        ASSERT_NE(nav, nullptr);
        g_navMode.Set(1);
        g_voiceSpeech.Set(true);
        g_voiceAutoVolume.Set(true);
        g_voiceAutoVolumeMinimum.Set(43690);
        // Muted: the automatic volume leaves it alone.
        g_voiceVolume.Set(0);
        // The average spans four reports, so each stage sends four to push out the speeds of the
        // stage before.
        for (int i = 0; i < 4; i++)
            app->OnPhysicalPosition(Report(52.43, 13.52, 16.67), navcon::RouteLocation(), nullptr);
        EXPECT_EQ(g_voiceVolume.Get(), 0);
        g_voiceVolume.Set(43690);
        for (int i = 0; i < 4; i++)
            app->OnPhysicalPosition(Report(52.43, 13.52, 16.67), navcon::RouteLocation(), nullptr);
        EXPECT_EQ(g_voiceVolume.Get(), 49930);
        // Three reports at 0 and one at 100 km/h average 25 km/h.
        for (int i = 0; i < 3; i++)
            app->OnPhysicalPosition(Report(52.43, 13.52, 0), navcon::RouteLocation(), nullptr);
        // 100 km/h is 27.78 m/s, and (0 + 0 + 0 + 27.78) / 4 = 6.94 m/s.
        app->OnPhysicalPosition(Report(52.43, 13.52, 100 / 3.6), navcon::RouteLocation(), nullptr);
        EXPECT_NEAR(app->GetAverageSpeed(), 6.94, 0.01);
        // 40 m/s with the camera switch on: capped at the automatic zoom's
        // top speed, 33.34 m/s from the adjustment values start-up applied.
        nav->m_speedCamera = 1;
        for (int i = 0; i < 4; i++)
            app->OnPhysicalPosition(Report(52.43, 13.52, 40), navcon::RouteLocation(), nullptr);
        const CFixed cap(33.34);
        EXPECT_EQ(app->m_adjustValues.zoomSpeedCap.raw, cap.raw);
        // The range grows with the square of the speed: 0.75 * 33.34 * 33.34 adds about 833.7 to
        // the base range. With the uncapped 40 m/s it would add 1200.
        const CFixed expected = app->m_baseCameraRange + CFixed(0.75) * cap * cap;
        // The camera range is held with 12 fraction bits fewer than the fixed-point value, hence
        // the division of the raw number by 4096.
        EXPECT_EQ(app->m_cameraRange.raw, expected.raw / 4096);
        nav->m_speedCamera = 0;
        // A zero direction keeps the heading of the last one.
        const CVector3 heading = nav->GetMapView().m_vehicleDirection;
        navcon::RouteLocation still = Report(52.43, 13.52, 0);
        still.direction = CVector3();
        app->OnPhysicalPosition(still, navcon::RouteLocation(), nullptr);
        EXPECT_EQ(nav->GetMapView().m_vehicleDirection, heading);
        // The second record wins when it has a position.
        app->OnPhysicalPosition(Report(52.43, 13.52, 5), Report(52.44, 13.53, 5), nullptr);
        // Positions are stored in units of 1/3600000 degree; the first record's 52.43 would miss
        // the tolerance.
        EXPECT_NEAR(app->GetLastPosition().lat / 3600000.0, 52.44, 1e-5);
        // These variables are global and outlive the application, so they are put back for the
        // tests that follow.
        g_navMode.Set(0);
        g_voiceAutoVolume.Set(false);
        g_voiceVolume.Set(43690);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(PositionApp, WithoutAnyDirectionTheHeadingPointsEast)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CNavDialog* nav = app->GetNavDialog();
        ASSERT_NE(nav, nullptr);
        navcon::RouteLocation r = Report(52.43, 13.52, 0);
        // The report helper sets an eastward direction even at speed 0, so it is cleared here; no
        // earlier report has left a heading to fall back on.
        r.direction = CVector3();
        app->OnPhysicalPosition(r, navcon::RouteLocation(), nullptr);
        // The expected point has the same latitude and lies 5 degrees further east, 5 * 3600000 in
        // stored units.
        CVector3 east = CGeoPoint(app->GetLastPosition().lat, app->GetLastPosition().lon + 5 * 3600000).ToVector();
        east.Shift12();
        // The tolerance of 200 / 4096 lets the vectors differ by a little under 0.05.
        EXPECT_LT(CVector3::Distance(nav->GetMapView().m_vehicleDirection, east).ToDouble() * 4096, 200.0);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(PositionApp, TourismDisplayMarksTheMapDirtyEveryThirtiethPosition)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        Recorder checks;
        RegisterCommand(u"CheckLayer", MakeDelegate(&checks, &Recorder::On));
        g_mapCenter.Set(1);
        std::vector<int> dirtyAt;
        for (int call = 1; call <= 61; call++)
        {
            // Comparing the count before and after each call tells which call marked the map, not
            // just how many did.
            const i32 before = app->GetTourismDirtyCount();
            app->ShowTourismPosition(Report(52.43 + call * 0.0001, 13.52, 5));
            if (app->GetTourismDirtyCount() != before)
                dirtyAt.push_back(call);
        }
        EXPECT_EQ(dirtyAt, (std::vector<int>{1, 31, 61}));
        // The layer check runs on each of the 61 calls, while the map is marked on only three of
        // them.
        EXPECT_EQ(checks.runs, 61);
        g_mapCenter.Set(0);
    };
    EXPECT_EQ(app->RunApp(), 0);
}
}
