// The information screens of the settings menu: the about box ("About") and
// the help viewer ("Help").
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
