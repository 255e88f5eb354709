// The two menu trees, built in code: the default tree (menu variant 0) and
// the tourism tree (variant 1). Both read the menu conditions while they
// build, so the application rebuilds the tree (OnInitMenu) when one changes.
#include "core/cvar.h"
#include "dialogs/menus/main_menu_dialog.h"
#include "gui/screen_flags.h"

namespace
{
// Flags of an item.
constexpr u32 kKeepOpen = 1;     // no "CloseDialog" on activation
// The flags are separate bits and can be combined: Home and Office pass both, 1 | 2 = 3, and Add
// takes the value apart again with one mask per setter.
constexpr u32 kCommandFirst = 2; // the command before "CloseDialog"

// An item made and attached as the builders make every item: texts, then
// the command and flags, then the parent.
CMenuItem* Add(CMenuNode& parent, const char16_t* icon, const char16_t* titleId, const char16_t* textId,
               const char16_t* command = u"", u32 flags = 0)
{
    // The raw pointer is handed over to the parent by AddChild; callers get it back only to set
    // states, register an id or fill its sub-menu, and must not delete it. An item that is never
    // attached has to be deleted by hand, as BuildTree does with the services item.
    auto* item = new CMenuItem(CStr(icon), CStr(titleId), CStr(textId));
    item->SetCommand(CStr(command));
    item->SetKeepOpen((flags & kKeepOpen) != 0);
    item->SetCommandFirst((flags & kCommandFirst) != 0);
    parent.AddChild(item);
    return item;
}

// The point-of-interest groups and their category codes, in menu order.
struct PoiGroup
{
    // Ending shared by the group's icon name and its text id: "traffic" gives "ico_poi_traffic"
    // and "menu_poi_traffic".
    const char16_t* name;
    // An initializer_list only refers to its numbers. They last here because the table is a
    // namespace-scope object initialised with braces; a PoiGroup filled later by assignment from a
    // braced list would be left pointing at a dead array.
    std::initializer_list<i32> codes;
};
const PoiGroup kPoiGroups[] = {
    {u"traffic", {7311, 7366, 7356, 7383, 7395, 7369, 7313, 7380, 7381}},
    {u"administrative", {7365, 9363, 9352, 7367, 7377}},
    {u"services", {7310, 7397, 7314, 9361, 7373, 7324, 7312, 9910, 7315, 7316, 7360}},
    {u"freetime", {9911, 7341, 9360, 7338, 7320, 7374, 9369, 7376, 7337, 7385, 9927}},
    {u"culture", {7318, 7342, 9913, 9367, 7319, 7339, 7317}},
    {u"emergency", {9373, 7326, 7321, 7322, 9375, 9374}},
};

// A choice item whose options stand for the values 0 and 1 of an integer
// variable, looked up by name (no options bind when it is not registered).
struct ChoiceOption
{
    const char16_t* icon;
    const char16_t* titleId;
    const char16_t* textId;
};

// An option's place in the array is the value it stands for, so the order of the two entries
// matters. Each option becomes a child of the choice item, bound to the same variable.
void AddChoice(CMenuNode& parent, const char16_t* variable, const ChoiceOption (&options)[2])
{
    CMenuItem* choice = Add(parent, u"ico_test", u"", u"");
    choice->SetChoice(true);
    choice->UpdateChoiceDisplay();
    // The lookup is made anew at each build, so a variable registered after one build is found at
    // the next rebuild.
    CVar* var = CVarRegistry::Instance().Find(CStr(variable));
    for (i32 value = 0; value < 2; value++)
    {
        const ChoiceOption& o = options[value];
        auto* option = new CMenuItem(CStr(o.icon), CStr(o.titleId), CStr(o.textId));
        // For "rendererView" the first entry, 3D, gets value 0 and the second, 2D, gets value 1.
        option->SetOptionValue(value);
        option->BindCVar(var);
        choice->GetChildren().AddChild(option);
    }
}
} // namespace

void CMainMenuDialog::BuildDefaultMenu()
{
    BuildTree(/*tourism=*/false);
}

void CMainMenuDialog::BuildTourismMenu()
{
    BuildTree(/*tourism=*/true);
}

// Only appends to m_root and registers ids; it clears neither the root nor the id map, so an
// earlier tree must be gone before it runs, or its items would appear twice. The order of the Add
// calls is the order of the buttons on the pages. A condition that fails leaves its item out, so
// the later ones move up one position.
void CMainMenuDialog::BuildTree(bool tourism)
{
    CMenuNode& root = m_root;
    CMenuItem* destination =
        Add(root, u"ico_search", u"menu_navigation_dest_title", u"menu_find_text", u"SetDestAddr CHOOSE", kKeepOpen);
    // Filled before the GPS position item is added to the same node, which therefore comes last,
    // after the recent destinations.
    AddDestinationMenu(destination->GetChildren(), /*search=*/false);
    // The GPS position kept as a place: enabled by the application while a
    // position is known ("GPS-POSITION"); no waypoint without routing.
    CMenuItem* gpsPosition =
        Add(destination->GetChildren(), u"ico_gps_d", u"menu_curpos_title", u"menu_gpspos_text", u"", kKeepOpen);
    // The icon was already given with its "_d" ending, so the icon update is turned off and only
    // the state changes.
    gpsPosition->SetEnabled(false, /*updateIcon=*/0);
    // Registering the id lets SetItemState enable the item later. On a rebuild the state set above
    // is just the starting value, as OnInitMenu then gives back the one saved under this id.
    RegisterItem(CStr(u"GPS-POSITION"), gpsPosition);
    CMenuNode& gpsAs = gpsPosition->GetChildren();
    // The entries of this sub-menu pass no flags, so each one closes the dialog along with its
    // command.
    Add(gpsAs, u"ico_home", u"menu_gpsas_home", u"menu_curpos_title", u"GpsAsHome");
    Add(gpsAs, u"ico_office", u"menu_gpsas_office", u"menu_curpos_title", u"GpsAsOffice");
    Add(gpsAs, u"ico_favorites", u"menu_gpsas_favorite", u"menu_curpos_title", u"GpsAsFavorite");
    if (!tourism)
        Add(gpsAs, u"ico_tripplanner", u"menu_gpsas_waypoint", u"menu_curpos_title", u"GpsAsNextWaypoint");

    if (!tourism)
    {
        CMenuNode& route = Add(root, u"ico_tracks", u"menu_tracks_title", u"menu_destination_text", u"", kKeepOpen)
                               ->GetChildren();
        Add(route, u"ico_tripplanner", u"menu_dest_planner_title", u"menu_dest_planner_text", u"RouteEditor",
            kKeepOpen);
        CMenuItem* summary =
            Add(route, u"ico_summary_d", u"menu_summary_title", u"menu_summary_text", u"Summary", kKeepOpen);
        summary->SetEnabled(false, /*updateIcon=*/0);
        RegisterItem(CStr(u"TRACKS-SUMMARY"), summary);
        CMenuItem* itinerary =
            Add(route, u"ico_itinerary_d", u"menu_itinerary_title", u"menu_itinerary_text", u"Itinerary", kKeepOpen);
        itinerary->SetEnabled(false, /*updateIcon=*/0);
        RegisterItem(CStr(u"TRACKS-ITINERARY"), itinerary);
        CMenuItem* altRoute = Add(route, u"ico_altRoute", u"menu_altroute_title", u"", u"AltRoute");
        RegisterItem(CStr(u"AltRoute-NAV"), altRoute);
        // Unlike the two items above, this one was made with its normal icon name, so the icon has
        // to be switched together with the state.
        if (!m_conditions.routeViewsEnabled)
            altRoute->SetEnabled(false, /*updateIcon=*/1);
        // Recording sits one level down, under the route menu, in the default tree; the tourism
        // tree has no route menu and puts it directly on the root.
        AddRecordingMenu(route);
        Add(route, u"ico_demo_sim_loop", u"menu_demo", u"menu_demo", u"Demo", kKeepOpen);
    }
    else
        AddRecordingMenu(root);

    // Built in every case; without a phone it is destroyed instead of added.
    auto* services = new CMenuItem(CStr(u"ico_services"), CStr(u"menu_online_services"), CStr());
    // Made without Add, which would attach it at once, so the keep-open flag is set by hand.
    services->SetKeepOpen(true);
    // Neither this item nor its parent is registered under an id; otherwise the delete below would
    // leave a dangling pointer in m_itemIds.
    Add(services->GetChildren(), u"ico_phone", u"menu_phone_title", u"menu_phone_title", u"PhoneApp", kKeepOpen);
    if (m_conditions.phoneAvailable)
        root.AddChild(services);
    else
        delete services;

    AddSettingsMenu(Add(root, u"ico_settings", u"menu_settings_title", u"menu_settings_text")->GetChildren(), tourism);
    AddMapViewMenu(Add(root, u"ico_map_view", u"menu_switchmap_title", u"", u"", kKeepOpen)->GetChildren(), tourism);
    // The file is looked for during the build, so a help file that appears or a change of language
    // shows in the menu only after a rebuild.
    if (HelpFileExists())
        Add(root, u"ico_help", u"menu_help_title", u"menu_help_title", u"Help", kKeepOpen);
    if (m_conditions.quitAllowed)
        Add(root, u"ico_quit", u"menu_quit_title", u"menu_quit_text", u"Quit", kKeepOpen);

    // The search menu, hidden until the application's "SpecialSearch" shows it.
    CMenuItem* search =
        Add(root, u"ico_search", u"menu_find_title", u"menu_find_text", u"SetDestAddr SPECIAL", kKeepOpen);
    // Hidden but still built and registered, so SetItemState with mode 1 can show it without a
    // rebuild.
    search->SetVisible(false);
    RegisterItem(CStr(u"MAIN-SPECIAL_SEARCH"), search);
    AddDestinationMenu(search->GetChildren(), /*search=*/true);

    // Comes after the last item, so whatever reacts to the change finds the complete tree.
    m_root.OnChanged();
}

// Runs twice per build, for the destination menu and for the hidden search menu. The search flag
// picks the word that ends each command, the ids, and whether the GPS entry is added.
void CMainMenuDialog::AddDestinationMenu(CMenuNode& menu, bool search)
{
    const char16_t* const mode = search ? u"SPECIAL" : u"CHOOSE";
    // Joins name and mode with a space: "Home" becomes "Home SPECIAL" in the search menu. The
    // result is a temporary that lives until the Add call using it has returned, and no longer.
    auto command = [mode](const char16_t* name) { return CStr(name) + u" " + CStr(mode); };
    auto add = [&](const char16_t* icon, const char16_t* title, const char16_t* text, const char16_t* name,
                   u32 flags) { return Add(menu, icon, title, text, command(name), flags); };

    add(u"ico_address", u"@menu_address_title", u"@menu_address_text", u"AddressBook", kKeepOpen);
    add(u"ico_coords", u"@menu_coords_title", u"@menu_coords_text", u"Coordinates", kKeepOpen);
    // Calls Add directly because this item has no command; the helper above would turn an empty
    // name into a lone " CHOOSE".
    AddPoiCategories(Add(menu, u"ico_poi", u"menu_dest_POI_title", u"menu_dest_POI_text")->GetChildren(), mode);
    add(u"ico_favorites", u"@menu_favorites_title", u"@menu_favorites_text", u"Favorites", kKeepOpen);
    CMenuItem* home = add(u"ico_home", u"@menu_home_title", u"@menu_home_text", u"Home", kKeepOpen | kCommandFirst);
    // The id map holds one item per id, so the two copies of this menu need different ids.
    RegisterItem(CStr(search ? u"HOME-SEARCH" : u"HOME-CHOOSE"), home);
    CMenuItem* office =
        add(u"ico_office", u"@menu_office_title", u"@menu_office_text", u"Office", kKeepOpen | kCommandFirst);
    RegisterItem(CStr(search ? u"OFFICE-SEARCH" : u"OFFICE-CHOOSE"), office);
    add(u"ico_recent_menu", u"@menu_recent_title", u"@menu_recent_text", u"Recent", kKeepOpen);
    if (search)
    {
        // Passes no keep-open flag, unlike its neighbours, so choosing the current position closes
        // the dialog.
        CMenuItem* gps = add(u"ico_gps", u"menu_curpos_title", u"menu_curpos_text", u"GPSPosition", 0);
        RegisterItem(CStr(u"GPSPOS-SEARCH"), gps);
        if (!m_conditions.searchWithGps)
            gps->SetVisible(false);
    }
}

// Adds two levels: the 6 groups, and under them 49 category items in all. With two calls per build
// that makes 2 x (6 + 49) = 110 items.
void CMainMenuDialog::AddPoiCategories(CMenuNode& parent, const char16_t* mode)
{
    for (const PoiGroup& group : kPoiGroups)
    {
        const CStr icon = CStr(u"ico_poi_") + group.name;
        const CStr texts = CStr(u"menu_poi_") + group.name;
        // Has no command of its own: activating it just opens the list of its categories. One id
        // serves as both title and text.
        auto* groupItem = new CMenuItem(icon, texts, texts);
        parent.AddChild(groupItem);
        for (i32 code : group.codes)
        {
            CStr number;
            number.Format(u"%d", code);
            CStr command;
            // For code 7311 in the destination menu this gives "PointsOfInterest 7311 CHOOSE".
            command.Format(u"PointsOfInterest %d %s", code, CStr(mode));
            // The code is also the ending of the icon name and text id ("ico_poi_7311",
            // "menu_poi_7311"), so a code added to the table needs an icon and a text of that
            // name.
            auto* category =
                new CMenuItem(CStr(u"ico_poi_") + number, CStr(u"menu_poi_") + number, CStr(u"menu_poi_") + number);
            category->SetCommand(command);
            category->SetKeepOpen(true);
            groupItem->GetChildren().AddChild(category);
        }
    }
}

// Gives five entries in either state, with load first and end third; only the second changes,
// between start and pause. No item here has an id, so SetItemState cannot reach them and a change
// of the recording or track conditions shows only after a rebuild.
void CMainMenuDialog::AddRecordingMenu(CMenuNode& parent)
{
    CMenuNode& menu = Add(parent, u"ico_trackstart", u"menu_track_rec_title", u"", u"", kKeepOpen)->GetChildren();
    if (m_conditions.recordingActive)
    {
        CMenuItem* load = Add(menu, u"ico_trackload_d", u"menu_track_load_title", u"menu_track_load_text",
                              u"LoadTrack", kKeepOpen);
        load->SetEnabled(false, /*updateIcon=*/0);
        const bool paused = m_conditions.recordingPaused;
        // With hardware-key navigation the icon is the same whether paused or not, and only the
        // title tells the two states apart.
        const char16_t* pauseIcon = g_bSmartphone ? u"ico_trackpause_sp"
                                    : paused      ? u"ico_trackpause_on"
                                                  : u"ico_trackpause";
        // Pausing and resuming post the same command; just the title and the icon depend on the
        // state.
        Add(menu, pauseIcon, paused ? u"menu_track_unpause_title" : u"menu_track_pause_title",
            u"menu_track_pause_text", u"RecordTrackPause", kKeepOpen);
        Add(menu, u"ico_trackend", u"menu_track_end_title", u"menu_track_end_text", u"RecordTrackEnd", kKeepOpen);
    }
    else
    {
        Add(menu, u"ico_trackload", u"menu_track_load_title", u"menu_track_load_text", u"LoadTrack", kKeepOpen);
        Add(menu, u"ico_trackstart", u"menu_track_start_title", u"menu_track_start_text", u"RecordTrackStart",
            kKeepOpen);
        CMenuItem* end =
            Add(menu, u"ico_trackend_d", u"menu_track_end_title", u"menu_track_end_text", u"RecordTrackEnd", kKeepOpen);
        end->SetEnabled(false, /*updateIcon=*/0);
    }
    const bool loaded = m_conditions.trackLoaded;
    // The icon is chosen by the same flag that sets the state below, which is why that call leaves
    // the icon alone; the two must stay in step.
    CMenuItem* unload = Add(menu, loaded ? u"ico_trackunload" : u"ico_trackunload_d", u"menu_track_unload_title",
                            u"menu_track_unload_text", u"UnloadTrack", kKeepOpen);
    unload->SetEnabled(loaded, /*updateIcon=*/0);
    Add(menu, u"ico_trackcolor", u"menu_trackcolor_title", u"menu_trackcolor_text", u"TrackColorSettings", kKeepOpen);
}

// Both variants share this list. The tourism tree gets another display command and goes without
// the speed restriction, route type and data manager entries.
void CMainMenuDialog::AddSettingsMenu(CMenuNode& menu, bool tourism)
{
    if (m_conditions.adjustmentEnabled)
    {
        Add(menu, u"ico_settings", u"Adjust", u"Adjust", u"AdjSet", kKeepOpen);
        // Closes the dialog, unlike the adjustment entry above it.
        Add(menu, u"ico_address", u"console", u"console", u"Console");
    }
    Add(menu, u"ico_gps", u"menu_gps_settings_title", u"menu_gps_settings_text", u"GPSSettings", kKeepOpen);
    Add(menu, u"ico_voicenav", u"menu_voicenav_title", u"menu_voicenav_text", u"VoiceSettings", kKeepOpen);
    Add(menu, u"ico_traffic", u"menu_traffic_title", u"menu_traffic_text", u"RdsTmcSettings", kKeepOpen);

    CMenuNode& view = Add(menu, u"ico_monitor2", u"menu_view_title", u"menu_view_text", u"", kKeepOpen)->GetChildren();
    Add(view, u"ico_skin", u"menu_skin_title", u"menu_skin_text", u"SkinSettings", kKeepOpen);
    if (m_conditions.rotationAvailable)
        Add(view, u"ico_rotation", u"menu_rotation_title", u"menu_rotation_text", u"RotationSettings", kKeepOpen);
    Add(view, u"ico_monitor", u"menu_viewadv_title", u"menu_view_text",
        tourism ? u"DisplayTourismSettings" : u"DisplaySettings", kKeepOpen);
    Add(view, u"ico_map_set", u"menu_map_settings_title", u"menu_map_settings_text", u"MapSettings", kKeepOpen);
    Add(view, u"ico_gamma", u"menu_gamma_title", u"menu_gamma_text", u"GammaSettings", kKeepOpen);
    Add(view, u"ico_backlight", u"menu_backlight_title", u"menu_backlight_text", u"BacklightSettings", kKeepOpen);

    Add(menu, u"ico_application", u"menu_application_title", u"menu_application_text", u"AppSettings", kKeepOpen);
    if (!tourism)
        Add(menu, u"ico_speed", u"menu_speed_restrictions_title", u"menu_speed_restrictions_text",
            u"SpdRestrSettings", kKeepOpen);
    Add(menu, u"ico_poi", u"@menu_POI_title", u"@menu_POI_text", u"PointsOfInterestSet", kKeepOpen);
    Add(menu, u"ico_favorites", u"@menu_favorites_title", u"@menu_favorites_text", u"FavoritesSettings", kKeepOpen);
    Add(menu, u"ico_keys", u"menu_keys_title", u"menu_keys_text", u"KeySettings", kKeepOpen);
    Add(menu, u"ico_lang", u"menu_language_title", u"menu_language_text", u"SelectLanguage", kKeepOpen);
    Add(menu, u"ico_gpssync", u"menu_gpssync_title", u"menu_gpssync_text", u"GPSSyncSettings", kKeepOpen);
    Add(menu, u"ico_save", u"menu_save_title", u"menu_save_text", u"SaveSettings FORCE-MAINMENU", kKeepOpen);
    if (!tourism)
    {
        Add(menu, u"ico_route_type_set", u"menu_route_type_title", u"menu_route_type_title", u"RouteTypeSettings",
            kKeepOpen);
        // Read only for the default tree; in the tourism tree the condition has no effect.
        if (m_conditions.dataManagerEnabled)
            Add(menu, u"ico_data_manager", u"menu_data_manager_title", u"menu_data_manager_title", u"DataManager",
                kKeepOpen);
    }
    // Added after the entries that depend on the variant, so it ends the list in both trees.
    Add(menu, u"ico_about", u"menu_about_title", u"menu_about_text", u"About", kKeepOpen);
}

void CMainMenuDialog::AddMapViewMenu(CMenuNode& menu, bool tourism)
{
    // The first entry stands for value 0 and the second for 1, so swapping the two lines would
    // swap what night and day write to the variable.
    AddChoice(menu, u"navdlg.dayNightModeMenu",
              {{u"ico_viewnight", u"menu_switchnight_title", u"menu_switchnight_text"},
               {u"ico_viewday", u"menu_switchday_title", u"menu_switchday_text"}});
    AddChoice(menu, u"rendererView",
              {{u"ico_view3D", u"menu_switch3d_title", u"menu_switch3d_text"},
               {u"ico_view2D", u"menu_switch2d_title", u"menu_switch2d_text"}});
    // The way back to the default menu does not depend on tourismEnabled, so it stays even when
    // that condition is turned off while the tourism tree is in use.
    if (tourism)
        Add(menu, u"ico_vlq", u"menu_defaultmenu_title", u"menu_defaultmenu_text", u"DefaultMenu");
    else if (m_conditions.tourismEnabled)
        Add(menu, u"ico_tourism", u"menu_tourism_title", u"menu_tourism_text", u"TourismMenu");
    // Left out on devices driven by hardware keys.
    if (!g_bSmartphone)
        Add(menu, u"ico_lock", u"menu_lock_title", u"menu_lock_title", u"LockScreen");
}
