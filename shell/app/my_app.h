// CMyApp: the one application object. It owns, as members built in place,
// every long-lived service of the program and its dialogs; everything else
// reaches it through the frame's g_pApp.
//
// Its start-up (InitInstance, startup.cpp) shows the splash screen, loads the
// configuration with change notifications off, mounts the packs, points the
// GPS manager's hooks at the application, sets the dialogs up (the table in
// dialog_setup.cpp), lets every configuration variable announce its value,
// reads the device description and loads the map databases of the data
// folders (map_databases.cpp), then shows the main menu. A pack that is
// missing ends the program ("Fatal error").
//
// The end of a run: "Quit" asks (the confirmation box, quit.cpp) and the quit
// work closes the dialogs and saves the configuration; OnExit then stops the
// application's threads (each is asked and waited for, never killed) and
// releases what start-up made, and the destructor releases the members in the
// reverse order of their construction.
//
// The application grows with the program: a dialog or service that a later
// piece of work builds becomes a member here, in its place among the others,
// and a line of the set-up table, so start-up always runs the whole sequence
// for what exists.
//
// Main thread, except the GPS listener's hooks (reader threads) and what the
// locks below guard.
#pragma once

#include "addressdb/geocoder.h"
#include "core/cvar.h"
#include "dialogs/menus/choice_dialog.h"
#include "dialogs/destination/address_dialog.h"
#include "dialogs/destination/final_select_dialog.h"
#include "dialogs/destination/house_num_dialog.h"
#include "dialogs/destination/lookup_dialog.h"
#include "dialogs/destination/recent_destinations.h"
#include "dialogs/menus/confirm_dialog.h"
#include "dialogs/menus/main_menu_dialog.h"
#include "dialogs/menus/message_box_dialog.h"
#include "dialogs/menus/splash_dialog.h"
#include "dialogs/menus/wait_dialog.h"
#include "dialogs/settings/backlight_dialog.h"
#include "dialogs/settings/color_dialog.h"
#include "dialogs/settings/display_dialog.h"
#include "dialogs/settings/gamma_dialog.h"
#include "dialogs/settings/lang_sel_dialog.h"
#include "dialogs/settings/map_settings_dialog.h"
#include "dialogs/settings/skin_dialog.h"
#include "dialogs/settings/speed_restrictions_dialog.h"
#include "dialogs/settings/voice_dialog.h"
#include "dialogs/settings/voice_select_dialog.h"
#include "gps/gps_fix.h"
#include "gps/gps_manager.h"
#include "gui/resource_locator.h"
#include "gui/picture.h"
#include "mapdata/country_list.h"
#include "mapdata/network_db_set.h"
#include "mapdata/road_network_service.h"
#include "mapdata/shape_service.h"
#include "navscreen/nav_dialog.h"
#include "poi/favorites_store.h"
#include "poi/favourite_alerts.h"
#include "routing/graph_search.h"
#include "shell/app_frame.h"
#include "shell/device_info.h"
#include "shell/test_screens.h"
#include "speech/sound_queue.h"
#include "speech/speech_queue.h"
#include "speech/speech_table.h"
#include "speech/voice_packs.h"
#include "tracks/track.h"
#include "tracks/track_dialogs.h"
#include "traffic/commapi.h"
#include "traffic/commapi_host.h"
#include "traffic/traffic_client.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class CMyApp;

// The application's side of the GPS source manager: its hooks take the fixes
// and the reports of the readers over for the application.
class CAppGpsListener : public myGPS
{
public:
    CAppGpsListener() = default;
    ~CAppGpsListener() override { Shutdown(); }

    // Start-up points the hooks at the application; before that (and after
    // OnExit) they drop what comes.
    void SetApp(CMyApp* app) { m_app.store(app); }
    // "EnableFixes": whether fixes reach the application.
    void EnableFixes(bool on) { m_fixesEnabled.store(on); }

    void OnGlonassFix(const GpsFixEvent& event) override;
    void OnGpsFix(const GpsFixEvent& event) override;
    void OnReserved() override {}
    // With a level of 2 or more, a reader of the chosen source that is
    // neither stopped nor connecting counts as a lost connection.
    void OnConnectionCheck(int level) override;
    void OnSearchEvent(int& code) override;
    void OnNoSource() override {}
    void OnProtocolDetected(int protocol, CNmeaParser* parser) override;
    void OnConnectionLost(bool& stop) override;

private:
    std::atomic<CMyApp*> m_app{nullptr};
    std::atomic<bool> m_fixesEnabled{true};
};

class CMyApp : public CAppFrame
{
public:
    CMyApp();
    ~CMyApp() override;

    // --- the frame's operations ---
    void OnScreenSizeChanged(i32 width, i32 height) override;
    void InitInstance() override;
    void OnExit() override;
    void OnTick(u32 elapsedMs) override;
    void OnIdle() override;
    void OnProbeMessage() override;
    i32 RunConfirmBox(i32 boxType, const CStr& message, i32 typeArgument, i32 panel) override;
    void RestoreModalCapture() override {}
    i32 RunModalLoop(CDialog* dialog) override;
    bool FilterLockedInput(const plat::Message& message) override;
    bool PreTranslateMessage(const plat::Message& message, i64& result) override;
    void OnSceneReady() override;
    bool HasIdleWork() override;
    bool IsSettling() override;
    CGpsFix& GetCurrentFix(CGpsFix& fix) override;

    // --- quit ---
    // The quit question: 1 quit, -1 minimise instead, 0 neither.
    i32 ConfirmQuit();
    // Closes every dialog, saves the configuration and closes the window; a
    // second call does nothing more.
    void DoQuit();
    // Saves the configuration to the path start-up kept, once.
    void SaveConfigurationAtExit();
    // Saves the configuration; a failure is told once (log, stderr, a box
    // when there is a window) and makes the run's exit code 3.
    bool SaveConfiguration(const CStr& path);

    // --- map databases ---
    // "InitDB": data folders, map data version, countries, road network,
    // shapes and address databases, keyboard scripts.
    void LoadMapDatabases();
    // The end of start-up: the splash over the map databases, then the first
    // screen.
    void RunDatabaseStartup(const CStr& argument);

    // Fills the main menu's two position lines from the current fix while
    // the menu is on top: latitude and longitude, altitude and course; both
    // empty without a fix that has a position, a fix type and a speed.
    void ShowGpsPositionInMenu();

    // --- speech (speech.cpp) ---
    // The two services guidance uses. Says a sentence when spoken guidance
    // is on: the sentence table's sounds go to the sound queue and the player
    // is told; each sentence goes to the log with its parts and sounds.
    void SpeakSentence(const speechnav::Sentence& sentence);
    // Seconds the sentence takes to say; asked on the routing thread.
    CFixed QuerySentenceLength(const speechnav::Sentence& sentence);
    // Empties the sound queue and cuts what plays; false when the player did
    // not fall silent within timeoutMs.
    bool SilenceSpeech(u32 timeoutMs);
    // Spoken guidance on or off (the tick's switch; "voicedlg.speech").
    bool IsSpeechEnabled() const { return m_speechEnabled; }
    void SetSpeechEnabled(bool on) { m_speechEnabled = on; }
    speechnav::CSpeechTable& GetSpeechTable() { return m_speechTable; }
    speechnav::CSoundQueue& GetSoundQueue() { return m_sounds; }
    // Null before start-up made it.
    speechnav::CSpeechQueue* GetPlayer() const { return m_player.get(); }

    // --- track recording (tracks.cpp) ---
    // The recording state the navigation screen shows.
    static constexpr i32 kTrackStopped = 1;
    static constexpr i32 kTrackRecording = 2;
    static constexpr i32 kTrackPaused = 6;
    CTrack& GetTrack() { return m_track; }
    CTrackFileNameDialog& GetTrackFileNameDialog() { return m_trackFileName; }
    CTrackExistsDialog& GetTrackExistsDialog() { return m_trackExists; }
    bool IsTrackRecording() const { return m_trackRecording; }
    bool IsTrackPaused() const { return m_trackPaused; }
    i32 GetTrackState() const { return m_trackState; }
    // Whether the map shows the track (the navigation screen's flag).
    bool IsTrackShown() const { return m_showTrack; }

    // --- what the GPS listener hands over (reader threads) ---
    void TakeGpsFix(const CGpsFix& fix);
    void OnGpsConnectionLost();

    // --- for tests ---
    CSplashDialog* GetSplashDialog() const { return m_splash; }
    CMainMenuDialog& GetMainMenu() { return m_mainMenu; }
    // Null before start-up made it and after OnExit.
    CNavDialog* GetNavDialog() const { return m_navDialog.get(); }
    // Set once "Navigation" has run.
    bool IsNavigationStarted() const { return m_navigationStarted; }
    // Releases the navigation screen (its view stops its generator): the end
    // of the run, and tests of a program without one.
    void ReleaseNavDialog();
    CConfirmDialog& GetConfirmDialog() { return m_confirm; }
    CMessageBoxDialog& GetMessageBox() { return m_messageBox; }
    CWaitDialog& GetWaitDialog() { return m_wait; }
    CChoiceDialog& GetChoiceDialog() { return m_choice; }
    CVoiceDialog& GetVoiceDialog() { return m_voice; }
    CVoiceSelectDialog& GetVoiceSelectDialog() { return m_voiceSelect; }
    CDisplayDialog& GetDisplayDialog() { return m_display; }
    CDisplayTourismDialog& GetDisplayTourismDialog() { return m_displayTourism; }
    CMapSettingsDialog& GetMapSettingsDialog() { return m_mapSettings; }
    CSkinDialog& GetSkinDialog() { return m_skin; }
    CLangSelDialog& GetLangSelDialog() { return m_langSel; }
    CGammaDialog& GetGammaDialog() { return m_gamma; }
    CColorDialog& GetColorDialog() { return m_color; }
    CBacklightDialog& GetBacklightDialog() { return m_backlight; }
    CSpeedRestrictionsDialog& GetSpeedRestrictionsDialog() { return m_speedRestrictions; }
    CSkinTestDialog& GetSkinTestDialog() { return m_skinTest; }
    CEntryTestDialog& GetEntryTestDialog() { return m_entryTest; }
    CAppGpsListener& GetGps() { return m_gps; }
    const GpsDetectResult& GetDeviceInfo() const { return m_deviceInfo; }
    CCountryList& GetCountryList() { return m_countries; }
    CRoadNetworkService& GetRoadNetwork() { return m_roadNetwork; }
    CNetworkDbSet& GetNetworks() { return m_networks; }
    CGeocoder& GetGeocoder() { return m_geocoder; }
    CAddressDialog& GetAddressDialog() { return m_address; }
    // Keys of "TestKeys" still to type, and how many typed nothing.
    const CStr& GetPendingTestKeys() const { return m_testKeys; }
    i32 GetRefusedTestKeys() const { return m_testKeysRefused; }
    CFinalSelectDialog& GetFinalSelectDialog() { return m_finalSelect; }
    CLookupDialog& GetLookupDialog() { return m_lookup; }
    CHouseNumDialog& GetHouseNumDialog() { return m_houseNum; }
    CRecentDialog& GetRecentDialog() { return m_recent; }
    CFavoritesStore& GetFavorites() { return m_favorites; }
    const FavouriteAlertStep& GetFavouriteAlerts() const { return m_favouriteAlerts; }
    const CStr& GetConfigPath() const { return m_configPath; }
    bool IsQuitConfirmed() const { return m_quitConfirmed != 0; }
    bool AskBeforeQuit() const { return m_askBeforeQuit != 0; }
    void SetAskBeforeQuit(bool ask) { m_askBeforeQuit = ask ? 1 : 0; }
    i32 GetStartMode() const { return m_startMode; }
    // The splash steps counted so far in this run, and the total given.
    i32 GetSplashStepsTaken() const { return m_splashSteps; }
    i32 GetSplashTotal() const { return m_splashTotal; }
    // The command interface (null unless [application] "commapi" is "true")
    // and the traffic client that holds its TCP server.
    commapi* GetCommApi() const { return m_commapi.get(); }
    CTrafficClient& GetTrafficClient() { return m_trafficClient; }
    // Set by "LowMemory": the program did run short of memory.
    bool SawMemoryShortage() const { return m_memoryShortage; }
    // What the user was told at the end of the run (empty: nothing).
    const CStr& GetExitWarning() const { return m_exitWarning; }

private:
    // --- start-up (startup.cpp) ---
    void ReadStartupSwitches();
    void CreateSplash();
    void LoadConfiguration();
    void MountPacks();
    void ChooseFirstRunLanguage();
    void ReadLicenceSwitch();
    void SetUpSplash();
    void InitFavoritesFolder();
    // The resource locator's "$/" + display name: that set's icon bytes, or
    // the name rewritten to "/fav.png" when it has none or is not found.
    CStrA OnSpecialImageName(CStr& name);
    // The position tick's favourites alert step at the current fix (once a
    // second, from CountPositionTick).
    void RunFavouriteAlerts();
    void DetectDeviceModel();
    void ReadDeviceDescription();
    void UnlockKeyboardLayout();
    void StartCommandInterface();
    void ReadNmeaParseSwitch();
    void OnCVarNotified(u32 index);
    // The player on the output the run options name (speech.cpp).
    void CreatePlayer();
    // The voice packages scanned and, at a first start, the voice of
    // settings.ini's [application] "voiceLang" and "voiceType" chosen.
    void ScanVoices();
    // One counted step of the splash with the loading text.
    void SplashStep();

    // --- dialogs (dialog_setup.cpp) ---
    void SetUpDialogs();
    void ConnectViewSignals();
    void CreateNavDialog();
    void SetUpNavDialog();
    void WireNavDialog();
    void LoadScreenSkinStep();
    void CreateMainMenuButtons();
    void PlaceBackdrop();
    void PaintBackground();
    void ReloadScreens();

    // --- map databases (map_databases.cpp) ---
    bool SetUpDataFolders();
    void ReadMapDataVersion();
    void SetKeyboardScripts();
    void OnMapLoadBegin(u32 count);
    void OnMapLoadStep();
    CStr MapLoadingText();
    void ShowFirstScreen();

    // --- commands (app_commands.cpp) ---
    void RegisterCommands();
    void OnQuit(const CStr& argument);
    void OnMinimize(const CStr& argument);
    void OnCloseDialog(const CStr& argument);
    void OnCloseSubDialog(const CStr& argument);
    void OnSetLang(const CStr& argument);
    void OnRtlAction(const CStr& argument);
    void OnInitDb(const CStr& argument);
    void OnRebuildGcCache(const CStr& argument);
    void OnSplashDialog(const CStr& argument);
    void OnLowMemory(const CStr& argument);
    void OnEnableFixes(const CStr& argument);
    void OnNothing(const CStr& argument);
    void OnMainMenu(const CStr& argument);
    void OnAddressBook(const CStr& argument);
    void OnSetDestAddr(const CStr& argument);
    void OnCorrectWantGeo(const CStr& argument);
    void OnPushAppWantDest(const CStr& argument);
    void OnPopAppWantDest(const CStr& argument);
    void OnRecent(const CStr& argument);
    void SetUpHouseNumDialog();
    void SetUpRecentDialog();
    void SetUpAddressDialog();
    void SetUpFinalSelectDialog();
    void SetUpLookupDialog();
    // The voice dialog's services, its choosers and its commands.
    void SetUpVoiceDialog();
    void OnVoiceSettings(const CStr& argument);
    void OnVoiceSelectUpdate(const CStr& argument);
    void OnVoiceSpeechChanged(CVar& var);
    // The display dialogs' licence option; the display and map settings'
    // show commands.
    void SetUpDisplayDialogs();
    void OnDisplaySettings(const CStr& argument);
    void OnDisplayTourismSettings(const CStr& argument);
    void OnMapSettings(const CStr& argument);
    void OnSpeedRestrictionSettings(const CStr& argument);
    // The screen's settings (screen_settings.cpp): skins, day/night,
    // language, gamma, colour, backlight.
    void SetUpScreenSettings();
    // Start-up's skin step: the skins scanned, the day/night mode by the
    // clock when the automatic switch is on, the mode's skin mounted.
    void StartSkins();
    void OnSkinSettings(const CStr& argument);
    void OnSetSkinType(const CStr& argument);
    void OnSetCurrentSkin(const CStr& argument);
    void OnSetAutoDayNightIgnoreFlag(const CStr& argument);
    // After every skin load and resize: the menu's button count of the
    // layout class, then every screen read again.
    void OnSkinChanged(const CStr& argument);
    void OnSelectLanguage(const CStr& argument);
    void OnGammaSettings(const CStr& argument);
    void OnColorSettings(const CStr& argument);
    void OnBacklightSettings(const CStr& argument);
    void OnMenuNav(const CStr& argument);
    void OnResetMenuPos(const CStr& argument);
    void OnSaveMenuStartPos(const CStr& argument);
    void OnRestoreMenuStartPos(const CStr& argument);
    void OnTourismMenu(const CStr& argument);
    void OnDefaultMenu(const CStr& argument);
    void OnNavigation(const CStr& argument);
    void OnSetDispStreetName(const CStr& argument);
    // The command interface's commands (commapi_commands.cpp).
    void OnSendCommApiCallback(const CStr& argument);
    void OnShowMessageBoxEx(const CStr& argument);
    // Screens whose users do not exist yet, driven the way those users will
    // (screen_test_commands.cpp).
    void OnTestConfirm(const CStr& argument);
    void OnTestWait(const CStr& argument);
    void OnTestSplash(const CStr& argument);
    void OnTestChoice(const CStr& argument);
    void OnTestPress(const CStr& argument);
    void OnTestKeys(const CStr& argument);
    void TypeNextTestKey();
    void OnTestLater(const CStr& argument);
    void RunLaterTestCommands();
    // speech.cpp
    void OnRebuildSentences(const CStr& argument);
    void OnVoiceCommand(const CStr& argument);

    // --- track recording (tracks.cpp) ---
    void SetUpTrack();
    void RegisterTrackCommands();
    // Counts the frame's milliseconds; once a second the recording step and
    // the favourites alert step.
    void CountPositionTick(u32 elapsedMs);
    void RecordTrackStep();
    void RefreshTrackMenu();
    void OnRecordTrackFile(const CStr& argument);
    void OnRecordTrackStart(const CStr& argument);
    void OnRecordTrackForceStart(const CStr& argument);
    void OnRecordTrackPause(const CStr& argument);
    void OnRecordTrackEnd(const CStr& argument);
    void OnCloseMenu(const CStr& argument);
    void OnSaveCVars(const CStr& argument);
    void OnTestTrackName(const CStr& argument);
    void OnTestGuidance(const CStr& argument);
    void OnTestRouteStatus(const CStr& argument);
    void OnTestRouteProgress(const CStr& argument);

    // --- change hooks of the configuration variables ---
    void OnRendererViewChanged(CVar& var);
    void OnGpsOnChanged(CVar& var);

    // --- members, in order of construction ---
    GpsDetectResult m_deviceInfo;
    std::mutex m_currentFixLock;
    CGpsFix m_currentFix;
    CCountryList m_countries;
    CAppGpsListener m_gps;
    // The route planner's in-cell search, with which the network files
    // compute the level tables of cells whose links were changed.
    CellLevelPathSearch m_levelSearch;
    // The shapes service and the network files are built before the road
    // network service that uses them, so they also outlive it.
    CNetworkDbSet m_networks{m_countries};
    CShapeService m_shapes{&m_countries};
    CRoadNetworkService m_roadNetwork{m_countries, m_networks, m_shapes};
    CGeocoder m_geocoder{&m_countries, &m_roadNetwork};
    // The network service object: network log, the command interface's TCP
    // server and signal. The command interface itself is made by start-up
    // and deleted by OnExit, which stops the server first.
    CTrafficClient m_trafficClient;
    CAppCommApiHost m_commapiHost{*this};
    std::unique_ptr<commapi> m_commapi;
    // Speech: the sounds still to be said (found by the resource locator's
    // sound lookup), the sentence table, and the player, made by start-up
    // once the packs are mounted.
    speechnav::CSoundQueue m_sounds{&ResourceLocator::Instance()};
    speechnav::CSpeechTable m_speechTable;
    std::unique_ptr<speechnav::CSpeechQueue> m_player;
    // The favourites sets (scanned at start-up) and the alert step of the
    // position tick, which posts the alert sounds as commands.
    CFavoritesStore m_favorites;
    FavouriteAlertStep m_favouriteAlerts{m_favorites, [this](const CStr& command) { PostCommand(command); }};
    CConnectionPtr m_specialNameConnection;
    // The desktop's background: the bottom control, painted with the screen
    // skin's "_pct_back".
    CPicture m_backdrop;
    // The dialogs: the main menu first.
    CMainMenuDialog m_mainMenu;
    CChoiceDialog m_choice;
    // The voice settings and their speaker dialog (the chooser above picks
    // the language).
    CVoiceDialog m_voice;
    CVoiceSelectDialog m_voiceSelect;
    // The display settings of the two application types.
    CDisplayDialog m_display;
    CDisplayTourismDialog m_displayTourism;
    CMapSettingsDialog m_mapSettings;
    CSpeedRestrictionsDialog m_speedRestrictions;
    // The skins (one instance, recorded process-wide), the language choice,
    // and the screen's gamma (read and applied as it is built), colour and
    // backlight.
    CSkinDialog m_skin;
    CLangSelDialog m_langSel;
    CGammaDialog m_gamma;
    CColorDialog m_color;
    CBacklightDialog m_backlight;
    CWaitDialog m_wait;
    CConfirmDialog m_confirm;
    CMessageBoxDialog m_messageBox;
    // The destination search: the address screen, its list and typing screen.
    CAddressDialog m_address;
    CFinalSelectDialog m_finalSelect;
    CLookupDialog m_lookup;
    CRecentDialog m_recent;
    CHouseNumDialog m_houseNum;
    // The track and the dialogs that name its recording's file.
    CTrack m_track;
    CTrackFileNameDialog m_trackFileName;
    CTrackExistsDialog m_trackExists;
    // The skin machinery's test screens, reached with --dialog only.
    CSkinTestDialog m_skinTest;
    CEntryTestDialog m_entryTest;

    // --- held by pointer: made by start-up, released by OnExit ---
    CSplashDialog* m_splash = nullptr;
    // The navigation screen: made by the dialog set-up, released by OnExit
    // before the shapes service stops (its view stops its generator).
    std::unique_ptr<CNavDialog> m_navDialog;

    // --- plain fields ---
    CStr m_configPath;
    // Earlier values of the want-destination flag ("PushAppWantDest").
    std::vector<bool> m_wantDestinationStack;
    CStr m_splashPackName;
    std::mutex m_gpsStateLock; // guards the two below
    u8 m_gpsFixReceived = 0;
    u8 m_gpsConnectionLost = 0;
    u8 m_askBeforeQuit = 1;
    u8 m_quitConfirmed = 0;
    i32 m_startMode = 0;
    bool m_adjustEnabled = false;
    bool m_drawGpsDots = false;
    bool m_showLicence = false;
    bool m_partnerLogo = false;
    bool m_memoryShortage = false;
    bool m_navigationStarted = false;
    bool m_saveFailureTold = false;
    bool m_speechEnabled = true;
    CStr m_phoneDialerPath;
    CStr m_testKeys;
    i32 m_testKeysRefused = 0;
    std::vector<std::pair<i32, CStr>> m_testLater;
    CStr m_exitWarning;
    i32 m_splashSteps = 0;
    i32 m_splashTotal = 0;
    // Track recording: on, paused, the point count at the last pause, the
    // state the navigation screen shows, whether the map shows the track,
    // and the milliseconds counted towards the next position tick.
    bool m_trackRecording = false;
    bool m_trackPaused = false;
    u32 m_pointsAtPause = 0;
    i32 m_trackState = kTrackStopped;
    bool m_showTrack = false;
    u32 m_positionTickMs = 0;
};

// The application's configuration variables.
extern CIntCVar g_trafficProvider;     // "trafficProvider", -1
extern CIntCVar g_rendererView;        // "rendererView", 0
extern CIntCVar g_appGpsOn;            // "app.gpsON", 1
extern CIntCVar g_appShowCursor;       // "app.showCursor", -1
