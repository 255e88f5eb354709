// The track recording of the application: the one track, its folder, the
// recording's commands and the recording step of the per-second tick.
//
// Recording is off, on or paused. "RecordTrackStart" settles the file name
// through the file-name and exists dialogs and ends in
// "RecordTrackForceStart 0" (a new file) or "… 1" (appending); a file that
// cannot be opened leaves recording off and says so. While on and not
// paused, the tick hands the current fix to the track once a second. A pause
// after new points starts a new segment and syncs the file. Main thread.
#include "shell/app/my_app.h"

#include "core/app_folder.h"
#include "core/file_name.h"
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
    m_showTrack = m_mainMenu.GetAppType() != 0;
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
}

void CMyApp::OnCloseMenu(const CStr&)
{
    // Down to the navigation screen; until there is one, down to the first
    // screen of the run.
    CDialog* navigation = FindDialog(CStr(u"navDlg"));
    while (!IsDialogStackEmpty() && GetTopDialog() != navigation &&
           (navigation || OpenDialogStack().size() > 1))
        CloseTopDialog();
}

void CMyApp::OnSaveCVars(const CStr&)
{
    if (m_configPath.IsNotEmpty())
        SaveConfiguration(m_configPath);
}
