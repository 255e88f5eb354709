// The track recording of the application: the one track, its folder, the
// recording's commands and the recording step of the per-second tick.
//
// Recording is off, on or paused. "RecordTrackStart" settles the file name
// through the file-name and exists dialogs and ends in
// "RecordTrackForceStart 0" (a new file) or "… 1" (appending); a file that
// cannot be opened leaves recording off and says so. While on and not
// paused, the tick hands the current fix to the track once a second. A pause
// after new points starts a new segment and syncs the file. Main thread.
//
// Here: the one CTrack with its folder "TRACKS/" of the program folder, the
// file-name and exists dialogs, "RecordTrackFile", "RecordTrackStart",
// "RecordTrackForceStart" (a file that cannot be opened leaves recording off
// with a notice), "RecordTrackPause", "RecordTrackEnd", the tick's recording
// step once a second, "SaveCVars"; the track manager, export, GPX import, wait
// and colour dialogs with "LoadTrack" (the map's renderer gets the track, its
// range and highest speed; centred at zoom 5000), "UnloadTrack", "LoadGPX",
// "ImportTrack", "SaveGPX", "SaveKML", "ExportTrack", "ExportTrackToKML"
// (names plain file names only, else logged and refused) and
// "TrackColorSettings", registered by the "track_load" set-up row.
#include "shell/app/my_app.h"

#include "core/app_folder.h"
#include "core/file_name.h"
#include "core/log.h"
#include "core/text_convert.h"
#include "gui/wait_cursor.h"
#include "gui/dialog_manager.h"
#include "gui/localize.h"
#include "shell/command.h"

#include <fcntl.h>
#include <unistd.h>

void CMyApp::SetUpTrack()
{
    m_track.SetFolder(GetAppFolder() + u"/TRACKS/");
    m_trackState = kTrackStopped;
}

void CMyApp::RegisterTrackCommands()
{
    RegisterCommand(u"RecordTrackFile", MakeDelegate(this, &CMyApp::OnRecordTrackFile));
    RegisterCommand(u"RecordTrackStart", MakeDelegate(this, &CMyApp::OnRecordTrackStart));
    RegisterCommand(u"RecordTrackForceStart", MakeDelegate(this, &CMyApp::OnRecordTrackForceStart));
    RegisterCommand(u"RecordTrackPause", MakeDelegate(this, &CMyApp::OnRecordTrackPause));
    RegisterCommand(u"RecordTrackEnd", MakeDelegate(this, &CMyApp::OnRecordTrackEnd));
}

void CMyApp::RecordTrackStep(const CGpsFix& fix)
{
    // The caller passes only fixes that have a position.
    if (!m_trackRecording || m_trackPaused)
        return;
    m_track.OnPositionTick(fix);
}

void CMyApp::RefreshTrackMenu()
{
    MenuConditions& menu = m_mainMenu.m_conditions;
    menu.recordingActive = m_trackRecording;
    menu.recordingPaused = m_trackPaused;
    m_mainMenu.OnInitMenu();
}

void CMyApp::OnRecordTrackFile(const CStr&)
{
    ShowDialog(&m_trackFileName);
}

void CMyApp::OnRecordTrackStart(const CStr& argument)
{
    const CStr name = m_trackFileName.GetFileName();
    if (name.IsEmpty())
    {
        ShowDialog(&m_trackFileName);
        return;
    }
    if (argument == u"1")
    {
        bool exists = false;
        if (IsPlainFileName(name))
        {
            const int fd = ::open(m_track.TrackPath(name).c_str(), O_RDONLY | O_CLOEXEC);
            exists = fd >= 0;
            if (exists)
                ::close(fd);
        }
        if (exists)
        {
            m_trackExists.SetFileName(name);
            ShowDialog(&m_trackExists);
        }
        else
        {
            PostCommand(u"CloseMenu");
            PostCommand(u"RecordTrackForceStart 0");
        }
    }
    else if (argument.IsEmpty())
    {
        m_trackExists.SetFileName(name);
        ShowDialog(&m_trackExists);
    }
}

void CMyApp::OnRecordTrackForceStart(const CStr& argument)
{
    i32 mode = -1;
    if (argument.IsNotEmpty() && argument[0] == u'0')
        mode = 0;
    else if (argument.IsNotEmpty() && argument[0] == u'1')
        mode = 1;
    if (mode < 0)
        return;
    m_track.Clear();
    if (m_track.OpenForAppend(m_trackFileName.GetFileName(), mode) != 0)
    {
        // Nothing would be written: recording stays as it was.
        ExecuteCommand(u"CloseMenu");
        RunConfirmBox(/*boxType=*/0, TranslatedText(CStr(u"dlg_track_open_failed")), /*typeArgument=*/0,
                      /*panel=*/0);
        return;
    }
    // A fresh recording shows on the map in the tourism mode only.
    ShowTrackOnMap(m_mainMenu.GetAppType() != 0);
    m_trackRecording = true;
    m_trackPaused = false;
    m_pointsAtPause = 0;
    m_mainMenu.m_conditions.trackLoaded = false;
    RefreshTrackMenu();
    ExecuteCommand(u"CloseMenu");
    m_trackState = kTrackRecording;
}

void CMyApp::OnRecordTrackPause(const CStr&)
{
    m_trackPaused = !m_trackPaused;
    RefreshTrackMenu();
    ExecuteCommand(u"CloseMenu");
    ExecuteCommand(u"MainMenu menu_tracks_title");
    m_mainMenu.ClearStartPos();
    if (!m_trackPaused)
    {
        m_trackState = kTrackRecording;
        return;
    }
    const u32 count = m_track.GetPointCount();
    if (count > m_pointsAtPause)
    {
        m_track.NextSegment();
        m_pointsAtPause = count;
    }
    m_track.SyncWriter();
    m_trackState = kTrackPaused;
}

void CMyApp::OnRecordTrackEnd(const CStr&)
{
    m_trackRecording = false;
    m_trackPaused = false;
    RefreshTrackMenu();
    ExecuteCommand(u"CloseMenu");
    ExecuteCommand(u"MainMenu menu_tracks_title");
    m_mainMenu.ClearStartPos();
    m_track.CloseWriter();
    m_trackState = kTrackStopped;
    m_trackManager.SetRefreshFlag();
}

void CMyApp::OnSaveCVars(const CStr&)
{
    if (m_configPath.IsNotEmpty())
        SaveConfiguration(m_configPath);
}

// --- the track manager, exports and imports ---

namespace
{
// A name from a command that becomes part of a path: a plain file name only.
bool CheckTrackName(const char* command, const CStr& name)
{
    if (IsPlainFileName(name))
        return true;
    LogPrintf("%s: refused the name \"%s\"", command, WideToUtf8String(name).c_str());
    return false;
}
} // namespace

void CMyApp::SetUpTrackDialogs()
{
    RegisterCommand(u"LoadTrack", MakeDelegate(this, &CMyApp::OnLoadTrack));
    RegisterCommand(u"UnloadTrack", MakeDelegate(this, &CMyApp::OnUnloadTrack));
    RegisterCommand(u"LoadGPX", MakeDelegate(this, &CMyApp::OnLoadGpx));
    RegisterCommand(u"SaveGPX", MakeDelegate(this, &CMyApp::OnSaveGpx));
    RegisterCommand(u"ImportTrack", MakeDelegate(this, &CMyApp::OnImportTrack));
    RegisterCommand(u"ExportTrack", MakeDelegate(this, &CMyApp::OnExportTrack));
    RegisterCommand(u"SaveKML", MakeDelegate(this, &CMyApp::OnSaveKml));
    RegisterCommand(u"ExportTrackToKML", MakeDelegate(this, &CMyApp::OnExportTrackToKml));
    RegisterCommand(u"TrackColorSettings", MakeDelegate(this, &CMyApp::OnTrackColorSettings));
    RegisterCommand(u"TestTrackWait", MakeDelegate(this, &CMyApp::OnTestTrackWait));

    m_trackWait.KeepConnection(
        CSignal::Connect(m_track.m_onProgress, MakeDelegate(&m_trackWait, &CTrackWaitDialog::SetProgress)));
    m_trackWait.Start();
    m_trackManager.SetTrack(&m_track);
    m_gpxImport.SetFolder(m_track.GetFolder());
    if (m_navDialog)
        m_navDialog->GetMapView().GetRenderer().m_pTrack = &m_track;
    m_trackColor.KeepConnection(
        CSignal::Connect(m_color.m_onAccepted, MakeDelegate(&m_trackColor, &CTrackColorDialog::RebuildColorButtons)));
}

void CMyApp::ShowTrackOnMap(bool show)
{
    m_showTrack = show;
    if (!m_navDialog)
        return;
    CMapRenderer& renderer = m_navDialog->GetMapView().GetRenderer();
    renderer.m_pTrack = &m_track;
    renderer.m_trackMinElevation = m_track.GetLowestAltitude();
    renderer.m_trackMaxElevation = m_track.GetHighestAltitude();
    renderer.m_trackMaxSpeed = m_track.GetHighestSpeed();
    renderer.m_showTrackLegend = show ? 1 : 0;
    m_navDialog->RequestMapRedraw(false);
}

void CMyApp::OnLoadTrack(const CStr& argument)
{
    if (argument.IsEmpty())
    {
        ShowDialog(&m_trackManager);
        return;
    }
    if (!CheckTrackName("LoadTrack", argument))
        return;
    {
        CWaitCursor wait;
        m_track.Load(argument);
    }
    ShowTrackOnMap(true);
    if (m_navDialog && m_track.GetPointCount() > 0)
    {
        const TrackPointSample first = m_track.GetPoint(0);
        m_navDialog->GetMapView().SetCenter(first.position, /*markDirty=*/true);
        m_navDialog->SetZoomPos(static_cast<i64>(5000) << 32);
        m_navDialog->RequestMapRedraw(true);
    }
    g_fileDlgFileName.Set(argument);
    m_mainMenu.m_conditions.trackLoaded = true;
    m_mainMenu.OnInitMenu();
}

void CMyApp::OnUnloadTrack(const CStr&)
{
    m_track.Clear();
    ShowTrackOnMap(false);
    m_mainMenu.m_conditions.trackLoaded = false;
    m_mainMenu.OnInitMenu();
    ExecuteCommand(u"CloseMenu");
}

void CMyApp::OnLoadGpx(const CStr&)
{
    ShowDialog(&m_gpxImport);
}

void CMyApp::OnImportTrack(const CStr& argument)
{
    if (!CheckTrackName("ImportTrack", argument))
        return;
    m_trackWait.SetMode(CTrackWaitDialog::kModeGpxImport);
    ShowDialog(&m_trackWait);
    m_track.ConvertGpxFile(argument, CStr());
    m_trackManager.RefreshList();
    if (GetTopDialog() == &m_trackWait)
        CloseTopDialog();
}

void CMyApp::OnSaveGpx(const CStr& argument)
{
    if (argument.IsNotEmpty() && !CheckTrackName("SaveGPX", argument + u".gpx"))
        return;
    m_trackExport.SetExportName(argument);
    m_trackExport.SetMode(CTrackExportDialog::kModeGpx);
    m_trackWait.SetMode(CTrackWaitDialog::kModeGpxExport);
    ShowDialog(&m_trackExport);
}

void CMyApp::OnSaveKml(const CStr& argument)
{
    if (argument.IsNotEmpty() && !CheckTrackName("SaveKML", argument + u".kml"))
        return;
    m_trackExport.SetExportName(argument);
    m_trackExport.SetMode(CTrackExportDialog::kModeKml);
    m_trackWait.SetMode(CTrackWaitDialog::kModeKmlExport);
    ShowDialog(&m_trackExport);
}

void CMyApp::RunTrackExport(i32 mode, const CStr& name)
{
    if (!CheckTrackName(mode == CTrackWaitDialog::kModeKmlExport ? "ExportTrackToKML" : "ExportTrack", name))
        return;
    m_trackWait.SetMode(mode);
    ShowDialog(&m_trackWait);
    const CStr source = m_trackManager.GetSelectedName();
    if (mode == CTrackWaitDialog::kModeKmlExport)
        m_track.ExportKml(source, name);
    else
        m_track.ExportGpx(source, name);
    if (GetTopDialog() == &m_trackWait)
        CloseTopDialog();
}

void CMyApp::OnExportTrack(const CStr& argument)
{
    RunTrackExport(CTrackWaitDialog::kModeGpxExport, argument);
}

void CMyApp::OnExportTrackToKml(const CStr& argument)
{
    RunTrackExport(CTrackWaitDialog::kModeKmlExport, argument);
}

void CMyApp::OnTrackColorSettings(const CStr&)
{
    ShowDialog(&m_trackColor);
}
