// The dialog set-up of start-up: every dialog gets its skin name (its skin
// file is read when it is first shown) and, where other code looks it up,
// its registry name, and is given the services and dialogs it works with.
// The command registration and the screen skin come at fixed points of the
// same sequence.
//
// Here: the set-up table: one line per dialog or service; skins, registry
// names, what each is given; the navigation screen (navscreen/, held by
// pointer) made and registered "navDlg" early, its map view, info boxes and
// the generator's low-resolution flag wired after the screen skin, its skin
// "nav_plain" after the main menu; "rendererView" also reaches its
// On2D3DChanged.
#include "shell/app/my_app.h"

#include "gui/desktop.h"
#include "gui/dialog_manager.h"
#include "gui/graphics.h"
#include "gui/keyboard_dialog.h"
#include "gui/resource_locator.h"
#include "gui/sdf_reader.h"
#include "gui/wait_cursor.h"
#include "gui/dialog_result.h"
#include "shell/want_destination.h"
#include "shell/command.h"
#include "shell/screen_metrics.h"
#include "shell/shell_services.h"

namespace
{
// The screen skin's "_pct_back", shown where no dialog covers the desktop.
constexpr u32 kBackgroundColour = 0xFF1E2A33;

template <auto Member>
CDialog* DialogOf(CMyApp& app)
{
    return &(app.*Member);
}

// One line of the set-up: a dialog, or a step of the application's own.
struct SetupRow
{
    bool step;                   // advances the splash first
    const char16_t* trace;       // start-up trace text, or null
    CDialog* (*dialog)(CMyApp&); // null for a step of the application's own
    const char16_t* skin;        // null: no skin name given here
    const char16_t* registry;    // null: not looked up by name
    void (CMyApp::*before)();    // before the skin name (or the step itself)
    void (CMyApp::*after)();     // after the skin name and the registration
};
constexpr bool kStep = true;
constexpr bool kNoStep = false;
} // namespace

void CMyApp::SetUpDialogs()
{
    // The set-up table, in the order start-up runs it.
    //
    // Adding a dialog or a service to the program is one line here (and the
    // member of CMyApp it names): its place in the order, whether it advances
    // the splash, its trace text, its skin and registry names, and the member
    // functions that give it what it works with before and after its skin.
    // Everything given before the skin is in place when the skin is first
    // read. Keep the order: later lines may rely on earlier ones.
    static const SetupRow kRows[] = {
        // Settings, voice and GPS dialogs.
        {kStep, u"[dlg] voice_set 1", DialogOf<&CMyApp::m_choice>, u"voice_set1", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_voiceSelect>, u"voice_set2", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_voice>, u"voice", u"voiceDlg", &CMyApp::SetUpVoiceDialog, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_display>, u"display", nullptr, &CMyApp::SetUpDisplayDialogs, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_displayTourism>, u"display_tourism", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_mapSettings>, u"map_set", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_rotation>, u"rotation", nullptr, &CMyApp::SetUpDeviceSettings, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_appSettings>, u"application", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_gpsSync>, u"gps_sync", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_speedRestrictions>, u"speed_restrictions", u"speedRestrDlg", nullptr,
         nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_skin>, u"skin", u"skinDlg", &CMyApp::SetUpScreenSettings, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_langSel>, u"lang_sel", u"langSelDlg", nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_gamma>, u"gamma", u"gammaDlg", nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_color>, u"color", u"colorDlg", nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_backlight>, u"backlight", u"backlightDlg", nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_dataManager>, u"data_manager", u"dataManagerDlg",
         &CMyApp::SetUpDataSettings, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_adjust>, u"adjust_set", u"adjustDlg", nullptr, nullptr},
        // The key bindings are live from here on (the texts are loaded).
        {kNoStep, nullptr, DialogOf<&CMyApp::m_actionKeys>, u"action_keys", u"actionKeysDlg", nullptr,
         &CMyApp::SetUpActionKeys},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_about>, u"about", u"aboutDlg", &CMyApp::SetUpInfoScreens, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_help>, u"help", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_rdsTmc>, u"rdstmc", nullptr, &CMyApp::SetUpRdsTmcDialog, nullptr},
        // The GPS settings screen and its three helpers.
        {kNoStep, nullptr, DialogOf<&CMyApp::m_gpsSettings>, u"gps_set", nullptr, &CMyApp::SetUpGpsDialogs,
         &CMyApp::ConnectGpsPositionReset},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_gpsType>, u"gps_set1", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_gpsList>, u"gps_set2", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_gpsBaud>, u"gps_set3", nullptr, nullptr, nullptr},
        // The navigation screen is made here and registered as "navDlg".
        {kNoStep, nullptr, nullptr, nullptr, nullptr, &CMyApp::CreateNavDialog, nullptr},
        // Services, screen skin and destination dialogs.
        {kStep, nullptr, nullptr, nullptr, nullptr, &CMyApp::ConnectViewSignals, nullptr},
        {kStep, nullptr, nullptr, nullptr, nullptr, &CMyApp::RegisterCommands, nullptr},
        // The screen skin was read before the splash was shown (SetUpSplash).
        {kStep, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        // The navigation screen's map view and info boxes.
        {kNoStep, nullptr, nullptr, nullptr, nullptr, &CMyApp::WireNavDialog, nullptr},
        {kStep, nullptr, DialogOf<&CMyApp::m_mainMenu>, u"mainmenu", u"mainDlg", &CMyApp::CreateMainMenuButtons,
         nullptr},
        // The smoother, the navigation controller and its routing thread.
        {kNoStep, nullptr, nullptr, nullptr, nullptr, &CMyApp::SetupNavigation, nullptr},
        // The navigation screen's skin, after its controller and address database.
        {kStep, nullptr, nullptr, nullptr, nullptr, &CMyApp::SetUpNavDialog, nullptr},
        {kStep, nullptr, DialogOf<&CMyApp::m_itinerary>, u"itinerary", nullptr, &CMyApp::SetUpItineraryDialog,
         nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_address>, nullptr, u"adrDlg", &CMyApp::SetUpAddressDialog, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_finalSelect>, u"finalselect", u"finalSelectDlg",
         &CMyApp::SetUpFinalSelectDialog, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_lookup>, u"lookup", u"lookupDlg", &CMyApp::SetUpLookupDialog, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_recent>, u"recent", u"recentDlg", &CMyApp::SetUpRecentDialog, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_houseNum>, u"house_num", u"houseNumDlg", &CMyApp::SetUpHouseNumDialog,
         nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_countrySel>, u"countrysel", u"countrySelDlg", nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_coords>, u"coords", u"coordsDlg", &CMyApp::SetUpCoordsDialog, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_address>, u"address", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_poiSearch>, u"poi_type", u"poiDlg", &CMyApp::SetUpPoiSearchDialog,
         nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_simpleEdit>, u"simple_edit", u"simpleEditDlg", nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_routePointInfo>, u"rtpt_info", nullptr,
         &CMyApp::SetUpRoutePointInfoDialog, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_homeOffice>, u"homeOffice", nullptr, &CMyApp::SetUpHomeOfficeDialog,
         nullptr},
        // Route, system and track dialogs.
        {kStep, nullptr, DialogOf<&CMyApp::m_wait>, u"wait", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_gpsTest>, u"gps_test", nullptr, nullptr, nullptr},
        {kStep, nullptr, DialogOf<&CMyApp::m_confirm>, u"confirm", u"confirmDlg", nullptr, nullptr},
        {kStep, nullptr, DialogOf<&CMyApp::m_messageBox>, u"msgbox", nullptr, nullptr, nullptr},
        {kStep, nullptr, DialogOf<&CMyApp::m_lockScreen>, u"unlock", nullptr, &CMyApp::SetUpLockScreenDialog, nullptr},
        {kStep, nullptr, DialogOf<&CMyApp::m_quickVolume>, u"vol_quick", nullptr, &CMyApp::SetUpQuickVolumeDialog,
         nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_routing>, u"routing", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_routingSet>, u"routing_set", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_routeLoad>, u"route_load", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_routeSave>, u"route_save", nullptr, &CMyApp::SetUpRouteDialogs,
         nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_routeComp>, u"route_comp", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_routeSel>, u"route_sel", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_speedways>, u"speedways", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_chargedUse>, u"charged_use", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_countriesDialog>, u"countries", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_routeEditor>, u"route_editor", u"rtedDlg", &CMyApp::SetUpRouteEditor,
         nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_summary>, u"summary", nullptr, &CMyApp::SetUpSummaryDialog, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_altRoute>, u"alt_route", nullptr, &CMyApp::SetUpAltRouteDialog, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_trackExists>, u"extrack", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_trackFileName>, u"track_file", nullptr, &CMyApp::SetUpTrack, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_trackManager>, u"track_load", nullptr, &CMyApp::SetUpTrackDialogs,
         nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_trackExport>, u"track_file", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_gpxImport>, u"track_fimpgpx", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_trackWait>, u"track_wait", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_trackColor>, u"trackcolor", nullptr, nullptr, nullptr},
        // The alert lists and their detail forms.
        {kNoStep, nullptr, DialogOf<&CMyApp::m_poiAlertList>, u"poi-fav", nullptr, &CMyApp::SetUpAlertDialogs, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_favAlertList>, u"poi-fav", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_poiAlertDetail>, u"poi_advance_set", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_favAlertDetail>, u"poi_advance_set", nullptr, nullptr, nullptr},
        // The favourites screens.
        {kNoStep, nullptr, DialogOf<&CMyApp::m_favoritesDialog>, u"favorites", nullptr, &CMyApp::SetUpFavoritesDialogs,
         nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_favList>, u"fav_list", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_favPoint>, u"fav_point", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_favInfo>, u"fav_info", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_favType>, u"fav_type", nullptr, nullptr, nullptr},
        // The screens of a foreign point-of-interest set.
        {kNoStep, nullptr, DialogOf<&CMyApp::m_favCounty>, u"fav_county", nullptr, &CMyApp::SetUpForeignPoiDialogs,
         nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_favExtList>, u"fav_qel_list", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_favExtFirstInfo>, u"fav_ext_firstInfo", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_favExtSelInfo>, u"fav_ext_selinfo", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_favExtInfo>, u"fav_ext_info", nullptr, nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_favExtPict>, u"fav_ext_pict", nullptr, nullptr, nullptr},
        // The skin machinery's test screens, for --dialog only.
        {kNoStep, nullptr, DialogOf<&CMyApp::m_skinTest>, u"skintest", u"skinTestDlg", nullptr, nullptr},
        {kNoStep, nullptr, DialogOf<&CMyApp::m_entryTest>, u"entrytest", u"entryTestDlg", nullptr, nullptr},
    };
    for (const SetupRow& row : kRows)
    {
        if (row.step)
            SplashStep();
        if (row.trace)
            TraceCheckpoint("app-ppc", row.trace);
        if (row.before)
            (this->*row.before)();
        if (row.dialog)
        {
            CDialog* dialog = row.dialog(*this);
            if (row.skin)
                dialog->SetSkinName(row.skin);
            if (row.registry)
                RegisterDialog(dialog, row.registry);
        }
        if (row.after)
            (this->*row.after)();
    }

    // Names the program itself never looks up, so that `velquor --dialog`
    // reaches these screens directly (tests and screenshots).
    RegisterDialog(&m_messageBox, u"msgboxDlg");
    RegisterDialog(&m_wait, u"waitDlg");
    RegisterDialog(&m_choice, u"choiceDlg");
    RegisterDialog(&m_chargedUse, u"chargedUseDlg");
    RegisterDialog(&m_itinerary, u"itineraryDlg");
    RegisterDialog(&m_quickVolume, u"volQuickDlg");
    RegisterDialog(&m_lockScreen, u"unlockDlg");
    RegisterDialog(&m_gpsSettings, u"gpsSetDlg");
    RegisterDialog(&m_gpsType, u"gpsTypeDlg");
    RegisterDialog(&m_gpsList, u"gpsListDlg");
    RegisterDialog(&m_gpsBaud, u"gpsBaudDlg");
    RegisterDialog(&m_gpsTest, u"gpsTestDlg");
    RegisterDialog(&m_altRoute, u"altRouteDlg");
}

void CMyApp::CreateNavDialog()
{
    if (!m_navDialog)
        m_navDialog = std::make_unique<CNavDialog>();
    RegisterDialog(m_navDialog.get(), u"navDlg");
}

void CMyApp::WireNavDialog()
{
    // The favourites store is filled later in start-up; the map asks it per frame.
    m_navDialog->InitMapView(&m_roadNetwork, &m_favorites);
    m_navDialog->CreateInfoBoxes();
    const bool lowResolution = !IsHighResScreen();
    m_navDialog->GetMapView().GetGenerator().m_lowResolution = lowResolution ? 1 : 0;
    m_navDialog->GetMapView().GetRenderer().m_lowResScreen = lowResolution ? 1 : 0;
}

void CMyApp::SetUpNavDialog()
{
    m_navDialog->AttachNavController(m_navController.get());
    m_navDialog->SetGeocoder(&m_geocoder);
    m_navDialog->SetSkinName(u"nav_plain");
}

void CMyApp::SetUpDisplayDialogs()
{
    m_display.SetLicenceOption(m_showLicence);
    RegisterCommand(u"DisplaySettings", MakeDelegate(this, &CMyApp::OnDisplaySettings));
    RegisterCommand(u"DisplayTourismSettings", MakeDelegate(this, &CMyApp::OnDisplayTourismSettings));
    RegisterCommand(u"MapSettings", MakeDelegate(this, &CMyApp::OnMapSettings));
    RegisterCommand(u"SpdRestrSettings", MakeDelegate(this, &CMyApp::OnSpeedRestrictionSettings));
}

void CMyApp::OnSpeedRestrictionSettings(const CStr&)
{
    ShowDialog(&m_speedRestrictions);
}

void CMyApp::OnMapSettings(const CStr&)
{
    ShowDialog(&m_mapSettings);
}

void CMyApp::OnDisplaySettings(const CStr&)
{
    ShowDialog(&m_display);
}

void CMyApp::OnDisplayTourismSettings(const CStr&)
{
    ShowDialog(&m_displayTourism);
}

void CMyApp::SetUpAddressDialog()
{
    // The marker of the chosen address lives on the navigation screen's map.
    m_address.CreateDestinationMarker(&m_geocoder, m_navDialog ? &m_navDialog->GetMapView() : nullptr);
    m_address.m_finalSelectDialog = &m_finalSelect;
}

void CMyApp::SetUpFinalSelectDialog()
{
    // ConfirmLastRow is connected by the point information screen when it
    // comes.
}

void CMyApp::SetUpLookupDialog()
{
    m_lookup.SetKeyboardMode(1);
    m_lookup.KeepConnection(CSignal::Connect(m_lookup.m_queryListKind,
                                             MakeDelegate(&m_finalSelect, &CFinalSelectDialog::GetMode)));
    m_lookup.KeepConnection(CSignal::Connect(m_lookup.m_queryBrowseAll,
                                             MakeDelegate(&m_finalSelect, &CFinalSelectDialog::IsBrowseAll)));
    m_lookup.KeepConnection(
        CSignal::Connect(m_lookup.m_closing, MakeDelegate(&m_finalSelect, &CFinalSelectDialog::ClearTextCache)));
    m_finalSelect.KeepConnection(
        CSignal::Connect(m_finalSelect.m_backPressed, MakeDelegate(&m_lookup, &CLookupDialog::OnBackButton)));
    m_address.m_lookupDialog = &m_lookup;
}

void CMyApp::SetUpRecentDialog()
{
    // The routing dialog shows the destination the route is asked for.
    m_recent.m_routingDialog = &m_routing;
    m_address.m_routingDialog = &m_routing;
    m_recent.m_mapView = m_navDialog ? &m_navDialog->GetMapView() : nullptr;
    // A new recent destination is saved at once.
    CRecentDestinations::Instance().m_saveConfiguration = [this] {
        if (m_configPath.IsNotEmpty())
            SaveConfiguration(m_configPath);
    };
}

void CMyApp::SetUpHouseNumDialog()
{
    m_address.AttachHouseNumDialog(&m_houseNum);
    m_countrySel.SetGeocoder(&m_geocoder);
    m_address.AttachCountrySelDialog(&m_countrySel);
}

void CMyApp::SetUpRoutePointInfoDialog()
{
    // The route editor opens the dialog; until it comes, screenshots reach
    // it through this command.
    RegisterCommand(u"TestRoutePointInfo", MakeDelegate(this, &CMyApp::OnTestRoutePointInfo));
}

void CMyApp::SetUpCoordsDialog()
{
    // The navigation screen's pop-up point and the routing dialog's
    // destination line are given when those come.
    m_coords.m_mapView = m_navDialog ? &m_navDialog->GetMapView() : nullptr;
}

void CMyApp::SetUpPoiSearchDialog()
{
    m_poiSearch.m_geocoder = &m_geocoder;
    m_poiSearch.m_routingState = m_navController ? &m_navController->GetRoutingState() : nullptr;
    m_poiSearch.m_lookupDialog = &m_lookup;
    m_poiSearch.m_routingDialog = &m_routing;
    m_poiSearch.m_roadNetwork = &m_roadNetwork;
    m_poiSearch.m_mapView = m_navDialog ? &m_navDialog->GetMapView() : nullptr;
    m_poiSearch.AttachAddressDialog(&m_address);
    m_poiSearch.AttachFinalSelectDialog(&m_finalSelect);
    RegisterCommand(u"PointsOfInterest", MakeDelegate(this, &CMyApp::OnPointsOfInterest));
}

void CMyApp::OnPointsOfInterest(const CStr& argument)
{
    // "CODE [MODE]": the category, then the mode of a search screen's pick.
    constexpr u32 kPoiSource = 4;
    const u32 blank = argument.Find(u' ');
    const CStr id = blank < argument.GetLength() ? argument.Left(blank) : argument;
    const CStr mode = blank < argument.GetLength() ? argument.Mid(blank + 1) : CStr();
    const CStr name = m_poiSearch.SelectCategoryById(id);
    PrepareSearchPick(mode, kPoiSource);
    if (mode == u"CHOOSE" || mode == u"SPECIAL")
    {
        ShowDialog(&m_poiSearch);
        return;
    }
    CWaitCursor wait;
    const u32 length = argument.GetLength();
    const bool wanted = length > 4 && argument.Mid(length - 4) == u"dest";
    SetDestinationWanted(wanted);
    if (wanted)
        SetDestinationRequest(true);
    CurrentPickRequest().flags = wanted ? 2 : 1;
    if (name.IsNotEmpty())
        ShowDialog(&m_poiSearch);
}

void CMyApp::ConnectViewSignals()
{
    CSignal::Connect(g_rendererView.m_onChanged, MakeDelegate(this, &CMyApp::OnRendererViewChanged));
    CSignal::Connect(g_rendererView.m_onChanged, MakeDelegate(m_navDialog.get(), &CNavDialog::On2D3DChanged));
    CSignal::Connect(g_appGpsOn.m_onChanged, MakeDelegate(this, &CMyApp::OnGpsOnChanged));
    CSignal::Connect(g_navAppType.m_onChanged, MakeDelegate(this, &CMyApp::OnAppTypeChanged));
}

void CMyApp::LoadScreenSkinStep()
{
    ResourceLocator::Instance().ClearCache();
    LoadScreenSkin(u"screen", CDesktop::Instance(), CDesktop::Instance());
    PlaceBackdrop();
    PaintBackground();
}

void CMyApp::CreateMainMenuButtons()
{
    // As many button positions as the loaded skin gives the screen's layout
    // class (the class's own count before the first skin); the skin of a
    // new layout binds them when it is read again.
    i32 count = m_skin.GetMenuButtonCount(GetScreenClass());
    if (count <= 0)
        count = MainMenuButtonCountForClass(GetScreenClass());
    if (count == m_mainMenu.GetPositionCount())
        return;
    m_mainMenu.CreateButtons(count);
    m_mainMenu.SetSkinLoadPending(true);
    m_mainMenu.MarkDirty();
}

void CMyApp::PlaceBackdrop()
{
    CDesktop& desktop = CDesktop::Instance();
    m_backdrop.SetParent(&desktop);
    m_backdrop.SetRect(CRect{0, 0, desktop.GetWidth(), desktop.GetHeight()});
}

void CMyApp::PaintBackground()
{
    CGraphics& graphics = CGraphics::Instance();
    const CRect whole{0, 0, graphics.GetWidth(), graphics.GetHeight()};
    graphics.FillRect(whole, kBackgroundColour);
    CDesktop::Instance().InvalidateRect(whole.left, whole.top, whole.right, whole.bottom);
}

void CMyApp::ReloadScreens()
{
    // The desktop drops every child while it reads the screen skin again; the
    // keyboard reads its skin again under its screen, and the background goes
    // back under the open screens.
    ReloadAllDialogs();
    if (CKeyboardDialog* keyboard = GetKeyboardDialog())
        keyboard->ShowLayout(/*reload=*/true);
    PlaceBackdrop();
    for (CDialog* dialog : OpenDialogStack())
    {
        if (CControl* parent = dialog->GetParent())
            parent->BringToFront(dialog);
    }
    PaintBackground();
}
