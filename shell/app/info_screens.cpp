// The information screens of the settings menu: the about box ("About") and
// the help viewer ("Help").
//
// Here: ("About" (the about box, "aboutDlg"; the database start-up gives it
// the map data's version through SetDatabaseInfo), "Help" (the help viewer,
// skin "help")); the licence text member m_licenceText is registered as
// "licenceTextDlg" (skin "licence") by ReadLicenceSwitch only under [licence]
// "showLicense", agreed from the start unless "displaydlg.showLicenceText" is
// on.
#include "shell/app/my_app.h"

#include "gui/dialog_manager.h"
#include "shell/command.h"

void CMyApp::SetUpInfoScreens()
{
    RegisterCommand(u"About", MakeDelegate(this, &CMyApp::OnAbout));
    RegisterCommand(u"Help", MakeDelegate(this, &CMyApp::OnHelp));
}

void CMyApp::OnAbout(const CStr&)
{
    ShowDialog(&m_about);
}

void CMyApp::OnHelp(const CStr&)
{
    ShowDialog(&m_help);
}
