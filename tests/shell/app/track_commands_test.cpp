// The track recording's commands and dialogs in the running application, on
// the fake clock: the file name asked for, a file that exists, the states of
// a recording, and a file that cannot be opened.
#include "core/text_convert.h"
#include "gui/button.h"
#include "gui/dialog_manager.h"
#include "gui/screen_flags.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"

#include <cstdlib>
#include <filesystem>

namespace
{
// Finds the control by name and presses it through OnClick. The cast gives null both for an
// unknown name and for a control that is no button. ASSERT_NE returns from this helper alone, so
// the calling script goes on after a failed press.
void Click(CDialog& dialog, const char16_t* name)
{
    auto* button = dynamic_cast<CButton*>(dialog.GetControlByName(CStr(name)));
    ASSERT_NE(button, nullptr) << "no button";
    button->OnClick();
}

std::string TrackFile(const std::string& name)
{
    return ShippedAppRoot() + "/TRACKS/VQT/" + name;
}

class TrackCommands : public AppTest
{
protected:
    void SetUp() override
    {
        // Before AppTest::SetUp, so the application starts without tracks from an earlier test.
        // ConfirmedNameStartsANewFileOrAsksWhenItExists needs this: with a trip.vqt left over, the
        // first start would ask instead of recording.
        std::filesystem::remove_all(ShippedAppRoot() + "/TRACKS");
        g_fileDlgFileName.Set(CStr());
        // The variables are global and outlive a test; RecordingStatesPauseAndEnd lowers this one
        // to 1.
        g_appTimeDelay.Set(5);
        AppTest::SetUp();
    }
    void TearDown() override
    {
        // SmartphoneEnterConfirmsOnlyFromTheNameBox switches this on in the middle of its script.
        // Clearing it here keeps the mode from reaching the next test, however that one ended.
        g_bSmartphone = 0;
        AppTest::TearDown();
    }
    CTrackFileNameDialog& NameDialog() { return app->GetTrackFileNameDialog(); }
    CTrackExistsDialog& ExistsDialog() { return app->GetTrackExistsDialog(); }
};

// A fix with a position, a fix type, its time and date.
CGpsFix MovingFix(float latitude)
{
    CGpsFix fix;
    // The mask tells which values the fix carries. A default CGpsFix has no position in it, and
    // RecordingStatesPauseAndEnd uses that to feed a fix that records nothing.
    fix.mask = FIX_POSITION | FIX_TYPE | FIX_TIME | FIX_DATE | FIX_SPEED | FIX_ALTITUDE;
    fix.latitude = latitude;
    fix.longitude = 13.5f;
    fix.fixType = 2;
    fix.speed = 13.9f;
    fix.altitude = 41.7f;
    return fix;
}
} // namespace

TEST_F(TrackCommands, WithoutANameEveryStartAsksForOne)
{
    // The script gets the frame number. ExecuteCommand acts at once, so a command and the check of
    // its result fit into the same frame; what is posted shows in a later one.
    app->script = [&](int f) {
        if (f != 0)
            return;
        for (const char16_t* command :
             {u"RecordTrackStart", u"RecordTrackStart 1", u"RecordTrackStart 0", u"RecordTrackStart x"})
        {
            SCOPED_TRACE(WideToUtf8String(CStr(command)));
            ExecuteCommand(command);
            EXPECT_EQ(GetTopDialog(), &NameDialog());
            // Closed in each round, so that the next check cannot pass on the dialog left from the
            // command before.
            ExecuteCommand(u"CloseDialog");
        }
        EXPECT_EQ(GetTopDialog(), &app->GetMainMenu());
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(TrackCommands, FileNameDialogOffersTheDateAndTakesPlainNamesOnly)
{
    // The proposed name is made from this date, so the clock is set before the run. Noon leaves
    // twelve hours either way before the day would change.
    clock.SetUtc(1267790400); // 5 March 2010, 12:00 UTC
    app->script = [&](int f) {
        if (f != 0)
            return;
        // A missing extension is added, and one that is there is kept whatever its case: Trip.VQT
        // does not become Trip.VQT.vqt. Names with a slash, a backslash or a drive are refused.
        const struct
        {
            const char16_t* typed;
            const char16_t* stored; // null: refused, the dialog stays
        } cases[] = {
            {u"trip", u"trip.vqt"},
            {u"trip.vqt", u"trip.vqt"},
            {u"Trip.VQT", u"Trip.VQT"},
            {u"../x", nullptr},
            {u"a/b", nullptr},
            {u"c:\\x", nullptr},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(WideToUtf8String(CStr(c.typed)));
            // A known value before each round tells the outcomes apart: an accepted name replaces
            // old.vqt, a refused one leaves it.
            g_fileDlgFileName.Set(CStr(u"old.vqt"));
            ExecuteCommand(u"RecordTrackFile");
            ASSERT_EQ(GetTopDialog(), &NameDialog());
            // The box proposes the dated name although the variable holds old.vqt, and showing it
            // does not write to the variable.
            EXPECT_EQ(NameDialog().GetNameBox().GetText(), u"2010-03-05_track");
            NameDialog().GetNameBox().SetText(CStr(c.typed));
            NameDialog().OnOk();
            if (c.stored)
            {
                EXPECT_EQ(g_fileDlgFileName.Get(), c.stored);
                EXPECT_NE(GetTopDialog(), &NameDialog());
            }
            else
            {
                EXPECT_EQ(g_fileDlgFileName.Get(), u"old.vqt");
                EXPECT_EQ(GetTopDialog(), &NameDialog());
                // A refused name is left selected as a whole, 4 characters for ../x and 3 for a/b,
                // so typing replaces it. The sign of the length is dropped, as the direction of
                // the selection does not matter.
                EXPECT_EQ(std::abs(NameDialog().GetNameBox().GetSelectionLength()), static_cast<i32>(CStr(c.typed).GetLength()));
                ExecuteCommand(u"CloseDialog");
            }
        }
        // An empty box does nothing.
        ExecuteCommand(u"RecordTrackFile");
        NameDialog().GetNameBox().SetText(CStr());
        NameDialog().OnOk();
        EXPECT_EQ(GetTopDialog(), &NameDialog());

        // Back puts back what the variable held when the dialog was shown,
        // though it changed meanwhile (and the box followed it).
        ExecuteCommand(u"CloseDialog");
        g_fileDlgFileName.Set(CStr(u"shown.vqt"));
        ExecuteCommand(u"RecordTrackFile");
        g_fileDlgFileName.Set(CStr(u"changed.vqt"));
        EXPECT_EQ(NameDialog().GetNameBox().GetText(), u"changed.vqt");
        Click(NameDialog(), u"backButton");
        EXPECT_EQ(g_fileDlgFileName.Get(), u"shown.vqt");
        EXPECT_EQ(GetTopDialog(), &app->GetMainMenu());
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(TrackCommands, ConfirmedNameStartsANewFileOrAsksWhenItExists)
{
    SetMaxFrames(8);
    app->script = [&](int f) {
        switch (f)
        {
        case 0:
            // OK posts "SaveCVars" and "RecordTrackStart 1"; trip.vqt is new,
            // so the recording starts without a question.
            ExecuteCommand(u"RecordTrackFile");
            NameDialog().GetNameBox().SetText(CStr(u"trip"));
            // Only posts its commands, hence the wait until frame 2 for the recording.
            NameDialog().OnOk();
            break;
        case 1:
            // OK has closed the name dialog, but the map is reached only once the posted commands
            // have run.
            EXPECT_EQ(GetTopDialog(), &app->GetMainMenu());
            break;
        case 2:
            EXPECT_TRUE(app->IsTrackRecording());
            EXPECT_EQ(app->GetTrackState(), CMyApp::kTrackRecording);
            EXPECT_EQ(GetTopDialog(), app->GetNavDialog()); // "CloseMenu": down to the map
            EXPECT_TRUE(plat::FileExists(RootPath("app/cvars.bin")));
            // Ended first, so that the next start meets a finished trip.vqt on the disk and no
            // running recording.
            ExecuteCommand(u"RecordTrackEnd");
            // Now it exists: asked, with the name in brackets.
            ExecuteCommand(u"RecordTrackStart 1");
            ASSERT_EQ(GetTopDialog(), &ExistsDialog());
            EXPECT_EQ(ExistsDialog().GetFileLabel().GetText(), u"[ trip.vqt ]");
            // The label must show a text and not the bare key.
            EXPECT_NE(ExistsDialog().GetInfoLabel().GetText(), u"dlg_extrack_label");
            Click(ExistsDialog(), u"backButton");
            EXPECT_EQ(GetTopDialog(), &app->GetMainMenu());
            // Without an argument it asks without looking.
            g_fileDlgFileName.Set(CStr(u"nowhere.vqt"));
            ExecuteCommand(u"RecordTrackStart");
            ASSERT_EQ(GetTopDialog(), &ExistsDialog());
            EXPECT_EQ(ExistsDialog().GetFileLabel().GetText(), u"[ nowhere.vqt ]");
            // Another name: the file-name dialog above the question.
            Click(ExistsDialog(), u"anotherButton");
            break;
        case 3:
            ASSERT_EQ(GetTopDialog(), &NameDialog());
            EXPECT_TRUE(IsDialogOpen(&ExistsDialog()));
            // One command takes down both stacked dialogs, the question and the file name above
            // it.
            ExecuteCommand(u"CloseMenu");
            EXPECT_EQ(GetTopDialog(), app->GetNavDialog());
            EXPECT_FALSE(IsDialogOpen(&ExistsDialog()));
            EXPECT_FALSE(IsDialogOpen(&NameDialog()));
            // Append to the existing file, asked from the menu as the
            // program does ("CloseMenu" closes down to the map through it).
            ExecuteCommand(u"MainMenu");
            g_fileDlgFileName.Set(CStr(u"trip.vqt"));
            ExecuteCommand(u"RecordTrackStart");
            Click(ExistsDialog(), u"appendButton");
            break;
        case 4:
            EXPECT_EQ(GetTopDialog(), app->GetNavDialog());
            EXPECT_TRUE(app->IsTrackRecording());
            // The append button opens the file in mode 1.
            EXPECT_EQ(app->GetTrack().GetOpenMode(), 1);
            ExecuteCommand(u"RecordTrackEnd");
            break;
        default:
            break;
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    // The run went to its frame limit, so each case of the script had its turn.
    EXPECT_EQ(app->frame, 8);
}

TEST_F(TrackCommands, SmartphoneEnterConfirmsOnlyFromTheNameBox)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        g_bSmartphone = 1;
        g_fileDlgFileName.Set(CStr(u"old.vqt"));
        ExecuteCommand(u"RecordTrackFile");
        NameDialog().GetNameBox().SetText(CStr(u"trip"));
        // With the focus on a button Enter is not taken: OnEnterKey returns false, nothing is
        // stored and the dialog stays.
        CControl::SetFocus(NameDialog().GetControlByName(CStr(u"okButton")), CControl::kFocusNone);
        EXPECT_FALSE(NameDialog().OnEnterKey());
        EXPECT_EQ(g_fileDlgFileName.Get(), u"old.vqt");
        EXPECT_EQ(GetTopDialog(), &NameDialog());
        CControl::SetFocus(&NameDialog().GetNameBox(), CControl::kFocusNone);
        EXPECT_TRUE(NameDialog().OnEnterKey());
        EXPECT_EQ(g_fileDlgFileName.Get(), u"trip.vqt");
        // On a touch layout Enter confirms wherever the focus is.
        g_bSmartphone = 0;
        ExecuteCommand(u"RecordTrackFile");
        NameDialog().GetNameBox().SetText(CStr(u"drive"));
        CControl::SetFocus(NameDialog().GetControlByName(CStr(u"backButton")), CControl::kFocusNone);
        EXPECT_TRUE(NameDialog().OnEnterKey());
        EXPECT_EQ(g_fileDlgFileName.Get(), u"drive.vqt");
    };
    EXPECT_EQ(app->RunApp(), 0);
}

// Start, record, pause, pause again without a point, resume, end: the
// menu's flags, the state the navigation screen shows, the segments and
// the file on the way.
TEST_F(TrackCommands, RecordingStatesPauseAndEnd)
{
    SetMaxFrames(14);
    // Lives outside the script, which is called anew for each frame and has to compare with the
    // count of frame 5.
    u32 pointsAtPause = 0;
    app->script = [&](int f) {
        // A reference, so the checks below read the flags as each command leaves them.
        const MenuConditions& menu = app->GetMainMenu().m_conditions;
        CTrack& track = app->GetTrack();
        const auto fileSize = [] { return std::filesystem::file_size(TrackFile("states.vqt")); };
        switch (f)
        {
        case 0:
            g_appTimeDelay.Set(1);
            g_fileDlgFileName.Set(CStr(u"states.vqt"));
            ExecuteCommand(u"RecordTrackForceStart 0");
            EXPECT_TRUE(menu.recordingActive);
            EXPECT_FALSE(menu.recordingPaused);
            EXPECT_FALSE(menu.trackLoaded);
            EXPECT_FALSE(app->IsTrackShown()); // the car mode
            EXPECT_EQ(app->GetTrackState(), CMyApp::kTrackRecording);
            // The header alone: three bytes before the first point.
            EXPECT_EQ(fileSize(), 3u);
            // This one fix yields at least three points by frame 5: the recording goes on taking
            // points from the last fix as the clock runs.
            app->TakeGpsFix(MovingFix(52.43f));
            break;
        case 5:
            pointsAtPause = track.GetPointCount();
            EXPECT_GE(pointsAtPause, 3u);
            // Each point takes 40 bytes after the 3 of the header, so 3 points make 123. The file
            // is still being written here, so the points reach the disk as they are recorded and
            // not only at the end.
            EXPECT_EQ(fileSize(), 3 + 40 * pointsAtPause);
            ExecuteCommand(u"RecordTrackPause");
            EXPECT_TRUE(menu.recordingPaused);
            EXPECT_TRUE(app->IsTrackPaused());
            EXPECT_EQ(app->GetTrackState(), CMyApp::kTrackPaused);
            // The pause opens the next segment, for the points after it.
            EXPECT_EQ(track.GetSegment(), 1);
            break;
        case 8:
            // Paused: nothing recorded.
            EXPECT_EQ(track.GetPointCount(), pointsAtPause);
            ExecuteCommand(u"RecordTrackPause");
            EXPECT_EQ(app->GetTrackState(), CMyApp::kTrackRecording);
            EXPECT_FALSE(menu.recordingPaused);
            // The command toggles: the pause of frame 5, resumed above, paused again here, resumed
            // below. A second pause with no point in between must not leave an empty segment, so
            // the number stays 1.
            ExecuteCommand(u"RecordTrackPause");
            EXPECT_EQ(track.GetSegment(), 1); // no point since the last pause
            ExecuteCommand(u"RecordTrackPause");
            // A fix without a position records nothing.
            app->TakeGpsFix(CGpsFix());
            break;
        case 11:
            // Recording has been on since frame 8, yet the count stands still, because the last
            // fix has no position.
            EXPECT_EQ(track.GetPointCount(), pointsAtPause);
            app->TakeGpsFix(MovingFix(52.44f));
            break;
        case 13:
            EXPECT_GT(track.GetPointCount(), pointsAtPause);
            EXPECT_EQ(track.GetPoints().back().segment, 1);
            ExecuteCommand(u"RecordTrackEnd");
            EXPECT_FALSE(menu.recordingActive);
            EXPECT_FALSE(menu.recordingPaused);
            EXPECT_FALSE(app->IsTrackRecording());
            EXPECT_EQ(app->GetTrackState(), CMyApp::kTrackStopped);
            EXPECT_FALSE(track.IsWriting());
            // Ending adds nothing after the last point.
            EXPECT_EQ(fileSize(), 3 + 40 * track.GetPointCount());
            break;
        default:
            break;
        }
        // Outside the switch, so time also passes in the frames without a case; the points depend
        // on it.
        clock.Advance(1000);
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_EQ(app->frame, 14);
}

TEST_F(TrackCommands, AFileThatCannotBeOpenedLeavesRecordingOffWithANotice)
{
    SetMaxFrames(10);
    int boxes = 0;
    app->script = [&](int f) {
        CConfirmDialog& box = app->GetConfirmDialog();
        if (f == 0)
        {
            // A folder in the way of the file.
            std::filesystem::create_directories(TrackFile("taken.vqt"));
            g_fileDlgFileName.Set(CStr(u"taken.vqt"));
            app->PostCommand(u"RecordTrackForceStart 0");
        }
        else if (box.IsOpen() && boxes++ == 0)
        {
            EXPECT_EQ(box.GetType(), 0);
            EXPECT_FALSE(app->IsTrackRecording());
            Click(box, u"OKButtonSmall");
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_EQ(boxes, 1);
    // The track, the menu flag and the state shown must agree that nothing was started.
    EXPECT_FALSE(app->IsTrackRecording());
    EXPECT_FALSE(app->GetMainMenu().m_conditions.recordingActive);
    EXPECT_EQ(app->GetTrackState(), CMyApp::kTrackStopped);
    EXPECT_FALSE(app->GetTrack().IsWriting());
}

// Route → Tracks → Record, as the user reaches it: the file-name dialog.
TEST_F(TrackCommands, RecordItemOfTheMenuAsksForTheFileName)
{
    SetMaxFrames(4);
    app->script = [&](int f) {
        CMainMenuDialog& menu = app->GetMainMenu();
        if (f == 0)
        {
            // Closes the menu shown at the start, so that the next command opens it anew, directly
            // at the submenu named by the titles.
            ExecuteCommand(u"CloseDialog");
            ExecuteCommand(u"MainMenu menu_tracks_title menu_track_rec_title");
            ASSERT_EQ(GetTopDialog(), &menu);
            CMenuNode* node = menu.GetCurrentNode();
            ASSERT_NE(node, nullptr);
            i32 record = -1;
            for (u32 i = 0; i < node->GetChildCount(); ++i)
            {
                // Found by its command, not by a fixed place in the menu. Buttons count from the
                // first item shown: child 5 with first item 3 is button 2. A result below 0 means
                // not found or scrolled out above.
                if (node->GetChild(i)->GetCommand() == u"RecordTrackStart")
                    record = static_cast<i32>(i) - menu.GetFirst();
            }
            ASSERT_GE(record, 0);
            menu.ActivateButton(record, /*force=*/false);
        }
        else if (f == 2)
        {
            // SetUp emptied the file name, so the command asks for a name and not about an
            // existing file.
            EXPECT_EQ(GetTopDialog(), &NameDialog());
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
}
