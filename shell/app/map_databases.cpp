// The map databases: found in the data folders, loaded at the end of
// start-up behind the splash screen and again by "InitDB".
//
// Here: LoadMapDatabases/"InitDB": data folders, map data version from the
// first "*.nw", countries, road network (the route planner's in-cell search
// installed for the level tables of changed cells), shapes, address database,
// the incompatibility notice, keyboard scripts, the raster maps of "rdb_data"
// handed to the screen; a fresh scene for new databases; RunDatabaseStartup:
// the splash shown again and its step painted before the long load
// (ShowPending), "Navigation", callback 258 with a command interface, the
// language's country without a saved camera.
#include "shell/app/my_app.h"

#include "dialogs/destination/address_vars.h"

#include "core/app_folder.h"
#include "core/byte_reader.h"
#include "core/text_convert.h"
#include "dialogs/destination/address_vars.h"
#include "gui/dialog_manager.h"
#include "gui/keyboard_dialog.h"
#include "gui/localize.h"
#include "shell/command.h"
#include "mapdata/container_file.h"
#include "mapdata/container_format.h"
#include "mapdata/map_data_settings.h"
#include "mapdata/map_label.h"
#include "navscreen/nav_dialog.h"
#include "shell/app/keyboard_scripts.h"
#include "platform/paths.h"
#include "shell/shell_services.h"

#include <cstdio>
#include <string>
#include <vector>

namespace
{
// The map data version assumed while no road network file is found.
constexpr u32 kNoNetworkDataVersion = 0x704;
// Bit 17 of the map data version marks the "NQ" data line, else "TA".
constexpr u32 kDataLineBit = 0x20000;

// The map data version stored in a road network file: 0 when it cannot be read.
u32 ReadNetworkVersion(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return 0;
    u8 head[kContainerDataVersionAt + 4];
    const size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    ByteReader reader(head, n);
    u32 version = 0;
    if (!reader.Seek(kContainerDataVersionAt) || !reader.ReadU32(version))
        return 0;
    return version;
}

} // namespace

void CMyApp::RunDatabaseStartup(const CStr&)
{
    TraceCheckpoint("app-ppc", u"Initializing DB...");
    if (m_splash)
    {
        // Shown first, so that the step's report paints the splash; the
        // loading takes long, so a report the 25 ms rule held back goes to
        // the screen before it.
        ShowDialogIfNotTop(m_splash);
        m_splashSteps++;
        m_splash->SetProgress(CStr(u"Loading map databases..."), -1);
        m_splash->ShowPending();
    }
    LoadMapDatabases();
    RepaintNow();
    ExecuteCommand(u"Navigation");
    PostCommand(u"SplashDialog free");
    // The controlling program may start now.
    if (m_commapi)
        PostCommand(u"SendCommAPICBK 258");
    // A first start (no saved camera) shows the language's country.
    if (g_navCamPos.Get().IsEmpty())
        CenterOnLanguageCountry();
}

void CMyApp::CheckDatabaseLanguage()
{
    // The caches hold names in the spelling of the database language: a
    // new language empties them once.
    plat::CsLock lock(m_roadNetwork.GetLock());
    const i32 key = g_mapLabelSpelling.Get() & 3;
    if (key == m_dbLanguageKey)
        return;
    m_shapes.ClearCaches();
    m_roadNetwork.FlushCellCache(true);
    m_dbLanguageKey = key;
}

void CMyApp::ReadMapDataVersion()
{
    // The first data folder that holds a road network file decides.
    u32 version = kNoNetworkDataVersion;
    for (const CStr& folder : m_countries.GetDataPaths())
    {
        std::vector<CStr> names;
        if (ListFilesByPattern(folder + u"*.nw", names, /*includeHidden=*/true) == 0)
            continue;
        version = ReadNetworkVersion(plat::ResolvePath(WideToUtf8String(folder + names.front())));
        break;
    }
    MapDataVersion.store(version);
}

void CMyApp::LoadMapDatabases()
{
    if (!SetUpDataFolders())
        FatalAppError("DB path invalid - please reinstall");

    // The country list changes under the address database's lock, which
    // the command interface's lookups take on their own threads.
    m_geocoder.Lock();
    std::vector<CStr> codes;
    m_countries.GetCountryCodes(codes);
    for (const CStr& code : codes)
        m_countries.RemoveCountry(code);
    ReadMapDataVersion();
    // Every country the data may cover; loading keeps those whose files are
    // all there.
    m_countries.AddKnownCountries();
    LastContainerError::Clear();
    // Cells whose links were changed get their level tables from the route
    // planner's own search.
    m_networks.SetPathSearch(&m_levelSearch);
    m_roadNetwork.LoadDatabases();
    LoadRasterMapsStep();
    // New map databases: the map asks for a fresh scene.
    if (m_navDialog)
        m_navDialog->RebuildScene();

    // The data folders may hold other files now: the address files are
    // listed anew, the open database and the kept speed restriction file
    // are dropped, and country 0 is opened from the new list.
    m_geocoder.ResetSearch();
    m_addressDatabaseLoaded = true;
    m_geocoder.SetAddressFilesUnscanned();
    m_geocoder.SelectCountry(0);
    m_geocoder.Unlock();

    // Databases that cannot be used are reported once, unless the user
    // switched these notices off.
    if (m_countries.GetCountryCount() > 0 && ConfirmNoticeWantedVar().Get())
    {
        CStr detail = LastContainerError::Get().text;
        bool due = detail.IsNotEmpty();
        if (detail.IsEmpty() && m_shapes.CheckDatabaseVersion(detail) == 0)
            due = true;
        if (detail.IsEmpty() && m_geocoder.CheckDatabaseVersion(&detail) == 0)
            due = true;
        if (due)
        {
            CStr message = TranslatedText(CStr(u"dlg_confirm_warn_incomp"));
            if (detail.IsNotEmpty())
                message += CStr(u" (") + detail + u")";
            RunConfirmBox(/*boxType=*/6, message, /*typeArgument=*/0, /*panel=*/3);
        }
    }
    // The address screen's fields and name lists follow the new databases.
    m_address.UpdateFields(&g_addrCountry);
    OnMapLoadStep();

    CheckDatabaseLanguage();
    SetKeyboardScripts();
    CreateRdsTmcReceiver();

    // The about box names the map data in use.
    const u32 build = m_roadNetwork.FindByName(CStr(u"rus"));
    m_about.SetDatabaseInfo(MapDataVersion.load(), build != 0 ? build : 1, m_countries.GetCountryCount() > 0);
}

void CMyApp::SetKeyboardScripts()
{
    std::vector<CStr> codes;
    m_countries.GetCountryCodes(codes);
    if (CKeyboardDialog* keyboard = GetKeyboardDialog())
        keyboard->SetScriptMask(KeyboardScriptsOfCountries(codes));
}

void CMyApp::OnMapLoadBegin(u32 count)
{
    if (!m_splash)
        return;
    m_splash->SetSteps(0, static_cast<i32>(count));
    m_splash->SetProgress(MapLoadingText(), 0);
}

void CMyApp::OnMapLoadStep()
{
    if (!m_splash)
        return;
    m_splashSteps++;
    m_splash->SetProgress(MapLoadingText(), -1);
}

CStr CMyApp::MapLoadingText()
{
    const CStr loading = TranslatedText(CStr(u"splash_loading_maps"));
    const u32 version = MapDataVersion.load();
    const char16_t* line = (version & kDataLineBit) ? u"NQ" : u"TA";
    CStr text;
    // The build number of the data, when the databases carry one.
    const u32 build = m_roadNetwork.FindByName(CStr(u"rus"));
    if (build != 0)
        text.Format(u"%s %s%X (b%d)", loading, line, version & 0xFFFF, build);
    else if (version != 0)
        text.Format(u"%s %s%X", loading, line, version & 0xFFFF);
    else
        text = loading;
    return text;
}
