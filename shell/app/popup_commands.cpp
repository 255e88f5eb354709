// The commands of the map's pop-up menu and of points given from elsewhere:
// the here point, marks, the point's details, the route's start, destination
// and waypoints, saving a point, the GPS position and coordinates sent by
// another program shown on the map, and the next closed road of the traffic
// messages.
//
// They act on the navigation screen's last pop-up point (the clicked point),
// also when they run from elsewhere (the command interface, tests).
// Main thread.
//
// Here: the pop-up commands on the screen's clicked point: here point (drawn
// by the screen), marks, "PopupFavPoiInfo" rows (m_pointInfoRows, shown in the
// information dialog), route start/destination/add/remove with the
// confirmation box, "PopupSavePoint" (set, name "point YYYY_MM_DD hh_mm_ss",
// the favourite editor), "GPSPosition" (a pick of 0x80, else the map and the
// marker), "ShowCoordsOnMap" (two numbers within +-90/+-180 degrees or
// nothing; the raster maps re-tested), "ShowNextTrafficClosedRoad",
// "PushPoiLookup" (the point-of-interest search's push flag).
#include "shell/app/my_app.h"

#include "addressdb/address_format.h"
#include "core/geo.h"
#include "core/text_convert.h"
#include "dialogs/menus/confirm_dialog.h"
#include "gui/dialog_result.h"
#include "gui/localize.h"
#include "gui/wait_cursor.h"
#include "platform/clock.h"
#include "routeplan/route_plan.h"
#include "routeplan/route_points.h"
#include "shell/command.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace
{
constexpr char16_t kPoiIcon[] = u"icon_poi";
// The pick source of the GPS position.
constexpr u32 kGpsPickSource = 0x80;
// Degrees a coordinate may span (1/3,600,000 degree).
constexpr i64 kMaxLatitude = 90LL * 3600000;
constexpr i64 kMaxLongitude = 180LL * 3600000;
constexpr char16_t kVariantSeparator = 7;

// Degrees of a 1/3,600,000 degree value as "%.4f".
CStr FormatDegrees(i32 value)
{
    CStr text;
    text.Format(u"%.4f", static_cast<double>(value) / 3600000.0);
    return text;
}

// Mode 1 the part before U+0007, 2 the part after, 3 both joined by ", "
// (only when both hold text); a text without it is shown whole.
CStr PickVariant(const CStr& text, i32 mode)
{
    const u32 at = text.Find(kVariantSeparator);
    if (at >= text.GetLength())
        return text;
    const CStr before = text.Left(at);
    const CStr after = text.Mid(at + 1);
    if (mode == 1)
        return before;
    if (mode == 2)
        return after;
    if (before.IsEmpty())
        return after;
    if (after.IsEmpty())
        return before;
    return before + u", " + after;
}

std::string Narrow(const CStr& text)
{
    return WideToUtf8String(text);
}
} // namespace

void CMyApp::RegisterPopupCommands()
{
    RegisterCommand(u"PopupNavHere", MakeDelegate(this, &CMyApp::OnPopupNavHere));
    RegisterCommand(u"PopupFullscreen", MakeDelegate(this, &CMyApp::OnPopupFullscreen));
    RegisterCommand(u"PopupInsertMark", MakeDelegate(this, &CMyApp::OnPopupInsertMark));
    RegisterCommand(u"PopupRemoveMark", MakeDelegate(this, &CMyApp::OnPopupRemoveMark));
    RegisterCommand(u"PopupFavPoiInfo", MakeDelegate(this, &CMyApp::OnPopupFavPoiInfo));
    RegisterCommand(u"PopupRouteStart", MakeDelegate(this, &CMyApp::OnPopupRouteStart));
    RegisterCommand(u"PopupRouteDest", MakeDelegate(this, &CMyApp::OnPopupRouteDest));
    RegisterCommand(u"PopupRouteAdd", MakeDelegate(this, &CMyApp::OnPopupRouteAdd));
    RegisterCommand(u"PopupRouteRemoveWpt", MakeDelegate(this, &CMyApp::OnPopupRouteRemoveWpt));
    RegisterCommand(u"PopupSavePoint", MakeDelegate(this, &CMyApp::OnPopupSavePoint));
    RegisterCommand(u"GPSPosition", MakeDelegate(this, &CMyApp::OnGpsPosition));
    RegisterCommand(u"ShowCoordsOnMap", MakeDelegate(this, &CMyApp::OnShowCoordsOnMap));
    RegisterCommand(u"ShowNextTrafficClosedRoad", MakeDelegate(this, &CMyApp::OnShowNextTrafficClosedRoad));
    RegisterCommand(u"PushPoiLookup", MakeDelegate(this, &CMyApp::OnPushPoiLookup));
}

CGeoPoint CMyApp::PopupPoint() const
{
    return m_navDialog ? m_navDialog->GetClickPoint() : CGeoPoint();
}

// ---- the here point and marks ----

void CMyApp::OnPopupNavHere(const CStr& argument)
{
    if (!m_navDialog)
        return;
    if (argument.GetLength() > 0 && argument[0] == u'0')
        m_navDialog->HideHerePoint();
    else
        m_navDialog->ShowHerePoint(PopupPoint());
}

void CMyApp::OnPopupFullscreen(const CStr& argument)
{
    if (m_navDialog)
        m_navDialog->SetFullscreenMap(!(argument.GetLength() > 0 && argument[0] == u'0'));
}

void CMyApp::OnPopupInsertMark(const CStr&)
{
    if (m_navDialog)
        m_navDialog->InsertMark();
}

void CMyApp::OnPopupRemoveMark(const CStr& argument)
{
    if (!m_navDialog)
        return;
    if (argument.IsEmpty())
    {
        m_navDialog->ClearMarks();
        return;
    }
    // An index outside the list changes nothing (the screen's rule): one
    // mark named by the menu goes, never every mark by a stray number.
    const std::string text = Narrow(argument);
    const long index = std::strtol(text.c_str(), nullptr, 10);
    if (index < 0 || index > 0x7fffffff)
        return;
    m_navDialog->RemoveMark(static_cast<i32>(index));
}

// ---- the point's details ----

std::vector<std::pair<CStr, CStr>> CMyApp::MakePoiInfoRows(const SearchResultRecord& record, i32 mode,
                                                          const CStr& categoryName)
{
    std::vector<std::pair<CStr, CStr>> rows;
    auto addRow = [&rows](const char16_t* label, const CStr& value) {
        if (value.IsNotEmpty())
            rows.emplace_back(TranslatedText(CStr(label)), value);
    };
    addRow(u"poi_info_catname", categoryName);
    const std::pair<const char16_t*, const CStr*> texts[] = {
        {u"poi_info_name", &record.name}, {u"poi_info_address", &record.address}, {u"poi_info_mail", &record.mail},
        {u"poi_info_phone", &record.phone}, {u"poi_info_web", &record.web},       {u"poi_info_brand", &record.brand},
        {u"poi_info_company", &record.company}};
    for (const auto& [label, value] : texts)
        addRow(label, mode == 0 ? *value : PickVariant(*value, mode));
    // A record that could not be read has no position: no coordinate rows
    // (its unset value would read as 596.5232 degrees).
    if (record.latitude != kCoordinateUnset && record.longitude != kCoordinateUnset)
    {
        addRow(u"poi_info_lat", FormatDegrees(record.latitude));
        addRow(u"poi_info_lon", FormatDegrees(record.longitude));
    }
    return rows;
}

void CMyApp::OnPopupFavPoiInfo(const CStr& argument)
{
    if (!m_navDialog)
        return;
    i32 mode = 0;
    bool button = false;
    bool byIndex = false;
    u32 at = 0;
    if (argument.GetLength() > 0 && argument[0] >= u'1' && argument[0] <= u'3')
    {
        mode = argument[0] - u'0';
        at = 1;
    }
    if (at < argument.GetLength())
    {
        u32 kind = 0;
        if (argument[at] == u'B')
        {
            button = true;
            at++;
        }
        if (at < argument.GetLength() && argument[at] == u'#')
        {
            byIndex = true;
            at++;
        }
        const std::string text = Narrow(argument.Mid(at));
        const long id = std::strtol(text.c_str(), nullptr, 10);
        m_navDialog->SelectClickedObject(kind, static_cast<i32>(id));
    }

    const u32 set = m_navDialog->GetClickKind();
    const i32 id = m_navDialog->GetClickId();
    std::vector<std::pair<CStr, CStr>> rows;
    auto addRow = [&rows](const char16_t* label, const CStr& value) {
        if (value.IsNotEmpty())
            rows.emplace_back(TranslatedText(CStr(label)), value);
    };

    if ((set == 0 || id == -1) && id != -1)
    {
        SearchResultRecord record;
        {
            m_geocoder.Lock();
            i32 index = id;
            bool found = true;
            if (!byIndex)
            {
                found = m_geocoder.SelectCountryById(static_cast<u32>(id)) != 0;
                index = found ? m_geocoder.FindPoiIndexById(static_cast<u32>(id)) : -1;
            }
            if (found && index >= 0)
                m_geocoder.GetPoi(static_cast<u32>(index), &record);
            m_geocoder.Unlock();
            // A point of a country that is not installed: nothing is shown.
            if (!found)
                return;
        }
        CStr code;
        code.Format(u"%d", static_cast<i32>(record.category));
        rows = MakePoiInfoRows(record, mode, m_poiSearch.SelectCategoryById(code));
    }
    else if (id != -1)
    {
        FavoriteRecord record;
        CFavoritesDb* db = m_favorites.FindDbById(set);
        if (db && db->ReadFavorite(id, record))
        {
            addRow(u"poi_info_catname", db->GetDisplayName());
            addRow(u"poi_info_name", record.name);
            addRow(u"poi_info_address", record.address);
            addRow(u"poi_info_mail", record.mail);
            addRow(u"poi_info_phone", record.phone);
            addRow(u"poi_info_web", record.web);
            addRow(u"poi_info_comments", record.comments);
            addRow(u"poi_info_lat", FormatDegrees(record.lat));
            addRow(u"poi_info_lon", FormatDegrees(record.lon));
        }
    }
    m_pointInfoRows = std::move(rows);
    m_pointInfoButton = button;
    m_pointInfoShows++;
    // The information dialog ("fav_info"), its OK offered for the button form.
    if (m_pointInfoRows.empty())
        return;
    std::vector<FavInfoLine> lines;
    for (const auto& [caption, value] : m_pointInfoRows)
        lines.push_back({caption, value});
    m_favInfo.ShowLines(std::move(lines), button);
}

// ---- the route ----

void CMyApp::OnPopupRouteStart(const CStr& argument)
{
    const CStr icon(kPoiIcon);
    const bool named = argument.IsNotEmpty();
    m_routeEditor.SetStart(PopupPoint(), named ? &icon : nullptr, named ? &argument : nullptr, 4);
    UpdateRouteTitles(CStr());
}

void CMyApp::AskStartFromGps()
{
    const RoutePlan& plan = g_routePlan.Get();
    const bool noStart = plan.points.empty() || plan.points[0].icon == u".";
    const bool noPosition = !m_gpsFixReceived.load() || m_gpsConnectionLost.load();
    if (!noStart || !noPosition)
        return;
    if (RunConfirmBox(1, CStr(u"popup_dest_withnostart"), 0, 0) != CConfirmDialog::kResultYes)
        return;
    ExecuteCommand(u"SetNavMode");
    m_routeEditor.EnsureStartPoint();
    g_routePlan.Get().startFromGps = 1;
    m_routeEditor.RefreshWaypointList();
}

void CMyApp::OnPopupRouteDest(const CStr& argument)
{
    const CGeoPoint point = PopupPoint();
    AskStartFromGps();
    const CStr icon(kPoiIcon);
    const bool named = argument.IsNotEmpty();
    m_routeEditor.SetDestination(point, named ? &icon : nullptr, named ? &argument : nullptr, 1);
    UpdateRouteTitles(CStr());
}

void CMyApp::OnPopupRouteAdd(const CStr& argument)
{
    const CGeoPoint point = PopupPoint();
    const i32 answer = RunConfirmBox(7, CStr(), 0, 2);
    if (answer == CConfirmDialog::kResultNo)
        return;
    const bool beforeDestination = answer == CConfirmDialog::kResultMenu0;
    u32 placement = beforeDestination ? 1 : 2;
    if (ConfirmRerouteVar().Get())
    {
        placement = beforeDestination ? 5 : 6;
        AskStartFromGps();
    }
    const CStr icon(kPoiIcon);
    const bool named = argument.IsNotEmpty();
    m_routeEditor.AddWaypoint(point, named ? &icon : nullptr, named ? &argument : nullptr, placement);
    UpdateRouteTitles(CStr());
}

void CMyApp::OnPopupRouteRemoveWpt(const CStr& argument)
{
    if (argument.IsEmpty())
        return;
    u32 blank = argument.GetLength();
    for (u32 i = 1; i < argument.GetLength(); i++)
    {
        if (argument[i] == u' ')
        {
            blank = i;
            break;
        }
    }
    const std::string indexText = Narrow(argument.Left(blank));
    unsigned index = 0;
    const bool readable = std::sscanf(indexText.c_str(), "%u", &index) == 1;
    CStr rest = blank < argument.GetLength() ? argument.Mid(blank + 1) : CStr();
    rest.MakeLower();
    const bool replan = rest == u"replan";
    if (readable)
        RemoveRouteWaypoint(index);
    UpdateRouteTitles(CStr());
    if (m_navDialog)
        m_navDialog->ClearClickedWaypoint();
    if (replan)
        m_routeEditor.Navigate(m_simulating && m_simulatedStart ? 1 : 0, 1, -1, 0, 1);
}

// ---- saving the point ----

void CMyApp::OnPopupSavePoint(const CStr& argument)
{
    CWaitCursor wait;
    if (m_favorites.GetCount() == 0)
        m_favorites.GetDb(TranslatedText(CStr(u"favorites_unassigned")));
    CFavoritesDb* db = m_favorites.GetDbAt(0);
    if (!db)
        return;
    CStr name = argument;
    if (name.IsEmpty())
    {
        const plat::DateTime now = plat::LocalNow();
        name.Format(u"point %04d_%02d_%02d %02d_%02d_%02d", now.year, now.month, now.day, now.hour, now.minute,
                    now.second);
    }
    m_savePointSet = db->GetDisplayName();
    m_savePointName = name;
    m_savePointPosition = PopupPoint();
    m_savePointRequests++;
    // The favourite editor opens on the point, in the first set.
    m_favList.SetCurrentSet(db);
    m_favList.AddPoint(name, m_savePointPosition.lat, m_savePointPosition.lon);
}

// ---- the point-of-interest search after the route-type question ----

void CMyApp::OnPushPoiLookup(const CStr& argument)
{
    // The routing dialog posts it when its question is left: an address
    // chosen for a search near it went there; the search runs when the
    // search dialog is on top again.
    if (argument.IsEmpty() && m_poiSearch.WaitsForHeldAddress())
        m_poiSearch.m_pushLookup = true;
}

// ---- the GPS position and coordinates ----

void CMyApp::OnGpsPosition(const CStr& argument)
{
    if (argument.IsNotEmpty())
    {
        g_routePlan.Get().startFromGps = 1;
        m_routeEditor.RefreshWaypointList();
        return;
    }
    PickRequest& request = CurrentPickRequest();
    request.flags = 1;
    request.acceptedKinds = kGpsPickSource;
    float latitude = 0;
    float longitude = 0;
    {
        plat::CountedCsLock lock(m_currentFixLock);
        latitude = static_cast<float>(m_currentFix.latitude);
        longitude = static_cast<float>(m_currentFix.longitude);
    }
    // Degrees -> 32.32 -> 1/3,600,000 degree, as the picked points are.
    auto toUnits = [](float degrees) {
        const i64 fixed = static_cast<i64>(static_cast<double>(degrees) * 4294967296.0);
        return static_cast<i32>((static_cast<__int128>(fixed) * 3600000) >> 32);
    };
    const CGeoPoint point(toUnits(latitude), toUnits(longitude));
    CStr text;
    text.Format(u"GPS [%.4lf; %.4lf]", point.lon / 3600000.0, point.lat / 3600000.0);
    if (SubmitPickedLocation(kGpsPickSource, point, CStr(u"icon_gps"), text, true))
        return;
    ExecuteCommand(u"SetMapMode");
    if (!m_navDialog)
        return;
    m_navDialog->GetMapView().SetCenter(GeoPointToVector(point), true);
    ExecuteCommand(u"CheckLayer");
    CMapRenderer& renderer = m_navDialog->GetMapView().GetRenderer();
    if (m_gpsMarkerId < 0)
    {
        MapMarker marker;
        marker.position = point;
        marker.imageName = CStr(u"cross.png");
        m_gpsMarkerId = renderer.AddMapPoint(marker);
    }
    renderer.SetMapPointVisible(m_gpsMarkerId, true);
    renderer.SetMapPointPosition(m_gpsMarkerId, point);
    MarkMapForRedraw();
}

void CMyApp::OnShowCoordsOnMap(const CStr& argument)
{
    if (argument.IsEmpty())
        return;
    const std::string text = Narrow(argument);
    int lat = 0;
    int lon = 0;
    int zoom = -1;
    const bool withZoom = argument.Find(u'#') < argument.GetLength();
    const int read = withZoom ? std::sscanf(text.c_str(), "%i,%i#%i", &lat, &lon, &zoom)
                              : std::sscanf(text.c_str(), "%i,%i", &lat, &lon);
    // Coordinates from another program: two numbers on the Earth, or
    // nothing happens.
    if (read < 2 || std::llabs(static_cast<i64>(lat)) > kMaxLatitude ||
        std::llabs(static_cast<i64>(lon)) > kMaxLongitude)
        return;
    if (read < 3)
        zoom = -1;
    ExecuteCommand(u"CloseMenu");
    ApplyNavMode(0, /*streetName=*/false);
    if (!m_navDialog)
        return;
    m_navDialog->GetMapView().SetCenter(GeoPointToVector(CGeoPoint(lat, lon)), true);
    ExecuteCommand(u"CheckLayer");
    m_navDialog->GetMapView().RequestRasterRetest();
    if (zoom >= 0)
        m_navDialog->SetZoomPos(static_cast<i64>(zoom) << 32);
    else
        ExecuteCommand(u"ExecuteChanges");
}

void CMyApp::OnShowNextTrafficClosedRoad(const CStr&)
{
    if (!m_trafficSource || !m_navDialog)
        return;
    const i32 link = m_trafficSource->GetNextAffectedLink();
    if (link < 0)
        return;
    CLinkInfo info;
    if (!m_roadNetwork.GetLinkInfo(static_cast<u32>(link), info) || info.polyline.empty())
        return;
    const MapPoint& middle = info.polyline[info.polyline.size() / 2];
    m_navDialog->GetMapView().SetCenter(CGeoPoint(middle.y, middle.x).ToVector(), true);
    ExecuteCommand(u"CheckLayer");
    MarkMapForRedraw();
}
