// The licence-agreement screens: "License" and the first run's licence
// steps. Main thread.
//
// "License" shows a screen of its own, made on first use and kept until the
// first run's receiver step releases it; the application's member licence
// text (set up by start-up under [licence] "showLicense") is offered once
// over the main menu while it is not agreed to.
//
// Here: ("License": one heap CEulaDialog, skin "licence", "lang" its first-run
// mode; nothing once "license.accepted" unless "ALWAYS"; released by the first
// run's receiver step).
#include "shell/app/my_app.h"

#include "gui/dialog_manager.h"

#include <new>

bool CMyApp::IsLicenceAccepted()
{
    return LicenseAcceptedVar().Get();
}

void CMyApp::OnLicense(const CStr& argument)
{
    // Once accepted, the text shows again only when asked for "ALWAYS".
    if (argument != u"ALWAYS" && IsLicenceAccepted())
        return;
    if (!m_licenceScreen)
    {
        m_licenceScreen.reset(new (std::nothrow) CEulaDialog());
        if (!m_licenceScreen)
            FatalAppError("not enough memory");
        m_licenceScreen->SetSkinName(u"licence");
    }
    // "lang": the language choice's step, with its OK button.
    m_licenceScreen->SetFirstRun(argument == u"lang");
    ShowDialog(m_licenceScreen.get());
}

void CMyApp::ReleaseLicenceScreen()
{
    // A screen still open leaves the stack as it goes.
    m_licenceScreen.reset();
}

void CMyApp::ShowStartupLicenceText()
{
    if (m_licenceText.IsAgreed())
        return;
    // Must agree: agreeing sets the screen's agreed flag, declining quits.
    m_licenceText.SetSkinName(u"licence");
    m_licenceText.SetAlternateText(true);
    m_licenceText.SetFirstRun(false);
    m_licenceText.SetShowOnly(false);
    ShowDialog(&m_licenceText);
}
