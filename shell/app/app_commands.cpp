// The application's commands: each name is bound to one member of CMyApp.
// Main thread.
//
// Here: "Navigation": the configuration saved, every dialog closed, the map
// screen shown with "MainMenu" over it, the navigation-started flag; "MainMenu
// PATH" sets the pick label ("dlg_address_showmap" for the search menu, else
// "dlg_address_choose") unless a pick handler is installed;
// "TourismMenu"/"DefaultMenu" (navigation cancelled, caches, panels,
// "navdlg.navMode", the menu's and the screen's application type, the raster
// map opened or its tiles freed, the smoother's tuning 0.1/1.0 or 1.0/4.0, the
// alert lists' modes and the map's categories); "SetDispStreetName": the
// screen's street boxes by "displaydlg.roadName", "cityName" and
// "nextRoadName", stacked in navigation mode. The destination search
// (dialogs/destination) and "AddressBook" (the pick table: "CHOOSE" 16 with
// pick mode, "SPECIAL" 1, a destination form 2 ("Tdest" 10) with the
// want-destination flag, the empty argument 1 with the show-on-map label);
// "Recent" (the same table with source 16), "SetDestAddr" (the destination
// dialogs' chooser flags and the pick label), "CorrectWantGeo",
// "PushAppWantDest"/"PopAppWantDest" (a stack of the want-destination flag);
// the recent destinations' save hook (the configuration saved at once) and the
// entry point's CRecentDestinations::Free.
#include "shell/app/my_app.h"

#include "gui/wait_cursor.h"

#include <optional>

#include "shell/want_destination.h"

#include "gui/dialog_result.h"

#include "core/fsys.h"
#include "core/text_convert.h"
#include "gui/desktop.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "gui/dialog_result.h"
#include "gui/localize.h"
#include "gui/resource_locator.h"
#include "gui/wait_cursor.h"
#include "gui/screen_flags.h"
#include "platform/message_box.h"
#include "render/renderer_statics.h"
#include "render/texture_manager.h"
#include "navcon/position_smoother.h"
#include "shell/command.h"
#include "shell/shell_services.h"
#include "shell/want_destination.h"

namespace
{
// The languages written from right to left.
constexpr i32 kLangArabic = 1;
constexpr i32 kLangHebrew = 13;
// The splash pack's pictures in the desktop's image cache.
constexpr const char16_t* kSplashImages[] = {u"splash_title", u"partnerlogo"};
} // namespace

// The commands of the application itself. A command that only shows one
// member dialog is registered by that dialog's own set-up (its line of the
// table in dialog_setup.cpp, next to its skin and services), not here; the
// lists below hold the commands that do more than show a dialog.
void CMyApp::RegisterCommands()
{
    RegisterCommand(u"Quit", MakeDelegate(this, &CMyApp::OnQuit));
    RegisterCommand(u"Minimize", MakeDelegate(this, &CMyApp::OnMinimize));
    RegisterCommand(u"CloseDialog", MakeDelegate(this, &CMyApp::OnCloseDialog));
    RegisterCommand(u"CloseSubDialog", MakeDelegate(this, &CMyApp::OnCloseSubDialog));
    RegisterCommand(u"CloseMenu", MakeDelegate(this, &CMyApp::OnCloseMenu));
    RegisterCommand(u"SaveCVars", MakeDelegate(this, &CMyApp::OnSaveCVars));
    RegisterCommand(u"SetLang", MakeDelegate(this, &CMyApp::OnSetLang));
    RegisterCommand(u"RTLAction", MakeDelegate(this, &CMyApp::OnRtlAction));
    RegisterCommand(u"InitDB", MakeDelegate(this, &CMyApp::OnInitDb));
    RegisterCommand(u"RebuildGCCache", MakeDelegate(this, &CMyApp::OnRebuildGcCache));
    RegisterCommand(u"SplashDialog", MakeDelegate(this, &CMyApp::OnSplashDialog));
    RegisterCommand(u"LowMemory", MakeDelegate(this, &CMyApp::OnLowMemory));
    RegisterCommand(u"EnableFixes", MakeDelegate(this, &CMyApp::OnEnableFixes));
    RegisterCommand(u"SaveSettings", MakeDelegate(this, &CMyApp::OnSaveSettings));
    RegisterCommand(u"RebuildSentences", MakeDelegate(this, &CMyApp::OnRebuildSentences));
    RegisterCommand(u"VoiceCommand", MakeDelegate(this, &CMyApp::OnVoiceCommand));
    for (const char16_t* name : {u"None", u"Test3", u"GlobalMemStatus", u"ReloadScreen", u"Console", u"ShowAltRouteBtn",
                                 u"DumpLeaks", u"DumpTraffic"})
        RegisterCommand(name, MakeDelegate(this, &CMyApp::OnNothing));

    RegisterCommand(u"MainMenu", MakeDelegate(this, &CMyApp::OnMainMenu));
    RegisterCommand(u"PushAppWantDest", MakeDelegate(this, &CMyApp::OnPushAppWantDest));
    RegisterCommand(u"PopAppWantDest", MakeDelegate(this, &CMyApp::OnPopAppWantDest));
    RegisterCommand(u"AddressBook", MakeDelegate(this, &CMyApp::OnAddressBook));
    RegisterCommand(u"Recent", MakeDelegate(this, &CMyApp::OnRecent));
    RegisterCommand(u"SetDestAddr", MakeDelegate(this, &CMyApp::OnSetDestAddr));
    RegisterCommand(u"Coordinates", MakeDelegate(this, &CMyApp::OnCoordinates));
    RegisterCommand(u"CorrectWantGeo", MakeDelegate(this, &CMyApp::OnCorrectWantGeo));
    RegisterCommand(u"MenuNav", MakeDelegate(this, &CMyApp::OnMenuNav));
    RegisterCommand(u"ResetMenuPos", MakeDelegate(this, &CMyApp::OnResetMenuPos));
    RegisterCommand(u"SaveMenuStartPos", MakeDelegate(this, &CMyApp::OnSaveMenuStartPos));
    RegisterCommand(u"RestoreMenuStartPos", MakeDelegate(this, &CMyApp::OnRestoreMenuStartPos));
    RegisterCommand(u"TourismMenu", MakeDelegate(this, &CMyApp::OnTourismMenu));
    RegisterCommand(u"DefaultMenu", MakeDelegate(this, &CMyApp::OnDefaultMenu));
    RegisterCommand(u"Navigation", MakeDelegate(this, &CMyApp::OnNavigation));
    RegisterCommand(u"SendCommAPICBK", MakeDelegate(this, &CMyApp::OnSendCommApiCallback));
    RegisterCommand(u"ShowMessageBoxEx", MakeDelegate(this, &CMyApp::OnShowMessageBoxEx));
    RegisterCommand(u"SetDispStreetName", MakeDelegate(this, &CMyApp::OnSetDispStreetName));

    RegisterCommand(u"TestConfirm", MakeDelegate(this, &CMyApp::OnTestConfirm));
    RegisterCommand(u"TestWait", MakeDelegate(this, &CMyApp::OnTestWait));
    RegisterCommand(u"TestSplash", MakeDelegate(this, &CMyApp::OnTestSplash));
    RegisterCommand(u"TestChoice", MakeDelegate(this, &CMyApp::OnTestChoice));
    RegisterCommand(u"TestPress", MakeDelegate(this, &CMyApp::OnTestPress));
    RegisterCommand(u"TestKeys", MakeDelegate(this, &CMyApp::OnTestKeys));
    RegisterCommand(u"TestLater", MakeDelegate(this, &CMyApp::OnTestLater));
    RegisterCommand(u"TestGpsPosition", MakeDelegate(this, &CMyApp::OnTestGpsPosition));
    RegisterCommand(u"TestMapAt", MakeDelegate(this, &CMyApp::OnTestMapAt));
    RegisterCommand(u"TestSelectRow", MakeDelegate(this, &CMyApp::OnTestSelectRow));
    RegisterCommand(u"TestTrackName", MakeDelegate(this, &CMyApp::OnTestTrackName));
    RegisterCommand(u"TestSimpleEdit", MakeDelegate(this, &CMyApp::OnTestSimpleEdit));
    RegisterCommand(u"TestGuidance", MakeDelegate(this, &CMyApp::OnTestGuidance));
    RegisterCommand(u"TestRouteStatus", MakeDelegate(this, &CMyApp::OnTestRouteStatus));
    RegisterCommand(u"TestRouteProgress", MakeDelegate(this, &CMyApp::OnTestRouteProgress));

    RegisterTrackCommands();
    RegisterSystemCommands();
    RegisterAlertCommands();
    RegisterDriveCommands();
    RegisterPopupCommands();
    RegisterMapCommands();
    RegisterPickedLocationCommands();
}

// --- the program ---

void CMyApp::OnQuit(const CStr& argument)
{
    if (argument == u"FORCE")
    {
        DoQuit();
        return;
    }
    const i32 answer = ConfirmQuit();
    if (answer == 1)
        DoQuit();
    else if (answer == -1)
        PostCommand(u"Minimize");
}

void CMyApp::OnMinimize(const CStr&)
{
    MinimizeToShell();
}

void CMyApp::OnCloseDialog(const CStr&)
{
    CloseTopDialog();
}

void CMyApp::OnCloseSubDialog(const CStr&)
{
    CDialog* top = GetTopDialog();
    if (top && top != &m_mainMenu)
        CloseTopDialog();
}

void CMyApp::OnSetLang(const CStr& argument)
{
    SetLanguage(FindLanguageByCode(argument));
}

void CMyApp::OnRtlAction(const CStr&)
{
    const i32 language = g_langID.Get();
    const bool rightToLeft = language == kLangArabic || language == kLangHebrew;
    if (rightToLeft == (g_bRightToLeft != 0))
        return;
    g_bRightToLeft = rightToLeft ? 1 : 0;
    ReloadScreens();
}

void CMyApp::OnInitDb(const CStr& argument)
{
    // "waitCursor": the wait cursor shows during the load.
    std::optional<CWaitCursor> wait;
    if (argument == u"waitCursor")
        wait.emplace();
    LoadMapDatabases();
}

void CMyApp::OnRebuildGcCache(const CStr&)
{
    // Every database of the data folders gets a fresh search cache.
    const bool built = m_geocoder.RebuildSearchCache(CStr());
    plat::ShowMessageBox("App info", built ? "GC cache built" : "GC cache could not be built",
                         GetDisplay() && !GetDisplay()->IsHeadless());
}

void CMyApp::OnSplashDialog(const CStr& argument)
{
    if (argument != u"free" || !m_splash)
        return;
    // The splash screen, its skin file, its pictures and its pack go.
    delete m_splash;
    m_splash = nullptr;
    ResourceLocator::Instance().ForgetCachedFile(CStr(u"splash"));
    for (const char16_t* image : kSplashImages)
        CDesktop::Instance().DropImage(CStr(image));
    fsys::CFileSystem::Instance().Remove(u"/splash");
}

void CMyApp::OnLowMemory(const CStr& argument)
{
    // The program ran short of memory: a run the system ends from here on
    // tells the user why.
    m_memoryShortage = true;
    RecoverFromLowMemory(argument.IsNotEmpty());
}

void CMyApp::OnEnableFixes(const CStr& argument)
{
    // A number as wcstol reads it (no digits: 0); empty: on.
    bool on = true;
    if (argument.GetLength() > 0)
    {
        const std::string text = WideToUtf8String(argument);
        on = std::strtol(text.c_str(), nullptr, 10) != 0;
    }
    m_gps.EnableFixes(on);
    if (!on)
    {
        plat::CountedCsLock lock(m_gpsStateLock);
        m_gpsFixReceived = 0;
        m_gpsConnectionLost = 0;
    }
}

void CMyApp::OnNothing(const CStr&) {}

// --- destinations ---

void CMyApp::PrepareSearchPick(const CStr& argument, u32 source)
{
    PickRequest& request = CurrentPickRequest();
    if (argument.IsEmpty())
    {
        SetDestinationWanted(false);
        UseShowMapPickLabel();
        request.flags = 1;
    }
    else
    {
        if (!HasPickHandler())
            SetPickLabel(u"dlg_address_choose");
        if (argument == u"CHOOSE")
        {
            SetDestinationWanted(false);
            request.flags = kPickKeep;
            SetPickMode(true, /*runMenuCommands=*/true);
            ConnectLocationPickedHandler();
        }
        else if (argument == u"SPECIAL")
        {
            SetDestinationWanted(false);
            request.flags = 1;
        }
        else
        {
            SetDestinationWanted(true);
            SetDestinationRequest(true);
            request.flags = 2;
        }
    }
    request.acceptedKinds = source;
}

void CMyApp::OnAddressBook(const CStr& argument)
{
    // The address screen's source kind 1; a route destination ("Tdest")
    // takes options 10 and closes the way a route asks.
    constexpr u32 kAddressSource = 1;
    PrepareSearchPick(argument, kAddressSource);
    if (argument.IsNotEmpty() && argument != u"CHOOSE" && argument != u"SPECIAL")
    {
        const bool routeDestination = argument == u"Tdest";
        m_address.m_closeWithCloseDialog = !routeDestination;
        CurrentPickRequest().flags = routeDestination ? 10 : 2;
    }
    ShowDialog(&m_address);
}

void CMyApp::OnCoordinates(const CStr& argument)
{
    constexpr u32 kCoordsSource = 2;
    PrepareSearchPick(argument, kCoordsSource);
    ShowDialog(&m_coords);
}

void CMyApp::OnSetDestAddr(const CStr& argument)
{
    // Whether the destination dialogs hand their choice to the route (a
    // destination form) or to a pick or the map.
    const bool chooser = argument.IsNotEmpty() && argument != u"CHOOSE" && argument != u"SPECIAL" &&
                         argument != u"Tdest";
    m_address.m_destinationChooser = chooser;
    m_coords.m_destinationChooser = chooser ? 1 : 0;
    m_recent.m_keepMenu = chooser ? 1 : 0;
    if (!HasPickHandler())
        SetPickLabel(argument.IsEmpty() ? u"dlg_address_showmap" : u"dlg_address_choose");
}

void CMyApp::OnCorrectWantGeo(const CStr& argument)
{
    if (!m_address.m_destinationChooser)
        return;
    SetDestinationRequest(true);
    // "NOSETWANTDEST": the chosen point goes back to the dialog that asked
    // for it as a dialog result and does not become the route's destination.
    if (argument.IsEmpty())
        SetDestinationWanted(true);
    SetAppDestinationWanted(argument.IsEmpty());
}

void CMyApp::OnPushAppWantDest(const CStr& argument)
{
    PushAppDestinationWanted(argument.IsNotEmpty());
    if (argument.IsNotEmpty())
        SetDestinationRequest(true);
}

void CMyApp::OnPopAppWantDest(const CStr&)
{
    if (PopAppDestinationWanted() && IsAppDestinationWanted())
        SetDestinationRequest(true);
}

void CMyApp::OnRecent(const CStr& argument)
{
    // The pick table with the recent destinations' source kind 16.
    constexpr u32 kRecentSource = 16;
    PickRequest& request = CurrentPickRequest();
    if (argument == u"CHOOSE" || argument == u"SPECIAL")
    {
        SetDestinationWanted(false);
        if (!HasPickHandler())
            SetPickLabel(u"dlg_address_choose");
        request.flags = argument == u"CHOOSE" ? kPickKeep : 1;
        if (argument == u"CHOOSE")
        {
            SetPickMode(true, /*runMenuCommands=*/true);
            ConnectLocationPickedHandler();
        }
    }
    else if (argument.IsNotEmpty())
    {
        SetDestinationRequest(true);
        SetDestinationWanted(true);
        request.flags = 2;
    }
    else
    {
        SetDestinationWanted(false);
        request.flags = 1;
    }
    request.acceptedKinds = kRecentSource;
    ShowDialog(&m_recent);
}

// --- the main menu ---

void CMyApp::OnMainMenu(const CStr& argument)
{
    if (GetTopDialog() == &m_mainMenu)
        return;
    // The menu's day/night choice shows the mode; copying it must not stop
    // the automatic switch.
    if (m_navDialog && g_navDayNightModeMenu.Get() != g_navDayNightMode.Get())
    {
        const bool suppressed = m_skin.IsAutoSwitchSuppressed();
        g_navDayNightModeMenu.Set(g_navDayNightMode.Get());
        if (!suppressed)
            m_skin.AllowAutoSwitch();
    }
    // Words at every blank; a trailing empty word is dropped.
    std::vector<CStr> path;
    if (argument.IsNotEmpty())
    {
        u32 start = 0;
        for (u32 i = 0; i <= argument.GetLength(); i++)
        {
            if (i == argument.GetLength() || argument[i] == u' ')
            {
                path.push_back(argument.Mid(start, i - start));
                start = i + 1;
            }
        }
        if (path.size() > 1 && path.back().IsEmpty())
            path.pop_back();
        // The search menu shows its choice on the map; the others choose.
        if (!HasPickHandler())
            SetPickLabel(path.front() == u"menu_find_title" ? u"dlg_address_showmap" : u"dlg_address_choose");
    }
    m_mainMenu.SetStartPath(path);
    ShowDialog(&m_mainMenu);
}

void CMyApp::OnMenuNav(const CStr& argument)
{
    if (GetTopDialog() != &m_mainMenu)
        return;
    if (argument == u"back")
        m_mainMenu.OnBack();
    else if (argument == u"pageLeft")
        m_mainMenu.OnPageLeft();
    else if (argument == u"pageRight")
        m_mainMenu.OnPageRight();
}

void CMyApp::OnResetMenuPos(const CStr&)
{
    m_mainMenu.ResetMenuPos();
}

void CMyApp::OnSaveMenuStartPos(const CStr&)
{
    m_mainMenu.SaveStartPos();
}

void CMyApp::OnRestoreMenuStartPos(const CStr&)
{
    m_mainMenu.RestoreStartPos();
}

void CMyApp::SetSmootherTuning(bool tourism)
{
    if (!m_smoother)
        return;
    m_smoother->positionWeight = tourism ? 0.1 : 1.0;
    m_smoother->slowSpeed = tourism ? 1.0 : 4.0;
}

void CMyApp::OnTourismMenu(const CStr&)
{
    CWaitCursor wait;
    ExecuteCommand(u"CancelNavigation");
    const bool rasterMaps = g_navIsVectorMaps.Get() == 0;
    if (rasterMaps)
        ExecuteCommand(u"ClearInternalCaches");
    if (m_navDialog && m_navDialog->m_panelsShown)
        m_navDialog->ShowNavigationPanels(true);
    if (g_navMode.Get() != 0)
        g_navMode.Set(0);
    m_mainMenu.SetAppType(1);
    m_mainMenu.ResetMenuPos();
    if (m_navDialog)
    {
        // The raster map chosen last opens before the screen lays itself out
        // for the tourism type (which tests the position against it).
        if (rasterMaps)
        {
            if (CTextureManager* textures = m_navDialog->GetMapView().GetRenderer().m_pTextureManager.get())
                textures->OpenSelectedRasterMap();
        }
        m_navDialog->SetAppType(1);
        m_navDialog->GetMapView().m_appType = 1;
    }
    SetSmootherTuning(true);
    SwitchAlertMode(1);
}

void CMyApp::OnDefaultMenu(const CStr&)
{
    CWaitCursor wait;
    m_mainMenu.SetAppType(0);
    m_mainMenu.ResetMenuPos();
    if (m_navDialog)
    {
        // The raster tiles' textures go with the tourism type.
        if (CTextureManager* textures = m_navDialog->GetMapView().GetRenderer().m_pTextureManager.get())
            textures->FreeTiles();
        m_navDialog->SetAppType(0);
        m_navDialog->GetMapView().m_appType = 0;
    }
    SetSmootherTuning(false);
    SwitchAlertMode(0);
}

void CMyApp::OnSetDispStreetName(const CStr&)
{
    if (!m_navDialog)
        return;
    m_navDialog->UpdateStreetNameBox(g_navMode.Get() != 0, ReadCVarInt(u"displaydlg.roadName", 1) != 0,
                                     ReadCVarInt(u"displaydlg.cityName", 1) != 0,
                                     ReadCVarInt(u"displaydlg.nextRoadName", 1) != 0);
}

void CMyApp::OnNavigation(const CStr&)
{
    if (m_configPath.IsNotEmpty())
        CVarRegistry::Instance().Save(m_configPath);
    // Every dialog closes; a dialog that refuses to leave the stack ends the
    // loop instead of holding it.
    while (!IsDialogStackEmpty())
    {
        const size_t before = OpenDialogStack().size();
        CloseTopDialog();
        if (OpenDialogStack().size() >= before)
            break;
    }
    if (m_navDialog && GetTopDialog() != m_navDialog.get())
    {
        ShowDialog(m_navDialog.get());
        ExecuteCommand(u"MainMenu");
        RepaintNow();
    }
    m_navigationStarted = true;
}

void CMyApp::ReleaseNavDialog()
{
    // The power thread tells the screen: it goes first.
    StopPowerThread();
    m_avoidedLinks.Attach(nullptr, nullptr);
    m_navDialog.reset();
}
