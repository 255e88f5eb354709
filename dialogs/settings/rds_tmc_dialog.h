// CRdsTmcDialog (skin "rdstmc"): the one screen of the RDS-TMC receiver. The
// user finds the receiver hardware on it (a search over the receiver ports
// and baud rates, or a chosen port and rate), sees the tuned frequency with
// the station name, the message count and the TMC status, tunes the radio,
// switches traffic on the map and in route planning, and looks at the list
// of current messages, one of which can be shown on the map.
//
// Pages: "panel1" (search) while no hardware was found ("rds_hwDetected"
// false), "panel2" (receiver) once it was, "panel3" (message list) from
// "events" until "backButton".
//
// The search: OnDetect starts it; each attempt closes the receiver, sets the
// driver's port and baud rate and starts it; OnTick (every frame, shown or
// not) moves to the next attempt once 1000 ms passed without an answer, and
// stops at the first answer (detection status 2..4) or when every allowed
// port (1..8) and rate (57600, 38400, 19200, 9600, 4800) was tried. Attach
// starts a search at start-up when an earlier run found the hardware; the
// receiver stays started after a successful search.
//
// Rows of the list are CRdsTmcItem (skin "tmc_item": "icon", "text1",
// "text2"), filled through the process-wide dialog (Current()).
//
// Main thread only: the receiver's driver and the dialog both belong to it.
//
// Here: CRdsTmcDialog (rds_tmc_dialog.*; skin "rdstmc", rows CRdsTmcItem
// "tmc_item"): the RDS-TMC receiver's screen: "rds_port", "rds_baudrate",
// "rds_hwDetected", "rds_auto_tuning", "rds_show", "rds_route",
// "rds_tuner_frequency" and the three unused "trafficServerDlg." switches;
// pages "panel1" (search), "panel2" (receiver: "%.1f MHz " + station, message
// count, TMC status, tuner arrows in driver state 4 only, the three switches),
// "panel3" (the receiver's message list; "map" centres the map on the
// message's first link point at zoom 1000 with the dialog's map point); the
// search (OnDetect, NextDetectAttempt: ports 1..8 x 57600..4800 as the
// settings allow, one attempt per 1000 ms, run by OnTick shown or not, started
// by Attach when "rds_hwDetected"); closing runs "ExecuteChanges
// geo_hard_reload". Row icons "tmc_queue", "tmc_accident", "tmc_roadworks",
// "tmc_warning".
#pragma once

#include "core/cvar.h"
#include "gui/button.h"
#include "gui/dialog.h"
#include "gui/label.h"
#include "gui/list_control.h"
#include "gui/panel.h"
#include "gui/picture.h"
#include "traffic/rds_tmc_receiver.h"

#include <vector>

class CMapView;
class CNavDialog;
class CRoadNetworkService;

extern CIntCVar g_rdsPort;              // "rds_port", 0 (1..8; 0 searches all)
extern CIntCVar g_rdsBaudRate;          // "rds_baudrate", 0 (0 searches all)
extern CBoolCVar g_rdsHwDetected;       // "rds_hwDetected", false
extern CBoolCVar g_rdsAutoTuning;       // "rds_auto_tuning", false
extern CBoolCVar g_rdsShow;             // "rds_show", false
extern CBoolCVar g_rdsRoute;            // "rds_route", false
extern CIntCVar g_rdsTunerFrequency;    // "rds_tuner_frequency", 875 (100 kHz units)
// Registered and saved; nothing else reads or writes them.
extern CBoolCVar g_trafficServerRouting; // "trafficServerDlg.routing", false
extern CBoolCVar g_trafficServerVisible; // "trafficServerDlg.visible", true
extern CBoolCVar g_trafficServerEnabled; // "trafficServerDlg.enabled", false

// The highest receiver port the search and the port button reach.
constexpr int32_t kRdsMaxPort = 8;
// The highest baud rate; the lowest is where StepDownBaudRate stops.
constexpr int32_t kRdsTopBaudRate = 57600;
// An attempt of the search waits this long for an answer.
constexpr u32 kRdsAttemptMs = 1000;

// The row icon of a message's update class.
CStr TmcRowIcon(int32_t updateClass);

class CRdsTmcItem : public CDialog, public CItemRow
{
public:
    CControl* GetControlByName(const CStr& name) override;
    CDialog* GetControl() override { return this; }
    void Bind(i32 index) override;

    CPicture m_icon;
    CLabel m_text1;
    CLabel m_text2;
};

class CRdsTmcDialog : public CDialog, public CItemRowFactory
{
public:
    CRdsTmcDialog();
    ~CRdsTmcDialog() override;

    // The dialog the rows fill themselves through; null when none exists.
    static CRdsTmcDialog* Current();

    CControl* GetControlByName(const CStr& name) override;
    void OnTick(u32 elapsedMs) override;
    void OnShow() override;
    void OnClose() override;
    void SetActive(bool active) override;

    // Start-up: takes the receiver (may be null), the road network and the
    // navigation screen (may be null), hands the saved settings to the
    // receiver and starts the search when the hardware was found before.
    // Attach(nullptr, ...) detaches (the receiver is about to go).
    void Attach(CRdsTmcReceiver* receiver, CRoadNetworkService* roadNetwork, CNavDialog* navDialog);

    void OnDetect();
    // The next attempt of the search; false when nothing is left to try.
    bool NextDetectAttempt();
    void OnBack();
    void OnPort();
    void OnBaudRate();
    void OnTuningCheck();
    void OnShowCheck();
    void OnRouteCheck();
    void OnFreqLeft();
    void OnFreqRight();
    void OnEvents();
    void OnMap();
    CItemRow* Create(CItemList* list) override;
    void FillRow(i32 index, CRdsTmcItem& row);
    // The port and baud rate buttons show the saved settings (the automatic
    // text for 0, in which case the driver gets port 1 or 57600).
    void ShowSettingsTexts();

    CRdsTmcReceiver* GetReceiver() const { return m_receiver; }
    bool IsSearching() const { return m_searching; }
    bool IsActive() const { return m_active; }
    u32 GetAttemptTime() const { return m_attemptTime; }
    const std::vector<TmcListEntry>& GetMessageList() const { return m_messages; }
    // The map point that marks a message shown on the map; -1 before the
    // first.
    i32 GetMapPointId() const { return m_mapPointId; }

    CButton m_backButton;
    CLabel m_status;
    CLabel m_tmcStatus;
    CButton m_port;
    CButton m_baudRate;
    CButton m_detect;
    CButton m_events;
    CButton m_map;
    CPanel m_panel1;
    CPanel m_panel2;
    CPanel m_panel3;
    CButton m_freqLeft;
    CButton m_freqRight;
    CButton m_tuningCheck;
    CButton m_showCheck;
    CButton m_routeCheck;
    CLabel m_tuningLabel;
    CLabel m_showLabel;
    CLabel m_routeLabel;
    CLabel m_radio;
    CLabel m_records;
    CItemList m_list;

private:
    void ShowPanel(CPanel& panel, bool show);
    void ShowDriverSettings();
    void SetStatus(const char16_t* textId);
    void Tune(int32_t withAutomatic, int32_t fixed);
    void ShowReceiverTexts();

    CRdsTmcReceiver* m_receiver = nullptr;
    bool m_active = false;
    u32 m_attemptTime = 0;
    bool m_searching = false;
    std::vector<TmcListEntry> m_messages;
    CRoadNetworkService* m_roadNetwork = nullptr;
    CNavDialog* m_navDialog = nullptr;
    CMapView* m_mapView = nullptr;
    i32 m_mapPointId = -1;
};
