// The coordinates dialog in the running application: typed boxes read,
// normalised into the six variables and turned into a position, the range
// refused, the titles, OK and back, and where the position goes.
#include "routeplan/route_plan.h"
#include "dialogs/destination/coords_dialog.h"
#include "dialogs/destination/recent_destinations.h"
#include "shell/want_destination.h"
#include "tests/dialogs/destination/destination_env.h"
#include "tests/support/python_runner.h"

namespace
{
class Coords : public AppTest
{
protected:
    void SetUp() override
    {
        SetVariables({0, 0, 0, 0, 0, 0});
        AppTest::SetUp();
        CRecentDestinations::Instance().Clear();
    }
    void TearDown() override
    {
        AppTest::TearDown();
        SetVariables({0, 0, 0, 0, 0, 0});
    }
    CCoordsDialog& Dialog() { return app->GetCoordsDialog(); }
    // long deg, min, sec, lat deg, min, sec
    static void SetVariables(const std::array<i32, 6>& v)
    {
        g_coordsLongDeg.Set(v[0]);
        g_coordsLongMin.Set(v[1]);
        g_coordsLongSec.Set(v[2]);
        g_coordsLatDeg.Set(v[3]);
        g_coordsLatMin.Set(v[4]);
        g_coordsLatSec.Set(v[5]);
    }
    static std::array<i32, 6> Variables()
    {
        return {g_coordsLongDeg.Get(), g_coordsLongMin.Get(), g_coordsLongSec.Get(),
                g_coordsLatDeg.Get(),  g_coordsLatMin.Get(),  g_coordsLatSec.Get()};
    }
    void Type(const std::array<const char16_t*, 6>& texts)
    {
        for (i32 i = 0; i < CCoordsDialog::kFieldCount; i++)
            Dialog().GetField(i).SetText(CStr(texts[static_cast<size_t>(i)]));
    }
    std::string Text(i32 field) { return Narrow(Dialog().GetField(field).GetText()); }
    static std::string Narrow(const CStr& text) { return WideToUtf8String(text); }
    void RunOnce(const std::function<void()>& body)
    {
        app->script = [&](int f) {
            if (f == 0)
                body();
        };
        EXPECT_EQ(app->RunApp(), 0);
    }
};
} // namespace

TEST_F(Coords, TypedBoxesBecomeVariablesAndAPosition)
{
    struct Case
    {
        const char* what;
        std::array<i32, 6> before;              // the variables when shown
        std::array<const char16_t*, 6> typed;   // long deg, min, sec, lat deg, min, sec
        std::array<i32, 6> after;               // the variables after Next
        bool taken;                             // handed on (else refused, the dialog stays)
        CGeoPoint position;                     // lat, lon when taken
    };
    const Case cases[] = {
        {"50 30 0", {}, {u"13", u"0", u"0", u"50", u"30", u"0"}, {13, 0, 0, 50, 30, 0}, true, {181800000, 46800000}},
        {"fractional degrees alone", {}, {u"13", u"", u"", u"50.5", u"7", u"9"}, {13, 0, 0, 50, 30, 0}, true,
         {181800000, 46800000}},
        {"a comma is a point", {}, {u"16,25", u"", u"", u"0", u"", u""}, {16, 15, 0, 0, 0, 0}, true, {0, 58500000}},
        {"10 10 0 stays", {}, {u"13", u"", u"", u"10", u"10", u"0"}, {13, 0, 0, 10, 10, 0}, true,
         {36600001, 46800000}},
        {"minutes take the degrees' sign", {}, {u"13", u"", u"", u"-33", u"30", u""}, {13, 0, 0, -33, -30, 0}, true,
         {-120600000, 46800000}},
        {"a minus before 0 degrees counts", {}, {u"-0", u"30", u"0", u"0", u"", u""}, {0, -30, 0, 0, 0, 0}, true,
         {0, -1800000}},
        {"latitude 91 refused", {}, {u"13", u"", u"", u"91", u"", u""}, {13, 0, 0, 91, 0, 0}, false, {}},
        {"latitude 90 0 1 refused", {}, {u"13", u"", u"", u"90", u"0", u"1"}, {13, 0, 0, 90, 0, 1}, false, {}},
        {"latitude -90 taken", {}, {u"13", u"", u"", u"-90", u"", u""}, {13, 0, 0, -90, 0, 0}, true,
         {-324000000, 46800000}},
        {"longitude 181 refused", {}, {u"181", u"", u"", u"0", u"", u""}, {181, 0, 0, 0, 0, 0}, false, {}},
        {"longitude 180 taken", {}, {u"180", u"", u"", u"90", u"", u""}, {180, 0, 0, 90, 0, 0}, true,
         {324000000, 648000000}},
        {"no number is 0", {1, 2, 3, 4, 5, 6}, {u"abc", u"", u" ", u"", u"x1", u"-"}, {0, 0, 0, 0, 0, 0}, true, {0, 0}},
    };
    RunOnce([&] {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            SetVariables(c.before);
            // Reached from the main menu, which a taken point closes with it.
            while (GetTopDialog() == &Dialog())
                CloseTopDialog();
            ExecuteCommand(u"MainMenu");
            ExecuteCommand(u"Coordinates");
            ASSERT_EQ(GetTopDialog(), &Dialog());
            const u32 recent = CRecentDestinations::Instance().GetCount();
            const CGeoPoint front = recent ? CRecentDestinations::Instance().GetPoint(0) : CGeoPoint();
            Type(c.typed);
            Dialog().OnNextButton();
            EXPECT_EQ(Variables(), c.after);
            // Every box shows its variable now; "-0" is a number of that
            // value and stays, with its sign.
            for (i32 i = 0; i < CCoordsDialog::kFieldCount; i++)
            {
                const size_t k = static_cast<size_t>(i);
                const std::string typed = Narrow(CStr(c.typed[k]));
                EXPECT_EQ(Text(i), typed == "-0" ? typed : std::to_string(c.after[k]));
            }
            if (c.taken)
            {
                EXPECT_EQ(CCoordsDialog::VariablesPosition(), c.position);
                ASSERT_GE(CRecentDestinations::Instance().GetCount(), 1u);
                EXPECT_EQ(CRecentDestinations::Instance().GetPoint(0), c.position);
                EXPECT_EQ(Narrow(CRecentDestinations::Instance().GetIcon(0)), "icon_coord");
                EXPECT_NE(GetTopDialog(), &Dialog());
            }
            else
            {
                EXPECT_EQ(CRecentDestinations::Instance().GetCount(), recent);
                EXPECT_EQ(CRecentDestinations::Instance().GetPoint(0), front);
                EXPECT_EQ(GetTopDialog(), &Dialog());
                const bool lat = c.after[3] != 0;
                EXPECT_EQ(Narrow(Dialog().GetField(lat ? CCoordsDialog::kLatDeg : CCoordsDialog::kLongDeg)
                                     .MapImageName(u"_edt_text")),
                          "_g_text_err");
                ExecuteCommand(u"CloseDialog");
            }
        }
    });
}

// The position arithmetic reproduced in python3 on the variables of the
// table above and a few more: the parts reduced by C remainders, summed as
// 32.32 (1/60 as raw 71582788, 1/3600 as raw 1193046, each product's
// magnitude truncated, then signed), the degrees through struct 'f', back
// to 32.32 truncated toward zero, times 3,600,000 >> 32.
TEST(CoordsPosition, MatchesTheArithmeticInPython)
{
    const std::string python = FindPython();
    if (python.empty())
        GTEST_SKIP() << "python3 is not installed";
    const std::vector<std::array<i32, 3>> angles = {
        {50, 30, 0}, {16, 15, 0}, {10, 10, 0}, {10, 9, 59}, {-33, -30, 0}, {90, 0, 0}, {-180, 0, 0},
        {52, 26, 0}, {13, 32, 0}, {0, -30, 0}, {370, 0, 0}, {181, 0, 0}, {-1, -59, -59}, {45, 61, 61},
    };
    std::string input;
    for (const auto& a : angles)
        input += std::to_string(a[0]) + " " + std::to_string(a[1]) + " " + std::to_string(a[2]) + "\n";
    const std::vector<std::string> lines = RunPythonText(python, R"(import sys, math, struct
def rem(a, b):
    return int(math.fmod(a, b))
def part(value, raw):
    product = abs(value) * raw
    return -product if value < 0 else product
for line in sys.stdin:
    d, m, s = map(int, line.split())
    raw = rem(d, 360) * 2**32 + part(rem(m, 60), 71582788) + part(rem(s, 60), 1193046)
    single = struct.unpack('f', struct.pack('f', raw / 2.0**32))[0]
    print((int(single * 2.0**32) * 3600000) >> 32)
)", input);
    ASSERT_EQ(lines.size(), angles.size());
    for (size_t i = 0; i < angles.size(); i++)
    {
        const auto& a = angles[i];
        SCOPED_TRACE(testing::Message() << a[0] << " " << a[1] << " " << a[2]);
        g_coordsLatDeg.Set(a[0]);
        g_coordsLatMin.Set(a[1]);
        g_coordsLatSec.Set(a[2]);
        g_coordsLongDeg.Set(a[0]);
        g_coordsLongMin.Set(a[1]);
        g_coordsLongSec.Set(a[2]);
        const CGeoPoint p = CCoordsDialog::VariablesPosition();
        EXPECT_EQ(std::to_string(p.lat), lines[i]);
        EXPECT_EQ(std::to_string(p.lon), lines[i]);
    }
    for (CIntCVar* v : {&g_coordsLatDeg, &g_coordsLatMin, &g_coordsLatSec, &g_coordsLongDeg, &g_coordsLongMin,
                        &g_coordsLongSec})
        v->Set(0);
}

TEST_F(Coords, TitlesAndTextsKeptAsTyped)
{
    RunOnce([&] {
        SetVariables({13, 32, 0, 16, 0, 0});
        ExecuteCommand(u"Coordinates");
        // A box whose variable keeps its value keeps its text too.
        Type({u"13", u"32", u"0", u"16.0", u"0", u"0"});
        EXPECT_TRUE(Dialog().NormalizeFields());
        EXPECT_EQ(Text(CCoordsDialog::kLatDeg), "16.0");
        EXPECT_EQ(Narrow(Dialog().MakeTitle()), "[16.0°0'0\u201D, 13°32'0\u201D]");
        EXPECT_EQ(Narrow(CCoordsDialog::MakeDecimalTitle(CCoordsDialog::VariablesPosition())), "[16.000;13.533]");
        // The error look goes at the next show.
        Type({u"200", u"", u"", u"0", u"", u""});
        EXPECT_FALSE(Dialog().NormalizeFields());
        ExecuteCommand(u"CloseDialog");
        ExecuteCommand(u"Coordinates");
        EXPECT_EQ(Narrow(Dialog().GetField(CCoordsDialog::kLongDeg).MapImageName(u"_edt_text")), "_g_text");
        // The boxes: seven characters at most, number input.
        EXPECT_EQ(Dialog().GetField(0).m_maximumLength, 7);
        EXPECT_EQ(Dialog().GetField(0).m_inputMode, 2);
        EXPECT_FALSE(Dialog().GetSaveButton().IsVisible());
    });
}

TEST_F(Coords, OkAndBackRestoreTheLastShow)
{
    RunOnce([&] {
        for (const char16_t* button : {u"okButton", u"backButton"})
        {
            SetVariables({1, 2, 3, 4, 5, 6});
            ExecuteCommand(u"Coordinates");
            // Next without a map view normalises and stays.
            CMapView* view = Dialog().m_mapView;
            Dialog().m_mapView = nullptr;
            Type({u"7", u"8", u"9", u"10", u"11", u"12"});
            Dialog().OnNextButton();
            Dialog().m_mapView = view;
            EXPECT_EQ(Variables(), (std::array<i32, 6>{7, 8, 9, 10, 11, 12}));
            EXPECT_EQ(GetTopDialog(), &Dialog());
            dynamic_cast<CButton*>(Dialog().GetControlByName(CStr(button)))->OnClick();
            EXPECT_EQ(Variables(), (std::array<i32, 6>{1, 2, 3, 4, 5, 6}));
            EXPECT_EQ(Text(CCoordsDialog::kLatDeg), "4");
            ExecuteCommand(u"CloseDialog");
        }
    });
}

TEST_F(Coords, WhereThePositionGoes)
{
    RunOnce([&] {
        // A pick of kind 2 under way takes it; the map is not touched.
        ExecuteCommand(u"Coordinates CHOOSE");
        // The application's own handler (it asks what to do) is not wanted here.
        ReleasePickHandler();
        Type({u"13", u"32", u"0", u"52", u"26", u"0"});
        Dialog().OnNextButton();
        CGeoPoint picked;
        CStr icon, name;
        ASSERT_TRUE(TakePickedLocation(picked, icon, name));
        EXPECT_EQ(picked, CGeoPoint(188760003, 48720001));
        EXPECT_EQ(Narrow(icon), "icon_coord");
        EXPECT_EQ(Narrow(name), "[52°26'0\u201D, 13°32'0\u201D]");
        SetPickMode(false, false);
        ReleasePickHandler();
        ExecuteCommand(u"CloseDialog");

        // A destination wanted: the dialog result with the decimal title,
        // which the application makes the route's destination.
        ExecuteCommand(u"Coordinates dest");
        ASSERT_TRUE(IsDestinationWanted());
        Dialog().OnNextButton();
        EXPECT_FALSE(IsDestinationWanted());
        const RoutePlan& plan = g_routePlan.Get();
        ASSERT_EQ(plan.points.size(), 2u);
        EXPECT_EQ(plan.points[1].position, CGeoPoint(188760003, 48720001));
        EXPECT_EQ(Narrow(plan.points[1].text), "[52.433;13.533]");
        EXPECT_NE(GetTopDialog(), &Dialog());
        g_routePlan.Get() = RoutePlan();
    });
}
