// Settings, language and system commands, and the first run's screens.
//
// "MemInfo" (the memory figures in a box), "CursorOnOff" (the pointer shown
// or hidden), "PhoneApp" (the phone dialer, when start-up found one at its
// fixed place), "MainMenuSett" (a main menu option),
// "EnableAltWholeRouteButtons" (the route items of the main menu and the
// map's whole-route button), "PostLangSel" (what follows a language choice).
// "License" and the licence screens are in licence.cpp.
//
// The first run: start-up shows the language choice; "PostLangSel" shows
// the licence text (or the gamma screen first, which goes on to it) and sets
// start mode 2; once the licence is accepted the tick's RunFirstRunFlow sets
// up the receiver (mode 3) and, once the GPS settings and splash screens
// are closed, loads the map databases (mode 0). Main thread.
//
// Here: "MemInfo" (the figures of platform/memory.h's ReadMemoryStatus in a
// box), "CursorOnOff" ("app.showCursor", the pointer through
// platform/cursor.h, the menu's cursorShown), "PhoneApp" (the dialer only from
// the fixed path start-up found), "MainMenuSett N_searchWithGPS",
// "EnableAltWholeRouteButtons" (the five route items, routeViewsEnabled, the
// map's whole-route button), "PostLangSel" (the first run's gamma or licence
// step, start mode 2, the voice of the language, the unit texts, categories,
// key actions, track list, detour texts, the map caches by "langSel::dbLang");
// RunFirstRunFlow, the tick's first-run rules: licence accepted -> mode 3, the
// receiver from "devInfo.xml" or gpsd, else the GPS settings screen; that and
// the splash closed -> mode 0, "SaveCVars", the map databases (the address
// lock start-up took let go); the licence text start-up asked for, once over
// the main menu.
#include "shell/app/my_app.h"

#include "core/log.h"
#include "core/text_convert.h"
#include "dialogs/menus/main_menu_dialog.h"
#include "gui/dialog_manager.h"
#include "gui/localize.h"
#include "gui/resource_locator.h"
#include "mapdata/map_label.h"
#include "navscreen/map_buttons.h"
#include "navscreen/nav_dialog.h"
#include "platform/cursor.h"
#include "platform/memory.h"
#include "platform/message_box.h"
#include "render/map_renderer.h"
#include "shell/command.h"
#include "shell/device_info.h"
#include "shell/shell_services.h"

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <string>

namespace
{
// The main menu's route items, in the order they are switched.
constexpr const char16_t* kRouteItems[] = {u"ViewRoute-NAV", u"AltRoute-NAV", u"TRACKS-SUMMARY", u"TRACKS-ITINERARY",
                                           u"ViewRoute-ROUTE"};

CIntCVar* ShowCursorVar()
{
    return dynamic_cast<CIntCVar*>(CVarRegistry::Instance().Find(CStr(u"app.showCursor")));
}

CIntCVar* VoiceLanguageVar()
{
    return dynamic_cast<CIntCVar*>(CVarRegistry::Instance().Find(CStr(u"voicedlg.voiceLang")));
}

// The folder a program starts in: its path up to the last separator; the
// root when there is none or it is the first character.
CStr ProgramFolder(const CStr& path)
{
    const std::string text = WideToUtf8String(path);
    const size_t at = text.find_last_of("\\/");
    if (at == std::string::npos || at == 0)
        return CStr(u"/");
    return Utf8ToWide(text.c_str(), at);
}
} // namespace

void CMyApp::RegisterSystemCommands()
{
    RegisterCommand(u"EnableAltWholeRouteButtons", MakeDelegate(this, &CMyApp::OnEnableAltWholeRouteButtons));
    RegisterCommand(u"MainMenuSett", MakeDelegate(this, &CMyApp::OnMainMenuSett));
    RegisterCommand(u"PhoneApp", MakeDelegate(this, &CMyApp::OnPhoneApp));
    RegisterCommand(u"MemInfo", MakeDelegate(this, &CMyApp::OnMemInfo));
    RegisterCommand(u"PostLangSel", MakeDelegate(this, &CMyApp::OnPostLangSel));
    RegisterCommand(u"License", MakeDelegate(this, &CMyApp::OnLicense));
    RegisterCommand(u"CursorOnOff", MakeDelegate(this, &CMyApp::OnCursorOnOff));
}

void CMyApp::OnMemInfo(const CStr&)
{
    const plat::MemoryStatus memory = plat::ReadMemoryStatus();
    char text[256];
    std::snprintf(text, sizeof text, "phys.total=%0.2lf kB phys.free=%0.2lf kB\nvirt.total=%0.2lf kB virt.free=%0.2lf kB",
                  static_cast<double>(memory.physicalTotal) / 1024.0, static_cast<double>(memory.physicalFree) / 1024.0,
                  static_cast<double>(memory.virtualTotal) / 1024.0, static_cast<double>(memory.virtualFree) / 1024.0);
    m_lastMemoryReport = Utf8ToWide(text, std::char_traits<char>::length(text));
    plat::ShowMessageBox("Memory info", text, GetDisplay() && !GetDisplay()->IsHeadless());
}

void CMyApp::OnCursorOnOff(const CStr& argument)
{
    CIntCVar* show = ShowCursorVar();
    if (!show)
        return;
    if (argument == u"init")
    {
        if (show->Get() < 0)
        {
            show->Set(0);
            show->NotifyChanged();
        }
    }
    else if (argument.IsEmpty())
    {
        show->Set(show->Get() != 0 ? 0 : 1);
        show->NotifyChanged();
    }
    // "Not decided yet" (-1) counts as shown, as any value but 0 does.
    const bool visible = show->Get() != 0;
    plat::SetPointerVisible(visible);
    m_mainMenu.m_conditions.cursorShown = visible;
    m_mainMenu.OnInitMenu();
    if (argument == u"init")
        return;
    ExecuteCommand(u"CloseMenu");
    ExecuteCommand(u"MainMenu menu_settings_title menu_view_title");
    m_mainMenu.ClearStartPos();
}

void CMyApp::OnPhoneApp(const CStr&)
{
    // The dialer is started only from the fixed place start-up found it at.
    // The phone application's window, which the other devices are asked
    // through ("show phone"), is never known here.
    if (m_phoneDialerPath.IsEmpty())
        return;
    if (!LaunchProgram(ProgramFolder(m_phoneDialerPath), m_phoneDialerPath))
        LogPrintf("phone: %s does not start\n", WideToUtf8String(m_phoneDialerPath).c_str());
}

void CMyApp::OnMainMenuSett(const CStr& argument)
{
    const u32 at = argument.Find(u'_');
    if (at >= argument.GetLength())
        return;
    const std::string number = WideToUtf8String(argument.Left(at));
    const long value = std::strtol(number.c_str(), nullptr, 10);
    if (argument.Mid(at + 1) == u"searchWithGPS")
        m_mainMenu.m_conditions.searchWithGps = value != 0;
    m_mainMenu.OnInitMenu();
}

void CMyApp::OnEnableAltWholeRouteButtons(const CStr& argument)
{
    CStr upper = argument;
    upper.MakeUpper();
    bool enable;
    if (upper == u"TRUE")
        enable = true;
    else if (upper == u"FALSE")
        enable = false;
    else
        return;
    bool& enabled = m_mainMenu.m_conditions.routeViewsEnabled;
    if (enabled == enable)
        return;
    for (const char16_t* id : kRouteItems)
        m_mainMenu.SetItemState(CStr(id), CMainMenuDialog::kStateEnabled, enable);
    enabled = enable;
    if (m_navDialog)
    {
        if (CMapButton* button = m_navDialog->GetWholeRouteButton())
        {
            button->m_visible = enable ? 1 : 0;
            m_navDialog->RequestMapRedraw(false);
        }
    }
}

i32 CMyApp::FindVoiceForLanguage(const CStr& languageCode, const std::vector<CStr>& voiceCodes)
{
    if (languageCode.GetLength() < 2)
        return -1;
    auto same = [](char16_t a, char16_t b) { return std::towupper(a) == std::towupper(b); };
    for (size_t i = 0; i < voiceCodes.size(); i++)
    {
        const CStr& code = voiceCodes[i];
        if (code.GetLength() >= 2 && same(code[0], languageCode[0]) && same(code[1], languageCode[1]))
            return static_cast<i32>(i);
    }
    return -1;
}

void CMyApp::OnPostLangSel(const CStr& argument)
{
    if (!IsLicenceAccepted())
    {
        // The first run: the gamma screen first when no gamma is stored (it
        // goes on to the licence), else the licence text.
        if (!m_gamma.IsReadFromFile())
            ExecuteCommand(u"GammaSettings lang");
        else
            OnLicense(argument);
        m_startMode = 2;
        std::vector<CStr> voiceCodes;
        for (size_t i = 0; i < m_voice.GetLanguageTable().size(); i++)
            voiceCodes.push_back(m_voice.GetLanguageCode(static_cast<u32>(i)));
        const i32 voice = FindVoiceForLanguage(GetLanguageCode(g_langID.Get()), voiceCodes);
        CIntCVar* voiceLanguage = VoiceLanguageVar();
        if (voice >= 0 && voiceLanguage && voiceLanguage->Get() != voice)
        {
            voiceLanguage->Set(voice);
            voiceLanguage->NotifyChanged();
        }
    }

    CMapRenderer::LoadUnitTexts();
    m_poiAlertList.RebuildCategories();
    m_actionKeys.LoadActionList();
    if (m_navDialog)
        m_navDialog->LoadUnitTexts();
    m_trackManager.SetRefreshFlag();
    m_altRoute.OnSkinLoaded();
    {
        plat::CsLock lock(m_roadNetwork.GetLock());
        const u8 spelling = static_cast<u8>(g_mapLabelSpelling.Get() & 3);
        if (spelling != m_dbLanguageCache)
        {
            m_shapes.ClearCaches();
            m_roadNetwork.FlushCellCache(/*force=*/true);
            m_dbLanguageCache = spelling;
        }
    }

    if (argument == u"-mapLang")
    {
        if (m_navDialog)
            m_navDialog->GetMapView().GetGenerator().ClearObjectMaps();
        ExecuteCommand(u"ClearInternalCaches");
    }
}

void CMyApp::ReleaseStartupAddressLock()
{
    if (!m_addressLockHeld)
        return;
    m_addressLockHeld = false;
    m_geocoder.Unlock();
}

void CMyApp::RunFirstRunFlow()
{
    // Rule 1: the licence accepted, the receiver set-up.
    if (m_startMode == 2 && IsLicenceAccepted())
    {
        m_startMode = 3;
        ReleaseLicenceScreen();
        m_poiAlertList.ResetToDefaults(1);
        m_poiAlertList.ResetToDefaults(0);
        ResourceLocator::Instance().ForgetCachedFile(CStr(u"licence"));
        CStr platformType;
        CStr maker;
        GetPlatformInfo(platformType, m_deviceInfo.deviceId, maker);
        DetectGpsReceiver();
    }
    // Rule 2: the receiver set up (or the GPS settings closed) and the
    // splash gone: the map databases.
    if (m_startMode == 3 && !IsDialogOpen(&m_gpsSettings) && (!m_splash || !IsDialogOpen(m_splash)))
    {
        m_startMode = 0;
        if (GetTopDialog() == &m_langSel)
            CloseTopDialog();
        PostCommand(u"SaveCVars");
        if (!m_navigationStarted)
        {
            RunDatabaseStartup(CStr());
            ResetNavigationScreenStep();
        }
        ReleaseStartupAddressLock();
    }
    // Rule 3: the licence text start-up asked for, once, over the main menu.
    if (m_startMode == 0 && GetTopDialog() == &m_mainMenu)
        ShowStartupLicenceText();
}
