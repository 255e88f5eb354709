// The orientation, application and clock settings in the application,
// in-process on the shipped skins: start-up turns the screen to the stored
// orientation and the program draws and lays out at the turned size (a tap
// lands on the turned menu), the dialog turns it back; the keep-awake
// follows "appDlg.devOff" from start-up on; the clock dialog arms the
// clock synchronisation; values chosen through the controls come back at
// the next start.
#include "dialogs/settings/app_settings_dialog.h"
#include "dialogs/settings/gps_sync_dialog.h"
#include "dialogs/settings/rotation_dialog.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"
#include "tracks/track.h"

namespace
{
// Runs the whole application with a script called on its frames, and checks that stored
// orientation, keep-awake, clock and program settings act on a run and can be changed through
// their dialogs. Start queues a stored value before RunApp; the scripts then open dialogs and
// press controls by command. Restart replaces the application object while the process lives on,
// so the global setting variables outlast it. For that reason TearDown puts variables back and
// removes the saved file, or one test's choices would leak into the next.
class AppDeviceSettings : public AppTest
{
protected:
    void TearDown() override
    {
        AppTest::TearDown();
        plat::RemoveFile(RootPath("app/cvars.bin"));
        g_rotation.Set(0);
        g_appKeepAwake.Set(true);
        g_appSimSpeed.Set(4);
        g_appTimeDelay.Set(5);
        g_gpsClockDaylight.Set(true);
        g_gpsSyncGmtShift.Set(3);
    }
    // Copies the run options, appends one value and sets them back, so repeated calls add up. Call
    // it before RunApp for the value to be there at start-up.
    void Start(const char16_t* name, const char16_t* value)
    {
        FrameRunOptions o = app->GetRunOptions();
        o.startSettings.push_back({CStr(name), CStr(value)});
        app->SetRunOptions(o);
    }
    // The options are copied first because reset() destroys the application that holds them. The
    // old object is gone before the new one is built, so two never exist together. The script is
    // not carried over: the caller sets a new one.
    void Restart()
    {
        const FrameRunOptions options = app->GetRunOptions();
        g_frameState = FrameState{};
        app.reset();
        app = std::make_unique<ScriptedApp>();
        app->SetRunOptions(options);
    }
    static plat::Message Pointer(u32 id, const CPoint& p)
    {
        plat::Message m;
        m.id = id;
        m.x = p.x;
        m.y = p.y;
        return m;
    }
};
} // namespace

TEST_F(AppDeviceSettings, StoredOrientationTurnsTheScreenAndTheDialogTurnsItBack)
{
    Start(u"rotationsettings.rotation", u"2");
    SetMaxFrames(40);
    // The stage only moves forward, so each step runs once, whichever frame the turn shows up in.
    // If a step is never reached, the frame limit ends the run and the final check on stage fails.
    int stage = 0;
    app->script = [&](int f) {
        plat::Display* display = app->GetDisplay();
        if (stage == 0 && display->Width() == 480)
        {
            // Turned by start-up: the screens are laid out 480 x 800.
            EXPECT_EQ(display->GetRotation(), 90);
            EXPECT_EQ(display->Height(), 800);
            EXPECT_EQ(display->Frame().size(), 480u * 800u);
            EXPECT_EQ(g_frameState.screenWidth, 480);
            CDialog* menu = GetTopDialog();
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(menu->GetWidth(), 480);
            // A tap in the turned picture lands on the turned dialog's choice.
            ExecuteCommand(u"RotationSettings");
            CControl* system = GetTopDialog()->GetControlByName(CStr(u"osSettingsCheckBox"));
            ASSERT_NE(system, nullptr);
            EXPECT_LE(system->GetScreenPos().x + system->GetWidth(), 480);
            // Position plus half the size gives the middle of the box in screen coordinates, clear
            // of its edges.
            const CPoint at{system->GetScreenPos().x + system->GetWidth() / 2,
                            system->GetScreenPos().y + system->GetHeight() / 2};
            // Posting only queues the two messages, so the script returns and looks at the box in
            // a later frame.
            app->GetMessageQueue().Post(Pointer(plat::kMsgPointerDown, at));
            app->GetMessageQueue().Post(Pointer(plat::kMsgPointerUp, at));
            stage = 1;
            return;
        }
        if (stage == 1)
        {
            auto* box = static_cast<CButton*>(GetTopDialog()->GetControlByName(CStr(u"osSettingsCheckBox")));
            EXPECT_TRUE(box->IsChecked());
            ExecuteCommand(u"TestPress okButton");
            stage = 2;
            return;
        }
        // OK was pressed in an earlier frame; the width of 800 tells that the screen has been
        // turned back.
        if (stage == 2 && display->Width() == 800)
        {
            EXPECT_EQ(display->GetRotation(), 0);
            EXPECT_EQ(g_rotation.Get(), 0);
            stage = 3;
        }
        if (stage == 3 && f > 2)
            ExecuteCommand(u"Quit FORCE");
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_EQ(stage, 3);
}

TEST_F(AppDeviceSettings, KeepAwakeFollowsTheStoredValueFromStartUp)
{
    // Each value gets a new application, because the stored value is taken at start-up.
    for (const bool keep : {false, true})
    {
        NewApp();
        Start(u"appDlg.devOff", keep ? u"true" : u"false");
        app->script = [&](int f) {
            if (f != 0)
                return;
            EXPECT_EQ(GetBacklightKeepAlive(), keep);
            EXPECT_EQ(IsBacklightRequirementHeld(), keep);
            // Switched through the dialog's box.
            ExecuteCommand(u"AppSettings");
            ExecuteCommand(u"TestPress devOffCheckBox");
            // The box acts at once, before OK, and Back undoes it: with keep false the requirement
            // goes from not held to held and back to not held.
            EXPECT_EQ(IsBacklightRequirementHeld(), !keep);
            ExecuteCommand(u"TestPress backButton");
            EXPECT_EQ(IsBacklightRequirementHeld(), keep);
        };
        EXPECT_EQ(app->RunApp(), 0);
    }
}

TEST_F(AppDeviceSettings, ClockDialogArmsTheSynchronisationOnlyAfterAChange)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        // 10 is a marker value: OK without a change must leave it alone, while OK after the box
        // was pressed sets 59.
        app->m_clockSyncSeconds = 10;
        ExecuteCommand(u"GPSSyncSettings");
        EXPECT_EQ(GetTopDialog(), &app->GetGpsSyncDialog());
        ExecuteCommand(u"TestPress okButton");
        EXPECT_EQ(app->m_clockSyncSeconds.load(), 10);
        ExecuteCommand(u"GPSSyncSettings");
        ExecuteCommand(u"TestPress gpsDLCheckBox");
        ExecuteCommand(u"TestPress okButton");
        EXPECT_EQ(app->m_clockSyncSeconds.load(), 59);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(AppDeviceSettings, ValuesChosenThroughTheControlsComeBackAtTheNextStart)
{
    SetMaxFrames(6);
    app->script = [&](int f) {
        if (f == 0)
        {
            ExecuteCommand(u"AppSettings");
            // One press moves each value by one step: speed 4 to 5, delay 5 to 6.
            ExecuteCommand(u"TestPress simSpeedUp");
            ExecuteCommand(u"TestPress recordUp");
            ExecuteCommand(u"TestPress keybTypeQWERTY");
            ExecuteCommand(u"TestPress okButton");
            ExecuteCommand(u"GPSSyncSettings");
            ExecuteCommand(u"TestPress gpsDLCheckBox");
            ExecuteCommand(u"TestPress okButton");
            ExecuteCommand(u"RotationSettings");
            ExecuteCommand(u"TestPress radioReversed");
            ExecuteCommand(u"TestPress okButton");
        }
        // Ending through the quit command runs the quit work, which saves the configuration the
        // second run reads.
        if (f == 3)
            ExecuteCommand(u"Quit FORCE");
    };
    EXPECT_EQ(app->RunApp(), 0);
    // The process keeps its variables: set them back so that only the file
    // can bring the choices back.
    g_appSimSpeed.Set(4);
    g_appTimeDelay.Set(5);
    KeyboardLayoutTypeVar().Set(0);
    g_gpsClockDaylight.Set(true);
    g_rotation.Set(0);
    // Must follow the resets above, so that the new application starts from the default values and
    // the file.
    Restart();
    app->script = [&](int f) {
        if (f != 0)
            return;
        EXPECT_EQ(g_appSimSpeed.Get(), 5);
        EXPECT_EQ(g_appTimeDelay.Get(), 6);
        EXPECT_EQ(KeyboardLayoutTypeVar().Get(), 1);
        EXPECT_FALSE(g_gpsClockDaylight.Get());
        EXPECT_EQ(g_rotation.Get(), 3);
        // Orientation 3 is a turn of 270 degrees, as 2 is one of 90 in the first test.
        EXPECT_EQ(app->GetDisplay()->GetRotation(), 270);
        ExecuteCommand(u"AppSettings");
        auto* speed = static_cast<CEdit*>(GetTopDialog()->GetControlByName(CStr(u"simSpeedEdit")));
        // The edit pads the number with a leading blank, and the comparison is exact.
        EXPECT_EQ(speed->GetText(), CStr(u" 5"));
        auto* qwerty = static_cast<CButton*>(GetTopDialog()->GetControlByName(CStr(u"keybTypeQWERTY")));
        EXPECT_TRUE(qwerty->IsChecked());
        ExecuteCommand(u"TestPress backButton");
    };
    EXPECT_EQ(app->RunApp(), 0);
}
