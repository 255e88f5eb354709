/*
 * Lets the user find, tune and read a traffic message receiver. Attach hands over the receiver and
 * loads the saved settings into its driver; without one there is nothing to search or tune.
 * OnDetect starts a hardware search, and OnTick then polls the receiver and calls
 * NextDetectAttempt until a port and rate answer or none is left. The saved port and rate may be 0
 * for automatic, while the driver holds the values in use. OnEvents copies the messages into
 * m_messages, which the list rows and OnMap read by index.
 */
#include "dialogs/settings/rds_tmc_dialog.h"

#include "core/geo.h"
#include "core/log.h"
#include "gui/app_hooks.h"
#include "gui/localize.h"
#include "mapdata/road_network_service.h"
#include "navscreen/nav_dialog.h"
#include "platform/clock.h"
#include "render/map_renderer.h"
#include "render/overlay_records.h"
#include "render/texture_manager.h"
#include "scene/map_view.h"


// For the port and the baud rate 0 means automatic: a search steps through the values and stores
// the one that answered.
CIntCVar g_rdsPort(u"rds_port", 0);
CIntCVar g_rdsBaudRate(u"rds_baudrate", 0);
CBoolCVar g_rdsHwDetected(u"rds_hwDetected", false);
CBoolCVar g_rdsAutoTuning(u"rds_auto_tuning", false);
CBoolCVar g_rdsShow(u"rds_show", false);
CBoolCVar g_rdsRoute(u"rds_route", false);
// The frequency is in tenths of a megahertz, so 875 is shown as 87.5 MHz.
CIntCVar g_rdsTunerFrequency(u"rds_tuner_frequency", 875);
CBoolCVar g_trafficServerRouting(u"trafficServerDlg.routing", false);
CBoolCVar g_trafficServerVisible(u"trafficServerDlg.visible", true);
CBoolCVar g_trafficServerEnabled(u"trafficServerDlg.enabled", false);

namespace
{
// The list rows reach their dialog through this pointer. The constructor sets it and the
// destructor clears it.
CRdsTmcDialog* g_rdsTmcDialog = nullptr;

// The tuner commands of the two buttons: seek with automatic tuning, a
// frequency step without.
constexpr int32_t kSeekDown = 65;
constexpr int32_t kStepDown = 17;
constexpr int32_t kSeekUp = 64;
constexpr int32_t kStepUp = 16;
// The zoom position a message shown on the map gets (32.32).
constexpr i64 kMessageZoom = static_cast<i64>(1000) << 32;

CStr Translate(const char16_t* id)
{
    CStr text(id);
    TranslateText(text);
    return text;
}

CStr Number(int32_t value)
{
    CStr text;
    // The leading space is part of the result, so that it can be appended directly to a caption.
    text.Format(u" %d", static_cast<int>(value));
    return text;
}

// A label or button text: the caption with " <value>", or the automatic
// text for 0.
CStr SettingText(const char16_t* labelId, int32_t value)
{
    if (value == 0)
        return Translate(labelId) + u" " + Translate(u"dlg_rds_auto");
    return Translate(labelId) + Number(value);
}

// OnTick passes the tuner frequency here again and again, and an equal value is not set a second
// time. The value's type is taken from Get, so T is deduced from the variable alone and the
// argument converts to fit.
template <class T>
void SetIfChanged(T& var, decltype(var.Get()) value)
{
    if (var.Get() != value)
        var.Set(value);
}
}

CStr TmcRowIcon(int32_t updateClass)
{
    // The classes are not one closed range: 10 lies between the road works classes 9 and 11 but
    // gets the warning icon, as do 2 and 4.
    switch (updateClass)
    {
    case 1:
    case 20: return u"tmc_queue";
    case 3: return u"tmc_accident";
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 11: return u"tmc_roadworks";
    default: return u"tmc_warning";
    }
}

// ---- a row ----

CControl* CRdsTmcItem::GetControlByName(const CStr& name)
{
    if (name == u"icon")
        return &m_icon;
    if (name == u"text1")
        return &m_text1;
    if (name == u"text2")
        return &m_text2;
    return nullptr;
}

void CRdsTmcItem::Bind(i32 index)
{
    if (CRdsTmcDialog* dialog = CRdsTmcDialog::Current())
        dialog->FillRow(index, *this);
}

// ---- the dialog ----

CRdsTmcDialog* CRdsTmcDialog::Current()
{
    return g_rdsTmcDialog;
}

CRdsTmcDialog::CRdsTmcDialog()
{
    g_rdsTmcDialog = this;
    auto click = [this](CButton& button, void (CRdsTmcDialog::*handler)()) {
        KeepConnection(CSignal::Connect(button.m_onClicked, MakeDelegate(this, handler)));
    };
    click(m_backButton, &CRdsTmcDialog::OnBack);
    click(m_port, &CRdsTmcDialog::OnPort);
    click(m_baudRate, &CRdsTmcDialog::OnBaudRate);
    click(m_detect, &CRdsTmcDialog::OnDetect);
    click(m_showCheck, &CRdsTmcDialog::OnShowCheck);
    click(m_routeCheck, &CRdsTmcDialog::OnRouteCheck);
    click(m_tuningCheck, &CRdsTmcDialog::OnTuningCheck);
    click(m_freqLeft, &CRdsTmcDialog::OnFreqLeft);
    click(m_freqRight, &CRdsTmcDialog::OnFreqRight);
    click(m_events, &CRdsTmcDialog::OnEvents);
    click(m_map, &CRdsTmcDialog::OnMap);
}

CRdsTmcDialog::~CRdsTmcDialog()
{
    // The list model holds this dialog as its row factory, so the row count goes to 0 and the
    // pointer is cleared before the dialog is gone.
    m_list.GetItemModel().m_count = 0;
    m_list.GetItemModel().SetRowCount(0);
    m_list.GetItemModel().m_factory = nullptr;
    // A dialog constructed later may have taken the pointer over, and then it must stay.
    if (g_rdsTmcDialog == this)
        g_rdsTmcDialog = nullptr;
}

CControl* CRdsTmcDialog::GetControlByName(const CStr& name)
{
    struct Entry
    {
        const char16_t* name;
        CControl* control;
    };
    const Entry entries[] = {
        {u"backButton", &m_backButton},
        {u"status", &m_status},
        {u"tmc_status", &m_tmcStatus},
        {u"port", &m_port},
        {u"baudrate", &m_baudRate},
        {u"detect", &m_detect},
        {u"events", &m_events},
        {u"map", &m_map},
        {u"panel1", &m_panel1},
        {u"panel2", &m_panel2},
        {u"panel3", &m_panel3},
        {u"freq_left", &m_freqLeft},
        {u"freq_right", &m_freqRight},
        {u"tuning_checkbox", &m_tuningCheck},
        {u"show_tmc_checkbox", &m_showCheck},
        {u"route_tmc_checkbox", &m_routeCheck},
        {u"tuning_label", &m_tuningLabel},
        {u"show_tmc_label", &m_showLabel},
        {u"route_tmc_label", &m_routeLabel},
        {u"radio", &m_radio},
        {u"records", &m_records},
        {u"listBox", &m_list},
    };
    for (const Entry& e : entries)
        if (name == e.name)
            return e.control;
    return nullptr;
}

// Touches the panel only when its state differs, since OnTick asks for the same panels at each
// tick.
void CRdsTmcDialog::ShowPanel(CPanel& panel, bool show)
{
    if (panel.IsVisible() != show)
        panel.SetVisible(show);
}

void CRdsTmcDialog::SetStatus(const char16_t* textId)
{
    m_status.SetText(Translate(textId));
}

// The three pointers are kept and used by later calls, so the objects must stay alive until
// another Attach replaces them. Each may be null. A null receiver leaves the dialog detached, with
// an empty list and no search running.
void CRdsTmcDialog::Attach(CRdsTmcReceiver* receiver, CRoadNetworkService* roadNetwork, CNavDialog* navDialog)
{
    // A search of an earlier receiver ends with it.
    m_searching = false;
    m_attemptTime = 0;
    m_messages.clear();
    m_receiver = receiver;
    m_roadNetwork = roadNetwork;
    m_navDialog = navDialog;
    m_mapView = navDialog ? &navDialog->GetMapView() : nullptr;
    m_list.GetItemModel().m_factory = this;
    m_list.GetItemModel().m_count = 0;
    m_list.GetItemModel().SetRowCount(0);
    if (!m_receiver)
        return;

    CRdsTmcDriver& driver = m_receiver->Driver();
    // A saved rate of 0, or a port outside 1..kRdsMaxPort, leaves the driver with the value it
    // already has.
    if (g_rdsBaudRate.Get() != 0)
        driver.baudRate = g_rdsBaudRate.Get();
    if (g_rdsPort.Get() >= 1 && g_rdsPort.Get() <= kRdsMaxPort)
        driver.port = g_rdsPort.Get();
    m_receiver->SetTuning(g_rdsAutoTuning.Get(), g_rdsTunerFrequency.Get());
    if (g_rdsRoute.Get())
        m_receiver->EnableRouting();
    else
        m_receiver->DisableRouting();
    m_receiver->SetShowOnMap(g_rdsShow.Get());
    m_tuningCheck.SetChecked(g_rdsAutoTuning.Get());
    m_showCheck.SetChecked(g_rdsShow.Get());
    m_routeCheck.SetChecked(g_rdsRoute.Get());
    // Hardware found in an earlier run is searched for again at once. With the port and rate both
    // saved, that search is a single attempt with this pair.
    if (g_rdsHwDetected.Get())
        OnDetect();
}

void CRdsTmcDialog::ShowDriverSettings()
{
    if (!m_receiver)
        return;
    const CRdsTmcDriver& driver = m_receiver->Driver();
    m_baudRate.SetCaption(Translate(u"dlg_rds_baudrate_label") + Number(driver.baudRate));
    m_port.SetCaption(Translate(u"dlg_rds_port_label") + Number(driver.port));
}

// Starts a search with the three buttons disabled, so that neither a second search nor a new port
// or rate can be clicked in. OnTick enables them when the search ends.
void CRdsTmcDialog::OnDetect()
{
    m_detect.Enable(false);
    m_port.Enable(false);
    m_baudRate.Enable(false);
    m_searching = true;
    SetStatus(u"dlg_rds_detecting_hw");
    // Runs before the captions are written, because it picks the port and rate they show.
    NextDetectAttempt();
    ShowDriverSettings();
}

// Starts the receiver with the next port and rate, and returns false when none is left. With both
// automatic it tries port 1 at the top rate, then port 1 at each lower rate, then port 2 from the
// top rate again. A saved port or rate stays fixed, and only the other one is stepped.
bool CRdsTmcDialog::NextDetectAttempt()
{
    if (!m_receiver)
        return false;
    // The receiver is closed before its port or rate changes and started again below. When no
    // combination is left it stays closed.
    m_receiver->Close();
    CRdsTmcDriver& driver = m_receiver->Driver();
    const bool allRates = g_rdsBaudRate.Get() == 0;
    const bool allPorts = g_rdsPort.Get() == 0;
    // A time of 0 marks the first attempt of a search. Only automatic values are reset here; fixed
    // ones keep what the driver already holds.
    if (m_attemptTime == 0)
    {
        if (allRates)
            driver.baudRate = kRdsTopBaudRate;
        if (allPorts)
            driver.port = 1;
    }
    else if (!allRates)
    {
        // The rate is fixed, so only the port can move. If the port is fixed too, the first
        // attempt was the only one.
        if (!allPorts || driver.port >= kRdsMaxPort)
            return false;
        driver.port++;
    }
    else if (!m_receiver->StepDownBaudRate())
    {
        // The rates of this port are used up, so the next port begins again at the top rate.
        if (!allPorts || driver.port >= kRdsMaxPort)
            return false;
        driver.port++;
        driver.baudRate = kRdsTopBaudRate;
    }
    // A tick count of 0 means "no attempt": an attempt started at 0 takes 1.
    m_attemptTime = plat::TickMs();
    if (m_attemptTime == 0)
        m_attemptTime = 1;
    m_receiver->Start();
    return true;
}

// Needs a receiver, which OnTick has checked. The station text is rewritten only while the
// receiver runs; otherwise the last one stays.
void CRdsTmcDialog::ShowReceiverTexts()
{
    const CRdsTmcDriver& driver = m_receiver->Driver();
    if (driver.state == kRdsTmcRunning)
    {
        CStr text;
        // A driver frequency of 1013 gives "101.3 MHz " followed by the station name.
        text.Format(u"%.1f MHz ", driver.frequency / 10.0);
        text += CStr(driver.stationName.c_str());
        m_radio.SetText(text);
    }
    m_records.SetText(Number(driver.state == kRdsTmcOff ? 0 : driver.messageCount));
}

void CRdsTmcDialog::OnTick(u32)
{
    if (!m_receiver)
        return;
    CRdsTmcDriver& driver = m_receiver->Driver();
    // The texts are refreshed only while the dialog is active. The search below runs regardless,
    // so one started by Attach can finish before the dialog is opened.
    if (m_active)
    {
        if (g_rdsHwDetected.Get())
        {
            SetIfChanged(g_rdsTunerFrequency, driver.frequency);
            ShowReceiverTexts();
            switch (m_receiver->GetDetectStatus())
            {
            case kDetectNoHardware:
            case kDetectStarting:
                // The hardware no longer answers. With the flag cleared, the next active tick
                // takes the other branch and puts the first panel in place of the second. The
                // return also skips the search step of this tick.
                SetIfChanged(g_rdsHwDetected, false);
                SetStatus(u"dlg_rds_hardware_not_detected");
                return;
            case kDetectSearching: m_tmcStatus.SetText(Translate(u"dlg_rds_detecting_tmc")); break;
            case kDetectNoTmc: m_tmcStatus.SetText(Translate(u"dlg_rds_tmc_not_present")); break;
            default:
                SetIfChanged(g_rdsTunerFrequency, driver.frequency);
                m_tmcStatus.SetText(Translate(u"dlg_rds_tmc_found"));
                break;
            }
        }
        else
        {
            ShowPanel(m_panel2, false);
            ShowPanel(m_panel1, true);
        }
    }

    if (!m_searching)
        return;
    const int32_t status = m_receiver->GetDetectStatus();
    // The search is for the hardware only: a receiver that finds no traffic messages still ends it
    // with success.
    if (status == kDetectSearching || status == kDetectNoTmc || status == kDetectTmcFound)
    {
        ShowDriverSettings();
        SetStatus(u"dlg_rds_hardware_detected");
        m_port.Enable(true);
        m_baudRate.Enable(true);
        m_detect.Enable(true);
        m_searching = false;
        // The pair that answered replaces an automatic setting. If port 3 answered, a saved port
        // of 0 becomes 3, and the next search tries that port alone.
        SetIfChanged(g_rdsBaudRate, driver.baudRate);
        SetIfChanged(g_rdsPort, driver.port);
        // Back to 0, so that the next search begins with a first attempt.
        m_attemptTime = 0;
        SetIfChanged(g_rdsHwDetected, true);
        ShowPanel(m_panel1, false);
        ShowPanel(m_panel2, true);
        return;
    }
    // A combination keeps its turn until more than kRdsAttemptMs have passed since it was started.
    if (plat::TickMs() - m_attemptTime <= kRdsAttemptMs)
        return;
    if (NextDetectAttempt())
    {
        ShowDriverSettings();
        return;
    }
    // No combination is left. The saved port and rate have not been touched by the search, so the
    // user can change them or try again.
    SetStatus(u"dlg_rds_hardware_not_detected");
    m_port.Enable(true);
    m_baudRate.Enable(true);
    m_detect.Enable(true);
    m_attemptTime = 0;
    m_searching = false;
    // The captions still show the last pair tried, and this puts the saved settings back.
    ShowSettingsTexts();
}

// Shows the saved port and rate. Where one is automatic the driver is also set back to the start
// of a search, port 1 or the top rate; a fixed one leaves the driver as it is.
void CRdsTmcDialog::ShowSettingsTexts()
{
    CRdsTmcDriver* driver = m_receiver ? &m_receiver->Driver() : nullptr;
    m_port.SetCaption(SettingText(u"dlg_rds_port_label", g_rdsPort.Get()));
    if (driver && g_rdsPort.Get() == 0)
        driver->port = 1;
    m_baudRate.SetCaption(SettingText(u"dlg_rds_baudrate_label", g_rdsBaudRate.Get()));
    if (driver && g_rdsBaudRate.Get() == 0)
        driver->baudRate = kRdsTopBaudRate;
}

void CRdsTmcDialog::OnShow()
{
    ShowPanel(m_panel3, false);
    if (m_receiver)
    {
        // The boxes take the receiver's own state here, not the saved variables.
        m_showCheck.SetChecked(m_receiver->GetShowOnMap());
        m_routeCheck.SetChecked(m_receiver->IsRoutingEnabled());
    }
    const bool found = g_rdsHwDetected.Get();
    ShowPanel(m_panel1, !found);
    ShowPanel(m_panel2, found);
    // The settings are shown as saved; a search under way shows the port
    // and rate it tries at its next step.
    m_port.SetCaption(SettingText(u"dlg_rds_port_label", g_rdsPort.Get()));
    m_baudRate.SetCaption(SettingText(u"dlg_rds_baudrate_label", g_rdsBaudRate.Get()));
    SetStatus(u"dlg_rds_hardware_not_detected");
    m_detect.SetCaption(Translate(u"dlg_rds_detect"));
}

void CRdsTmcDialog::OnClose()
{
    RunCommand(u"ExecuteChanges geo_hard_reload");
}

void CRdsTmcDialog::SetActive(bool active)
{
    m_active = active;
}

// Each click moves one step through automatic, 1, 2 and so on up to kRdsMaxPort, then back to
// automatic. The step starts from the driver's port, not the saved one. After the wrap the driver
// keeps the highest port until the next click sets it to 1.
void CRdsTmcDialog::OnPort()
{
    if (!m_receiver)
        return;
    CRdsTmcDriver& driver = m_receiver->Driver();
    if (g_rdsPort.Get() == 0)
    {
        driver.port = 1;
        SetIfChanged(g_rdsPort, 1);
        m_port.SetCaption(SettingText(u"dlg_rds_port_label", 1));
    }
    else if (driver.port < kRdsMaxPort)
    {
        driver.port++;
        SetIfChanged(g_rdsPort, driver.port);
        m_port.SetCaption(SettingText(u"dlg_rds_port_label", driver.port));
    }
    else
    {
        SetIfChanged(g_rdsPort, 0);
        m_port.SetCaption(SettingText(u"dlg_rds_port_label", 0));
    }
}

// Steps from automatic to the top rate, then downwards, then back to automatic. StepDownBaudRate
// changes the driver's rate itself, so a successful step only has to be copied into the variable;
// when it returns false, 0 is stored.
void CRdsTmcDialog::OnBaudRate()
{
    if (!m_receiver)
        return;
    CRdsTmcDriver& driver = m_receiver->Driver();
    if (g_rdsBaudRate.Get() == 0)
    {
        driver.baudRate = kRdsTopBaudRate;
        SetIfChanged(g_rdsBaudRate, kRdsTopBaudRate);
    }
    else if (m_receiver->StepDownBaudRate())
    {
        SetIfChanged(g_rdsBaudRate, driver.baudRate);
    }
    else
    {
        SetIfChanged(g_rdsBaudRate, 0);
    }
    m_baudRate.SetCaption(SettingText(u"dlg_rds_baudrate_label", g_rdsBaudRate.Get()));
}

void CRdsTmcDialog::OnTuningCheck()
{
    const bool on = m_tuningCheck.IsChecked();
    SetIfChanged(g_rdsAutoTuning, on);
    // The current frequency is passed along so that only the tuning mode changes.
    if (m_receiver)
        m_receiver->SetTuning(on, m_receiver->Driver().frequency);
}

void CRdsTmcDialog::OnShowCheck()
{
    const bool on = m_showCheck.IsChecked();
    // The receiver's flag first: the variable's listeners (the map) read it.
    if (m_receiver)
        m_receiver->SetShowOnMap(on);
    SetIfChanged(g_rdsShow, on);
}

void CRdsTmcDialog::OnRouteCheck()
{
    const bool on = m_routeCheck.IsChecked();
    // The choice is stored even without a receiver, and Attach applies it to the next one.
    SetIfChanged(g_rdsRoute, on);
    if (!m_receiver)
        return;
    if (on)
        m_receiver->EnableRouting();
    else
        m_receiver->DisableRouting();
}

// Sends the first command when the automatic tuning box is checked and the second when it is not:
// the left button sends 65 or 17. Nothing is sent unless the receiver is running, and the tuner
// mode changes only when ControlTuner reports success.
void CRdsTmcDialog::Tune(int32_t withAutomatic, int32_t fixed)
{
    if (!m_receiver)
        return;
    CRdsTmcDriver& driver = m_receiver->Driver();
    if (driver.state != kRdsTmcRunning)
        return;
    if (driver.ControlTuner(m_tuningCheck.IsChecked() ? withAutomatic : fixed, 0))
        driver.tunerMode = 1;
}

void CRdsTmcDialog::OnFreqLeft()
{
    Tune(kSeekDown, kStepDown);
}

void CRdsTmcDialog::OnFreqRight()
{
    Tune(kSeekUp, kStepUp);
}

void CRdsTmcDialog::OnEvents()
{
    ShowPanel(m_panel1, false);
    ShowPanel(m_panel2, false);
    ShowPanel(m_panel3, true);
    // The messages are a copy taken at this click. Ticks do not refresh it, so the row numbers
    // stay valid for FillRow and OnMap until the next OnEvents or Attach.
    m_messages.clear();
    if (m_receiver)
        m_receiver->BuildMessageList(m_messages);
    LogPrintf("list size %d", static_cast<int>(m_messages.size()));
    CItemListModel& model = m_list.GetItemModel();
    const i32 count = static_cast<i32>(m_messages.size());
    if (count != model.m_count)
    {
        model.m_count = count;
        // The first pass makes the template row, whose height lays out the
        // second.
        model.NotifyChanged();
        model.NotifyChanged();
    }
    else
    {
        // The same number of rows may hold other messages now.
        for (CItemRow* row : model.Rows())
            if (auto* item = dynamic_cast<CRdsTmcItem*>(row))
                item->Bind(-1);
        model.NotifyChanged();
    }
    // Row 0 once the list holds the rows (a list selects only rows it has).
    m_list.SelectItem(0);
}

void CRdsTmcDialog::OnBack()
{
    // With the message list open, Back returns to the receiver panel and the dialog stays open.
    if (m_panel3.IsVisible() && m_panel3.GetParent() && m_panel3.GetParent()->IsShown())
    {
        ShowPanel(m_panel3, false);
        ShowPanel(m_panel2, true);
        return;
    }
    QueueCommand(u"CloseDialog");
}

// Makes an empty row for the list model. The row is allocated here and passed to the caller; its
// icon and texts come later, through Bind and FillRow.
CItemRow* CRdsTmcDialog::Create(CItemList* list)
{
    auto* row = new CRdsTmcItem();
    row->LoadSkin(u"tmc_item", /*asTemplate=*/true, list);
    row->SetAnchor(CControl::kAnchorTop, EdgeAnchor{});
    row->SetVisible(true);
    return row;
}

void CRdsTmcDialog::FillRow(i32 index, CRdsTmcItem& row)
{
    // An index outside the current messages leaves the row as it was.
    if (index < 0 || static_cast<size_t>(index) >= m_messages.size())
        return;
    const TmcListEntry& entry = m_messages[static_cast<size_t>(index)];
    row.m_icon.SetImage(u"contents", TmcRowIcon(entry.updateClass));
    row.m_text1.SetText(entry.place);
    row.m_text2.SetText(entry.eventTextId);
}

// Shows the selected message's place on the map. Everything that can rule this out is checked
// before the first command runs, so a message whose link has no geometry leaves the menu open and
// the map where it was.
void CRdsTmcDialog::OnMap()
{
    if (m_messages.empty())
        return;
    i32 index = m_list.GetSelectedIndex();
    // Without a usable selection the first message is taken; it exists, because an empty list has
    // already returned.
    if (index < 0 || static_cast<size_t>(index) >= m_messages.size())
        index = 0;
    if (!m_roadNetwork)
        return;
    CLinkInfo info;
    if (!m_roadNetwork->GetLinkInfo(m_messages[static_cast<size_t>(index)].link, info) || info.polyline.empty())
        return;
    // The marker goes to the first point of the link's polyline, handed over as y, then x.
    const CGeoPoint first(info.polyline.front().y, info.polyline.front().x);

    RunCommand(u"CloseMenu");
    // GPS centering is turned off before the map gets its new centre, since both would set the
    // same centre.
    RunCommand(u"SetGPSCentering 0");
    if (m_navDialog)
        m_navDialog->SetZoomPos(kMessageZoom);
    if (m_mapView)
        m_mapView->SetCenter(GeoPointToVector(first), /*markDirty=*/true);
    RunCommand(u"CheckLayer");
    if (m_mapView)
    {
        CMapRenderer& renderer = m_mapView->GetRenderer();
        // The view moved: the next frame looks at it again.
        if (CTextureManager* textures = renderer.m_pTextureManager.get())
            textures->m_flags |= kRasterRetestPosition;
        // The renderer numbers its map points itself: the dialog's point is
        // made at the first use.
        MapMarker probe;
        // One map point serves every message, so showing another message moves the cross. It is
        // made anew when the renderer does not know the number, as can happen when Attach has
        // brought another map view. The probe only receives the lookup's result.
        if (m_mapPointId < 0 || !renderer.FindMapPoint(m_mapPointId, probe))
        {
            MapMarker marker;
            marker.imageName = u"cross.png";
            marker.iconColor.a = 192;
            marker.iconScale = CFixed(0.7);
            m_mapPointId = renderer.AddMapPoint(marker);
        }
        renderer.SetMapPointVisible(m_mapPointId, true);
        renderer.SetMapPointPosition(m_mapPointId, first);
    }
    RunCommand(u"ExecuteChanges");
}
