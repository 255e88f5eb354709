// The navigation screen's map, screen and voice commands, the mode commands
// of its main road ("SetMapMode", "SetNavMode", "CheckLayer",
// "ExecuteChanges", "CloseMenu", "BackToMenu"), the view of the language's
// country after the map databases load, and the answer to a memory
// shortage. Main thread.
//
// Here: the map, screen and voice commands "Zoom", "ZoomInNext"/"ZoomOutBack"
// (the menu's pages when the map is not on top), "Center", "SetGPSCentering",
// "DayNight", "HideToolbar", "ShowNavToolbar", "ToggleNavView",
// "ToggleNavMode", "OnNavModeChange", "SimulationSpeed" (1..10,
// "appDlg.simSpeed"), "SpeedLimitHit" (10 s apart), "ClearInternalCaches",
// "Test", "Test2"; the main road's "ExecuteChanges", "CloseMenu",
// "BackToMenu", "SetMapMode", "SetNavMode", "CheckLayer" with ApplyNavMode;
// start-up's ResetNavigationScreenStep after the databases;
// CenterOnLanguageCountry (the capital table, "eng" read as "gbr", else the
// address database's first country, its capital or first municipality; a
// capital no loaded map reaches gives way to its first municipality; a time
// zone and [application] "default_zoom" only from the table) when
// "navdlg.camPos" is empty; RecoverFromLowMemory ("LowMemory": the first
// shortage and one after three minutes soft, the caches; else hard: simulation
// and navigation stopped, "status_unreachable", the message box); ProbeMemory;
// ClearRouteLine; the database language key (map_databases.cpp step: the
// caches emptied once per change).
#include "shell/app/my_app.h"

#include "core/app_folder.h"
#include "core/geo.h"
#include "core/log.h"
#include "core/text_convert.h"
#include "dialogs/destination/favorites_dialogs.h"
#include "dialogs/settings/map_settings_dialog.h"
#include "dialogs/settings/display_dialog.h"
#include "dialogs/settings/speed_restrictions_dialog.h"
#include "dialogs/settings/voice_dialog.h"
#include "gui/dialog_manager.h"
#include "gui/dialog_stack.h"
#include "gui/localize.h"
#include "gui/resource_locator.h"
#include "mapdata/map_label.h"
#include "navcon/nav_controller.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "poi/alert_sounds.h"
#include "render/renderer_statics.h"
#include "shell/command.h"
#include "shell/frame_state.h"
#include "shell/shell_services.h"
#include "tracks/track.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace
{
// "Volume" and "SimulationSpeed" steps and bounds.
constexpr i32 kSimSpeedMin = 1;
constexpr i32 kSimSpeedMax = 10;
// "Zoom": the steps of one command.
constexpr i32 kZoomCommandSteps = 16;
// "SpeedLimitHit": at most one warning in this many milliseconds.
constexpr u32 kSpeedLimitIntervalMs = 10000;
// A soft memory recovery needs this long since the last one.
constexpr u32 kShortageRepeatMs = 180000;
// The route status kind of a hard memory recovery.
constexpr u32 kUnreachableKind = 8;
// The start zoom of the language's country (metres) when settings.ini
// names none.
constexpr i32 kDefaultZoomMetres = 4000;
// "SetMapMode" zooms (metres).
constexpr i64 kTourismRasterZoom = 100;
constexpr i64 kKeptZoom = 300;
constexpr i64 kStreetZoom = 450;
constexpr i64 kPlaceZoom = 2000;
// The route status start-up shows.
constexpr u32 kReadyStatusFlags = 0x40;
// A time zone offset outside -12..12, or this, is never taken.
constexpr i32 kNoOffset = 100;

// The capital of each country whose language the program speaks: degrees,
// and the time zone offset in hours.
struct Capital
{
    const char16_t* code;
    double latitude;
    double longitude;
    i32 offset;
};
constexpr Capital kCapitals[] = {
    {u"rus", 55.7559, 37.6177, 3},
    {u"cze", 50.0881, 14.4207, 1},
    {u"deu", 52.5235, 13.4129, 1},
    // London lies west of Greenwich.
    {u"gbr", 51.5005, -0.1262, 0},
    {u"pol", 52.2333, 21.0099, 1},
};

// The argument as wcstol reads a decimal number (no digits: 0).
long ReadDecimal(const CStr& argument)
{
    const std::string text = WideToUtf8String(argument);
    return std::strtol(text.c_str(), nullptr, 10);
}

// Sets an integer variable and notifies it, only when the value changes.
void SetAndNotify(CIntCVar& var, i32 value)
{
    if (var.Get() != value)
        var.Set(value);
}

// A renderer switch takes its new value; a change asks for a new frame.
bool SetRendererSwitch(std::atomic<u8>& sw, bool on)
{
    const u8 value = on ? 1 : 0;
    if (sw.load() == value)
        return false;
    sw.store(value);
    return true;
}
} // namespace

void CMyApp::RegisterMapCommands()
{
    RegisterCommand(u"Zoom", MakeDelegate(this, &CMyApp::OnZoom));
    RegisterCommand(u"ZoomInNext", MakeDelegate(this, &CMyApp::OnZoomInNext));
    RegisterCommand(u"ZoomOutBack", MakeDelegate(this, &CMyApp::OnZoomOutBack));
    RegisterCommand(u"Center", MakeDelegate(this, &CMyApp::OnCenter));
    RegisterCommand(u"SetGPSCentering", MakeDelegate(this, &CMyApp::OnSetGpsCentering));
    RegisterCommand(u"DayNight", MakeDelegate(this, &CMyApp::OnDayNight));
    RegisterCommand(u"HideToolbar", MakeDelegate(this, &CMyApp::OnHideToolbar));
    RegisterCommand(u"ShowNavToolbar", MakeDelegate(this, &CMyApp::OnShowNavToolbar));
    RegisterCommand(u"ToggleNavView", MakeDelegate(this, &CMyApp::OnToggleNavView));
    RegisterCommand(u"ToggleNavMode", MakeDelegate(this, &CMyApp::OnToggleNavMode));
    RegisterCommand(u"OnNavModeChange", MakeDelegate(this, &CMyApp::OnNavModeChange));
    RegisterCommand(u"SimulationSpeed", MakeDelegate(this, &CMyApp::OnSimulationSpeed));
    RegisterCommand(u"SpeedLimitHit", MakeDelegate(this, &CMyApp::OnSpeedLimitHit));
    RegisterCommand(u"ClearInternalCaches", MakeDelegate(this, &CMyApp::OnClearInternalCaches));
    RegisterCommand(u"Test", MakeDelegate(this, &CMyApp::OnTest));
    RegisterCommand(u"Test2", MakeDelegate(this, &CMyApp::OnTest2));
    RegisterCommand(u"ExecuteChanges", MakeDelegate(this, &CMyApp::OnExecuteChanges));
    RegisterCommand(u"BackToMenu", MakeDelegate(this, &CMyApp::OnBackToMenu));
    RegisterCommand(u"SetMapMode", MakeDelegate(this, &CMyApp::OnSetMapMode));
    RegisterCommand(u"SetNavMode", MakeDelegate(this, &CMyApp::OnSetNavMode));
    RegisterCommand(u"CheckLayer", MakeDelegate(this, &CMyApp::OnCheckLayer));
}

// ---- map view and camera ----

void CMyApp::OnZoom(const CStr& argument)
{
    const bool in = argument == u"-in";
    if (!m_navDialog || (!in && argument != u"-out"))
        return;
    // The map follows the vehicle again (navigation mode keeps that state).
    if (g_navMode.Get() != 0)
        m_navDialog->SetAutoMode(true);
    if (in)
        m_navDialog->ZoomIn(kZoomCommandSteps);
    else
        m_navDialog->ZoomOut(kZoomCommandSteps);
    m_navDialog->RefreshMapView();
    m_navDialog->RequestMapRedraw(true);
}

void CMyApp::OnZoomInNext(const CStr&)
{
    if (m_navDialog && GetTopDialog() == m_navDialog.get())
        OnZoom(CStr(u"-in"));
    else
        OnMenuNav(CStr(u"pageRight"));
}

void CMyApp::OnZoomOutBack(const CStr&)
{
    if (m_navDialog && GetTopDialog() == m_navDialog.get())
        OnZoom(CStr(u"-out"));
    else
        OnMenuNav(CStr(u"back"));
}

void CMyApp::OnCenter(const CStr& argument)
{
    if (!m_navDialog || GetTopDialog() != m_navDialog.get())
        return;
    const i32 value = g_mapCenter.Get();
    if (g_navAppType.Get() == 0)
    {
        if (argument == u"CENTER")
            SetAndNotify(g_mapCenter, 1);
        else if (argument == u"NOT_CENTER")
            SetAndNotify(g_mapCenter, 0);
        else if (argument.IsEmpty())
            SetAndNotify(g_mapCenter, value == 0 ? 1 : 0);
        return;
    }
    if (argument == u"CENTER")
        SetAndNotify(g_mapCenter, 1);
    else if (argument == u"NOT_CENTER")
        SetAndNotify(g_mapCenter, 0);
    else if (argument == u"CENTER_NAZIMUTH")
        SetAndNotify(g_mapCenter, 2);
    else if (argument.IsEmpty() && value >= 0 && value <= 2)
        SetAndNotify(g_mapCenter, (value + 1) % 3);
}

void CMyApp::OnSetGpsCentering(const CStr& argument)
{
    if (!m_navDialog)
        return;
    SetAndNotify(g_mapCenter, argument.IsNotEmpty() && ReadDecimal(argument) != 0 ? 1 : 0);
}

// ---- day, night and the screen ----

void CMyApp::OnDayNight(const CStr& argument)
{
    if (m_navDialog)
    {
        if (argument == u"-day" && g_navDayNightMode.Get() != 0)
            g_navDayNightMode.Set(0);
        else if (argument == u"-night" && g_navDayNightMode.Get() == 0)
            g_navDayNightMode.Set(1);
    }
    if (!m_navDialog || GetTopDialog() != m_navDialog.get())
        return;
    m_navDialog->RequestMapRedraw(true);
    if (m_navDialog->IsFullscreenMap())
        m_navDialog->Invalidate(false);
    else
        m_navDialog->GetMapWindow().Invalidate(false);
}

void CMyApp::OnHideToolbar(const CStr&)
{
    if (m_navDialog)
        m_navDialog->HideToolbar();
}

void CMyApp::OnShowNavToolbar(const CStr&)
{
    if (m_navDialog)
        m_navDialog->OnToolButton(-1);
}

void CMyApp::OnToggleNavView(const CStr&)
{
    g_rendererView.Set(g_rendererView.Get() == 0 ? 1 : 0);
}

void CMyApp::OnToggleNavMode(const CStr&)
{
    if (!m_navDialog)
        return;
    if (m_navDialog->m_guidancePanels)
        m_navDialog->ShowNavigationPanels(true);
    g_navMode.Set(g_navMode.Get() == 0 ? 1 : 0);
    m_navDialog->GetMapView().m_following = 0;
    m_navDialog->SetAutoMode(m_navDialog->IsAutoMode());
}

void CMyApp::OnNavModeChange(const CStr&)
{
    ExecuteCommand(u"SetDispStreetName");
    if (!m_navDialog)
        return;
    CMapView& view = m_navDialog->GetMapView();
    const bool mapMode = g_navMode.Get() == 0;
    view.GetGenerator().ClearObjectMaps();
    if (mapMode)
        view.m_vehiclePosition = CVector3();
    ExecuteCommand(u"POIStatusChanged");
    const bool bans = mapMode ? g_displayDrivingBansInMap.Get() : g_displayDrivingBans.Get();
    const bool directions = mapMode ? g_displayDirectionsInMap.Get() : g_displayDirections.Get();
    const bool changed = SetRendererSwitch(g_showDrivingBans, bans) | SetRendererSwitch(g_showDirections, directions);
    // Roads are converted with the switches: a change needs a new scene.
    if (changed)
        m_navDialog->RebuildScene();
    ExecuteCommand(u"ExecuteChanges geo_hard_reload");
}

void CMyApp::OnCheckLayer(const CStr&)
{
    if (m_navDialog)
        m_navDialog->RefreshMapView();
}

void CMyApp::OnExecuteChanges(const CStr& argument)
{
    if (!m_navDialog)
        return;
    const bool noReload = argument == u"no_data_reload";
    CMapView& view = m_navDialog->GetMapView();
    if (argument == u"geo_hard_reload")
        view.ClearScene(true);
    // The data reload is the generator's new scene; a set request stays.
    if (!noReload)
        view.GetGenerator().m_sceneChanged.store(1);
    m_navDialog->RequestMapRedraw(true);
    if (noReload)
        m_navDialog->RenderMapNow();
}

// ---- the navigation screen's modes ----

void CMyApp::ApplyNavMode(i32 mode, bool streetName)
{
    if (m_navDialog && m_navDialog->m_guidancePanels)
        m_navDialog->ShowNavigationPanels(true);
    if (g_navMode.Get() != mode)
        g_navMode.Set(mode);
    if (m_navDialog)
    {
        m_navDialog->GetMapView().m_following = 0;
        if (mode != 0)
            m_navDialog->SetAutoMode(m_navDialog->IsAutoMode());
    }
    if (streetName)
        ExecuteCommand(u"SetDispStreetName");
}

void CMyApp::OnSetMapMode(const CStr& argument)
{
    CStr text = argument;
    const bool keep = text.GetLength() > 0 && text[text.GetLength() - 1] == u'#';
    if (keep)
        text = text.Left(text.GetLength() - 1);
    if (m_navDialog && text.IsNotEmpty())
    {
        if (text == u"-")
        {
            if (g_displayClickStreet.Get())
                m_navDialog->HideLocationText();
        }
        else if (text[0] == u'+')
        {
            const CStr rest = text.Mid(1);
            const u32 dollar = rest.Find(u'$');
            if (dollar >= rest.GetLength())
                m_navDialog->ShowLocationText(rest, CStr());
            else
                m_navDialog->ShowLocationText(rest.Left(dollar), rest.Mid(dollar + 1));
        }
        else
        {
            m_navDialog->ShowLocationText(text, TranslatedText(CStr(u"__munic_center")));
        }
    }
    i64 zoom = kPlaceZoom;
    if (g_navAppType.Get() != 0 && g_navIsVectorMaps.Get() == 0)
        zoom = kTourismRasterZoom;
    else if (keep)
        zoom = kKeptZoom;
    else if (text.IsEmpty() || text == u"-" || text[0] == u'+')
        zoom = kStreetZoom;
    if (m_navDialog)
        m_navDialog->SetZoomPos(zoom << 32);
    ApplyNavMode(0, /*streetName=*/true);
}

void CMyApp::OnSetNavMode(const CStr&)
{
    ApplyNavMode(1, /*streetName=*/true);
}

// ---- voice and simulation ----

void CMyApp::OnSimulationSpeed(const CStr& argument)
{
    if (argument == u"-up")
    {
        g_appSimSpeed.Set(g_appSimSpeed.Get() + 1);
        if (g_appSimSpeed.Get() > kSimSpeedMax)
            g_appSimSpeed.Set(kSimSpeedMax);
    }
    else if (argument == u"-down")
    {
        g_appSimSpeed.Set(g_appSimSpeed.Get() - 1);
        if (g_appSimSpeed.Get() < kSimSpeedMin)
            g_appSimSpeed.Set(kSimSpeedMin);
    }
}

void CMyApp::OnSpeedLimitHit(const CStr&)
{
    const u32 now = plat::TickMs();
    // The first warning of a run is spoken at once.
    if (m_lastSpeedLimitWarning && now - *m_lastSpeedLimitWarning < kSpeedLimitIntervalMs)
        return;
    m_lastSpeedLimitWarning = now;
    if (g_frameState.starting || g_frameState.closing)
        return;
    CStr command(u"speed_limit");
    if (g_speedWarnSound.Get())
    {
        const std::vector<CStr>& names = g_poiVoicesNames.Get();
        const i32 index = g_speedWarnSoundIndex.Get();
        command = index >= 0 && static_cast<size_t>(index) < names.size() ? names[static_cast<size_t>(index)] : CStr();
    }
    if (command.IsEmpty())
        return;
    m_speedLimitWarnings++;
    Announce(command.GetString());
}

// ---- caches and memory ----

void CMyApp::OnClearInternalCaches(const CStr& argument)
{
    UpdateRouteTitles(CStr());
    ResourceLocator::Instance().ClearCache();
    if (m_navDialog)
    {
        const bool low = m_lowMemoryCheck ? m_lowMemoryCheck() : IsLowMemory(1);
        CMapView& view = m_navDialog->GetMapView();
        // Short of memory, the drawn cells stay until the scene is rebuilt
        // and only the object cache goes.
        view.ClearScene(!low);
        view.GetGenerator().ClearObjectMaps();
        view.GetGenerator().m_sceneChanged.store(1);
    }
    m_roadNetwork.FlushCellCache(false);
    m_shapes.ClearCaches();
    if (argument.IsEmpty() && m_navController)
    {
        navcon::ClearLinkAttributeOverrides(*m_navController);
        m_avoidedLinks.Clear();
    }
}

void CMyApp::OnTest(const CStr&)
{
    const CStr report = m_shapes.GetCacheReport();
    LogPrintf("Cache info: %s", WideToUtf8String(report).c_str());
    plat::ShowMessageBox("Cache info", WideToUtf8String(report), GetDisplay() && !GetDisplay()->IsHeadless());
}

void CMyApp::OnTest2(const CStr&)
{
    ProbeMemory();
}

void CMyApp::ProbeMemory()
{
    ProbeVirtualMemory();
    m_memoryProbes++;
}

void CMyApp::RecoverFromLowMemory(bool hard)
{
    const u32 now = plat::TickMs();
    // The first shortage of a run is soft, whatever the tick count says.
    if (!hard && (!m_lastShortage || now - *m_lastShortage > kShortageRepeatMs))
    {
        m_lastShortage = now;
        OnClearInternalCaches(CStr());
        return;
    }
    m_lastShortage.reset();
    ExecuteCommand(u"StopSimulation");
    ExecuteCommand(u"CancelNavigation");
    if (m_navDialog)
        m_navDialog->UpdateRouteStatus(u"status_unreachable", kUnreachableKind);
    if (GetTopDialog() != &m_messageBox)
        ShowDialog(&m_messageBox);
    if (m_navController)
        navcon::ClearLinkAttributeOverrides(*m_navController);
    m_avoidedLinks.Clear();
    m_hardRecoveries++;
    ProbeMemory();
}

void CMyApp::ClearRouteLine()
{
    if (m_navDialog)
        BuildRouteDrawGeometry(m_navDialog->GetMapView().GetRenderer(), {}, {});
}

// ---- the main menu over the navigation screen ----

bool CMyApp::CloseDownToMainMenu()
{
    CDialog* navigation = m_navDialog.get();
    while (!IsDialogStackEmpty())
    {
        CDialog* top = GetTopDialog();
        if (top == &m_mainMenu)
            return true;
        if (navigation && top == navigation)
            return false;
        const size_t before = OpenDialogStack().size();
        CloseTopDialog();
        // A dialog that refuses to leave ends the walk.
        if (OpenDialogStack().size() >= before)
            return false;
    }
    return false;
}

void CMyApp::OnCloseMenu(const CStr&)
{
    if (!IsDialogOpen(&m_mainMenu) || IsDialogStackEmpty())
        return;
    if (CloseDownToMainMenu())
        CloseTopDialog();
}

void CMyApp::OnBackToMenu(const CStr&)
{
    if (!IsDialogOpen(&m_mainMenu) || IsDialogStackEmpty())
        return;
    if (!CloseDownToMainMenu())
        return;
    CloseTopDialog();
    const bool navigationOnTop = m_navDialog && GetTopDialog() == m_navDialog.get();
    if (navigationOnTop || (IsDialogStackEmpty() && !m_navDialog))
        ExecuteCommand(u"MainMenu");
}

// ---- start-up ----

void CMyApp::ResetNavigationScreenStep()
{
    ZeroVehiclePosition();
    ExecuteCommand(u"StopSimulation");
    ExecuteCommand(u"POIStatusChanged");
    ZeroVehiclePosition();
    InvalidateLastPosition();
    if (m_navDialog)
    {
        m_navDialog->RequestMapRedraw(true);
        m_navDialog->UpdateRouteStatus(u"status_ready", kReadyStatusFlags);
        if (g_navDayNightModeMenu.Get() != g_navDayNightMode.Get())
            g_navDayNightModeMenu.Set(g_navDayNightMode.Get());
    }
    // The copy is no choice of the user's: the clock may switch again.
    m_skin.AllowAutoSwitch();
    CMapRenderer::LoadUnitTexts();
}

// ---- the view of the language's country ----

bool CMyApp::FindCapital(const CStr& code, CGeoPoint& position, i32& offset)
{
    for (const Capital& capital : kCapitals)
    {
        if (code != capital.code)
            continue;
        position = CGeoPoint(DegreesToUnits(capital.latitude), DegreesToUnits(capital.longitude));
        offset = capital.offset;
        return true;
    }
    return false;
}

void CMyApp::CenterOnLanguageCountry()
{
    CStr code = GetLanguageCode(g_langID.Get());
    if (code == u"eng")
        code = u"gbr";
    CGeoPoint position;
    i32 offset = kNoOffset;
    std::vector<CStr> installed;
    m_countries.GetCountryCodes(installed);
    bool tableMatch = false;
    const bool installedMatch = std::find(installed.begin(), installed.end(), code) != installed.end();
    if (installedMatch)
        tableMatch = FindCapital(code, position, offset);
    if (!tableMatch)
    {
        // The address database's first installed country.
        m_geocoder.Lock();
        if (m_geocoder.SelectCountry(0) == 1)
        {
            const i32 selected = m_geocoder.GetSelectedCountryIndex();
            const CStr country = selected >= 0 ? m_geocoder.GetCountryEntry(static_cast<u32>(selected)).code : CStr();
            tableMatch = FindCapital(country, position, offset);
            MunicipalityRecord first;
            if (!tableMatch && m_geocoder.GetMunicipality(0, &first) == 1)
                position = CGeoPoint(first.latitude, first.longitude);
        }
        m_geocoder.Unlock();
    }
    // A capital the loaded maps do not reach (a map of one district or town)
    // would show an empty map: the country's first municipality instead; the
    // table's time zone and zoom still hold.
    if (tableMatch && m_shapes.GetDatabaseCount() > 0 && !m_shapes.CoversPoint(MapPoint{position.lon, position.lat}))
    {
        m_geocoder.Lock();
        const i32 selected = m_geocoder.GetSelectedCountryIndex();
        const CStr country = selected >= 0 ? m_geocoder.GetCountryEntry(static_cast<u32>(selected)).code : CStr();
        MunicipalityRecord first;
        if ((!installedMatch || country == code || m_geocoder.SelectCountryByName(code) == 1)
            && m_geocoder.GetMunicipality(0, &first) == 1 && first.latitude != kCoordinateUnset)
            position = CGeoPoint(first.latitude, first.longitude);
        m_geocoder.Unlock();
    }
    // Without a country or a municipality that can be read the map stays.
    if (!position.IsSet() || !m_navDialog)
        return;
    const CVector3 vector = LatLonToVector(position.LatDegrees(), position.LonDegrees());
    CMapView& view = m_navDialog->GetMapView();
    CVector3 target = vector;
    target.Shift12();
    view.m_followPoint = target;
    view.m_vehiclePosition = CVector3();
    view.m_displayedVehiclePosition = CVector3();
    view.SetCenter(vector, /*markDirty=*/true);
    m_navDialog->RequestMapRedraw(true);
    if (!tableMatch)
        return;
    if (offset != kNoOffset && offset != g_gpsSyncGmtShift.Get() && offset >= -12 && offset <= 12)
        g_gpsSyncGmtShift.Set(offset);
    i32 zoom = kDefaultZoomMetres;
    GetAppIniInt(u"default_zoom", zoom);
    m_navDialog->SetZoomPos(static_cast<i64>(zoom) << 32);
}
