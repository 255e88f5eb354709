// The screen's settings: the skins and the automatic day/night switch, the
// language choice, the gamma, the track colours' colour dialog and the
// backlight; their commands and start-up's skin step.
//
// Here: the skin, language, gamma, colour and backlight dialogs' commands
// "SkinSettings", "SetSkinType N", "SetCurrentSkin",
// "SetAutoDayNightIgnoreFlag", "OnSkinChanged" (the skin's menu-button count
// for the layout class, every screen reloaded; the resize path runs it too),
// "SelectLanguage [first]", "GammaSettings [lang]", "ColorSettings
// [lowColor]", "BacklightSettings"; StartSkins, start-up's skin step: the
// scan, "navdlg.dayNightMode" by the clock when "skingDlg.autoDayNight" is on,
// the mode's skin mounted.
#include "shell/app/my_app.h"

#include "core/text_convert.h"
#include "dialogs/menus/main_menu_dialog.h"
#include "gui/dialog_manager.h"
#include "shell/command.h"
#include "shell/screen_metrics.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
// The map screen's day/night mode, written by name: start-up runs before the
// map screen may exist in every program that links this.
CIntCVar* DayNightModeVar()
{
    return dynamic_cast<CIntCVar*>(CVarRegistry::Instance().Find(CStr(u"navdlg.dayNightMode")));
}
} // namespace

void CMyApp::SetUpScreenSettings()
{
    m_backlight.m_showNotice = [this](const CStr& message) {
        RunConfirmBox(/*boxType=*/0, message, /*typeArgument=*/0, /*panel=*/0);
    };
    RegisterCommand(u"SkinSettings", MakeDelegate(this, &CMyApp::OnSkinSettings));
    RegisterCommand(u"SetSkinType", MakeDelegate(this, &CMyApp::OnSetSkinType));
    RegisterCommand(u"SetCurrentSkin", MakeDelegate(this, &CMyApp::OnSetCurrentSkin));
    RegisterCommand(u"SetAutoDayNightIgnoreFlag", MakeDelegate(this, &CMyApp::OnSetAutoDayNightIgnoreFlag));
    RegisterCommand(u"OnSkinChanged", MakeDelegate(this, &CMyApp::OnSkinChanged));
    RegisterCommand(u"SelectLanguage", MakeDelegate(this, &CMyApp::OnSelectLanguage));
    RegisterCommand(u"GammaSettings", MakeDelegate(this, &CMyApp::OnGammaSettings));
    RegisterCommand(u"ColorSettings", MakeDelegate(this, &CMyApp::OnColorSettings));
    RegisterCommand(u"BacklightSettings", MakeDelegate(this, &CMyApp::OnBacklightSettings));
}

void CMyApp::StartSkins()
{
    m_skin.ScanSkins();
    CIntCVar* mode = DayNightModeVar();
    if (g_skinAutoDayNight.Get())
    {
        const i32 night = m_skin.IsNightTime() ? 1 : 0;
        if (mode)
            mode->Set(night);
        else
            m_skin.SetNightMode(night);
    }
    if (mode)
        m_skin.SetNightMode(mode->Get());
    m_skin.SetCurrentSkin(/*force=*/false);
}

void CMyApp::OnSkinSettings(const CStr&)
{
    ShowDialog(&m_skin);
}

void CMyApp::OnSetSkinType(const CStr& argument)
{
    // A decimal number; a missing or unreadable one counts as 0, and one
    // past the list changes nothing.
    const std::string text = WideToUtf8String(argument);
    const long index = std::strtol(text.c_str(), nullptr, 10);
    m_skin.LoadSkin(index < 0 ? 0 : static_cast<i32>(std::min<long>(index, INT32_MAX)), /*force=*/false);
}

void CMyApp::OnSetCurrentSkin(const CStr&)
{
    const CIntCVar* mode = DayNightModeVar();
    const i32 night = mode ? mode->Get() : 0;
    if (night == m_skin.GetNightMode())
        return;
    m_skin.SetNightMode(night);
    m_skin.SetCurrentSkin(/*force=*/false);
}

void CMyApp::OnSetAutoDayNightIgnoreFlag(const CStr&)
{
    m_skin.SuppressAutoSwitch();
}

void CMyApp::OnSkinChanged(const CStr&)
{
    CreateMainMenuButtons();
    ReloadScreens();
}

void CMyApp::OnSelectLanguage(const CStr& argument)
{
    m_langSel.SetFirstRun(argument == u"first");
    ShowDialog(&m_langSel);
}

void CMyApp::OnGammaSettings(const CStr& argument)
{
    m_gamma.SetFirstRun(argument == u"lang");
    ShowDialog(&m_gamma);
}

void CMyApp::OnColorSettings(const CStr& argument)
{
    m_color.SetEditsLowColor(argument == u"lowColor");
    ShowDialog(&m_color);
}

void CMyApp::OnBacklightSettings(const CStr&)
{
    ShowDialog(&m_backlight);
}
