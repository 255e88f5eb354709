// The route point dialog in the running application, opened through Edit as
// the route editor opens it: what Edit fills in, OK with the check box
// ticked or not and with an empty name, back, OK without a point, Enter on
// either layout, and a renamed and marked point of the plan kept across a
// restart.
#include "core/text_convert.h"
#include "dialogs/destination/route_point_info_dialog.h"
#include "gui/dialog_manager.h"
#include "gui/keyboard_dialog.h"
#include "gui/screen_flags.h"
#include "routeplan/route_plan.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"

#include <functional>
#include <vector>

namespace
{
// Stands in for the route editor: keeps the dialog's confirmation and, as
// the editor does with every change, saves the plan.
struct EditorStandIn : public CTrackable
{
    void OnConfirmed()
    {
        confirmations++;
        g_routePlan.NotifyChanged();
        ExecuteCommand(u"SaveCVars");
    }
    int confirmations = 0;
};

RoutePoint Point(const char16_t* text, i32 lat, i32 lon, u8 dontRoute)
{
    RoutePoint p;
    p.icon = u"icon_addr";
    p.text = text;
    p.position = CGeoPoint(lat, lon);
    p.dontRoute = dontRoute;
    p.hasPosition = 1;
    return p;
}

// Adlershof, a West Oakland corner and Treptow: three points of a plan.
RoutePlan ThreePoints()
{
    RoutePlan plan;
    plan.startFromGps = 0;
    plan.points = {Point(u"Rudower Chaussee", 188763840, 48761280, 0),
                   Point(u"7th Street", 136104480, -440279280, 0),
                   Point(u"Elsenstraße", 188991360, 48200400, 0)};
    return plan;
}

class RoutePointInfo : public AppTest
{
protected:
    void SetUp() override
    {
        g_routePlan.Get() = RoutePlan();
        AppTest::SetUp();
    }
    void TearDown() override
    {
        g_bSmartphone = 0;
        AppTest::TearDown();
        g_routePlan.Get() = RoutePlan();
    }
    CRoutePointInfoDialog& Dialog() { return app->GetRoutePointInfoDialog(); }

    // Runs the steps one per frame; fails when the frames run out first.
    void RunSteps(std::vector<std::function<void()>> steps)
    {
        SetMaxFrames(static_cast<i32>(steps.size()) + 3);
        app->script = [&](int f) {
            if (static_cast<size_t>(f) < steps.size())
                steps[static_cast<size_t>(f)]();
        };
        EXPECT_EQ(app->RunApp(), 0);
    }
};
} // namespace

TEST_F(RoutePointInfo, EditFillsTheControlsAndShows)
{
    RoutePoint west = Point(u"7th Street", 136104480, -440279280, 1);
    RoutePoint start = RoutePoint::Placeholder();
    RunSteps({
        [&] {
            CKeyboardDialog& keyboard = *app->GetKeyboardDialog();
            keyboard.SetShiftLevel(1);
            Dialog().Edit(west);
            ASSERT_EQ(GetTopDialog(), &Dialog());
            EXPECT_EQ(Dialog().routePoint, &west);
            EXPECT_EQ(Dialog().GetNameEdit().GetText(), u"7th Street");
            EXPECT_EQ(Dialog().GetLatLabel().GetText(), u"37.80680°");
            EXPECT_EQ(Dialog().GetLonLabel().GetText(), u"-122.29980°");
            EXPECT_TRUE(Dialog().GetDontRouteCheckBox().IsChecked());
            EXPECT_EQ(Dialog().GetDontRouteCheckBox().GetKind(), CButton::kCheckBox);
            // The skin was read on this first show: the first character page.
            EXPECT_EQ(keyboard.GetShiftLevel(), 0);
            EXPECT_EQ(Dialog().GetKeyboardMode(), 0);
        },
        [&] {
            // A point without position shows no coordinates.
            Dialog().Edit(start);
            EXPECT_EQ(Dialog().GetNameEdit().GetText(), u"--");
            EXPECT_TRUE(Dialog().GetLatLabel().GetText().IsEmpty());
            EXPECT_TRUE(Dialog().GetLonLabel().GetText().IsEmpty());
            EXPECT_FALSE(Dialog().GetDontRouteCheckBox().IsChecked());
        },
    });
}

TEST_F(RoutePointInfo, OkWritesNameAndFlagBackLeavesThePoint)
{
    // How the dialog is left, the text typed, the check box clicked, and
    // what the point holds afterwards.
    const struct
    {
        const char16_t* how; // "okButton", "backButton" or "enter"
        bool smartphone;
        const char16_t* typed;
        bool toggle;
        const char16_t* text;
        u8 dontRoute;
        int confirmations;
    } cases[] = {
        {u"okButton", false, u"Office park", true, u"Office park", 1, 1},
        {u"okButton", false, u"Office park", false, u"Office park", 0, 1},
        {u"okButton", false, u"", false, u"", 0, 1},
        {u"backButton", false, u"Office park", true, u"Rudower Chaussee", 0, 0},
        {u"enter", false, u"By Enter", true, u"By Enter", 1, 1},
        {u"enter", true, u"By Enter", true, u"Rudower Chaussee", 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(WideToUtf8String(CStr(c.how)) + " \"" + WideToUtf8String(CStr(c.typed)) + "\"" +
                     (c.toggle ? " ticked" : "") + (c.smartphone ? " smartphone" : ""));
        NewApp();
        g_bSmartphone = c.smartphone ? 1 : 0;
        RoutePoint point = Point(u"Rudower Chaussee", 188763840, 48761280, 0);
        EditorStandIn editor;
        CSignal::Connect(Dialog().confirmed, MakeDelegate(&editor, &EditorStandIn::OnConfirmed));
        RunSteps({
            [&] {
                Dialog().Edit(point);
                Dialog().GetNameEdit().SetText(CStr(c.typed));
                if (c.toggle)
                    Dialog().GetDontRouteCheckBox().SetChecked(true);
                EXPECT_EQ(Dialog().GetDontRouteCheckBox().IsChecked(), c.toggle);
                const CStr how(c.how);
                if (how == u"enter")
                    EXPECT_EQ(Dialog().OnEnterKey(), !c.smartphone);
                else
                    dynamic_cast<CButton*>(Dialog().GetControlByName(how))->OnClick();
            },
            [&] {
                const bool closes = CStr(c.how) != u"enter" || !c.smartphone;
                EXPECT_EQ(GetTopDialog() != &Dialog(), closes);
                EXPECT_EQ(point.text, CStr(c.text));
                EXPECT_EQ(point.dontRoute, c.dontRoute);
                EXPECT_EQ(editor.confirmations, c.confirmations);
                // The rest of the point stays as it was.
                EXPECT_EQ(point.position, CGeoPoint(188763840, 48761280));
                EXPECT_EQ(point.icon, u"icon_addr");
            },
        });
    }
}

TEST_F(RoutePointInfo, OkWithoutAPointOnlyCloses)
{
    EditorStandIn editor;
    CSignal::Connect(Dialog().confirmed, MakeDelegate(&editor, &EditorStandIn::OnConfirmed));
    RunSteps({
        [&] {
            ASSERT_EQ(Dialog().routePoint, nullptr);
            ShowDialog(&Dialog());
            Dialog().GetNameEdit().SetText(CStr(u"nowhere"));
            Dialog().GetOkButton().OnClick();
        },
        [&] {
            EXPECT_NE(GetTopDialog(), &Dialog());
            EXPECT_EQ(editor.confirmations, 0);
        },
    });
}

TEST_F(RoutePointInfo, RenamedAndMarkedPointOfThePlanKeptAcrossARestart)
{
    g_routePlan.Get() = ThreePoints();
    EditorStandIn editor;
    CSignal::Connect(Dialog().confirmed, MakeDelegate(&editor, &EditorStandIn::OnConfirmed));
    RunSteps({
        [&] {
            Dialog().Edit(g_routePlan.Get().points[1]);
            EXPECT_EQ(Dialog().GetLonLabel().GetText(), u"-122.29980°");
            Dialog().GetNameEdit().SetText(CStr(u"Mandela Parkway"));
            Dialog().GetDontRouteCheckBox().SetChecked(true);
            Dialog().GetOkButton().OnClick();
        },
        [&] { EXPECT_EQ(editor.confirmations, 1); },
    });
    g_routePlan.Get() = RoutePlan();
    NewApp(/*keepConfiguration=*/true);
    app->RunApp();
    RoutePlan expected = ThreePoints();
    expected.points[1].text = u"Mandela Parkway";
    expected.points[1].dontRoute = 1;
    EXPECT_EQ(g_routePlan.Get(), expected);
}
