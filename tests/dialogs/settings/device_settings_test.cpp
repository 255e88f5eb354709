// The orientation, application and GPS clock settings on the shipped skins:
// the orientation dialog against a real (headless) display, the application
// settings' steps, pairs and snapshot, the clock dialog's time zone rows.
#include "dialogs/settings/app_settings_dialog.h"
#include "dialogs/settings/gps_sync_dialog.h"
#include "dialogs/settings/rotation_dialog.h"
#include "platform/display.h"
#include "shell/shell_services.h"
#include "tests/dialogs/menus/menu_test_env.h"
#include "tracks/track.h"

namespace
{
// Counts a variable's change notifications.
struct ChangeCounter : CTrackable
{
    // The count starts at 0 and the listener is connected in the constructor body, so only
    // notifications raised after construction are counted. A test that needs a starting value sets
    // the variable before it creates the counter.
    explicit ChangeCounter(CVar& var)
    {
        m_connection = CSignal::Connect(var.m_onChanged, MakeDelegate(this, &ChangeCounter::OnChanged));
    }
    void OnChanged(CVar&) { count++; }
    int count = 0;
    CConnectionPtr m_connection;
};

// The fixture owns the display and the message queue and lends them to the shell as plain
// pointers. They have to be taken back from the shell in TearDown, before the members are
// destroyed.
class RotationSettings : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        plat::DisplayOptions options;
        m_display = plat::Display::CreateHeadless(options);
        SetShellDisplay(m_display.get());
        SetShellMessageQueue(&m_queue);
        g_rotation.Set(0);
        // The dialog is a member, so it was constructed before any display existed. It is asked
        // again here, after SetShellDisplay, so that a stored 0 goes back to this display's
        // starting turn of 0 degrees.
        m_dialog.QuerySystemOrientation();
    }
    void TearDown() override
    {
        // A dialog still on the stack is closed while its skin, the display and the queue are all
        // in place.
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_dialog.ClearSkin();
        MenuScreenTest::TearDown();
        SetShellDisplay(nullptr);
        SetShellMessageQueue(nullptr);
        // This switch and g_rotation outlive the fixture. ADisplayThatCannotTurnResetsTheValueOnce
        // turns the first off and the other tests change the second, so both go back to their
        // starting state for the next test.
        plat::SetDisplayCanRotate(true);
        g_rotation.Set(0);
    }
    // The program's part of a turn: it follows the resize message.
    void FollowResize()
    {
        // ApplyRotation leaves the new size in the queue as a kMsgResize, and the tests check the
        // display only after passing it on here. Messages of other kinds are dropped and the queue
        // ends empty, so a later Take that finds something proves a new request.
        plat::Message m;
        while (m_queue.Take(m))
        {
            if (m.id == plat::kMsgResize)
                m_display->Resize(m.x, m.y);
        }
    }
    CButton& Choice(const char16_t* name) { return Element<CButton>(m_dialog, name); }

    plat::MessageQueue m_queue;
    std::unique_ptr<plat::Display> m_display;
    CRotationDialog m_dialog;
};
} // namespace

TEST_F(RotationSettings, ApplyRotationTurnsTheDisplayToTheStoredValue)
{
    struct Case
    {
        i32 value;
        i32 result;
        int degrees; // the display's turn afterwards
        int width;
    };
    // The rows share one display and build on each other. 3 turns the 800 wide screen to 270
    // degrees, which makes it 480 wide; 2 moves it on to 90, still 480; 1 brings it back to 0 and
    // 800. The last three rows expect 0 and 800 only because the row with 1 ran before them, so a
    // new row has to fit the turn its predecessor leaves.
    const Case cases[] = {
        {3, CRotationDialog::kRotationDone, 270, 480},
        {2, CRotationDialog::kRotationDone, 90, 480},
        {1, CRotationDialog::kRotationDone, 0, 800},
        {0, CRotationDialog::kRotationDone, 0, 800}, // unchanged: nothing asked
        {7, CRotationDialog::kRotationNotSupported, 0, 800},
        {-1, CRotationDialog::kRotationNotSupported, 0, 800},
    };
    for (const Case& c : cases)
    {
        // Setting the variable does not turn the screen by itself here; ApplyRotation reads it and
        // reports the result.
        g_rotation.Set(c.value);
        EXPECT_EQ(m_dialog.ApplyRotation(), c.result) << c.value;
        FollowResize();
        EXPECT_EQ(m_display->GetRotation(), c.degrees) << c.value;
        EXPECT_EQ(m_display->Width(), c.width) << c.value;
    }
    // 0 goes back to the turn recorded at construction.
    g_rotation.Set(2);
    // The screen is first moved to 90 degrees, otherwise going back to 0 could not be told from
    // doing nothing.
    m_dialog.ApplyRotation();
    FollowResize();
    g_rotation.Set(0);
    EXPECT_EQ(m_dialog.ApplyRotation(), CRotationDialog::kRotationDone);
    FollowResize();
    EXPECT_EQ(m_display->GetRotation(), 0);
    // None recorded: 0 keeps the turn the screen has.
    g_rotation.Set(3);
    m_dialog.ApplyRotation();
    FollowResize();
    // The display stands at 270 when the recorded turn is removed with -1. Keeping the present
    // turn therefore gives 270, while a return to the starting turn would give 0.
    m_dialog.SetSystemOrientation(-1);
    g_rotation.Set(0);
    EXPECT_EQ(m_dialog.ApplyRotation(), CRotationDialog::kRotationDone);
    FollowResize();
    EXPECT_EQ(m_display->GetRotation(), 270);
    // Without a display the change fails.
    SetShellDisplay(nullptr);
    g_rotation.Set(1);
    m_dialog.SetSystemOrientation(0);
    EXPECT_EQ(m_dialog.ApplyRotation(), CRotationDialog::kRotationDone); // start turn 0 = normal: nothing to do
    // 2 is a known value that asks for a 90 degree turn, so with no display the result is
    // kRotationFailed. kRotationNotSupported is what the table above expects for values such as 7
    // and -1.
    g_rotation.Set(2);
    EXPECT_EQ(m_dialog.ApplyRotation(), CRotationDialog::kRotationFailed);
}

TEST_F(RotationSettings, ChoicesWriteOnlyOnOk)
{
    // A stored value the dialog does not know shows as normal; OK stores 1.
    g_rotation.Set(7);
    Show(m_dialog, u"rotation");
    EXPECT_EQ(Choice(u"osSettingsCheckBox").GetKind(), CButton::kRadio);
    EXPECT_TRUE(Choice(u"appSettingsCheckBox").IsChecked());
    EXPECT_TRUE(Choice(u"radioPortrait").IsChecked());
    // The tap only posts the close. RunPostedCommands runs what was posted and returns the names,
    // so each expected list shows exactly what OK asked for, in order.
    Tap(Choice(u"okButton"));
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
    EXPECT_EQ(g_rotation.Get(), 1);

    // Landscape while the system's choice is checked switches the mode; the
    // variable waits for OK, which turns the screen.
    g_rotation.Set(0);
    Show(m_dialog, u"rotation");
    EXPECT_TRUE(Choice(u"osSettingsCheckBox").IsChecked());
    EXPECT_FALSE(Choice(u"radioPortrait").IsChecked());
    Tap(Choice(u"radioLandscape"));
    // The two mode buttons and the orientation buttons are separate choices on one page. A tap on
    // an orientation has to move the mode as well, or OK would store the system's choice, 0, in
    // spite of the tap.
    EXPECT_TRUE(Choice(u"appSettingsCheckBox").IsChecked());
    EXPECT_FALSE(Choice(u"osSettingsCheckBox").IsChecked());
    EXPECT_TRUE(Choice(u"radioLandscape").IsChecked());
    EXPECT_EQ(g_rotation.Get(), 0);
    Tap(Choice(u"okButton"));
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"}); // no save: the next one writes it
    EXPECT_EQ(g_rotation.Get(), 2);
    // OK has only asked for the turn so far. Passing the message on swaps the sides, from 800 by
    // 480 to 480 by 800.
    FollowResize();
    EXPECT_EQ(m_display->GetRotation(), 90);
    EXPECT_EQ(m_display->Width(), 480);
    EXPECT_EQ(m_display->Height(), 800);

    // The same choice again: only the close; the display is not asked.
    Show(m_dialog, u"rotation");
    Tap(Choice(u"radioLandscape"));
    Tap(Choice(u"okButton"));
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
    plat::Message m;
    // FollowResize emptied the queue after the first OK, so any message found here would come from
    // the second one.
    EXPECT_FALSE(m_queue.Take(m));

    // Back after choices leaves the value; the system's choice and OK turn back.
    Show(m_dialog, u"rotation");
    Tap(Choice(u"radioReversed"));
    Tap(Choice(u"backButton"));
    RunPostedCommands();
    // The variable still holds the 2 stored by the earlier OK, because the tap on radioReversed
    // changed only the buttons.
    EXPECT_EQ(g_rotation.Get(), 2);
    Show(m_dialog, u"rotation");
    EXPECT_TRUE(Choice(u"radioLandscape").IsChecked());
    Tap(Choice(u"osSettingsCheckBox"));
    EXPECT_FALSE(Choice(u"radioLandscape").IsChecked());
    EXPECT_FALSE(Choice(u"appSettingsCheckBox").IsChecked());
    Tap(Choice(u"okButton"));
    RunPostedCommands();
    EXPECT_EQ(g_rotation.Get(), 0);
    FollowResize();
    EXPECT_EQ(m_display->GetRotation(), 0);
}

TEST_F(RotationSettings, ADisplayThatCannotTurnResetsTheValueOnce)
{
    plat::SetDisplayCanRotate(false);
    g_rotation.Set(3);
    // Created after Set(3), so that this change is not counted. The single notification expected
    // below is the reset from 3 to 0 made while the dialog is shown.
    ChangeCounter changes(g_rotation);
    Show(m_dialog, u"rotation");
    EXPECT_EQ(g_rotation.Get(), 0);
    EXPECT_EQ(changes.count, 1);
    EXPECT_FALSE(Choice(u"appSettingsCheckBox").IsVisible());
    EXPECT_FALSE(Choice(u"radioLandscape").IsEnabled());
    EXPECT_FALSE(Element(m_dialog, u"ico2").IsVisible());
    EXPECT_TRUE(Choice(u"osSettingsCheckBox").IsChecked());
    Tap(Choice(u"okButton"));
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
    // OK finds the variable already at 0, so it must not cause a second notification.
    EXPECT_EQ(changes.count, 1);
    plat::Message m;
    EXPECT_FALSE(m_queue.Take(m)); // never turned
}

namespace
{
// The dialog treats its values in two ways. Keep-awake, keyboard layout and recording interval
// change their variables at the tap, and Back restores them; the simulation speed stays in a
// working copy that reaches g_appSimSpeed only through OK.
class AppSettings : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        Reset();
    }
    void TearDown() override
    {
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_dialog.ClearSkin();
        MenuScreenTest::TearDown();
        Reset();
    }
    // The variables are global, so they are set before each test and again after it. The tests
    // count on these numbers: the speed starts at 4 and the interval at 5.
    static void Reset()
    {
        g_appKeepAwake.Set(true);
        g_appSimSpeed.Set(4);
        g_appTimeDelay.Set(5);
        KeyboardLayoutTypeVar().Set(0);
    }
    CButton& Button(const char16_t* name) { return Element<CButton>(m_dialog, name); }
    std::string Text(const char16_t* name) { return CTestAppFrame::Narrow(Element<CEdit>(m_dialog, name).GetText()); }

    CAppSettingsDialog m_dialog;
};
} // namespace

TEST_F(AppSettings, IntervalAndSpeedStepsStayInRange)
{
    // Set before the show, so that 1 is both the lower limit tried by recordDown and the value
    // Back has to restore at the end.
    g_appTimeDelay.Set(1);
    Show(m_dialog, u"application");
    EXPECT_TRUE(Element<CEdit>(m_dialog, u"recordEdit").IsReadOnly());
    EXPECT_EQ(Text(u"recordEdit"), "00:01");
    Tap(Button(u"recordDown"));
    EXPECT_EQ(g_appTimeDelay.Get(), 1);
    // The variable is changed behind the open dialog and the edit follows it. One step up from 59
    // seconds gives 60, shown as minutes and seconds: 01:00.
    g_appTimeDelay.Set(59);
    Tap(Button(u"recordUp"));
    EXPECT_EQ(Text(u"recordEdit"), "01:00");
    // The minutes do not roll over into hours: 3600 seconds read 60:00.
    g_appTimeDelay.Set(3600);
    EXPECT_EQ(Text(u"recordEdit"), "60:00");

    // The speed is a working copy between 1 and 10.
    EXPECT_EQ(Text(u"simSpeedEdit"), " 4");
    // Eight steps up from 4 would reach 12, so the text proves the stop at 10. The twelve steps
    // down that follow would reach -2 and must stop at 1.
    for (int i = 0; i < 8; i++)
        Tap(Button(u"simSpeedUp"));
    EXPECT_EQ(Text(u"simSpeedEdit"), " 10");
    EXPECT_EQ(g_appSimSpeed.Get(), 4);
    for (int i = 0; i < 12; i++)
        Tap(Button(u"simSpeedDown"));
    EXPECT_EQ(m_dialog.GetWorkingSpeed(), 1);
    // Back: the speed never changed; the interval goes back to the show's.
    Tap(Button(u"backButton"));
    RunPostedCommands();
    EXPECT_EQ(g_appSimSpeed.Get(), 4);
    EXPECT_EQ(g_appTimeDelay.Get(), 1);
}

TEST_F(AppSettings, OkSavesChangedValuesAndBackRestoresThem)
{
    // Only the speed changed: stored and saved.
    Show(m_dialog, u"application");
    Tap(Button(u"simSpeedUp"));
    Tap(Button(u"okButton"));
    // The order counts in this comparison: this dialog posts the save before the close, while the
    // other settings dialogs tested here post the close first.
    EXPECT_EQ(RunPostedCommands(), (std::vector<std::string>{"SaveCVars", "CloseDialog"}));
    EXPECT_EQ(g_appSimSpeed.Get(), 5);
    EXPECT_FALSE(m_dialog.IsEditPending());
    // Nothing changed: only the close.
    Show(m_dialog, u"application");
    // Two taps bring the box back to its first state. OK must judge by the values and not by the
    // taps, so no save is posted.
    Tap(Button(u"devOffCheckBox"));
    Tap(Button(u"devOffCheckBox"));
    Tap(Button(u"okButton"));
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});

    // The keep-awake follows the box; Back puts it back and asks again.
    SetBacklightKeepAlive(true);
    Show(m_dialog, u"application");
    Tap(Button(u"devOffCheckBox"));
    EXPECT_FALSE(g_appKeepAwake.Get());
    EXPECT_FALSE(GetBacklightKeepAlive());
    Tap(Button(u"keybTypeQWERTY"));
    EXPECT_EQ(KeyboardLayoutTypeVar().Get(), 1);
    EXPECT_TRUE(Button(u"keybTypeQWERTY").IsChecked());
    EXPECT_FALSE(Button(u"keybTypeABC").IsChecked());
    Tap(Button(u"recordUp"));
    // Three values have changed by now: keep-awake is off, the layout is 1 and the interval has
    // moved up from 5. Back restores all of them and posts no save. The buttons can still be read
    // after the close because the skin stays loaded until ClearSkin.
    Tap(Button(u"backButton"));
    EXPECT_EQ(RunPostedCommands(), std::vector<std::string>{"CloseDialog"});
    EXPECT_TRUE(g_appKeepAwake.Get());
    EXPECT_TRUE(GetBacklightKeepAlive());
    EXPECT_TRUE(Button(u"devOffCheckBox").IsChecked());
    EXPECT_EQ(KeyboardLayoutTypeVar().Get(), 0);
    EXPECT_TRUE(Button(u"keybTypeABC").IsChecked());
    EXPECT_EQ(g_appTimeDelay.Get(), 5);
}

TEST_F(AppSettings, AnotherCloseEndsTheEdit)
{
    Show(m_dialog, u"application");
    Tap(Button(u"simSpeedUp"));
    EXPECT_TRUE(m_dialog.IsEditPending());
    CloseTopDialog(); // neither OK nor Back
    EXPECT_FALSE(m_dialog.IsEditPending());
    EXPECT_EQ(g_appSimSpeed.Get(), 4); // the working copy goes with it
    // The abandoned edit had reached 5 and the earlier snapshot held 4. With 7 stored in between,
    // a leftover of either would show up in the text or after Back.
    g_appSimSpeed.Set(7);
    Show(m_dialog, u"application");
    EXPECT_EQ(Text(u"simSpeedEdit"), " 7"); // a fresh snapshot
    Tap(Button(u"backButton"));
    RunPostedCommands();
    EXPECT_EQ(g_appSimSpeed.Get(), 7);
}

namespace
{
class GpsSyncSettings : public MenuScreenTest
{
protected:
    void SetUp() override
    {
        MenuScreenTest::SetUp();
        Reset();
        // The callback only counts, so a test can tell whether the dialog asked for a resync.
        m_dialog.m_onResync = [this] { m_resyncs++; };
    }
    void TearDown() override
    {
        // TimeZoneRows ends with its dialog still shown; it is closed here before the skin is
        // cleared.
        while (!IsDialogStackEmpty())
            CloseTopDialog();
        m_dialog.ClearSkin();
        MenuScreenTest::TearDown();
        Reset();
    }
    static void Reset()
    {
        g_gpsClockSync.Set(true);
        g_gpsClockDaylight.Set(true);
        g_gpsSyncGmtShift.Set(3);
    }
    CButton& Button(const char16_t* name) { return Element<CButton>(m_dialog, name); }
    CComboBox& Combo() { return Element<CComboBox>(m_dialog, u"gmtCombo"); }

    CGpsSyncDialog m_dialog;
    int m_resyncs = 0;
};
} // namespace

TEST_F(GpsSyncSettings, TimeZoneRows)
{
    Show(m_dialog, u"gps_sync");
    const std::vector<CStr>& rows = Combo().GetList().GetItems();
    // An assertion that stops the test, since the lines below index up to row 24. There is one row
    // for each full hour from -12 to +12, which makes 25, and the row is the shift plus 12.
    ASSERT_EQ(rows.size(), 25u);
    EXPECT_EQ(CTestAppFrame::Narrow(rows[0]), "-12:00");
    EXPECT_EQ(CTestAppFrame::Narrow(rows[11]), "-1:00");
    EXPECT_EQ(CTestAppFrame::Narrow(rows[12]), "+0:00");
    EXPECT_EQ(CTestAppFrame::Narrow(rows[24]), "+12:00");
    const struct
    {
        i32 shift;
        // 3 + 12 gives row 15, and -12 and 12 give the end rows 0 and 24. 13 and -13 fall outside
        // the list, so no row is selected.
        i32 row;
    } cases[] = {{3, 15}, {-12, 0}, {12, 24}, {13, -1}, {-13, -1}};
    for (const auto& c : cases)
    {
        g_gpsSyncGmtShift.Set(c.shift);
        EXPECT_EQ(Combo().GetList().GetSelectedIndex(), c.row) << c.shift;
        EXPECT_EQ(g_gpsSyncGmtShift.Get(), c.shift); // shown, never written back
    }
    // The other direction: choosing row 0 writes 0 - 12 = -12 at once, without OK.
    Combo().GetList().SelectItem(0);
    EXPECT_EQ(g_gpsSyncGmtShift.Get(), -12);
}

TEST_F(GpsSyncSettings, OkSavesAndResyncsOnlyAfterAChange)
{
    struct Case
    {
        std::vector<const char16_t*> taps;
        i32 row; // -1: none chosen
        const char16_t* button;
        std::vector<std::string> posted;
        int resyncs;
    };
    const Case cases[] = {
        {{}, -1, u"okButton", {"CloseDialog"}, 0},
        {{u"gpsDLCheckBox", u"gpsDLCheckBox"}, -1, u"okButton", {"CloseDialog"}, 0},
        {{}, 14, u"okButton", {"CloseDialog", "SaveCVars"}, 1},
        {{u"gpsDLCheckBox"}, -1, u"okButton", {"CloseDialog", "SaveCVars"}, 1},
        {{u"gpsSyncCheckBox"}, -1, u"okButton", {"CloseDialog", "SaveCVars"}, 0}, // switched off: no resync
        {{u"gpsSyncCheckBox"}, 0, u"backButton", {"CloseDialog"}, 0},
    };
    for (const Case& c : cases)
    {
        Reset();
        m_resyncs = 0;
        Show(m_dialog, u"gps_sync");
        // Drops whatever showing the dialog may have posted, so that the list holds only what the
        // taps and the button caused.
        m_frame.m_posted.clear();
        for (const char16_t* box : c.taps)
            Tap(Button(box));
        // Row 14 stands for a shift of 2, which differs from the 3 set by Reset and so counts as a
        // change. With -1 the list is not touched at all.
        if (c.row >= 0)
            Combo().GetList().SelectItem(c.row);
        Tap(Button(c.button));
        EXPECT_EQ(RunPostedCommands(), c.posted) << c.taps.size() << " " << c.row;
        EXPECT_EQ(m_resyncs, c.resyncs) << c.taps.size() << " " << c.row;
    }
    // Back put every value and control back.
    EXPECT_TRUE(g_gpsClockSync.Get());
    // The last case switched the sync off and chose row 0, a shift of -12, so 3 and row 15 can
    // only come from Back. These checks need the Back case to stay last in the table, because
    // Reset runs only at the start of a case.
    EXPECT_EQ(g_gpsSyncGmtShift.Get(), 3);
    EXPECT_TRUE(Button(u"gpsSyncCheckBox").IsChecked());
    EXPECT_EQ(Combo().GetList().GetSelectedIndex(), 15);
}
