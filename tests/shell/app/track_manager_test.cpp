// The track manager, export, import, wait and colour dialogs in the running
// application on the fake clock: the list and its texts, the actions on the
// selected track, the export and import flows through their commands, the
// wait dialog's percentage, and the track colours with Back.
#include "core/cvar.h"
#include "core/geo.h"
#include "core/text_convert.h"
#include "dialogs/settings/color_dialog.h"
#include "gui/button.h"
#include "gui/dialog_manager.h"
#include "navscreen/nav_dialog.h"
#include "shell/command.h"
#include "tests/shell/app/app_test_env.h"

#include <filesystem>
#include <fstream>

namespace
{
// For commands and names put together at run time; the dialogs and ExecuteCommand work with wide
// text.
CStr W(const std::string& s)
{
    return Utf8ToWide(s.data(), s.size());
}

void Click(CDialog& dialog, const char16_t* name)
{
    auto* button = dynamic_cast<CButton*>(dialog.GetControlByName(CStr(name)));
    ASSERT_NE(button, nullptr) << "no button";
    button->OnClick();
}

bool Enabled(CDialog& dialog, const char16_t* name)
{
    return dialog.GetControlByName(CStr(name))->IsEnabled();
}

std::string TracksPath(const std::string& name)
{
    // The folder VQT, GPX or KML is part of the name given, as in "VQT/keep.vqt".
    return ShippedAppRoot() + "/TRACKS/" + name;
}

std::string Record(const TrackPoint& p)
{
    u8 bytes[kTrackPointSize];
    EncodeTrackPoint(p, bytes);
    // Built with the explicit length, because an encoded point may hold zero bytes that would end
    // a C string early.
    return std::string(reinterpret_cast<const char*>(bytes), kTrackPointSize);
}

// A track of two points metres apart along x, seconds apart in time.
void WriteTrack(const std::string& name, double metres, u32 seconds)
{
    CGeoPoint g;
    // Angles in thousandths of an arc second, 3600000 to the degree: 52 degrees 25 minutes and 13
    // degrees 30 minutes.
    g.lat = 52 * 3600000 + 1500000;
    g.lon = 13 * 3600000 + 1800000;
    const CVector3 v = GeoPointToVector(g);
    TrackPoint a;
    a.x = v.x.raw;
    a.y = v.y.raw;
    a.z = v.z.raw;
    a.altitude = 40;
    a.speed = 10;
    a.time = TrackTime{10, 4, 1, 9, 0, 0, 1, 0};
    TrackPoint b = a;
    // The raw coordinates have 32 fractional bits, so a metre is 2^32 = 4294967296. Only x moves,
    // which makes the length of the track exactly the metres asked for.
    b.x += static_cast<i64>(metres * 4294967296.0);
    // Counted from 9:00:00, so 3725 seconds give 10:02:05. The day is not carried, so seconds has
    // to stay below 54000, the 15 hours left until midnight.
    b.time.hour = static_cast<u8>(9 + seconds / 3600);
    b.time.minute = static_cast<u8>(seconds % 3600 / 60);
    b.time.second = static_cast<u8>(seconds % 60);
    std::filesystem::create_directories(TracksPath("VQT"));
    // The three-byte header and two encoded points, in binary mode so that no byte is translated.
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    std::ofstream(TracksPath("VQT/" + name), std::ios::binary) << "b02" << Record(a) << Record(b);
}

bool Exists(const std::string& name)
{
    return std::filesystem::exists(TracksPath(name));
}

class TrackManager : public AppTest
{
protected:
    void SetUp() override
    {
        std::filesystem::remove_all(ShippedAppRoot() + "/TRACKS");
        // Blue, red and the segment colouring in the global variables.
        // ColourDialogRadiosAndBackRestoreTheSettings expects these values back from the dialog,
        // and itself leaves the type at 3.
        g_trackLowColor.Set(255);
        g_trackHighColor.Set(16711680);
        g_trackColorType.Set(1);
        AppTest::SetUp();
        // Enough for most scripts here; a test that needs another limit sets it after this.
        SetMaxFrames(12);
    }
    CTrackManagerDialog& Manager() { return app->GetTrackManager(); }
    CTrackExportDialog& Export() { return app->GetTrackExportDialog(); }
    CGpxImportDialog& Import() { return app->GetGpxImportDialog(); }
    CTrackWaitDialog& Wait() { return app->GetTrackWaitDialog(); }
    CTrackColorDialog& Colors() { return app->GetTrackColorDialog(); }
    // Selects a row of the manager's list as a tap would.
    void Select(i32 index)
    {
        // Marks the row, then sends the notice that goes with a tap. An index of -1 clears the
        // selection.
        Manager().GetList().SelectItem(index);
        Manager().GetList().NotifySelectionChanged(index);
    }
};
} // namespace

TEST_F(TrackManager, ListsSortedNamesWithLengthAndTimeAndEnablesActionsOnASelection)
{
    WriteTrack("a.vqt", 1234.5, 3725);
    WriteTrack("2.vqt", 1000.0, 59);
    WriteTrack("10.vqt", 5.0, 0);
    // Set at the end of the last checking branch. Without it a run that stopped before frame 2
    // would pass with its checks left out.
    bool checked = false;
    app->script = [&](int f) {
        if (f == 0)
        {
            ExecuteCommand(u"LoadTrack");
            ASSERT_EQ(GetTopDialog(), &Manager());
            // Sorted as text, not by number: 10.vqt comes before 2.vqt because 1 sorts before 2.
            // The files were written in another order.
            const std::vector<CStr> expected = {CStr(u"10.vqt"), CStr(u"2.vqt"), CStr(u"a.vqt")};
            EXPECT_EQ(Manager().GetNames(), expected);
            // With no row selected, the four actions that need a track are off.
            for (const char16_t* b : {u"track_btn_load", u"track_btn_export", u"track_btn_exportkml", u"track_btn_delete"})
                EXPECT_FALSE(Enabled(Manager(), b));
        }
        else if (f == 2)
        {
            // The rows were bound as the list was laid out.
            EXPECT_EQ(WideToUtf8String(Manager().GetDistanceText(2)), "Length: 1.23km");
            EXPECT_EQ(WideToUtf8String(Manager().GetTimeText(2)), "Time: 1h 2m 5s");
            // Exactly 1000 m is still given in metres, with one decimal.
            EXPECT_EQ(WideToUtf8String(Manager().GetDistanceText(1)), "Length: 1000.0m");
            EXPECT_EQ(WideToUtf8String(Manager().GetTimeText(1)), "Time: 0h 0m 59s");
            Select(1);
            EXPECT_EQ(Manager().GetSelectedName(), u"2.vqt");
            for (const char16_t* b : {u"track_btn_load", u"track_btn_export", u"track_btn_exportkml", u"track_btn_delete"})
                EXPECT_TRUE(Enabled(Manager(), b));
            Select(-1);
            for (const char16_t* b : {u"track_btn_load", u"track_btn_export", u"track_btn_exportkml", u"track_btn_delete"})
                EXPECT_FALSE(Enabled(Manager(), b));
            // The selected name stays for the exports.
            EXPECT_EQ(Manager().GetSelectedName(), u"2.vqt");
            checked = true;
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_TRUE(checked);
}

TEST_F(TrackManager, DeleteOnlyWhenTheAnswerIsYes)
{
    WriteTrack("keep.vqt", 10.0, 10);
    std::vector<CStr> asked;
    app->script = [&](int f) {
        if (f == 0)
        {
            ExecuteCommand(u"LoadTrack");
            // The answer 1 comes last, since it deletes the file that the other rounds need.
            for (i32 answer : {0, 2, -1, 1})
            {
                // Stands in for the question and answers at once. The answer is captured by value
                // because the function stays in the dialog after this round of the loop; the list
                // of messages lives until the run is over.
                Manager().m_confirm = [&, answer](const CStr& message) {
                    asked.push_back(message);
                    return answer;
                };
                Select(0);
                Click(Manager(), u"track_btn_delete");
                EXPECT_EQ(Exists("VQT/keep.vqt"), answer != 1) << answer;
            }
            // The list is already refreshed when the click returns, and with the selected row gone
            // the button is off again.
            EXPECT_TRUE(Manager().GetNames().empty());
            EXPECT_FALSE(Enabled(Manager(), u"track_btn_delete"));
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    // One question for each press, whatever the answer.
    ASSERT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked[0], u"Delete keep.vqt?");
}

TEST_F(TrackManager, ExportFlowWritesTheSelectedTrackAndBackSendsNothing)
{
    WriteTrack("trip.vqt", 100.0, 20);
    bool checked = false;
    SetMaxFrames(20);
    app->script = [&](int f) {
        switch (f)
        {
        case 0:
            ExecuteCommand(u"LoadTrack");
            Select(0);
            Click(Manager(), u"track_btn_export");
            break;
        case 1:
            ASSERT_EQ(GetTopDialog(), &Export());
            // The proposed name is the track's without .vqt; the extension has its own label and
            // changes with the format.
            EXPECT_EQ(Export().GetNameBox().GetText(), u"trip");
            EXPECT_EQ(Export().GetExtensionLabel().GetText(), u".gpx");
            EXPECT_EQ(Export().GetTitleLabel().GetText(), u"GPX export");
            // Back keeps the name it was shown with and sends nothing.
            Export().GetNameBox().SetText(CStr(u"other"));
            Click(Export(), u"backButton");
            EXPECT_EQ(Export().GetExportName(), u"trip");
            EXPECT_EQ(GetTopDialog(), &Manager());
            break;
        case 3:
            // Looked at two frames after Back, so that an export command sent by mistake would
            // have had time to write its file.
            EXPECT_FALSE(Exists("GPX/other.gpx"));
            EXPECT_FALSE(Exists("GPX/trip.gpx"));
            // No new selection is needed: the manager still holds trip.vqt after the first export
            // dialog.
            Click(Manager(), u"track_btn_exportkml");
            break;
        case 4:
            ASSERT_EQ(GetTopDialog(), &Export());
            EXPECT_EQ(Export().GetExtensionLabel().GetText(), u".kml");
            // Closes the dialog at once, while the export itself shows in a later frame.
            Click(Export(), u"okButton");
            EXPECT_EQ(GetTopDialog(), &Manager());
            break;
        case 6:
            // "ExportTrackToKML trip.kml" ran with the wait dialog, which closed.
            EXPECT_TRUE(Exists("KML/trip.kml"));
            EXPECT_EQ(GetTopDialog(), &Manager());
            // The wait dialog keeps its last mode and percentage after closing, which shows that
            // it really ran between the frames.
            EXPECT_EQ(Wait().GetMode(), CTrackWaitDialog::kModeKmlExport);
            EXPECT_EQ(Wait().GetPercentLabel().GetText(), u"100%");
            // The command opens the export dialog for a given name, without the manager's button.
            ExecuteCommand(u"SaveGPX trip");
            Click(Export(), u"okButton");
            break;
        case 8:
            EXPECT_TRUE(Exists("GPX/trip.gpx"));
            EXPECT_EQ(GetTopDialog(), &Manager());
            checked = true;
            break;
        default:
            break;
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_TRUE(checked);
}

TEST_F(TrackManager, ImportDialogListsGpxFilesAndTheManagerTheNewTrack)
{
    bool checked = false;
    SetMaxFrames(10);
    app->script = [&](int f) {
        switch (f)
        {
        case 0:
            ExecuteCommand(u"LoadGPX");
            ASSERT_EQ(GetTopDialog(), &Import());
            // No GPX file yet: the list shows its placeholder and there is nothing to import.
            EXPECT_TRUE(Import().GetList().IsPlaceholderShown());
            EXPECT_FALSE(Import().GetImportButton().IsEnabled());
            ExecuteCommand(u"CloseDialog");
            // A stream creates no folder, so this relies on the application having made TRACKS/GPX
            // by now.
            std::ofstream(TracksPath("GPX/drive.gpx"))
                << "<gpx><trk><trkseg><trkpt lat=\"52.5\" lon=\"13.4\"/><trkpt lat=\"52.6\" lon=\"13.4\"/></trkseg></trk></gpx>";
            ExecuteCommand(u"LoadTrack");
            Click(Manager(), u"track_btn_import");
            break;
        case 1:
            ASSERT_EQ(GetTopDialog(), &Import());
            ASSERT_EQ(Import().GetFiles().size(), 1u);
            // The same two steps as Select, on the import dialog's list.
            Import().GetList().SelectItem(0);
            Import().GetList().NotifySelectionChanged(0);
            EXPECT_TRUE(Import().GetImportButton().IsEnabled());
            Click(Import(), u"btn_track_import");
            break;
        case 3:
            EXPECT_EQ(GetTopDialog(), &Manager());
            // The manager was open underneath during the import and lists the new track without
            // being opened again.
            EXPECT_EQ(Manager().GetNames(), std::vector<CStr>{CStr(u"drive.vqt")});
            EXPECT_EQ(Wait().GetMode(), CTrackWaitDialog::kModeGpxImport);
            checked = true;
            break;
        default:
            break;
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_TRUE(checked);
    // The header and one record for each of the two trkpt elements.
    EXPECT_EQ(std::filesystem::file_size(TracksPath("VQT/drive.vqt")), 3u + 2 * kTrackPointSize);
}

TEST_F(TrackManager, WaitDialogShowsThePercentageAndClosesAtTheEnd)
{
    app->script = [&](int f) {
        if (f != 0)
            return;
        i32 repaints = 0;
        // Counts the repaints that the dialog asks for while the script holds up the frame.
        Wait().m_repaintNow = [&] { repaints++; };
        // Set before the dialog is shown; the title follows from the mode.
        Wait().SetMode(CTrackWaitDialog::kModeGpxImport);
        ShowDialog(&Wait());
        EXPECT_FALSE(Wait().GetCancelButton().IsVisible());
        EXPECT_EQ(Wait().GetTitleLabel().GetText(), u"GPX import");
        Wait().SetProgress(5);
        // Padded to two digits, so 5 gets a leading space.
        EXPECT_EQ(Wait().GetPercentLabel().GetText(), u" 5%");
        EXPECT_EQ(Wait().GetProgressBar().m_position, 5);
        Wait().SetProgress(100);
        EXPECT_EQ(Wait().GetPercentLabel().GetText(), u"100%");
        EXPECT_EQ(GetTopDialog(), &Wait());
        // 100 still leaves the dialog open; it is the step past it that closes it, and the label
        // stays at 100%.
        Wait().SetProgress(101);
        EXPECT_EQ(Wait().GetPercentLabel().GetText(), u"100%");
        EXPECT_NE(GetTopDialog(), &Wait());
        // One for each SetProgress, the closing one included.
        EXPECT_EQ(repaints, 3);
        // The function refers to a local of this script call, so it must go before the call
        // returns and the application runs on.
        Wait().m_repaintNow = nullptr;
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST(TrackColors, PressedShades)
{
    struct Case
    {
        u32 colour;
        u32 pressed;
    };
    // With a channel of 0x80 or more the colour is darkened by 90 per channel, stopping at 0:
    // 0x80FF00 gives 0x26A500. Otherwise each channel gains 50: 0x40 becomes 0x72. The choice is
    // made for the whole colour, so the zeros of 0x0000FF stay 0. 0x7F7F7F marks the upper edge of
    // the lightened ones.
    for (const Case& c : {Case{0x0000FF, 0x0000A5}, Case{0x404040, 0x727272}, Case{0x7F7F7F, 0xB1B1B1},
                          Case{0x80FF00, 0x26A500}, Case{0xFF0000, 0xA50000}, Case{0x000000, 0x323232}})
        EXPECT_EQ(PressedShade(c.colour), c.pressed) << std::hex << c.colour;
}

TEST_F(TrackManager, ColourDialogRadiosAndBackRestoreTheSettings)
{
    bool checked = false;
    SetMaxFrames(8);
    app->script = [&](int f) {
        if (f == 0)
        {
            ExecuteCommand(u"TrackColorSettings");
            ASSERT_EQ(GetTopDialog(), &Colors());
            EXPECT_TRUE(Colors().GetSegmentRadio().IsChecked());
            EXPECT_EQ(Colors().GetSpeedRadio().GetKind(), Colors().GetSegmentRadio().GetKind());
            // Back without a change writes and rebuilds nothing.
            const u32 rebuilds = Colors().GetRebuildCount();
            Click(Colors(), u"backButton");
            EXPECT_EQ(Colors().GetRebuildCount(), rebuilds);
        }
        else if (f == 2)
        {
            ExecuteCommand(u"TrackColorSettings");
            Click(Colors(), u"speedRadio");
            // The radio writes the setting as soon as it is pressed, so Back has something to
            // undo.
            EXPECT_EQ(g_trackColorType.Get(), 2);
            EXPECT_TRUE(Colors().GetSpeedRadio().IsChecked());
            EXPECT_FALSE(Colors().GetSegmentRadio().IsChecked());
            // A new low colour from the picker, then Back.
            ExecuteCommand(u"ColorSettings lowColor");
            ASSERT_EQ(GetTopDialog(), &app->GetColorDialog());
            // Imitates the picker: the new value is put into the variable, then the signal tells
            // the track colour dialog.
            g_trackLowColor.Set(0x00FF00);
            CSignal::EmitNoArgs(app->GetColorDialog().m_onAccepted);
            ExecuteCommand(u"CloseDialog");
            // Taken after the picker's change, so the rise by exactly one below belongs to Back
            // alone, although it restores two settings.
            const u32 rebuilds = Colors().GetRebuildCount();
            Click(Colors(), u"backButton");
            EXPECT_EQ(g_trackColorType.Get(), 1);
            EXPECT_EQ(g_trackLowColor.Get(), 255);
            EXPECT_EQ(Colors().GetRebuildCount(), rebuilds + 1);
        }
        else if (f == 4)
        {
            // A type that none of the three radios stands for: all stay off, and the dialog does
            // not fall back to one of them.
            g_trackColorType.Set(3);
            ExecuteCommand(u"TrackColorSettings");
            EXPECT_FALSE(Colors().GetSegmentRadio().IsChecked());
            EXPECT_FALSE(Colors().GetSpeedRadio().IsChecked());
            EXPECT_FALSE(Colors().GetAltitudeRadio().IsChecked());
            ExecuteCommand(u"CloseDialog");
            checked = true;
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_TRUE(checked);
}

TEST_F(TrackManager, LoadTrackShowsItOnTheMapAndUnloadTrackRemovesIt)
{
    WriteTrack("trip.vqt", 300.0, 60);
    app->script = [&](int f) {
        if (f != 0)
            return;
        // With a name the command loads the track directly; without one, as in the tests above, it
        // opens the manager.
        ExecuteCommand(u"LoadTrack trip.vqt");
        EXPECT_EQ(app->GetTrack().GetPointCount(), 2u);
        EXPECT_TRUE(app->IsTrackShown());
        EXPECT_EQ(g_fileDlgFileName.Get(), u"trip.vqt");
        EXPECT_TRUE(app->GetMainMenu().m_conditions.trackLoaded);
        ExecuteCommand(u"UnloadTrack");
        EXPECT_EQ(app->GetTrack().GetPointCount(), 0u);
        EXPECT_FALSE(app->IsTrackShown());
        EXPECT_FALSE(app->GetMainMenu().m_conditions.trackLoaded);
        // Unloading also resets the altitude range, otherwise the 40 from WriteTrack would remain.
        EXPECT_EQ(app->GetTrack().GetLowestAltitude(), kNoLowestAltitude);
    };
    EXPECT_EQ(app->RunApp(), 0);
}

TEST_F(TrackManager, CommandsRefuseNamesThatAreNoPlainFileNames)
{
    WriteTrack("trip.vqt", 300.0, 60);
    std::ofstream(ShippedAppRoot() + "/outside.vqt", std::ios::binary) << "b02";
    app->script = [&](int f) {
        if (f != 0)
            return;
        // A way up, an absolute path, a subfolder and a drive letter.
        for (const char* bad : {"../outside.vqt", "/etc/passwd", "a/b", "C:x"})
        {
            const std::string b(bad);
            for (const std::string command : {"LoadTrack ", "ImportTrack ", "ExportTrack ", "ExportTrackToKML "})
            {
                ExecuteCommand(W(command + b));
                // The wait dialog on top would mean that an import or export had begun.
                EXPECT_NE(GetTopDialog(), &Wait()) << command << b;
            }
            ExecuteCommand(W("SaveGPX " + b));
            ExecuteCommand(W("SaveKML " + b));
            EXPECT_NE(GetTopDialog(), &Export()) << b;
        }
        EXPECT_EQ(app->GetTrack().GetPointCount(), 0u);
        // A missing name is refused as well. LoadTrack is not in this list, since without a name
        // it opens the manager.
        for (const char* command : {"ImportTrack", "ExportTrack", "ExportTrackToKML"})
        {
            ExecuteCommand(W(command));
            EXPECT_NE(GetTopDialog(), &Wait()) << command;
        }
    };
    EXPECT_EQ(app->RunApp(), 0);
    // Checked after the whole run, so that a write put off to a later frame would be found too.
    EXPECT_FALSE(Exists("a"));
    EXPECT_FALSE(std::filesystem::exists(ShippedAppRoot() + "/outside.gpx"));
}
