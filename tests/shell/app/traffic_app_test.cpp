// The traffic receiver in the application: made by each load of the map
// databases (one at a time), published as the current traffic source and
// the map's traffic store while it shows traffic, "RdsTmcSettings" with and
// without the question, and the switches kept across a restart.
#include "dialogs/menus/confirm_dialog.h"
#include "gui/dialog_manager.h"
#include "navscreen/nav_dialog.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"

namespace
{
class TrafficApp : public AppTest
{
protected:
    void TearDown() override
    {
        AppTest::TearDown();
        for (CBoolCVar* var : {&g_rdsShow, &g_rdsRoute, &g_rdsHwDetected})
            var->Set(false);
        g_trafficProvider.Set(-1);
    }
    ITrafficMessageStore* MapStore() { return app->GetNavDialog()->GetMapView().GetRenderer().m_pTrafficStore.load(); }
    // A tap on a check box of the dialog, as the desktop's release gives it.
    void Toggle(const char16_t* name)
    {
        CRdsTmcDialog& dialog = app->GetRdsTmcDialog();
        auto* box = dynamic_cast<CButton*>(dialog.GetControlByName(CStr(name)));
        ASSERT_NE(box, nullptr);
        box->SetChecked(!box->IsChecked());
        box->OnClick();
    }
};

void Click(CDialog& dialog, const char16_t* name)
{
    auto* button = dynamic_cast<CButton*>(dialog.GetControlByName(CStr(name)));
    ASSERT_NE(button, nullptr) << "no button";
    button->OnClick();
}

TEST_F(TrafficApp, EachMapLoadReplacesTheReceiver)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        CRdsTmcReceiver* first = app->GetRdsTmcReceiver();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(app->GetTrafficSource(), first);
        EXPECT_EQ(app->GetRdsTmcDialog().GetReceiver(), first);
        EXPECT_EQ(app->GetRdsTmcDialog().GetSkinName(), CStr(u"rdstmc"));
        EXPECT_EQ(g_trafficProvider.Get(), 0);
        // Traffic is not shown: the map has no store.
        EXPECT_EQ(MapStore(), nullptr);

        ExecuteCommand(u"InitDB");
        ExecuteCommand(u"InitDB");
        CRdsTmcReceiver* third = app->GetRdsTmcReceiver();
        ASSERT_NE(third, nullptr);
        EXPECT_EQ(app->GetTrafficSource(), third);
        EXPECT_EQ(app->GetRdsTmcDialog().GetReceiver(), third);
        // Only the newest runs; the earlier ones are gone (the sanitizer
        // sees any use of them).
        EXPECT_FALSE(third->IsActive());
        ExecuteCommand(u"RdsTmcSettings");
        EXPECT_EQ(GetTopDialog(), &app->GetRdsTmcDialog());
        Toggle(u"show_tmc_checkbox");
        EXPECT_TRUE(g_rdsShow.Get());
        EXPECT_TRUE(third->GetShowOnMap());
        EXPECT_EQ(MapStore(), static_cast<ITrafficMessageStore*>(third));
        Toggle(u"show_tmc_checkbox");
        EXPECT_EQ(MapStore(), nullptr);
    };
    EXPECT_EQ(app->RunApp(), 0);
    // The end of the run let the receiver go.
    EXPECT_EQ(app->GetRdsTmcReceiver(), nullptr);
    EXPECT_EQ(app->GetTrafficSource(), nullptr);
}

TEST_F(TrafficApp, RdsTmcSettingsAsksOnlyForAnotherProvider)
{
    struct Case
    {
        const char* name;
        i32 provider;
        const char16_t* answer; // null: no question expected
        i32 providerAfter;
    };
    const Case cases[] = {
        {"rds-tmc already", 0, nullptr, 0},
        {"yes", 2, u"YESButtonSmall", 0},
        {"no", 2, u"NOButtonSmall", 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        NewApp();
        SetMaxFrames(20);
        int boxes = 0;
        app->script = [&](int f) {
            CConfirmDialog& box = app->GetConfirmDialog();
            if (f == 0)
            {
                g_trafficProvider.Set(c.provider);
                app->PostCommand(u"RdsTmcSettings");
            }
            else if (box.IsOpen() && boxes++ == 0)
            {
                EXPECT_EQ(box.GetType(), 1);
                if (c.answer)
                    Click(box, c.answer);
            }
        };
        EXPECT_EQ(app->RunApp(), 0);
        EXPECT_EQ(boxes > 0, c.answer != nullptr);
        EXPECT_EQ(g_trafficProvider.Get(), c.providerAfter);
        EXPECT_EQ(GetTopDialog(), &app->GetRdsTmcDialog());
    }
}

TEST_F(TrafficApp, SwitchesAreKeptAcrossARestart)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        ExecuteCommand(u"RdsTmcSettings");
        Toggle(u"show_tmc_checkbox");
        Toggle(u"route_tmc_checkbox");
        ExecuteCommand(u"SaveCVars");
    };
    EXPECT_EQ(app->RunApp(), 0);

    g_rdsShow.Set(false);
    g_rdsRoute.Set(false);
    NewApp(/*keepConfiguration=*/true);
    app->script = [&](int f) {
        if (f != 0)
            return;
        EXPECT_TRUE(g_rdsShow.Get());
        EXPECT_TRUE(g_rdsRoute.Get());
        CRdsTmcReceiver* receiver = app->GetRdsTmcReceiver();
        ASSERT_NE(receiver, nullptr);
        EXPECT_TRUE(receiver->GetShowOnMap());
        EXPECT_TRUE(receiver->IsRoutingEnabled());
        EXPECT_EQ(MapStore(), static_cast<ITrafficMessageStore*>(receiver));
    };
    EXPECT_EQ(app->RunApp(), 0);
}
} // namespace
