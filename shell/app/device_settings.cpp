// The orientation, application and GPS clock settings: their show commands
// and the clock dialog's request to set the clock from the next fix.
//
// Here: "RotationSettings", "AppSettings", "GPSSyncSettings"; the clock
// dialog's re-sync sets m_clockSyncSeconds to 59); start-up applies the stored
// orientation (CRotationDialog::ApplyRotation) right after the skin step; the
// option --rotate is the start turn (shell_services SetStartRotation, the
// display made with it.
#include "shell/app/my_app.h"

#include "gui/dialog_manager.h"
#include "shell/command.h"

void CMyApp::SetUpDeviceSettings()
{
    RegisterCommand(u"RotationSettings", MakeDelegate(this, &CMyApp::OnRotationSettings));
    RegisterCommand(u"AppSettings", MakeDelegate(this, &CMyApp::OnAppSettings));
    RegisterCommand(u"GPSSyncSettings", MakeDelegate(this, &CMyApp::OnGpsSyncSettings));
    // The next fix with time and date sets the clock (the counter's due value).
    m_gpsSync.m_onResync = [this] { m_clockSyncSeconds = 59; };
}

void CMyApp::OnRotationSettings(const CStr&)
{
    ShowDialog(&m_rotation);
}

void CMyApp::OnAppSettings(const CStr&)
{
    ShowDialog(&m_appSettings);
}

void CMyApp::OnGpsSyncSettings(const CStr&)
{
    ShowDialog(&m_gpsSync);
}
