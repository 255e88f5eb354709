// What the map shows beyond the zoom: the map moved by command steps, the
// camera kept and restored through "navdlg.camPos", the whole route of
// routes too large or too small for the view, the lock corner, and the quick
// volume and screen-lock dialogs.
#include "tests/navscreen/nav_test_env.h"

#include "core/geo.h"
#include "core/text_convert.h"
#include "navscreen/nav_small_dialogs.h"

#include <cmath>
#include <cstdio>

namespace
{
constexpr i64 kMetre = i64{1} << 32;

CGeoPoint CentreGeo(CNavDialog& dialog)
{
    return dialog.GetMapView().WorldToGeoPoint(dialog.GetMapView().GetCenter());
}

// The eye distance in metres.
double EyeMetres(CNavDialog& dialog)
{
    return dialog.GetMapView().GetCamera().GetEyeDistance().ToDouble() * 4096.0;
}
} // namespace

using NavView = NavScreenTest;

// "-left" moves west by (eye / 1024) x 10 x 0.000075 degrees, "-up" north by
// the 0.000065 factor; with centring in map mode, or while the navigation
// mode follows the vehicle, only a frame is asked for.
TEST_F(NavView, MoveMapStepsByTheEyeDistanceOnlyWhereTheMapMayMove)
{
    struct Case
    {
        i32 navMode;
        i32 centring;
        bool following;
        i32 dx, dy;
        bool moves;
    };
    const Case cases[] = {
        {0, 0, true, 10, 0, true},   {0, 0, true, -10, 0, true},  {0, 0, true, 0, 10, true},
        {0, 0, true, 0, -10, true},  {0, 1, true, 10, 0, false},  {0, 2, true, 0, 10, false},
        {1, 0, true, 10, 0, false},  {1, 0, false, 10, 0, true},  {1, 1, false, 0, -10, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "navMode " << c.navMode << " centring " << c.centring << " following "
                                        << c.following << " step " << c.dx << "," << c.dy);
        g_navMode.Set(c.navMode);
        center.Set(c.centring);
        if (c.following)
            dialog->SetAutoMode(true);
        else
        {
            // A drag leaves following in navigation mode.
            dialog->SetAutoMode(true);
            dialog->OnMapPress(CPoint{200, 150});
            dialog->OnMapMove(CPoint{240, 150});
            dialog->OnMapRelease(CPoint{240, 150});
            ASSERT_FALSE(dialog->IsFollowing());
        }
        Frame();
        const CGeoPoint before = CentreGeo(*dialog);
        const double f = static_cast<float>(EyeMetres(*dialog) / 1024.0);
        SetMapRenderRequested(false);
        dialog->MoveMap(c.dx, c.dy);
        const CGeoPoint after = CentreGeo(*dialog);
        EXPECT_TRUE(IsMapRenderRequested());
        if (!c.moves)
        {
            EXPECT_EQ(after.lat, before.lat);
            EXPECT_EQ(after.lon, before.lon);
            continue;
        }
        const double wantLon = f * c.dx * -0.000075 * CGeoPoint::kUnitsPerDegree;
        const double wantLat = f * c.dy * 0.000065 * CGeoPoint::kUnitsPerDegree;
        // The fixed-point sphere's round trip keeps a place within about
        // half a metre (20 units); a step here is some 1400 units.
        EXPECT_NEAR(after.lon - before.lon, wantLon, 20);
        EXPECT_NEAR(after.lat - before.lat, wantLat, 20);
        if (c.dx > 0)
        {
            EXPECT_LT(after.lon, before.lon - 1000); // west
        }
        if (c.dy > 0)
        {
            EXPECT_GT(after.lat, before.lat + 1000); // north
        }
    }
}

// The tick keeps the centre in "navdlg.camPos"; a restore puts it back with
// the zoom. Texts that are not a place leave the camera (the zoom is still
// restored).
TEST_F(NavView, TheCameraIsSavedByTheTickAndRestoredFromAUsableText)
{
    g_navMode.Set(0);
    center.Set(0);
    Frame();
    dialog->MoveMap(10, 10);
    Frame();
    const CStr saved = g_navCamPos.Get();
    ASSERT_FALSE(saved.IsEmpty());
    EXPECT_FALSE(dialog->IsCameraChanged());
    double x = 0;
    double y = 0;
    double z = 0;
    GetCentreAsDoubles(dialog->GetMapView(), &x, &y, &z);
    char want[160];
    std::snprintf(want, sizeof want, "%lf %lf %lf", x, y, z);
    EXPECT_EQ(WideToUtf8String(saved), want);
    const CGeoPoint savedCentre = CentreGeo(*dialog);

    struct Case
    {
        const char16_t* text;
        bool moves;
    };
    const Case cases[] = {{nullptr, true},         {u"4000000 0", false},    {u"nan nan nan", false},
                          {u"1 2 3", false},       {u"inf 0 0", false},      {u"9e300 0 0", false},
                          {u"-10000000 1 1", false}};
    const i64 zoom = 1234 * kMetre;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text ? WideToUtf8String(CStr(c.text)) : std::string("the saved text"));
        // Somewhere else at another zoom first.
        dialog->MoveMap(-10, -10);
        dialog->MoveMap(-10, -10);
        SetViewZoomFromFixed(dialog->GetMapView(), 700 * kMetre);
        const CGeoPoint elsewhere = CentreGeo(*dialog);
        g_navCamPos.Set(c.text ? CStr(c.text) : saved);
        g_navZoomPos.Set(zoom);
        dialog->RestoreMapView();
        EXPECT_EQ(dialog->GetMapView().m_zoomDistance.raw, zoom / 4096);
        const CGeoPoint now = CentreGeo(*dialog);
        const CGeoPoint& want = c.moves ? savedCentre : elsewhere;
        EXPECT_NEAR(now.lat, want.lat, 1);
        EXPECT_NEAR(now.lon, want.lon, 1);
    }
    // Nothing saved: nothing restored, not even the zoom.
    g_navCamPos.Set(CStr());
    SetViewZoomFromFixed(dialog->GetMapView(), 700 * kMetre);
    dialog->RestoreMapView();
    EXPECT_EQ(dialog->GetMapView().m_zoomDistance.raw, 700 * kMetre / 4096);
}

// Routes the map cannot show whole: the loop ends at 480,000 m centred on
// the point at a sixth of the polyline, and a one-point route ends it too, in
// 2-D at the ceiling and in 3-D once the eye stops moving away. Without a
// route nothing happens.
TEST_F(NavView, WholeRouteEndsForRoutesTooLargeOrDegenerate)
{
    g_navMode.Set(0);
    Frame();
    const CGeoPoint start = CentreGeo(*dialog);
    dialog->ViewWholeRoute();
    EXPECT_TRUE(m_frame.m_executed.empty());
    EXPECT_EQ(CentreGeo(*dialog).lat, start.lat);

    // A box from southern Italy to northern Norway, and one of 0.3 degrees
    // that a 2-D view shows at about 60 km but the 3-D eye (at most 9000 m)
    // never does.
    const i32 large[4] = {70 * 3600000, 5 * 3600000, 38 * 3600000, 30 * 3600000};
    const i32 medium[4] = {static_cast<i32>(52.6 * 3600000), static_cast<i32>(13.3 * 3600000),
                           static_cast<i32>(52.3 * 3600000), static_cast<i32>(13.6 * 3600000)};
    std::vector<CVector3> seven;
    for (int i = 0; i < 7; i++)
        seven.push_back(GeoPointToVector12(CGeoPoint((40 + 4 * i) * 3600000, (6 + 3 * i) * 3600000)));
    struct Case
    {
        const char* name;
        u32 camera;
        const i32* box;
        size_t points;
    };
    const Case cases[] = {{"2-D, seven points", CMapView::kCamera2D, large, 7},
                          {"2-D, one point", CMapView::kCamera2D, large, 1},
                          {"3-D, one point", CMapView::kCamera3D, medium, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_frame.m_executed.clear();
        dialog->GetMapView().m_cameraKind = c.camera;
        std::vector<CVector3> polyline(seven.begin(), seven.begin() + static_cast<std::ptrdiff_t>(c.points));
        dialog->SetRouteGeometry(polyline, c.box);
        dialog->ViewWholeRoute();
        const i64 zoom = g_navZoomPos.Get();
        EXPECT_LE(zoom, i64{kMaxZoomMetres} * kMetre);
        if (c.camera == CMapView::kCamera2D)
        {
            EXPECT_GT(zoom, i64{kMaxZoomMetres - 2000} * kMetre);
        }
        else
        {
            // One step of 2000 m past the first zoom showed the eye stopped.
            const double first = GeoDistance(CGeoPoint(c.box[0], c.box[1]), CGeoPoint(c.box[2], c.box[3])).ToDouble()
                                 / 2.0 * std::tan(M_PI / 3.0) * 1.5;
            EXPECT_LE(static_cast<double>(zoom) / kMetre, first + 2000.5);
            EXPECT_LE(EyeMetres(*dialog), 9000.5);
        }
        if (c.points == 7)
        {
            EXPECT_EQ(dialog->GetMapView().GetCenter(), seven[1]);
        }
        const std::vector<std::string> want = {"SetGPSCentering 0", "CheckLayer", "ExecuteChanges", "CloseMenu"};
        EXPECT_EQ(m_frame.m_executed, want);
    }
}

// The lock corner at the bottom right of the map rectangle, its four edges
// included and one pixel beyond each excluded.
TEST_F(NavView, LockCornerTable)
{
    struct Case
    {
        i32 width, height;
        i32 left, top, right, bottom; // the corner, edges included
    };
    // w = int(W x 0.1 + 5), h = int(H x 0.1), left = W - w - 8, top = H - h - 3.
    const Case cases[] = {{800, 480, 707, 429, 792, 477}, {480, 272, 419, 242, 472, 269}};
    const CRect saved = GetNavMapRect();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        SetNavMapRect(CRect{0, 0, c.width, c.height});
        struct Press
        {
            i32 x, y;
            bool inside;
        };
        const Press presses[] = {
            {c.left, c.top, true},        {c.right, c.bottom, true},     {c.left, c.bottom, true},
            {c.right, c.top, true},       {c.left - 1, c.top, false},    {c.right + 1, c.bottom, false},
            {c.left, c.top - 1, false},   {c.right, c.bottom + 1, false}, {c.width / 2, c.height / 2, false},
        };
        for (const Press& p : presses)
        {
            g_frameState.lastPressX = p.x;
            g_frameState.lastPressY = p.y;
            EXPECT_EQ(CNavDialog::IsPressInLockCorner(), p.inside) << p.x << "," << p.y;
        }
    }
    SetNavMapRect(saved);
}

namespace
{
// The voice settings as the quick volume sees them.
class VoiceDouble : public CDialog, public IVoiceVolume
{
public:
    void SetVolume(i32 volume) override { volumes.push_back(volume); }
    bool IsSoundOn() const override { return soundOn; }
    CControl* GetControlByName(const CStr&) override { return nullptr; }
    std::vector<i32> volumes;
    bool soundOn = true;
};

CIntCVar& VoiceVolumeVar()
{
    if (auto* var = dynamic_cast<CIntCVar*>(CVarRegistry::Instance().Find(CStr(u"voicedlg.volume"))))
        return *var;
    static CIntCVar own(u"voicedlg.volume", 43690);
    return own;
}
} // namespace

class QuickVolume : public NavScreenTest
{
protected:
    void SetUp() override
    {
        NavScreenTest::SetUp();
        RegisterDialog(&voice, u"voiceDlg");
        quick.SetSkinName(u"vol_quick");
    }
    void TearDown() override
    {
        NavScreenTest::TearDown();
        ForgetRegisteredDialog(&voice);
    }
    void Show()
    {
        ASSERT_TRUE(ShowDialog(&quick));
    }
    plat::ScopedFakeClock clock{1000};
    VoiceDouble voice;
    CQuickVolumeDialog quick;
};

// At 65535 the louder button changes nothing and does not put the closing
// off; the quieter one sets 62259 through the slider's change.
TEST_F(QuickVolume, StepsAtTheTopAndTheClosingTime)
{
    VoiceVolumeVar().Set(65535);
    Show();
    EXPECT_EQ(quick.m_slider.m_maximum, 65535);
    EXPECT_EQ(quick.m_slider.GetValue(), 65535);
    EXPECT_EQ(quick.GetLastUse(), 1000u);
    clock.Advance(1500);
    voice.volumes.clear();
    quick.m_slideRight.OnClick();
    EXPECT_EQ(quick.m_slider.GetValue(), 65535);
    EXPECT_TRUE(voice.volumes.empty());
    EXPECT_EQ(quick.GetLastUse(), 1000u);
    quick.m_slideLeft.OnClick();
    EXPECT_EQ(quick.m_slider.GetValue(), 62259);
    EXPECT_EQ(voice.volumes, std::vector<i32>{62259});
    EXPECT_EQ(quick.GetLastUse(), 2500u);
    // The louder step now counts as use through the change.
    clock.Advance(100);
    quick.m_slideRight.OnClick();
    EXPECT_EQ(quick.m_slider.GetValue(), 65535);
    EXPECT_EQ(quick.GetLastUse(), 2600u);
}

// A stored 70000 shows 65535 and sets it; left alone the dialog closes
// 4000 ms after showing.
TEST_F(QuickVolume, ClampsTheStoredVolumeAndClosesWhenLeftAlone)
{
    VoiceVolumeVar().Set(70000);
    Show();
    EXPECT_EQ(quick.m_slider.GetValue(), 65535);
    EXPECT_EQ(voice.volumes, std::vector<i32>{65535});
    m_frame.m_posted.clear();
    clock.Advance(4000);
    quick.OnTick(50);
    EXPECT_TRUE(m_frame.m_posted.empty());
    clock.Advance(1);
    quick.OnTick(50);
    EXPECT_EQ(m_frame.m_posted, std::vector<std::string>{"CloseDialog"});
}

// The mute box shows the opposite of the sound-on box without running the
// mute command; a click on it runs the command at once.
TEST_F(QuickVolume, MuteBoxFollowsTheSoundSwitchAndItsClickMutes)
{
    VoiceVolumeVar().Set(30000);
    for (bool soundOn : {false, true})
    {
        SCOPED_TRACE(soundOn);
        voice.soundOn = soundOn;
        m_frame.m_executed.clear();
        quick.OnShow();
        EXPECT_EQ(quick.m_muteCheck.IsChecked(), !soundOn);
        EXPECT_TRUE(m_frame.m_executed.empty());
    }
    clock.Advance(300);
    quick.m_muteCheck.OnClick();
    EXPECT_EQ(m_frame.m_executed, std::vector<std::string>{"Volume -mute"});
    EXPECT_EQ(quick.GetLastUse(), 1300u);
}

// Without voice settings the dialog does nothing on show.
TEST_F(QuickVolume, NothingWithoutTheVoiceSettings)
{
    ForgetRegisteredDialog(&voice);
    CQuickVolumeDialog alone;
    alone.OnShow();
    EXPECT_EQ(alone.GetVoice(), nullptr);
    EXPECT_EQ(alone.m_slider.GetValue(), CScrollBar().GetValue());
}

TEST_F(NavView, UnlockPostsTheUnlockThenTheClose)
{
    CLockScreenDialog lock;
    lock.SetSkinName(u"unlock");
    ASSERT_TRUE(ShowDialog(&lock));
    ASSERT_NE(lock.GetControlByName(CStr(u"unlockButton")), nullptr);
    m_frame.m_posted.clear();
    lock.m_unlockButton.OnClick();
    EXPECT_EQ(m_frame.m_posted, (std::vector<std::string>{"LockScreen -unlock", "CloseDialog"}));
    m_frame.m_posted.clear();
    lock.m_okButton.OnClick();
    EXPECT_EQ(m_frame.m_posted, std::vector<std::string>{"CloseDialog"});
}

// The itinerary's names and distances as tables.
TEST(Itinerary, IconNamesAndDistances)
{
    struct Icon
    {
        i32 kind, value, exitNumber;
        const char* icon;
        const char* base;
    };
    const Icon icons[] = {
        {1, -3, 0, "nav_strong_left", "nav_strong_left"}, {1, 2, 0, "nav_right", "nav_right"},
        {1, 4, 0, "nav_backwards", "nav_backwards"},      {1, 5, 0, ".", ""},
        {2, 0, 3, "nav_exit3", "nav_exit"},               {3, 2, 0, "nav_roundabout2", "nav_roundabout"},
        {4, 0, 0, "nav_waypoint", "nav_waypoint"},        {5, 0, 0, "nav_bordercrossing", "nav_bordercrossing"},
        {0, 0, 0, ".", ""},                               {9, 1, 1, ".", ""},
    };
    for (const Icon& i : icons)
    {
        CStr base(u"x");
        EXPECT_EQ(WideToUtf8String(CItineraryDialog::GetItineraryIconName(i.kind, i.value, i.exitNumber, &base)),
                  i.icon);
        EXPECT_EQ(WideToUtf8String(base), i.base) << i.kind << " " << i.value;
    }
    const std::pair<double, const char*> distances[] = {
        {0.0, "0 m"}, {999.9, "999 m"}, {1000.0, "1.0 km"}, {1049.0, "1.0 km"}, {12345.0, "12.3 km"}};
    for (const auto& [metres, text] : distances)
        EXPECT_EQ(WideToUtf8String(CItineraryDialog::FormatDistance(metres)), text) << metres;
}
