// The navigation dialog's guidance panels and status: the manoeuvre and
// arrival panels, the street-name line with the speed limit of the road, the
// route status, the routing-progress box, the clock, the GPS and battery
// icons, the speed display and sign, the route's bounds and polyline, and
// the show, activate and hide hooks.
//
// Here: the guidance panels, status, progress, street line, speed sign, signal
// icons, route bounds, OnShow/SetActive. driven from outside; NewRouteSignal
// is emitted by the application when a published result laid a new route (the
// route dialogs listen); the application writes the vehicle and heading points
// of the view and the speed camera's range. The application connects the
// controller's DestinationInfo to UpdateArrivalPanel and ManoeuvreInfo to
// UpdateManeuverPanel, and calls UpdateStreetNameText and UpdateSpeedLimitSign
// on each position, UpdateRouteStatus / Begin|Show|EndRoutingProgress from its
// routing callbacks, SetSignalState and SetHeldFix from its tick,
// RequestBatteryRefresh from the power thread. AttachNavController connects
// RouteComputed to ComputeRouteBounds (the route polyline in scene units,
// handed to the generator by RenderMap, and the box north/west/south/east).
// Manoeuvre pictures by CNavDialog::GetManeuverIconName (the itinerary shares
// it); distances by the table < 450 m to 10 m, < 975 m to 50 m, km with one
// decimal below 100 km (whole metres compared). Street line: SplitMapLabel
// (mapdata/map_label.h, "langSel::dbLang"), the next street from the routing
// state when the link changes, ComposeStreetLine by the "displaydlg.*"
// switches (read by name, true while unregistered); the speed limit from the
// link's code (< 256 the limit, else the address database's speed restrictions
// at the local time and the link's direction). Speed sign:
// "speed_sign_under|near|over.png" by "spdrestrdlg.tolerance" (10),
// "SpeedLimitHit" queued above it unless "spdrestrdlg.noRestr" (true), shown
// by "spdrestrdlg.spdRestrEnabled" (true). Tick: signal pictures
// ("nav_signal%d", "_l" on landscape; the satellite picture takes "_l" on the
// other layouts), clock every 250 ms in map mode (a held fix's UTC time in the
// local zone), battery on request, one forced redraw a second after the first
// activations.
#include "navscreen/nav_dialog.h"

#include "addressdb/geocoder.h"
#include "core/calendar.h"
#include "gui/app_hooks.h"
#include "gui/color_tables.h"
#include "gui/desktop.h"
#include "gui/dialog_stack.h"
#include "gui/localize.h"
#include "mapdata/map_label.h"
#include "mapdata/road_network_service.h"
#include "navcon/nav_controller.h"
#include "platform/clock.h"
#include "render/overlay_records.h"
#include "render/renderer_statics.h"
#include "render/status_icons.h"
#include "render/texture_manager.h"
#include "shell/app_frame.h"
#include "shell/frame_state.h"
#include "shell/screen_metrics.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace
{
// The distance to the next manoeuvre, CFixed raw metres.
std::atomic<i64> g_manoeuvreDistance{0};

// Status ids that show the warning line.
bool IsWarningStatus(const CStr& id)
{
    return id == u"status_wait_gps" || id == u"status_unreachable" || id == u"status_start_far_from_road";
}

bool IsLandscapeClass()
{
    const i32 c = GetScreenClass();
    return c == 0 || c == 4 || c == 16 || c == 64 || c == 256;
}

CStr FormatDouble(const char16_t* format, double value)
{
    CStr text;
    text.Format(format, value);
    return text;
}

// The local wall clock's seconds of the day.
i64 LocalSecondsOfDay()
{
    const plat::DateTime now = plat::LocalNow();
    return (static_cast<i64>(now.hour) * 60 + now.minute) * 60 + now.second;
}

// Where a frame of the application copies its dirty rectangle to the
// screen; without an application the desktop paints it.
void RepaintDirtyNow(CControl& control)
{
    if (g_pApp)
        g_pApp->RepaintNow();
    else
        DesktopOf(control).PaintDirtyRect();
}
} // namespace

CFixed GetNavManoeuvreDistance()
{
    return CFixed::FromRaw(g_manoeuvreDistance.load());
}

// ---- manoeuvre pictures ----

CStr CNavDialog::GetManeuverIconName(i32 kind, i32 value, i32 exitNumber)
{
    static const char16_t* const kTurns[] = {u"nav_strong_left", u"nav_left",        u"nav_weak_left",
                                             u"nav_straight",    u"nav_weak_right",   u"nav_right",
                                             u"nav_strong_right", u"nav_backwards"};
    CStr name;
    switch (kind)
    {
    case navcon::kManoeuvreTurn:
        // Direction indices outside -3..4 have no picture.
        if (value >= -3 && value <= 4)
            return CStr(kTurns[value + 3]);
        break;
    case navcon::kManoeuvreExit:
        name.Format(u"nav_exit%d", exitNumber);
        return name;
    case navcon::kManoeuvreRoundabout:
        name.Format(u"nav_roundabout%d", value);
        return name;
    case navcon::kManoeuvreWaypoint:
        return CStr(u"nav_waypoint");
    case navcon::kManoeuvreBorderCrossing:
        return CStr(u"nav_bordercrossing");
    default:
        break;
    }
    return CStr(u".");
}

CLabel& CNavDialog::GetLabel(const char16_t* name)
{
    return dynamic_cast<CLabel&>(*GetControlByName(CStr(name)));
}

CPicture& CNavDialog::GetPicture(const char16_t* name)
{
    return dynamic_cast<CPicture&>(*GetControlByName(CStr(name)));
}

void CNavDialog::LoadUnitTexts()
{
    m_kmText = TranslatedText(CStr(u"dlg_navdistunit_km"));
    m_metresText = TranslatedText(CStr(u"dlg_navdistunit_m"));
}

void CNavDialog::ClearStatus()
{
    m_statusTextId.Clear();
    m_waitStatus.SetImage(CStr(u"contents"), CStr());
    if (m_warnMessage.IsVisible())
        m_warnMessage.SetVisible(false);
}

void CNavDialog::HideDirectionIcons()
{
    m_direction1.SetVisible(false);
    for (CPicture& icon : m_direction2)
        icon.SetVisible(false);
    for (CPicture& icon : m_direction3)
        icon.SetVisible(false);
}

// ---- manoeuvre and arrival panels ----

void CNavDialog::UpdateManeuverPanel(const std::vector<navcon::ManoeuvreEntry>& icons, CFixed distance, CFixed second)
{
    if (distance.raw < 0)
        distance = CFixed();
    if (second.raw < 0)
        second = CFixed();
    g_manoeuvreDistance.store(distance.raw);
    ClearStatus();

    CStr names[3];
    i32 count = 0;
    for (const navcon::ManoeuvreEntry& entry : icons)
    {
        if (count == 3)
            break;
        CStr name = GetManeuverIconName(entry.type, entry.data, entry.index);
        if (name != u".")
            names[count++] = name;
    }
    const CStr contents(u"contents");
    if (count == 1)
        m_direction1.SetImage(contents, names[0]);
    else if (count == 2)
    {
        for (i32 i = 0; i < 2; i++)
            m_direction2[i].SetImage(contents, names[i]);
    }
    else if (count == 3)
    {
        for (i32 i = 0; i < 3; i++)
            m_direction3[i].SetImage(contents, names[i]);
    }
    m_direction1.SetVisible(count == 1);
    for (CPicture& icon : m_direction2)
        icon.SetVisible(count == 2);
    for (CPicture& icon : m_direction3)
        icon.SetVisible(count == 3);
    m_direction1.Invalidate(false);
    for (CPicture& icon : m_direction2)
        icon.Invalidate(false);
    for (CPicture& icon : m_direction3)
        icon.Invalidate(false);
    m_speedIco.SetVisible(true);

    // The ranges compare whole metres: 974.9 m is still below 975.
    const double d = distance.ToDouble();
    const i64 metres = distance.raw >> 32;
    CStr number;
    const CStr* unit = &m_metresText;
    if (metres < 450)
        number = FormatDouble(u"%0.0lf", std::floor(d / 10.0 + 0.5) * 10.0);
    else if (metres < 975)
        number = FormatDouble(u"%0.0lf", std::floor(d / 50.0 + 0.5) * 50.0);
    else if (metres < 100000)
    {
        number = FormatDouble(u"%0.1lf", d * 0.001);
        unit = &m_kmText;
    }
    else
    {
        number = FormatDouble(u"%0.0lf", d * 0.001);
        unit = &m_kmText;
    }
    m_distance.SetText(number);
    m_distUnits.SetText(*unit);
    SelectGuidanceBar(false);
}

void CNavDialog::UpdateArrivalPanel(CFixed distance, CFixed time)
{
    if (distance.raw < 0)
        distance = CFixed();
    if (time.raw < 0)
        time = CFixed();
    ClearStatus();

    const double d = distance.ToDouble();
    const i64 metres = distance.raw >> 32;
    CStr text;
    if (metres < 1000)
    {
        text = FormatDouble(u"%0.0lf", d);
        text += m_metresText;
    }
    else if (metres < 1000000)
    {
        text = FormatDouble(u"%0.1lf", d * 0.001);
        text += m_kmText;
    }
    else
    {
        text = FormatDouble(u"%0.0lf", d * 0.001);
        text += m_kmText;
    }
    m_arrivalDist.SetText(text);

    // Whole seconds; the hours are not wrapped. The arrival clock is summed
    // in 64 bits, so a long remaining time cannot overflow the day's count.
    const i64 t = time.raw >> 32;
    CStr remaining;
    remaining.Format(u"%d:%02d", static_cast<i32>(t / 3600), static_cast<i32>((t / 60) % 60));
    m_estTime.SetText(remaining);
    const i64 arrival = LocalSecondsOfDay() + t;
    CStr clock;
    clock.Format(u"%d:%02d", static_cast<i32>((arrival / 3600) % 24), static_cast<i32>((arrival / 60) % 60));
    m_arrivalTime.SetText(clock);
}

// ---- street-name line and speed limit ----

StreetLineTexts ComposeStreetLine(const CStr& first, const CStr& next, bool oneLine, bool roadName, bool nextRoadName)
{
    StreetLineTexts line;
    line.current = first;
    if (oneLine && roadName && first.IsNotEmpty() && nextRoadName && next.IsNotEmpty())
    {
        line.current += u" -> ";
        line.current += next;
        return line;
    }
    if (next.IsNotEmpty())
    {
        line.next = u"( ";
        line.next += next;
        line.next += u" )";
    }
    return line;
}

void CNavDialog::UpdateStreetNameText(const CLinkInfo* link)
{
    if (!link || link->name.GetLength() > kMaxMapLabelLength)
        return;
    CStr first;
    CStr second;
    SplitMapLabel(link->name, first, second);
    if (m_streetReset)
    {
        m_streetReset = 0;
        m_streetLinkId = -1;
        m_streetCurrent.Clear();
        m_streetNext.Clear();
    }
    const i32 linkId = static_cast<i32>(link->id);
    if (linkId != m_streetLinkId)
    {
        if (first != m_streetCurrent || first.IsEmpty() || m_streetNext.IsEmpty())
        {
            CStr next;
            if (m_controller)
                m_controller->GetRoutingState().GetNextStreetName(next);
            m_streetNext = next;
            m_streetCurrent = first;
        }
        m_streetLinkId = linkId;
    }

    const StreetLineTexts line = ComposeStreetLine(first, m_streetNext,
                                                   ReadCVarInt(u"displaydlg.roadNamesOnOneLine", 1) != 0,
                                                   ReadCVarInt(u"displaydlg.roadName", 1) != 0,
                                                   ReadCVarInt(u"displaydlg.nextRoadName", 1) != 0);
    CMapRenderer& renderer = m_view.GetRenderer();
    renderer.SetInfoBoxText(m_infoBoxes[kBoxThirdStreet], line.next);
    renderer.SetInfoBoxText(m_infoBoxes[kBoxFirstStreet], line.current);
    renderer.SetInfoBoxText(m_infoBoxes[kBoxSecondStreet], second);
    PostSetDispStreetName();

    // The link's speed code: below 256 the limit itself, else a record of
    // the speed restrictions whose conditions (time, direction) decide.
    const u32 code = link->shapeValue & 0x7FFFu;
    i32 limit = 0;
    if (code < 256)
    {
        limit = static_cast<i32>(code);
    }
    else
    {
        renderer.m_speedLimit = 0;
        renderer.m_signState[1] = 0;
        if (m_geocoder)
        {
            const u32 direction = link->direction == 2 || link->direction == 3 ? link->direction : 1;
            const plat::DateTime now = plat::LocalNow();
            u32 result = 0;
            m_geocoder->LookupSpeedRestriction(link->id, direction, code - 256, static_cast<u32>(now.year),
                                               static_cast<u32>(now.month), now.day, now.hour, now.minute,
                                               static_cast<u32>(now.second), &result);
            limit = static_cast<i32>(result & 0x7FFFu);
        }
    }
    m_currentSpeedLimit = limit;
    renderer.m_speedLimit = limit;
    renderer.m_signState[1] = 0;
}

void CNavDialog::ClearStreetNameText()
{
    CMapRenderer& renderer = m_view.GetRenderer();
    for (i32 role : {kBoxFirstStreet, kBoxSecondStreet, kBoxThirdStreet})
        renderer.SetInfoBoxText(m_infoBoxes[role], CStr());
    if (!g_frameState.starting)
        m_view.UpdateCamera(true);
}

void CNavDialog::UpdateStreetNameBox(bool stack, bool showSecond, bool showFirst, bool showThird)
{
    CMapRenderer& renderer = m_view.GetRenderer();
    const CRect& rect = GetNavMapRect();
    const i32 width = IsHighResScreen() ? (rect.right - rect.left) / 2 : rect.right - rect.left;
    struct Row
    {
        i32 role;
        bool show;
    };
    const Row rows[] = {{kBoxSecondStreet, showSecond}, {kBoxFirstStreet, showFirst}, {kBoxThirdStreet, showThird}};
    // The first row is 18 pixels high, the others 16, one pixel apart.
    i32 y = 0;
    i32 placed = 0;
    for (const Row& row : rows)
    {
        const i32 id = m_infoBoxes[row.role];
        if (!row.show)
        {
            renderer.ShowInfoBox(id, false);
            continue;
        }
        u32 length = 0;
        renderer.GetInfoBoxTextLength(id, length);
        if (stack && length > 0)
        {
            const i32 height = placed == 0 ? 18 : 16;
            renderer.SetInfoBoxRect(id, 0, y, width, height);
            y += height + 1;
            placed++;
        }
        renderer.ShowInfoBox(id, true);
    }
}

void CNavDialog::PostSetDispStreetName()
{
    if (GetAppFrameHooks())
        RunCommand(CStr(u"SetDispStreetName"));
}

// ---- route status ----

void CNavDialog::SelectGuidanceBar(bool noGuidance)
{
    if (!noGuidance)
    {
        m_largeBar2.SetVisible(false);
        m_largeBar.SetVisible(true);
        m_currentSpeed.SetVisible(true);
        m_speedUnit.SetVisible(true);
    }
    else
    {
        m_largeBar.SetVisible(false);
        m_largeBar2.SetVisible(true);
    }
}

void CNavDialog::UpdateRouteStatus(const char16_t* statusId, u32 flags)
{
    const CStr id(statusId ? statusId : u"");
    m_statusTextId = id;
    m_waitStatus.SetImage(CStr(u"contents"), id);
    m_waitStatus.Invalidate(true);

    if ((flags & 0x28u) != 0 || IsWarningStatus(id))
    {
        m_warnMessage.SetVisible(true);
        m_warnMessage.SetText(id);
    }
    else
    {
        m_warnMessage.SetText(CStr());
        m_warnMessage.SetVisible(false);
    }
    if ((flags & 0x7u) != 0)
        RunCommand(CStr(u"EnableAltWholeRouteButtons FALSE"));

    for (CLabel* label : {&m_distance, &m_distUnits, &m_arrivalDist, &m_arrivalTime, &m_currentSpeed,
                          &m_currentSpeed2, &m_estTime, &m_speed, &m_smallBarText})
        label->SetText(CStr());
    SelectGuidanceBar(true);
    m_currentSpeed.SetVisible(false);
    m_speedUnit.SetVisible(false);
    m_currentSpeed2.SetVisible(false);
    m_speedUnit2.SetVisible(false);
    HideDirectionIcons();
    CMapRenderer& renderer = m_view.GetRenderer();
    renderer.m_signState[0] = 0;
    renderer.m_speedWarning = 0;

    i32 busy = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(NavScreenLock());
        busy = g_busyCount.load();
    }
    if (busy > 0)
    {
        m_largeBar2.Invalidate(false);
        m_waitStatus.Invalidate(false);
        RepaintDirtyNow(*this);
    }
    else
    {
        RequestMapRedraw(true);
    }
}

// ---- routing progress ----

void CNavDialog::BeginRoutingProgress()
{
    CMapRenderer& renderer = m_view.GetRenderer();
    renderer.ShowInfoBox(m_infoBoxes[kBoxFirstStreet], false);
    renderer.ShowInfoBox(m_infoBoxes[kBoxSecondStreet], false);
    if (m_progressMode)
        return;
    m_waitProgress.SetVisible(true);
    m_waitProgress.Enable(true);
    m_waitProgress.m_position = 0;
    m_waitProgress.Invalidate(true);
    m_progressBorder.SetVisible(true);
    m_progressBorder.Enable(true);
    m_progressMode = 1;
    Enable(false);
    UpdateRouteStatus(u"", 0);
    m_progressTick = plat::TickMs();
}

void CNavDialog::ShowRoutingProgress(i32 permille)
{
    if (permille < 1000)
    {
        const u32 now = plat::TickMs();
        if (permille > 0 && now - m_progressTick < 500)
            return;
        m_progressTick = now;
    }
    if (!m_progressMode)
    {
        m_progressLastValue = -1;
        return;
    }
    // Values outside 0..1000 would read "0.-5%" or run the bar past its box.
    const i32 value = std::clamp(permille, 0, 1000);
    CMapRenderer& renderer = m_view.GetRenderer();
    const i32 id = m_infoBoxes[kBoxProgress];
    renderer.ShowInfoBox(id, true);
    renderer.SetInfoBoxProgress(id, value / 10);
    renderer.SetInfoBoxText(id, FormatProgressText(value));

    // The bar's colour alternates with the phase, through the display gamma.
    const i32 phase = static_cast<i32>(m_progressTick & 1u);
    const u8* gamma = GetDisplayGamma().gammaTable;
    const CStyleSheet* sheet = m_view.m_cameraKind == CMapView::kCamera3D ? m_view.GetSheet3D() : m_view.GetSheet2D();
    RgbaColor colour{0, 0, 0, 255};
    if (sheet)
    {
        const u32 c = phase == 0 ? sheet->GetProgress().color2 : sheet->GetProgress().color;
        colour = RgbaColor{gamma[c & 0xFF], gamma[(c >> 8) & 0xFF], gamma[(c >> 16) & 0xFF], 255};
    }
    else
    {
        colour = RgbaColor{gamma[phase == 0 ? 250 : 100], gamma[0], gamma[0], 255};
    }
    renderer.SetInfoBoxProgressColor(id, colour);

    if (value == m_progressLastValue && phase == m_progressLastPhase)
        return;
    // Drawn into the map's buffer and copied to the screen at once: the main
    // thread is busy with the route until the search ends. The buffer's map
    // already carries the display gamma and the bar's colour went through
    // its table, so the frame is not passed through it again (each update
    // would darken the map once more).
    renderer.DrawInfoBoxes();
    plat::SleepMs(5);
    if (const InfoBox* box = renderer.FindInfoBox(id))
    {
        const i32 s = box->doubleScale ? 2 : 1;
        const CRect& map = GetNavMapRect();
        DesktopOf(*this).InvalidateRect(map.left + s * box->x - 1, map.top + s * box->y - 1,
                                        map.left + s * (box->x + box->width) + 1,
                                        map.top + s * (box->y + box->height) + 1);
    }
    RepaintDirtyNow(*this);
    m_progressLastValue = value;
    m_progressLastPhase = phase;
    m_progressDraws++;
}

void CNavDialog::EndRoutingProgress(bool force)
{
    if (!force && !m_progressMode)
        return;
    m_view.GetRenderer().ShowInfoBox(m_infoBoxes[kBoxProgress], false);
    m_smallBarText.SetAlignment(8);
    m_smallBarText.SetText(CStr());
    m_progressMode = 0;
    Enable(true);
}

// ---- clock, signal and itinerary ----

void CNavDialog::ClearClockText()
{
    if (m_timeLabel.GetText().IsNotEmpty())
        m_timeLabel.SetText(CStr());
}

void CNavDialog::SetItineraryPanelShown(bool on)
{
    const bool navigation = g_navMode.Get() != 0;
    m_itinerary.SetClickThrough(!(navigation && on));
    if (m_controller)
    {
        m_itinerary.SetVisible(navigation && on);
        m_itineraryShown = on ? 1 : 0;
    }
}

void CNavDialog::UpdateSignalIcons()
{
    const bool landscape = IsLandscapeClass();
    if (m_signalLevel != m_signalShown)
    {
        CStr name;
        name.Format(landscape ? u"nav_signal%d_l" : u"nav_signal%d", static_cast<i32>(m_signalLevel));
        m_gpsSignal.SetImage(CStr(u"contents"), name);
        m_gpsSignal.Invalidate(true);
        m_signalShown = m_signalLevel;
    }
    if (m_satellite != m_satelliteShown)
    {
        // The satellite picture takes "_l" on the other layouts, the reverse
        // of the signal picture; the skins carry both names.
        const char16_t* name = landscape ? (m_satellite ? u"nav_satellite" : u"nav_no_satellite")
                                         : (m_satellite ? u"nav_satellite_l" : u"nav_no_satellite_l");
        m_gpsIcon.SetImage(CStr(u"contents"), CStr(name));
        m_gpsIcon.Invalidate(true);
        m_satelliteShown = m_satellite;
    }
}

// ---- speed display and sign ----

void CNavDialog::UpdateSpeedLimitSign(float speed)
{
    const i32 s = static_cast<i32>(speed * 3.6f);
    m_speedShown = s;
    const char16_t* image = u"speed_sign_under.png";
    const i32 limit = m_currentSpeedLimit;
    if (limit > 0 && s > limit)
    {
        const double threshold = limit * (1.0 + ReadCVarInt(u"spdrestrdlg.tolerance", 10) * 0.01);
        if (s <= threshold)
        {
            image = u"speed_sign_near.png";
        }
        else
        {
            image = u"speed_sign_over.png";
            if (ReadCVarInt(u"spdrestrdlg.noRestr", 1) == 0)
                QueueCommand(CStr(u"SpeedLimitHit"));
        }
    }
    CMapRenderer& renderer = m_view.GetRenderer();
    if (renderer.m_speedSignImage != image)
        renderer.m_speedSignImage = image;
    renderer.m_showSpeedSign = ReadCVarInt(u"spdrestrdlg.spdRestrEnabled", 1) != 0 ? 1 : 0;
    if (g_navMode.Get() != 0)
    {
        CStr text;
        text.Format(u"%d", s);
        m_currentSpeed.SetText(text);
        m_currentSpeed2.SetText(text);
        if (!m_currentSpeed.IsVisible())
        {
            for (CControl* control : std::initializer_list<CControl*>{&m_currentSpeed, &m_speedUnit, &m_currentSpeed2,
                                                                      &m_speedUnit2, &m_speedIco})
                control->SetVisible(true);
        }
    }
    else
    {
        renderer.m_speed = s;
        renderer.m_speed2 = 0;
    }
}

void CNavDialog::ShowNavigationPanels(bool show)
{
    for (CControl* control :
         std::initializer_list<CControl*>{&m_currentSpeed, &m_speedUnit, &m_speedIco, &m_currentSpeed2, &m_speedUnit2})
        control->SetVisible(show);
    if (show)
    {
        // Shown again: the sign waits for the next road's limit.
        CMapRenderer& renderer = m_view.GetRenderer();
        renderer.m_speedLimit = 0;
        renderer.m_speedSignImage.Clear();
    }
}

// ---- route bounds ----

void ComputeRouteBounds()
{
    CNavDialog* dialog = GetNavDialog();
    if (!dialog || !dialog->m_controller)
        return;
    std::vector<navcon::LegPolyline> legs;
    {
        plat::CountedCsLock lock(dialog->m_controller->GetLock());
        dialog->m_controller->GetRoutingState().GetLegPolylines(legs);
    }
    // Each computation starts from the unset box, so a cleared route leaves
    // no box behind for the whole-route view.
    std::vector<CVector3>& polyline = dialog->m_routePolyline;
    polyline.clear();
    i32* box = dialog->m_routeBounds;
    std::fill(box, box + 4, CGeoPoint::kUnset);
    bool first = true;
    for (const navcon::LegPolyline& leg : legs)
    {
        for (auto it = leg.points.rbegin(); it != leg.points.rend(); ++it)
        {
            const CGeoPoint& p = *it;
            polyline.push_back(GeoPointToVector12(p));
            if (first)
            {
                box[0] = box[2] = p.lat;
                box[1] = box[3] = p.lon;
                first = false;
                continue;
            }
            box[0] = std::max(box[0], p.lat);
            box[1] = std::min(box[1], p.lon);
            box[2] = std::min(box[2], p.lat);
            box[3] = std::max(box[3], p.lon);
        }
    }
}

void CNavDialog::OnRouteBoundsChanged()
{
    ComputeRouteBounds();
}

// ---- show, activate, hide ----

void CNavDialog::OnShow()
{
    const i32 appType = g_navAppType.Get();
    m_view.m_appType = static_cast<u32>(appType);
    CMapRenderer& renderer = m_view.GetRenderer();
    if (appType != 1)
        m_view.FreeRasterTiles();
    else if (g_navIsVectorMaps.Get() == 0 && renderer.m_pTextureManager)
        renderer.m_pTextureManager->OpenSelectedRasterMap();
    renderer.m_speedLimit = 0;
    renderer.m_signState[1] = 0;
    renderer.m_speedSignImage = u"speed_sign_under.png";
    const CStr status = m_statusTextId;
    UpdateRouteStatus(status.GetString(), 0);
    RefreshMapView();
    // Whatever covered the map is gone: a fresh frame.
    RequestMapRedraw(true);
}

void CNavDialog::SetActive(bool active)
{
    // Until a new fix arrives the clock shows the local time.
    m_fix.mask = 0;
    if (active)
    {
        RunCommand(CStr(u"UpdateRouteTitles"));
        RequestMapRedraw(true);
        if (m_startupRedraw < 0)
            m_startupRedraw--;
        return;
    }
    // Covered by another dialog.
    if (!HasQueuedCommands())
        m_mapShown = 0;
}
