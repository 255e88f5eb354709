// The GPS dialogs in the application: the settings screen's wiring, the
// commands that show the screens and take the chooser's source kind, the
// status screen's feed and the first-run receiver detection.
//
// Here: the GPS settings screen's wiring, "GPSSettings", "GPSTest",
// "GPSSearch", the status screen's feed ShowFixInStatusDialog,
// ReportGpsReaderState for the tick, DetectGpsReceiver for the first-run flow,
// the --gps port of a run.
#include "shell/app/my_app.h"

#include "gui/dialog_manager.h"
#include "shell/command.h"

void CMyApp::SetUpGpsDialogs()
{
    m_gpsSettings.ConnectSubDialogs(&m_gps, &m_gpsTest, &m_wait, &m_simpleEdit, &m_gpsType, &m_gpsList, &m_gpsBaud);
    RegisterCommand(u"GPSSettings", MakeDelegate(this, &CMyApp::OnGpsSettings));
    RegisterCommand(u"GPSSearch", MakeDelegate(this, &CMyApp::OnGpsSearch));
    RegisterCommand(u"GPSTest", MakeDelegate(this, &CMyApp::OnGpsTest));
}

void CMyApp::ConnectGpsPositionReset()
{
    m_gpsSettings.KeepConnection(
        CSignal::Connect(m_gpsSettings.m_positionReset, MakeDelegate(this, &CMyApp::ClearGpsPosition)));
}

void CMyApp::OnGpsSettings(const CStr&)
{
    ShowDialog(&m_gpsSettings);
}

void CMyApp::OnGpsTest(const CStr&)
{
    ShowDialog(&m_gpsTest);
}

void CMyApp::OnGpsSearch(const CStr& argument)
{
    m_gpsSettings.OnSearchCommand(argument);
}

void CMyApp::ApplyRunGpsPort()
{
    const FrameRunOptions& run = GetRunOptions();
    if (run.gpsPort.IsEmpty())
        return;
    GpsDetectResult info;
    info.port = run.gpsPort;
    info.baudrate = run.gpsBaud;
    m_gpsSettings.ApplyDetectResult(info);
    // The same port as saved restarts nothing: start its reader now.
    m_gps.EnsureReaderRunning();
}

void CMyApp::ShowFixInStatusDialog(const CGpsFix& fix, bool glonass)
{
    if (glonass)
        m_gpsTest.UpdateGlonass(fix);
    else
        m_gpsTest.UpdateGps(fix);
}

void CMyApp::ReportGpsReaderState()
{
    m_gpsTest.SetConnectionState(m_gps.CurrentReaderState());
}

bool CMyApp::DetectGpsReceiver()
{
    if (LoadDeviceInfo(m_deviceInfo) == DeviceInfoResult::Loaded && m_deviceInfo.exactMatch)
    {
        m_gpsSettings.ApplyDetectResult(m_deviceInfo);
        return true;
    }
    if (m_gpsSettings.FastDetect())
        return true;
    ShowDialog(&m_gpsSettings);
    return false;
}
