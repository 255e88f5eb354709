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
//
// Here: members in construction order, the frame's operations, OnExit, the GPS
// listener, the application's variables "trafficProvider", "rendererView",
// "app.gpsON", "app.showCursor"; OnSceneReady sets the map's render-requested
// byte, HasIdleWork and IsSettling answer the frame from it and the screen's
// map; OnRendererViewChanged gives the map view its camera kind, clears the
// generator's object maps, asks for a new frame and the sky; OnExit releases
// the navigation screen (its view stops the generator) before the shapes
// service stops.
#pragma once

#include "addressdb/geocoder.h"
#include "core/cvar.h"
#include "dialogs/menus/choice_dialog.h"
#include "dialogs/gps/gps_dialog.h"
#include "dialogs/gps/gps_test_dialog.h"
#include "dialogs/destination/address_dialog.h"
#include "dialogs/destination/final_select_dialog.h"
#include "dialogs/destination/coords_dialog.h"
#include "dialogs/destination/country_sel_dialog.h"
#include "dialogs/destination/home_office_dialog.h"
#include "dialogs/destination/house_num_dialog.h"
#include "dialogs/destination/simple_edit_dialog.h"
#include "dialogs/destination/route_point_info_dialog.h"
#include "dialogs/destination/lookup_dialog.h"
#include "dialogs/destination/poi_search_dialog.h"
#include "dialogs/destination/fav_foreign_dialogs.h"
#include "dialogs/destination/favorites_dialogs.h"
#include "dialogs/destination/recent_destinations.h"
#include "dialogs/menus/about_dialog.h"
#include "dialogs/menus/confirm_dialog.h"
#include "dialogs/menus/eula_dialog.h"
#include "dialogs/menus/help_dialog.h"
#include "dialogs/menus/main_menu_dialog.h"
#include "dialogs/menus/message_box_dialog.h"
#include "dialogs/menus/splash_dialog.h"
#include "dialogs/menus/wait_dialog.h"
#include "dialogs/settings/action_keys_dialog.h"
#include "dialogs/settings/adjust_dialog.h"
#include "dialogs/settings/backlight_dialog.h"
#include "dialogs/settings/data_manager_dialog.h"
#include "dialogs/settings/color_dialog.h"
#include "dialogs/route/alt_route_dialog.h"
#include "dialogs/route/route_editor_dialog.h"
#include "dialogs/route/route_file_dialogs.h"
#include "dialogs/route/route_option_dialogs.h"
#include "dialogs/route/routing_dialog.h"
#include "dialogs/route/summary_dialog.h"
#include "dialogs/settings/display_dialog.h"
#include "dialogs/settings/gamma_dialog.h"
#include "dialogs/settings/lang_sel_dialog.h"
#include "dialogs/settings/map_settings_dialog.h"
#include "dialogs/settings/skin_dialog.h"
#include "dialogs/settings/speed_restrictions_dialog.h"
#include "dialogs/settings/app_settings_dialog.h"
#include "dialogs/settings/gps_sync_dialog.h"
#include "dialogs/settings/rotation_dialog.h"
#include "dialogs/settings/rds_tmc_dialog.h"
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
#include "navcon/nav_controller.h"
#include "navcon/position_smoother.h"
#include "navcon/routing_thread.h"
#include "navscreen/nav_dialog.h"
#include "shell/app/avoided_links.h"
#include "navscreen/nav_small_dialogs.h"
#include "poi/alert_detail_dialogs.h"
#include "poi/alert_list_dialogs.h"
#include "poi/favorites_store.h"
#include "poi/favourite_alerts.h"
#include "poi/poi_categories.h"
#include "routing/graph_search.h"
#include "shell/app_frame.h"
#include "shell/device_info.h"
#include "shell/test_screens.h"
#include "speech/sound_queue.h"
#include "speech/speech_queue.h"
#include "speech/speech_table.h"
#include "speech/voice_packs.h"
#include "tracks/track.h"
#include "tracks/track_color_dialog.h"
#include "tracks/track_dialogs.h"
#include "tracks/track_manager_dialogs.h"
#include "traffic/bth_channels.h"
#include "traffic/commapi.h"
#include "traffic/commapi_host.h"
#include "traffic/rds_tmc_receiver.h"
#include "traffic/traffic_client.h"
#include "platform/thread.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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
    // Whether fixes reach the application (off from OnExit on).
    void EnableFixes(bool on) { m_fixesEnabled.store(on); }
    bool FixesEnabled() const { return m_fixesEnabled.load(); }
    // Fixes that came while fixes were off.
    u32 GetFixesDropped() const { return m_fixesDropped.load(); }

    void OnGlonassFix(const GpsFixEvent& event) override;
    void OnGpsFix(const GpsFixEvent& event) override;
    void OnReserved() override {}
    // With a level of 2 or more, a reader of the chosen source that is
    // neither stopped nor connecting counts as a lost connection.
    void OnConnectionCheck(int level) override;
    // The state of the reader of the chosen source kind (serial port,
    // Bluetooth or driver library); 0 for the other kinds.
    int CurrentReaderState() const;
    void OnSearchEvent(int& code) override;
    void OnNoSource() override;
    void OnProtocolDetected(int protocol, CNmeaParser* parser) override;
    void OnConnectionLost(bool& stop) override;

private:
    std::atomic<CMyApp*> m_app{nullptr};
    std::atomic<bool> m_fixesEnabled{true};
    std::atomic<u32> m_fixesDropped{0};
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
    void RestoreModalCapture() override;
    i32 RunModalLoop(CDialog* dialog) override;
    bool FilterLockedInput(const plat::Message& message) override;
    bool PreTranslateMessage(const plat::Message& message, i64& result) override;
    void OnSceneReady() override;
    bool HasIdleWork() override;
    bool IsSettling() override;
    CGpsFix& GetCurrentFix(CGpsFix& fix) override;

    // --- quit (quit.cpp, with the modal loops) ---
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
    CTrackManagerDialog& GetTrackManager() { return m_trackManager; }
    CTrackExportDialog& GetTrackExportDialog() { return m_trackExport; }
    CGpxImportDialog& GetGpxImportDialog() { return m_gpxImport; }
    CTrackWaitDialog& GetTrackWaitDialog() { return m_trackWait; }
    CTrackColorDialog& GetTrackColorDialog() { return m_trackColor; }

    // --- what the GPS listener hands over (position.cpp) ---
    // A fix queued and processed at once, on the main thread (tests and the
    // simulated sources).
    void TakeGpsFix(const CGpsFix& fix);
    // A reader lost its source while no route is computed (reader thread):
    // the reader check is due, and after a fix the connection counts as lost.
    void OnGpsConnectionLost();
    // Reader thread: the newest fix waits in the one-entry queue for the tick.
    void QueueGpsFix(const GpsFixEvent& event);
    // Main thread, once per tick: the queued fix (if any) processed; 1 when
    // it reached the smoother. Makes the re-route offer when it is due.
    i32 ProcessGpsFix();
    // Reader thread, application types other than 0: flags, level, current
    // fix and clock at once; the rest on the main thread (TakeImmediateFix).
    void HandleGpsFixNow(const GpsFixEvent& event);
    // Reader thread: a GLONASS fix for the status dialog, on the main thread.
    void QueueGlonassFix(const GpsFixEvent& event);
    // Main thread: the fixes the reader threads left in their boxes.
    void TakeImmediateFixes();
    // The caller holds the fix queue's lock.
    void ClearFixQueue() { m_fixQueue.reset(); }
    // Every trace of the GPS position goes: panels, queue, flags, level, menu.
    void ClearGpsPosition();
    // The GPS status dialog's feed (main thread): a GPS or a GLONASS fix.
    void ShowFixInStatusDialog(const CGpsFix& fix, bool glonass);
    // The smoother's requests (main thread).
    void UpdateGpsDot(const navcon::SmootherRecord& record);
    void RequestRoute(const navcon::SmootherRecord& smoothed, const navcon::SmootherRecord& base);
    void RequestSignalLossRefresh();
    // The controller's position report (main thread).
    void OnPhysicalPosition(const navcon::RouteLocation& first, const navcon::RouteLocation& second,
                            const CLinkInfo* context);
    // The reduced form for application types other than 0.
    void ShowTourismPosition(const navcon::RouteLocation& record);
    // Bars of the signal indicator for the satellites in view (0..5).
    static i32 SignalLevelFor(size_t satellitesInView);
    i32 GetSignalLevel() const { return m_gpsSignalLevel.load(); }
    bool IsGpsFixReceived() const { return m_gpsFixReceived.load() != 0; }
    bool IsGpsConnectionLost() const { return m_gpsConnectionLost.load() != 0; }
    bool IsGpsReaderCheckDue() const { return m_gpsReaderCheckDue.load() != 0; }
    // The tick's reader check: whether one is due, clearing it.
    bool TakeReaderCheckDue() { return m_gpsReaderCheckDue.exchange(0) != 0; }
    // The second counter of the clock synchronisation (60 at start, the
    // tick adds one a second; the time dialog sets 59).
    std::atomic<i32> m_clockSyncSeconds{60};
    // The route editor's re-route offer: the offer flag (a route was planned
    // from elsewhere than the GPS) and its armed flag (the computation ended).
    std::atomic<u8> m_rerouteOffer{0};
    std::atomic<u8> m_rerouteArmed{0};
    // The last displayed vehicle position (1/3,600,000 degree) and when.
    CGeoPoint GetLastPosition() const { return m_lastPosition; }
    bool IsLastPositionValid() const { return m_lastPositionValid != 0; }
    u32 GetLastPositionTick() const { return m_lastPositionTick; }
    void InvalidateLastPosition() { m_lastPositionValid = 0; }
    // The simulated drive's flags and milliseconds.
    u8 m_simulating = 0;
    u8 m_simulatedStart = 0;
    i32 m_simulatedMs = 0;
    // The navigation adjustment values: camera zoom factor, zoom speed cap
    // (m/s), and a word.
    struct AdjustValues
    {
        CFixed zoomFactor{0.75};
        CFixed zoomSpeedCap{33.0};
        // The traffic re-routing threshold (minutes, or metres for the
        // route types that count in metres).
        i32 rerouteThreshold = 5;
    } m_adjustValues;
    // The base camera range the speed-dependent range grows from (metres,
    // 32.32) and the range it gave (scene units).
    CFixed m_baseCameraRange = CFixed::FromInt(600);
    CFixed m_cameraRange;
    size_t GetGpsDotCount() const { return m_gpsDots.size(); }
    // Fixes handed to the smoother since start.
    u32 GetFixesSmoothed() const { return m_fixesSmoothed; }
    // Queued fixes a newer one replaced before the tick took them.
    u32 GetFixesReplaced() const { return m_fixesReplaced.load(); }
    // The volume the automatic volume gives at an average speed (m/s).
    static i32 AutoVolumeFor(float average, i32 minimum);
    // The vehicle's elevation (metres, -1 none) and how often the tourism
    // display marked the map dirty.
    i32 GetElevation() const { return m_elevation; }
    i32 GetTourismDirtyCount() const { return m_tourismDirtyCount; }
    // The average of the last four reported speeds (m/s).
    float GetAverageSpeed() const
    {
        return (m_lastSpeeds[0] + m_lastSpeeds[1] + m_lastSpeeds[2] + m_lastSpeeds[3]) * 0.25f;
    }
    // Sets the program's clock from a fix's UTC time (clock_sync.cpp).
    void SyncClockFromGps(u64 gpsTime, i32 offsetHours, bool summerTime);
    // The copies of settings the reader threads read (the tick refreshes them).
    void RefreshThreadCopies();
    // The process-wide copy of "navdlg.appType" the fix hook reads.
    i32 GetAppTypeCopy() const { return m_appTypeCopy.load(); }

    // --- power notifications (power_thread.cpp) ---
    // Start-up: the thread that tells the navigation screen to read the
    // battery again when the power status changes or the system resumed.
    void StartPowerThread();
    // Asks the thread to stop and waits up to kPowerStopWaitMs: false, with
    // a log line, when it did not end (it is left alone, never killed).
    bool StopPowerThread();
    bool IsPowerThreadRunning() const { return m_powerThread.Running(); }
    static constexpr u32 kPowerPollMs = 5000;
    static constexpr u32 kPowerStopWaitMs = 2000;
    // How often the thread looks (tests shorten it before start-up).
    std::atomic<u32> m_powerPollMs{kPowerPollMs};
    // Changes the thread passed on since start.
    std::atomic<u32> m_powerChanges{0};

    // --- the tick (tick.cpp) ---
    // The reduced tick of application types other than 0: indicators,
    // reader check, extrapolation, the per-second step, dialogs, menu.
    void OnTourismTick(u32 elapsedMs);
    // Once a second from either tick: GPS loss and tracking-lost
    // announcements, demo restart, minute schedule, traffic, lock screen,
    // track points and favourite alerts.
    void UpdateNavigationState();
    // "SaveSettings": empty asks for a save at the next third minute;
    // "FORCE" saves now, "MAINMENU" tells the user (both substrings).
    void OnSaveSettings(const CStr& argument);
    // Position steps: 150 ms (350 in the tourism type) with the navigation
    // screen on top, 2000 ms under other dialogs.
    static constexpr i32 kPositionStepMs = 150;
    static constexpr i32 kTourismPositionStepMs = 350;
    static constexpr i32 kBackgroundPositionStepMs = 2000;
    static constexpr u32 kNoDemoRestart = 0xFFFFFFFFu;
    // The tick's clocks and counters (main thread).
    i32 m_secondAccumulator = 0;
    i32 m_positionStepAccumulator = 0;
    i32 m_readerCheckCounter = 0;   // m_gpsStateLock in the navigation type
    i32 m_secondOfMinute = 0;       // 0..60
    i32 m_minute = 0;               // 1..60 after the first minute
    u32 m_lastTrackingLost = 0;     // construction time
    i32 m_lastTrafficDelay = 0;
    u8 m_trafficRerouteForced = 0;  // "TrafficRoute": evaluate at the next second
    u8 m_pendingChanges = 1;        // the first second posts "ExecuteChanges"
    u8 m_saveRequested = 0;         // "SaveSettings" without argument
    // The demonstration restart: the route editor's TrySimulate unless a
    // test puts its own here.
    std::function<bool()> m_trySimulate;
    // What the per-second step announced (voice command ids, oldest first;
    // the last 32), for the log and tests.
    std::deque<CStr> m_announcements;
    // What the tick handed on, counted (the log and tests): simulated time
    // (the last value, 32.32 seconds), traffic route requests, memory probes.
    u32 m_simulatedHandOvers = 0;
    i64 m_lastSimulatedSeconds = 0;
    u32 m_trafficRouteRequests = 0;
    u32 m_memoryProbes = 0;
    // The delay of the last route (routeStateLock).
    void SetTrafficDelay(i32 delay)
    {
        plat::CountedCsLock lock(m_routeStateLock);
        m_trafficDelay = delay;
    }
    // Expands a voice command with no parameters and queues it for the player.
    void Announce(const char16_t* command);
    // The connection state (0 stopped .. 3 valid data) of the chosen source's reader.
    i32 GetReaderState();
    // Steps 9, 10 and 13 of the ticks, shared by both.
    void UpdateScreenIndicators(bool tourism);
    void CheckGpsReader(i32 elapsedMs, bool locked);
    void UpdateMenuGpsItems();
    bool CountSecond(i32 elapsedMs);
    // Per-second work on a fix that has a position (step 12).
    void RunPositionWork(const CGpsFix& fix);
    void EvaluateTraffic();
    void RerouteForTraffic();

    // --- navigation (navigation.cpp) ---
    // Start-up: smoother, controller and routing thread, and their signals.
    void SetupNavigation();
    // The end of the run: the routing thread, then the controller and the
    // smoother; results never taken are deleted.
    void StopNavigation();
    // The routing thread alone goes (the first step of StopNavigation).
    void StopRoutingThread() { m_routingThread.reset(); }
    navcon::CPositionSmoother* GetSmoother() const { return m_smoother.get(); }
    navcon::CNavController* GetNavController() const { return m_navController.get(); }
    navcon::CRoutingThread* GetRoutingThread() const { return m_routingThread.get(); }
    // The routing results the routing thread handed over, oldest first.
    bool PopRoutingResult(navcon::RoutingResult*& out);
    void ClearRoutingResults();
    // Main thread: every queued result published, and what the routing
    // thread's hooks left for the main thread done.
    void TakeRoutingEvents();
    void SetRoutingProgress(i32 mode, i32 percent, i32 tenths, i32 fourth);
    void UpdateRoutingStatus();
    void SetRouteComputing(bool on);
    bool IsRouteComputing();
    // The tick's routing wait: false while a computation runs (the tick
    // returns after it), true when there is none or it ended this frame.
    bool WaitForRouting(i32 retry);
    bool IsWaitingForRouting() const { return m_routingWait; }
    void UpdateRouteTitles(const CStr& argument);
    i32 GetSmootherState();
    i32 GetTrafficDelay();
    bool AreRecomputeFlagsSet() const { return m_recomputeFailed[0].load() && m_recomputeFailed[1].load(); }
    const std::vector<i32>& GetRouteMapPoints() const { return m_routeMapPoints; }
    // The waypoints of the live route plan ("rteddlg.route"; a point without
    // a position is unset) and its start-from-GPS flag.
    static std::vector<CGeoPoint> PlanWaypoints();
    static bool PlanStartsFromGps();
    u8 m_demoActive = 0;
    u32 m_demoRestartTick = kNoDemoRestart;

    // --- navigation, simulation and the map pop-up (drive_commands.cpp,
    // popup_commands.cpp) ---
    // Set when "ShowDrivingBansChange" or "ShowDirectionsChange" changed a
    // renderer switch.
    u8 m_rendererSettingsChanged = 0;
    // The last pop-up point's details ("PopupFavPoiInfo"): the rows (label,
    // value), the action-button flag and how often they were made.
    std::vector<std::pair<CStr, CStr>> m_pointInfoRows;
    bool m_pointInfoButton = false;
    i32 m_pointInfoShows = 0;
    // "PopupSavePoint": the set, name and point handed to the favourite
    // editor, and how often.
    CStr m_savePointSet;
    CStr m_savePointName;
    CGeoPoint m_savePointPosition;
    i32 m_savePointRequests = 0;
    // The GPS position marker of "GPSPosition" (-1 until made).
    i32 m_gpsMarkerId = -1;
    // The point the pop-up commands act on: the screen's clicked point.
    CGeoPoint PopupPoint() const;
    // The information rows of a point of interest: the category, the seven
    // texts (mode 1-3: the part before U+0007, after it, or both joined by
    // ", "; 0 whole) and the coordinates ("%.4f" degrees); empty values
    // give no row.
    static std::vector<std::pair<CStr, CStr>> MakePoiInfoRows(const SearchResultRecord& record, i32 mode,
                                                             const CStr& categoryName);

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
    CDataManagerDialog& GetDataManagerDialog() { return m_dataManager; }
    CAdjustDialog& GetAdjustDialog() { return m_adjust; }
    CActionKeysDialog& GetActionKeysDialog() { return m_actionKeys; }
    CEulaDialog& GetLicenceTextDialog() { return m_licenceText; }
    CAboutDialog& GetAboutDialog() { return m_about; }
    CHelpDialog& GetHelpDialog() { return m_help; }
    CSpeedRestrictionsDialog& GetSpeedRestrictionsDialog() { return m_speedRestrictions; }
    CRotationDialog& GetRotationDialog() { return m_rotation; }
    CAppSettingsDialog& GetAppSettingsDialog() { return m_appSettings; }
    CGpsSyncDialog& GetGpsSyncDialog() { return m_gpsSync; }
    CSkinTestDialog& GetSkinTestDialog() { return m_skinTest; }
    CItineraryDialog& GetItineraryDialog() { return m_itinerary; }
    CQuickVolumeDialog& GetQuickVolumeDialog() { return m_quickVolume; }
    CLockScreenDialog& GetLockScreenDialog() { return m_lockScreen; }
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
    CSimpleEditDialog& GetSimpleEditDialog() { return m_simpleEdit; }
    CRoutePointInfoDialog& GetRoutePointInfoDialog() { return m_routePointInfo; }
    CHomeOfficeDialog& GetHomeOfficeDialog() { return m_homeOffice; }
    CRoutingDialog& GetRoutingDialog() { return m_routing; }
    CRoutingSetDialog& GetRoutingSetDialog() { return m_routingSet; }
    CRouteLoadDialog& GetRouteLoadDialog() { return m_routeLoad; }
    CRouteEditorDialog& GetRouteEditor() { return m_routeEditor; }
    CSummaryDialog& GetSummaryDialog() { return m_summary; }
    CAltRouteDialog& GetAltRouteDialog() { return m_altRoute; }
    CAvoidedLinkMarks& GetAvoidedLinks() { return m_avoidedLinks; }
    CRouteSaveDialog& GetRouteSaveDialog() { return m_routeSave; }
    CCountrySelDialog& GetCountrySelDialog() { return m_countrySel; }
    CCoordsDialog& GetCoordsDialog() { return m_coords; }
    CPoiSearchDialog& GetPoiSearchDialog() { return m_poiSearch; }
    CRecentDialog& GetRecentDialog() { return m_recent; }
    CFavoritesStore& GetFavorites() { return m_favorites; }
    const FavouriteAlertStep& GetFavouriteAlerts() const { return m_favouriteAlerts; }
    CPoiCategories& GetPoiCategories() { return m_poiCategories; }
    CFavAlertListDialog& GetFavAlertList() { return m_favAlertList; }
    CPoiAlertListDialog& GetPoiAlertList() { return m_poiAlertList; }
    CFavAlertDetailDialog& GetFavAlertDetail() { return m_favAlertDetail; }
    CPoiAlertDetailDialog& GetPoiAlertDetail() { return m_poiAlertDetail; }
    CFavoritesDialog& GetFavoritesDialog() { return m_favoritesDialog; }
    CFavTypeDialog& GetFavTypeDialog() { return m_favType; }
    CFavListDialog& GetFavListDialog() { return m_favList; }
    CFavPointDialog& GetFavPointDialog() { return m_favPoint; }
    CFavInfoDialog& GetFavInfoDialog() { return m_favInfo; }
    CFavCountyDialog& GetFavCountyDialog() { return m_favCounty; }
    CFavExtListDialog& GetFavExtListDialog() { return m_favExtList; }
    CFavExtFirstInfoDialog& GetFavExtFirstInfoDialog() { return m_favExtFirstInfo; }
    CFavExtSelInfoDialog& GetFavExtSelInfoDialog() { return m_favExtSelInfo; }
    CFavExtInfoDialog& GetFavExtInfoDialog() { return m_favExtInfo; }
    CFavExtPictDialog& GetFavExtPictDialog() { return m_favExtPict; }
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
    // --- traffic (traffic.cpp) ---
    // The RDS-TMC receiver of this load of the map databases (null before
    // the first load, after OnExit, or when it could not be made), and the
    // current traffic source everything else looks through.
    CRdsTmcReceiver* GetRdsTmcReceiver() const { return m_rdsTmcReceiver.get(); }
    CTrafficSource* GetTrafficSource() const { return m_trafficSource; }
    CRdsTmcDialog& GetRdsTmcDialog() { return m_rdsTmc; }
    // Run by each load of the map databases: the earlier receiver stopped
    // and deleted, a new one made, given to the RDS-TMC dialog and published.
    void CreateRdsTmcReceiver();

    // --- the map view, screen and voice commands (map_commands.cpp) ---
    // The view of the language's country after the map databases loaded:
    // the capital of the language's country (or of the first installed
    // country) from the capital table, else that country's first
    // municipality; the table also gives the time zone and the start zoom.
    void CenterOnLanguageCountry();
    // A memory shortage: the first one of a run, or one more than three
    // minutes after the last, clears the caches (soft); a repeated one or a
    // hard one stops navigation and tells the user.
    void RecoverFromLowMemory(bool hard);
    // How much virtual memory can be had (core's probe).
    void ProbeMemory();
    // The capital of a country of the table: its position and time zone
    // offset (hours); false for a code the table does not hold.
    static bool FindCapital(const CStr& code, CGeoPoint& position, i32& offset);
    // Rebuilds the map renderer's route line from no points at all.
    void ClearRouteLine();
    // Applying a mode of the navigation screen (m: "navdlg.navMode"), shared
    // by the mode commands; streetName runs "SetDispStreetName" at the end.
    void ApplyNavMode(i32 mode, bool streetName);
    // The last soft memory recovery (tick), none before the first.
    bool HasLastShortage() const { return m_lastShortage.has_value(); }
    u32 GetLastShortageTick() const { return m_lastShortage.value_or(0); }
    // The last speed-limit warning (tick) and how many were spoken.
    std::optional<u32> m_lastSpeedLimitWarning;
    u32 m_speedLimitWarnings = 0;
    // Whether the message box was shown by a hard memory recovery (count).
    u32 m_hardRecoveries = 0;
    // Whether memory is short (core's IsLowMemory(1) unless a test sets it).
    std::function<bool()> m_lowMemoryCheck;
    // Set once a load of the map databases reset the address database.
    bool IsAddressDatabaseLoaded() const { return m_addressDatabaseLoaded; }
    bool m_addressDatabaseLoaded = false;
    // Step 11 of the map database load: the caches emptied when the
    // database language changed.
    void CheckDatabaseLanguage();
    // The tick of the last soft memory recovery; none before the first.
    std::optional<u32> m_lastShortage;
    // The database language key the caches were filled for (-1: none yet).
    i32 m_dbLanguageKey = -1;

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
    // The resource locator's "$" names: "$/" + display name gives that set's
    // icon bytes (or "/fav.png"), "$" + a category code its style icon.
    CStrA OnSpecialImageName(CStr& name);
    // The favourites alert step at a fix (once a second).
    void RunFavouriteAlerts(const CGpsFix& fix);
    void DetectDeviceModel();
    void ReadDeviceDescription();
    void UnlockKeyboardLayout();
    void StartCommandInterface();
    void StartBluetoothChannels();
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
    void OnCoordinates(const CStr& argument);
    void OnPointsOfInterest(const CStr& argument);
    // The pick table of the search screens: the want-destination flag, the
    // pick label, options and mode by the argument, and the screen's
    // accepted source kind.
    void PrepareSearchPick(const CStr& argument, u32 source);
    void SetUpCoordsDialog();
    void SetUpPoiSearchDialog();
    // favorites.cpp
    void SetUpFavoritesDialogs();
    void OnFavorites(const CStr& argument);
    void OnFavList(const CStr& argument);
    void OnFavPoint(const CStr& argument);
    void OnTestFavInfo(const CStr& argument);
    // foreign_pois.cpp
    void SetUpForeignPoiDialogs();
    void OnPushFavExtDialog(const CStr& argument);
    void OnCorrectWantGeo(const CStr& argument);
    void OnPushAppWantDest(const CStr& argument);
    void OnPopAppWantDest(const CStr& argument);
    void OnRecent(const CStr& argument);
    // Home and office (home_office.cpp).
    void SetUpHomeOfficeDialog();
    void OnHome(const CStr& argument);
    void OnOffice(const CStr& argument);
    void OfferHomeOffice(const CStr& argument, bool home);
    // The picked location and the points taken from the GPS position or
    // the map's pop-up point (picked_location.cpp).
    void RegisterPickedLocationCommands();
    void ConnectLocationPickedHandler();
    void OnLocationPicked();
    void OnDialogResult();
    i32 AskAboutPickedLocation(i32 boxType, const CStr& icon, const CStr& name);
    void ShowPickedLocationOnMap(const CGeoPoint& position, bool fromAddress);
    void NavigateToPickedLocation(const CGeoPoint& position, const CGeoPoint& second, const CStr& icon,
                                  const CStr& name);
    void SavePickedLocation(const CGeoPoint& position, const CStr& icon, const CStr& name);
    // The current fix's position while a fix is received and the connection
    // holds (and, when asked, the last position is valid).
    bool TakeGpsPoint(CGeoPoint& point, bool needLastPosition);
    void OnGpsAsHome(const CStr& argument);
    void OnGpsAsOffice(const CStr& argument);
    void OnGpsAsFavorite(const CStr& argument);
    void OnGpsAsNextWaypoint(const CStr& argument);
    void OnPopupSaveHome(const CStr& argument);
    void OnPopupSaveOffice(const CStr& argument);
    void OnPopupAltRoute(const CStr& argument);
    void OnAltRoute(const CStr& argument);
    void OnTrafficRoute(const CStr& argument);
    void OnClearLostFix(const CStr& argument);
    // A forced route request from the plan's first point (search 64.0);
    // false when the plan has no known first point.
    bool RequestRouteFromPlanStart();
    void OnSpecialSearch(const CStr& argument);
    void OnOfficeHomeChange(const CStr& argument);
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
    // The navigation screen's map commands and its three small dialogs
    // (nav_view_commands.cpp): the itinerary with the road network and the
    // controller, "Itinerary", "SetItineraryPos", "ViewRoute", "Move";
    // "LockScreen"; "QuickVolume", "Volume". Start-up's map view steps: the
    // saved camera after the screen's skin, the raster maps' presence.
    void SetUpItineraryDialog();
    void SetUpLockScreenDialog();
    void SetUpQuickVolumeDialog();
    void OnItinerary(const CStr& argument);
    void OnSetItineraryPos(const CStr& argument);
    void OnViewRoute(const CStr& argument);
    void OnMove(const CStr& argument);
    void OnLockScreen(const CStr& argument);
    void OnQuickVolume(const CStr& argument);
    void OnVolume(const CStr& argument);
    void RestoreMapViewStep();
    void CheckRasterMapsStep();
    void LoadRasterMapsStep();
    // The display dialogs' licence option; the display and map settings'
    // show commands.
    void SetUpDisplayDialogs();
    void OnDisplaySettings(const CStr& argument);
    void OnDisplayTourismSettings(const CStr& argument);
    void OnMapSettings(const CStr& argument);
    void OnSpeedRestrictionSettings(const CStr& argument);
    // The orientation, application and GPS clock settings
    // (device_settings.cpp): their show commands, the clock's re-sync.
    void SetUpDeviceSettings();
    void OnRotationSettings(const CStr& argument);
    void OnAppSettings(const CStr& argument);
    void OnGpsSyncSettings(const CStr& argument);
    // The map data folders and the adjustment values (data_settings.cpp).
    void SetUpDataSettings();
    void OnDataManager(const CStr& argument);
    void OnAdjSet(const CStr& argument);
    // The hardware key bindings (data_settings.cpp).
    void SetUpActionKeys();
    void OnKeySettings(const CStr& argument);
    // The about box and the help viewer, with "About" and "Help"
    // (info_screens.cpp).
    void SetUpInfoScreens();
    void OnAbout(const CStr& argument);
    void OnHelp(const CStr& argument);
    bool OfferHardwareKey(const plat::Message& message);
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
    // The smoother's two tuning values of the tourism or the default type.
    void SetSmootherTuning(bool tourism);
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
    void OnTestGpsPosition(const CStr& argument);
    void OnTestMapAt(const CStr& argument);
    void OnTestSelectRow(const CStr& argument);
    void RunLaterTestCommands();
    // speech.cpp
    void OnRebuildSentences(const CStr& argument);
    void OnVoiceCommand(const CStr& argument);

    // --- navigation and the simulated drive (drive_commands.cpp) ---
    void RegisterDriveCommands();
    void MarkMapForRedraw();
    void ZeroVehiclePosition();
    // The controller holds route points (caller holds the state lock).
    bool HasComputedRoute();
    void ApplyRendererSwitch(std::atomic<u8>& renderSwitch, bool navValue, bool mapValue);
    void OnSetStatus(const CStr& argument);
    void OnNavigate(const CStr& argument);
    void OnCancelNavigation(const CStr& argument);
    void OnStartSimulation(const CStr& argument);
    void OnStopSimulation(const CStr& argument);
    void OnDemo(const CStr& argument);
    void OnShowDrivingBansChange(const CStr& argument);
    void OnShowDirectionsChange(const CStr& argument);
    void OnFavStatusChanged(const CStr& argument);
    void OnPoiStatusChanged(const CStr& argument);
    void OnElevationStatusChanged(const CStr& argument);
    void OnEnableNavDlg(const CStr& argument);
    // --- the map pop-up and points (popup_commands.cpp) ---
    void RegisterPopupCommands();
    // The start question of "PopupRouteDest": asked when the route has no
    // real start and there is no usable GPS position; answered 1, the route
    // starts from GPS.
    void AskStartFromGps();
    void OnPopupNavHere(const CStr& argument);
    void OnPopupFullscreen(const CStr& argument);
    void OnPopupInsertMark(const CStr& argument);
    void OnPopupRemoveMark(const CStr& argument);
    void OnPopupFavPoiInfo(const CStr& argument);
    void OnPopupRouteStart(const CStr& argument);
    void OnPopupRouteDest(const CStr& argument);
    void OnPopupRouteAdd(const CStr& argument);
    void OnPopupRouteRemoveWpt(const CStr& argument);
    void OnPopupSavePoint(const CStr& argument);
    void OnPushPoiLookup(const CStr& argument);
    void OnGpsPosition(const CStr& argument);
    void OnShowCoordsOnMap(const CStr& argument);
    void OnShowNextTrafficClosedRoad(const CStr& argument);

    // --- route dialogs and route files (route_dialogs.cpp) ---
    void SetUpRouteDialogs();
    void OnRouteSettings(const CStr& argument);
    void OnRouteTypeSettings(const CStr& argument);
    void OnRouteComp(const CStr& argument);
    void OnRouteCompSelection(const CStr& argument);
    void OnSpeedwaysSettings(const CStr& argument);
    void OnCustomSpeedwaysSettings(const CStr& argument);
    void OnLoadRoute(const CStr& argument);
    void OnSaveRoute(const CStr& argument);
    void OnRouteDest(const CStr& argument);
    // The route editor: its controller, routing thread, road network and
    // dialogs, and the commands that reach it.
    void SetUpRouteEditor();
    void OnRouteEditor(const CStr& argument);
    void OnFeedNavCore(const CStr& argument);
    void SetUpSummaryDialog();
    void SetUpAltRouteDialog();
    void OnSummary(const CStr& argument);

    // --- track recording (tracks.cpp) ---
    void SetUpTrack();
    void RegisterTrackCommands();
    // map_commands.cpp
    void RegisterMapCommands();
    // Start-up after the map databases: no position, no simulation, the
    // status "status_ready", the menu's day/night copy, the unit texts.
    void ResetNavigationScreenStep();
    void OnZoom(const CStr& argument);
    void OnZoomInNext(const CStr& argument);
    void OnZoomOutBack(const CStr& argument);
    void OnCenter(const CStr& argument);
    void OnSetGpsCentering(const CStr& argument);
    void OnDayNight(const CStr& argument);
    void OnHideToolbar(const CStr& argument);
    void OnShowNavToolbar(const CStr& argument);
    void OnToggleNavView(const CStr& argument);
    void OnToggleNavMode(const CStr& argument);
    void OnNavModeChange(const CStr& argument);
    void OnSimulationSpeed(const CStr& argument);
    void OnSpeedLimitHit(const CStr& argument);
    void OnClearInternalCaches(const CStr& argument);
    void OnTest(const CStr& argument);
    void OnTest2(const CStr& argument);
    void OnExecuteChanges(const CStr& argument);
    void OnBackToMenu(const CStr& argument);
    void OnSetMapMode(const CStr& argument);
    void OnSetNavMode(const CStr& argument);
    void OnCheckLayer(const CStr& argument);
    // The main menu is open and the stack not empty: dialogs closed from the
    // top until the navigation screen or the main menu is on top; false when
    // it stopped at the navigation screen or an empty stack.
    bool CloseDownToMainMenu();
    // The recording step of the per-second tick at a fix.
    void RecordTrackStep(const CGpsFix& fix);
    void RefreshTrackMenu();
    void OnRecordTrackFile(const CStr& argument);
    void OnRecordTrackStart(const CStr& argument);
    void OnRecordTrackForceStart(const CStr& argument);
    void OnRecordTrackPause(const CStr& argument);
    void OnRecordTrackEnd(const CStr& argument);
    void OnCloseMenu(const CStr& argument);
    void OnSaveCVars(const CStr& argument);
    void OnTestTrackName(const CStr& argument);
    // The track manager and its dialogs (tracks.cpp).
    void SetUpTrackDialogs();
    // The map's share of the loaded track: the renderer's range, speed and
    // show flag.
    void ShowTrackOnMap(bool show);
    void OnLoadTrack(const CStr& argument);
    void OnUnloadTrack(const CStr& argument);
    void OnLoadGpx(const CStr& argument);
    void OnImportTrack(const CStr& argument);
    void OnSaveGpx(const CStr& argument);
    void OnSaveKml(const CStr& argument);
    void OnExportTrack(const CStr& argument);
    void OnExportTrackToKml(const CStr& argument);
    void OnTrackColorSettings(const CStr& argument);
    // Runs an export with the wait dialog of that mode shown meanwhile.
    void RunTrackExport(i32 mode, const CStr& name);
    void OnTestTrackWait(const CStr& argument);
    void OnTestSimpleEdit(const CStr& argument);
    void OnTestGuidance(const CStr& argument);
    void OnTestRouteStatus(const CStr& argument);
    void OnTestRouteProgress(const CStr& argument);
    void SetUpRoutePointInfoDialog();
    void OnTestRoutePointInfo(const CStr& argument);
    // The point "TestRoutePointInfo" shows, a copy of one of the plan's.
    RoutePoint m_testRoutePoint;

    // --- traffic (traffic.cpp) ---
    void SetUpRdsTmcDialog();

    // --- GPS dialogs (gps_dialogs.cpp) ---
    // Before the settings screen's skin: its manager and dialogs, and the
    // commands "GPSSettings", "GPSTest" and "GPSSearch".
    void SetUpGpsDialogs();
    // After its skin: its position-reset signal clears the GPS position.
    void ConnectGpsPositionReset();
    void OnGpsSettings(const CStr& argument);
    void OnGpsTest(const CStr& argument);
    void OnGpsSearch(const CStr& argument);
    // The receiver named on the command line (--gps) becomes the serial source.
    void ApplyRunGpsPort();
public:
    // The tick's part (every frame): the status screen follows the state of
    // the chosen source's reader.
    void ReportGpsReaderState();
    // The first-run flow's receiver detection: the device description's port
    // when it names this device, else gpsd's first device; when neither gives
    // a receiver the settings screen is shown. True when a source was set.
    bool DetectGpsReceiver();
    CGPSDialog& GetGpsSettingsDialog() { return m_gpsSettings; }
    CGpsDeviceTypeDialog& GetGpsTypeDialog() { return m_gpsType; }
    CGpsDeviceListDialog& GetGpsListDialog() { return m_gpsList; }
    CGpsBaudRateDialog& GetGpsBaudDialog() { return m_gpsBaud; }
    CGpsTestDialog& GetGpsTestDialog() { return m_gpsTest; }
private:
    void OnRdsTmcSettings(const CStr& argument);
    void OnRdsShowChanged(CVar& var);
    // Makes the source current: the navigation controller's traffic step
    // and the map's traffic store (while the source shows traffic).
    void PublishTrafficSource(CTrafficSource* source);
    void UpdateMapTrafficStore();
    void ReleaseRdsTmcReceiver();
    // --- alert settings (alert_settings.cpp) ---
    void SetUpAlertDialogs();
    // Start-up: the sound names when empty, then the categories of the
    // application type; after the map style, the categories' icons.
    void InitAlertCategories();
    void RecordCategoryIcons();
    // The map's shown categories from the switches of the current mode.
    void SendShownPoiCategories();
    // "TourismMenu" (1) and "DefaultMenu" (0): categories, favourites flag,
    // the map's categories and the favourites re-read.
    void SwitchAlertMode(i32 mode);
    void RegisterAlertCommands();
    void ShowCategoryList(const CStr& argument, i32 mode);
    void ShowFavouritesList(const CStr& argument, bool tourism);
    void OnPointsOfInterestSet(const CStr& argument);
    void OnPointsOfInterestTourism(const CStr& argument);
    void OnPoiSetSettings(const CStr& argument);
    void OnPoiAdvanceSettings(const CStr& argument);
    void OnFavoritesSettings(const CStr& argument);
    void OnFavoritesSettingsTourism(const CStr& argument);
    void OnFavAdvanceSettings(const CStr& argument);

    // --- change hooks of the configuration variables ---
    void OnRendererViewChanged(CVar& var);
    void OnGpsOnChanged(CVar& var);
    void OnAppTypeChanged(CVar& var);

    // --- position (position.cpp) ---
    // Level, status dialog, current fix and the clock: what both fix paths do.
    void ApplyFixBasics(const CGpsFix& fix);
    void SyncClockIfDue(const CGpsFix& fix);
    std::vector<CVector3> CollectRouteAhead();
    // Step 9.2 of the position display: the not-follow redraw test.
    bool VehicleMovedInView(const CVector3& position, const CVector3& previous);
    void SetHeadingPoint(const CVector3& position, const CVector3& direction);
    void RequestVehicleRedraw();
    void ShowElevation();
    void OnSearchEnded(i64 code);

    // --- navigation hooks (navigation.cpp) ---
    void OnRoutingResult(navcon::RoutingResult* result); // routing thread
    void OnRoutingBusyChanged(bool running, bool secondPhase); // routing thread
    void OnNavPathProgress(i32 tenths);                         // routing thread
    void OnRecomputeFailed();                                    // routing thread
    void OnNoRoadOutcome() {}
    void OnDestinationUnreachable();
    void OnRouteComplete();
    void ClearRouteAtEnd();
    void OnRoutingOutOfMemory();
    void OnTrafficDelay(i32 value); // routing thread
    void OnSayVoiceCommand(const speechnav::Sentence& sentence);
    CFixed OnGetSoundSequence(const speechnav::Sentence& sentence);
    void OnRouteGeometryChanged();
    void OnItineraryReady();
    void OnSmootherState(i32 state);
    void OnUpdateRouteTitles(const CStr& argument);
    // The routing thread's readers' timeouts start again.
    void ResetReaderTimeouts();
    // The end of a computation the tick waited for (steps 9-16).
    void EndRoutingWait(i32 busy);

    // --- members, in order of construction ---
    GpsDetectResult m_deviceInfo;
    // The application's locks; where two are held: the fix queue's, then the
    // current fix's or the route lock; navigationLock, then routeStateLock.
    plat::CountedCriticalSection m_currentFixLock;
    plat::CountedCriticalSection m_fixQueueLock;
    plat::CountedCriticalSection m_gpsStateLock;
    plat::CountedCriticalSection m_smootherStateLock;
    plat::CountedCriticalSection m_navigationLock;
    plat::CountedCriticalSection m_routingResultsLock;
    plat::CountedCriticalSection m_routeStateLock;
    CGpsFix m_currentFix;
    // The newest fix not yet processed (m_fixQueueLock).
    std::optional<GpsFixEvent> m_fixQueue;
    // Fixes of the immediate path and GLONASS fixes, each waiting for the
    // main thread in a one-entry box (m_fixQueueLock).
    std::optional<GpsFixEvent> m_immediateFix;
    std::optional<GpsFixEvent> m_glonassFix;
    bool m_immediateSmooth = false;
    bool m_immediateReplay = false;
    std::atomic<bool> m_fixMessagePosted{false};
    std::atomic<i32> m_gpsOnCopy{1};
    std::atomic<i32> m_appTypeCopy{0};
    std::atomic<i32> m_clockSyncOn{0};
    std::atomic<i32> m_clockGmtShift{3};
    std::atomic<i32> m_clockDaylight{0};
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
    // Its Bluetooth channels ([application] "commapibth", "commapibthvirtspp").
    std::unique_ptr<bthChannelIn> m_bthChannel;
    std::unique_ptr<bthVirtSppChannelIn> m_bthSppChannel;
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
    // The point-of-interest category switches, fronted by the category list.
    CPoiCategories m_poiCategories;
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
    CRotationDialog m_rotation;
    CAppSettingsDialog m_appSettings;
    CGpsSyncDialog m_gpsSync;
    // The skins (one instance, recorded process-wide), the language choice,
    // and the screen's gamma (read and applied as it is built), colour and
    // backlight.
    CSkinDialog m_skin;
    CLangSelDialog m_langSel;
    CGammaDialog m_gamma;
    CColorDialog m_color;
    CBacklightDialog m_backlight;
    CDataManagerDialog m_dataManager;
    CAdjustDialog m_adjust;
    CActionKeysDialog m_actionKeys;
    // The licence text the about box and the first-run check show; registered
    // as "licenceTextDlg" (skin "licence") only under [licence] "showLicense".
    CEulaDialog m_licenceText;
    CAboutDialog m_about;
    CHelpDialog m_help;
    CRdsTmcDialog m_rdsTmc;
    // The GPS settings screen, its three helpers and the status screen.
    CGPSDialog m_gpsSettings;
    CGpsDeviceTypeDialog m_gpsType;
    CGpsDeviceListDialog m_gpsList;
    CGpsBaudRateDialog m_gpsBaud;
    CGpsTestDialog m_gpsTest;
    CWaitDialog m_wait;
    CConfirmDialog m_confirm;
    CMessageBoxDialog m_messageBox;
    // The destination search: the address screen, its list and typing screen.
    CAddressDialog m_address;
    CFinalSelectDialog m_finalSelect;
    CLookupDialog m_lookup;
    CRecentDialog m_recent;
    CHouseNumDialog m_houseNum;
    CCountrySelDialog m_countrySel;
    CCoordsDialog m_coords;
    // Places of one category near the vehicle, the route or an address.
    CPoiSearchDialog m_poiSearch;
    // One line of text typed: a host, a route's or a category's name.
    CSimpleEditDialog m_simpleEdit;
    // One point of the route plan: its name and whether to route through it.
    CRoutePointInfoDialog m_routePointInfo;
    // Home or office not set yet: how to set it.
    CHomeOfficeDialog m_homeOffice;
    // The route dialogs: the route type question and its preferences, the
    // route files, and the route options of the menus.
    CRoutingDialog m_routing;
    CRoutingSetDialog m_routingSet;
    CRouteLoadDialog m_routeLoad;
    CRouteSaveDialog m_routeSave;
    CRouteCompDialog m_routeComp;
    CRouteSelDialog m_routeSel;
    CSpeedwaysDialog m_speedways;
    CChargedUseDialog m_chargedUse;
    CCountriesDialog m_countriesDialog;
    // The route editor: every change of the route plan, and navigation start.
    CRouteEditorDialog m_routeEditor;
    // The trip summary, fed with every routing result.
    CSummaryDialog m_summary;
    // The detour around a stretch of the route ahead, and the links it made
    // expensive, marked on the map.
    CAltRouteDialog m_altRoute;
    CAvoidedLinkMarks m_avoidedLinks;
    // The track and the dialogs that name its recording's file.
    CTrack m_track;
    CTrackFileNameDialog m_trackFileName;
    CTrackExistsDialog m_trackExists;
    // The track manager, the export name, GPX import and wait dialogs, and
    // the track colours.
    CTrackManagerDialog m_trackManager;
    CTrackExportDialog m_trackExport;
    CGpxImportDialog m_gpxImport;
    CTrackWaitDialog m_trackWait;
    CTrackColorDialog m_trackColor;
    // The alert lists of the favourites sets and the categories, and the
    // detail form of each.
    CFavAlertListDialog m_favAlertList;
    CPoiAlertListDialog m_poiAlertList;
    CFavAlertDetailDialog m_favAlertDetail;
    CPoiAlertDetailDialog m_poiAlertDetail;
    // The favourites screens (favorites.cpp): the sets, the search of a set,
    // its list, the editor and the information page.
    CFavoritesDialog m_favoritesDialog;
    CFavTypeDialog m_favType;
    CFavListDialog m_favList;
    CFavPointDialog m_favPoint;
    CFavInfoDialog m_favInfo;
    // The screens of a foreign point-of-interest set (foreign_pois.cpp):
    // counties, entries of a county, an entry's summary, its information
    // items, text pages and pictures.
    CFavCountyDialog m_favCounty;
    CFavExtListDialog m_favExtList;
    CFavExtFirstInfoDialog m_favExtFirstInfo;
    CFavExtSelInfoDialog m_favExtSelInfo;
    CFavExtInfoDialog m_favExtInfo;
    CFavExtPictDialog m_favExtPict;
    // The navigation screen's itinerary, quick volume and screen lock.
    CItineraryDialog m_itinerary;
    CQuickVolumeDialog m_quickVolume;
    CLockScreenDialog m_lockScreen;
    // The skin machinery's test screens, reached with --dialog only.
    CSkinTestDialog m_skinTest;
    CEntryTestDialog m_entryTest;

    // --- held by pointer: made by start-up, released by OnExit ---
    CSplashDialog* m_splash = nullptr;
    // The navigation screen: made by the dialog set-up, released by OnExit
    // before the shapes service stops (its view stops its generator).
    std::unique_ptr<CNavDialog> m_navDialog;
    // The RDS-TMC receiver: made by each load of the map databases,
    // released by the next one and by OnExit; m_trafficSource names it (or
    // nothing) for everything that uses traffic.
    std::unique_ptr<CRdsTmcReceiver> m_rdsTmcReceiver;
    CTrafficSource* m_trafficSource = nullptr;

    // --- plain fields ---
    CStr m_configPath;
    CStr m_splashPackName;
    // The GPS flags: read by any thread, changed together under
    // m_gpsStateLock where they change together.
    std::atomic<u8> m_gpsFixReceived{0};
    std::atomic<u8> m_gpsConnectionLost{0};
    std::atomic<u8> m_gpsReaderCheckDue{0};
    std::atomic<i32> m_gpsSignalLevel{0};
    i32 m_readerCheckAccumulator = 0; // m_gpsStateLock
    // Navigation: the smoother, the controller and its routing thread
    // (made by SetupNavigation; the thread goes first at the end).
    std::unique_ptr<navcon::CPositionSmoother> m_smoother;
    std::unique_ptr<navcon::CNavController> m_navController;
    std::unique_ptr<navcon::CRoutingThread> m_routingThread;
    std::deque<navcon::RoutingResult*> m_routingResults; // m_routingResultsLock
    std::atomic<bool> m_routingMessagePosted{false};
    std::vector<CConnectionPtr> m_navConnections;
    std::atomic<u8> m_frameClockReset{0};
    bool m_routingWaitCursor = false;
    // Left by the routing thread's hooks for the main thread.
    std::atomic<u8> m_busyEnded{0};
    std::atomic<u8> m_progressChanged{0};
    u8 m_routeComputing = 0; // m_routeStateLock
    i32 m_trafficDelay = 0;  // m_routeStateLock
    u8 m_trafficDelayToggle = 0;
    // Mode (0 none, 1 route, 2 navigation path), percent, tenths, fourth
    // word (m_routeStateLock).
    i32 m_routingProgress[4] = {0, -1, -1, 0};
    u8 m_statusPhase = 1;
    u8 m_routeGeometryChanged = 0;
    i32 m_smootherState = 1; // m_smootherStateLock
    std::atomic<u8> m_recomputeFailed[2] = {0, 0};
    navcon::RouteLocation m_lastRouteLocation;
    std::vector<i32> m_routeMapPoints;
    std::deque<i32> m_gpsDots;
    // The routing wait of the tick: on, and the busy count it began with.
    bool m_routingWait = false;
    i32 m_routingWaitBusy = 0;
    // The search's permission to start: given once per wait, from the
    // wait's second frame on, when the search waits for it.
    bool m_routingPermitted = false;
    std::shared_ptr<plat::Event> m_routingFinished;
    std::shared_ptr<plat::Event> m_routingWaiting; // the search waits for its permission
    // The position display's values.
    CVector3 m_lastDirection;
    CGeoPoint m_lastPosition;
    u8 m_lastPositionValid = 0;
    u32 m_lastPositionTick = 0;
    float m_lastSpeeds[4] = {0, 0, 0, 0};
    i32 m_layerCheckCounter = 0;
    i32 m_tourismDirtyCount = 0;
    i32 m_elevation = -1;
    u32 m_fixesSmoothed = 0;
    std::atomic<u32> m_fixesReplaced{0};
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
    // The power-notification thread and the screen it tells (set before it
    // starts, cleared after it ended).
    std::atomic<CNavDialog*> m_powerTarget{nullptr};
    plat::Thread m_powerThread;

    // --- settings, language and system commands (system_commands.cpp) ---
public:
    // The first run's screens, once per frame from the tick: the receiver
    // set-up once the licence is accepted, then the map databases once the
    // GPS settings and splash screens are closed, then the licence text on
    // the main menu when start-up asked for it.
    void RunFirstRunFlow();
    // "MemInfo": the text of its last box (empty before the first).
    const CStr& GetLastMemoryReport() const { return m_lastMemoryReport; }
    // The screen "License" shows (null before it and after the first run).
    CEulaDialog* GetLicenceScreen() const { return m_licenceScreen.get(); }
    // The map caches were last filled for this map label spelling (AND 3).
    u8 GetDatabaseLanguageCache() const { return m_dbLanguageCache; }
    // "PostLangSel": the voice whose language code starts with the same two
    // letters as the text language's (case-blind); -1 when none does or the
    // language code is shorter than two characters.
    static i32 FindVoiceForLanguage(const CStr& languageCode, const std::vector<CStr>& voiceCodes);

private:
    void RegisterSystemCommands();
    void OnMemInfo(const CStr& argument);
    void OnCursorOnOff(const CStr& argument);
    void OnPhoneApp(const CStr& argument);
    void OnMainMenuSett(const CStr& argument);
    void OnEnableAltWholeRouteButtons(const CStr& argument);
    void OnPostLangSel(const CStr& argument);
    // The licence screens (licence.cpp): "license.accepted"; the heap screen
    // of "License" released at the end of the first run; the licence text
    // that start-up asked for, shown once over the main menu.
    void OnLicense(const CStr& argument);
    static bool IsLicenceAccepted();
    void ReleaseLicenceScreen();
    void ShowStartupLicenceText();
    // The address database's lock start-up holds until the first map
    // database start-up is over (a first run's comes from the tick).
    void ReleaseStartupAddressLock();
    bool m_addressLockHeld = false;
    // The screen of "License" (made on first use).
    std::unique_ptr<CEulaDialog> m_licenceScreen;
    CStr m_lastMemoryReport;
    u8 m_dbLanguageCache = 0;
};

// The application's configuration variables.
extern CIntCVar g_trafficProvider;     // "trafficProvider", -1
extern CIntCVar g_rendererView;        // "rendererView", 0
extern CIntCVar g_appGpsOn;            // "app.gpsON", 1
extern CIntCVar g_appShowCursor;       // "app.showCursor", -1
extern CIntCVar g_appSimSpeed;         // "appDlg.simSpeed", 4 (1..10)
