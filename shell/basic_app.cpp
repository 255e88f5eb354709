#include "shell/basic_app.h"

#include "gui/graphics.h"
#include "shell/command.h"

namespace
{
constexpr u32 kBackgroundColour = 0xFF2B3A4A;
}

CBasicApp::CBasicApp() : CAppFrame(u"Velquor", u"VelquorAppClass") {}

void CBasicApp::InitInstance()
{
    RegisterCommand(u"Quit", MakeDelegate(this, &CBasicApp::OnQuit));
    for (const char16_t* name : {u"None", u"Test3", u"GlobalMemStatus", u"ReloadScreen", u"Console", u"ShowAltRouteBtn",
                                 u"DumpLeaks", u"DumpTraffic"})
        RegisterCommand(name, MakeDelegate(this, &CBasicApp::OnNothing));
    PaintBackground();
}

void CBasicApp::OnScreenSizeChanged(i32, i32)
{
    PaintBackground();
}

void CBasicApp::OnQuit(const CStr&)
{
    CloseMainWindow();
}

void CBasicApp::OnNothing(const CStr&) {}

void CBasicApp::PaintBackground()
{
    CGraphics& graphics = CGraphics::Instance();
    const CRect whole{0, 0, graphics.GetWidth(), graphics.GetHeight()};
    graphics.FillRect(whole, kBackgroundColour);
    graphics.NotifyRectChanged(whole);
}
