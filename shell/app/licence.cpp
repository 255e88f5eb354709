// The licence-agreement screens: "License" and the first run's licence
// steps. Main thread.
//
// The licence-agreement dialog itself is not part of this program yet: until
// it is, "license.accepted" is not registered and reads as false, "License"
// shows nothing and the first run waits at the licence step (start mode 2).
#include "shell/app/my_app.h"

#include "core/cvar.h"

bool CMyApp::IsLicenceAccepted()
{
    const auto* accepted = dynamic_cast<const CBoolCVar*>(CVarRegistry::Instance().Find(CStr(u"license.accepted")));
    return accepted && accepted->Get();
}

void CMyApp::OnLicense(const CStr& argument)
{
    // Once accepted, the text shows again only when asked for "ALWAYS".
    if (argument != u"ALWAYS" && IsLicenceAccepted())
        return;
}

void CMyApp::ReleaseLicenceScreen()
{
}

void CMyApp::ShowStartupLicenceText()
{
}
