// The navigation dialog's map touches and keys: dragging the map, the tap
// that places the clicked point (with the street under it in the location
// boxes), the double tap that toggles the full-screen map, the pop-up menu
// and the raster-map list under the finger, and the same from the keys of
// smartphone devices.
//
// Here: pointer, keys, clicked point, location boxes, raster-map list rows.
// every pointer event goes to the on-map buttons first. A press on the open
// pop-up menu selects its row (outside it closes the menu); a release on the
// pressed row queues the row's command. A move of 3 pixels starts a drag (none
// in map mode while "mapsetdlg.center" > 0; in navigation mode it leaves
// following and the auto mode); the world point under the press stays under
// the finger, the centre goes back onto the sphere at the release. A tap in
// 2-D map mode places the clicked point ("point.png", or "poi_border.png" on a
// route point of the IRoutePointLocator the application sets, a point of
// interest of the address database read under its lock, a favourite read back
// from the store by set and row, a traffic marker) and shows the street under
// it in the location boxes ("<id>|<index>/<cell> <first part>" and the place;
// the "edge" log lines while the log is on). Two taps within 900 ms and 16 x
// DPI scale pixels toggle the full-screen map on raster maps in 3-D (no double
// taps on smartphones). Keys act only on smartphones ("platform" =
// "smartphone" in settings.ini's [application]): the menu's Up/Down wrap,
// Enter posts a selected row, Escape closes; in map mode arrows drag by 16
// pixels, Shift+Up/Down zoom one step, Enter/space open the menu of the map's
// middle; in navigation mode they keep the toolbar and post "ShowNavToolbar".
#include "navscreen/nav_dialog.h"

#include "addressdb/geocoder.h"
#include "core/log.h"
#include "gui/app_hooks.h"
#include "mapdata/map_label.h"
#include "mapdata/network_db_set.h"
#include "mapdata/road_network_service.h"
#include "navcon/nav_controller.h"
#include "navscreen/map_buttons.h"
#include "platform/clock.h"
#include "render/label_list.h"
#include "render/overlay_sources.h"
#include "render/renderer_statics.h"
#include "render/texture_manager.h"
#include "routing/link_search.h"
#include "scene/fx_geometry.h"
#include "shell/frame_state.h"
#include "shell/screen_metrics.h"

#include <algorithm>
#include <cstdlib>

namespace
{
// Set in OnMapPress after the on-map buttons have declined the press, and cleared in OnMapRelease
// before the buttons see the release. A press taken by a button therefore doesn't count as a
// finger on the map.
u8 g_pointerDown = 0;

// Taps closer in time than this may make a double tap.
constexpr u32 kDoubleTapMs = 900;
// A double tap's second press lies this near the first (times the DPI scale).
constexpr i32 kDoubleTapPixels = 16;
// A move this far from the press starts a drag.
constexpr i32 kDragThreshold = 3;
// The location boxes go once the finger is this far from the tap.
constexpr i32 kLocationHideDistance = 12;
// Keys.
constexpr i32 kKeyTab = 9;
constexpr i32 kKeyEnter = 13;
constexpr i32 kKeyEscape = 27;
constexpr i32 kKeySpace = 32;
constexpr i32 kKeyLeft = 37;
constexpr i32 kKeyUp = 38;
constexpr i32 kKeyRight = 39;
constexpr i32 kKeyDown = 40;
// A bit, not a key code: OnKey masks the modifiers with it, so other modifier bits held at the
// same time make no difference.
constexpr i32 kShift = 1;
// One key step of the map in pixels.
constexpr i32 kKeyStep = 16;

bool ClickStreetOn()
{
    return ReadCVarInt(u"displaydlg.clickStreet", 1) != 0;
}

// Callers draw the line differently: in map mode OnMapMove gives up above 0 and moves the centre
// at exactly 0, while PlaceClickedPoint uses the press position for values below 1.
i32 CenterSetting()
{
    return ReadCVarInt(u"mapsetdlg.center", 0);
}

// Scene units back to metres (exact: SetCenter divides by 4096 again).
CVector3 SceneToMetres(const CVector3& v)
{
    return CVector3(CFixed::FromRaw(v.x.raw * 4096), CFixed::FromRaw(v.y.raw * 4096),
                    CFixed::FromRaw(v.z.raw * 4096));
}

// Tests a square with its border included, not a circle: with distance 3, an offset of (3, 3) is
// still within and (4, 0) is not.
bool Within(const CPoint& a, const CPoint& b, i32 distance)
{
    return std::abs(a.x - b.x) <= distance && std::abs(a.y - b.y) <= distance;
}

// The renderer keeps ownership. The pointer may be null, so callers test it or pass it to
// RasterListShown, which does.
CTextureManager* Textures(CMapView& view)
{
    return view.GetRenderer().m_pTextureManager.get();
}

bool RasterListShown(CTextureManager* textures)
{
    return textures && (textures->m_flags & kRasterListShown) != 0;
}

// Where a link or node lies in the network files: local index and cell, -1
// for both when no file holds the id.
void LinkCell(CRoadNetworkService& network, u32 id, i32& index, i32& cell)
{
    u32 cellId = 0;
    u16 local = 0;
    if (network.GetNetworks().FindLinkCell(id, cellId, local) == 0)
    {
        // The 16-bit local index is widened to a signed 32-bit one, which keeps the -1 of a failed
        // lookup apart from a real index of 65535.
        index = local;
        cell = static_cast<i32>(cellId);
        return;
    }
    index = -1;
    cell = -1;
}

void LogEdgeLine(const char16_t* format, u32 id, i32 index, i32 cell)
{
    // The id is printed signed, so ids from 0x80000000 up appear as negative numbers in the log.
    CStr line;
    line.Format(format, static_cast<i32>(id), index, cell);
    Log::Instance().AddLine(line);
}
} // namespace

bool CNavDialog::RasterMode() const
{
    return g_navAppType.Get() == 1;
}

bool IsMapPointerDown()
{
    return g_pointerDown != 0;
}

CFixed CNavDialog::PopupCoordinate(i32 value, i32 size) const
{
    // The pixel becomes a fraction of the map's size in 32.32 fixed point: 120 of 480 gives 0.25,
    // raw 0x40000000. The shift comes before the division to keep the fraction, and needs 64 bits.
    // An empty map rectangle would otherwise divide by zero.
    return size > 0 ? CFixed::FromRaw((static_cast<i64>(value) << 32) / size) : CFixed();
}

// Needs an open menu, since m_popup is used untested; callers ask PopupOpen first. The point
// counts from the map's top-left corner, and callers take a negative result as no row.
i32 CNavDialog::PopupHitTest(const CPoint& point) const
{
    const CRect& rect = GetNavMapRect();
    return m_popup->HitTest(PopupCoordinate(point.x, rect.right - rect.left),
                            PopupCoordinate(point.y, rect.bottom - rect.top));
}

void CNavDialog::SetPopupSelection(i32 row)
{
    if (m_popup)
        m_popup->m_selected = row;
}

// The dialog and its view each hold a following flag, and both must be cleared together. OnMapMove
// relies on this taking effect at once: the move that ends following also drags the map.
void CNavDialog::StopFollowing()
{
    m_following = 0;
    m_view.m_following = 0;
    m_view.SetCentering(false);
    SetAutoMode(false);
    m_view.GetCamera().ResetGroundTarget();
    m_view.m_vehiclePosition = CVector3();
}

// ---- pointer ----

void CNavDialog::OnMapPress(const CPoint& point)
{
    if (MapButtonsPress(point.x, point.y))
        return;
    CMapRenderer& renderer = m_view.GetRenderer();
    // In map mode or while following, the press is just remembered and OnMapMove decides later
    // whether it becomes a drag. In navigation mode without following there is nothing to wait
    // for, so the drag begins here and the pixel threshold plays no part.
    if (g_navMode.Get() == 0 || m_following)
    {
        m_pressPoint = point;
    }
    else
    {
        m_view.m_frozen = 1;
        m_dragging = 1;
        renderer.m_dragActive = 1;
    }
    m_dragAnchor = point;
    g_pointerDown = 1;
    // Unsigned milliseconds, so the differences taken from it stay right when the counter wraps: a
    // tap at 0xFFFFFF9C and now at 100 are 200 ms apart.
    const u32 now = plat::TickMs();

    CTextureManager* textures = Textures(m_view);
    if (RasterMode() && textures)
    {
        // Done ahead of the early returns below, so the texture manager has the current centre, in
        // degrees, even when the press lands on the menu or the list.
        const CGeoPoint centre = m_view.WorldToGeoPoint(m_view.GetCenter());
        textures->m_latitude = CGeoPoint::UnitsToDegrees(centre.lat);
        textures->m_longitude = CGeoPoint::UnitsToDegrees(centre.lon);
    }

    if (PopupOpen())
    {
        const i32 row = PopupHitTest(point);
        if (row < 0)
        {
            ClosePopupMenu();
        }
        else
        {
            SetPopupSelection(row);
            // OnMapRelease runs the command only if the finger comes up on this same row, and
            // OnMapMove uses it to drop the highlight when the finger slides off.
            m_popupPressedRow = row;
        }
        ClearTapFlags();
        m_tapTime = now;
        m_lastTap = point;
        m_view.UpdateCamera(false);
        RenderMapNow();
        return;
    }

    if (RasterMode() && RasterListShown(textures))
    {
        const CRect& rect = GetNavMapRect();
        // The hit test reports through m_selectedRow, negative for no row. The press merely
        // highlights; OnMapRelease tests again and acts if both rows agree.
        textures->HitTestMapList(PopupCoordinate(point.x, rect.right - rect.left),
                                 PopupCoordinate(point.y, rect.bottom - rect.top));
        if (textures->m_selectedRow >= 0)
            RequestMapRedraw(false);
        ClearTapFlags();
        m_tapTime = now;
        m_lastTap = point;
        return;
    }

    // A first press opens the pair and a second one in time and near enough completes it; the
    // toggle itself waits for the release. With a first press at 1000 ms, one at 1700 ms pairs
    // (700), while one at 2000 ms (1000) starts a new pair.
    if (!g_frameState.smartphone)
    {
        if (!m_firstTap)
        {
            // The tap a second one may pair with.
            m_firstTap = 1;
            m_tapTime = now;
        }
        else if (now - m_tapTime <= kDoubleTapMs)
        {
            if (Within(point, m_lastTap, kDoubleTapPixels * GetDpiScale()))
            {
                // m_tapTime keeps the time of the first press, so the release of the second tap
                // must also fall within kDoubleTapMs of that first press.
                m_doubleTap = 1;
                HideLocationText();
                m_lastTap = point;
                return;
            }
            // In time but too far away: the pair is dropped and this press doesn't open a new one,
            // so its release places no clicked point either.
            m_firstTap = 0;
            m_lastTap = point;
            return;
        }
        else
        {
            m_tapTime = now;
        }
    }
    m_lastTap = point;
}

void CNavDialog::OnMapMove(const CPoint& point)
{
    // Checked before the buttons get the move, so the boxes also go when a button takes it. The
    // distance counts from the last tap, not from the start of the drag.
    if (!Within(point, m_lastTap, kLocationHideDistance) && ClickStreetOn())
        HideLocationText();
    if (MapButtonsMove(point.x, point.y))
        return;
    CMapRenderer& renderer = m_view.GetRenderer();
    // Within includes its border, hence the minus 1: a move of 2 pixels is still near the press,
    // one of 3 is far from it.
    const bool farFromPress = !Within(point, m_pressPoint, kDragThreshold - 1);
    if (g_navMode.Get() == 0)
    {
        // This leaves before the menu and list handling too, so with centring on in map mode,
        // moving the finger doesn't change the highlighted row.
        if (CenterSetting() > 0)
            return;
        if (!m_dragging && !farFromPress)
            return;
        m_dragging = 1;
        renderer.m_dragActive = 1;
        m_view.m_frozen = 1;
    }
    else if (!m_dragging && m_following && farFromPress)
    {
        // Must come before mayMove is worked out below, which in navigation mode requires that
        // following has ended.
        StopFollowing();
        m_view.m_frozen = 1;
        m_dragging = 1;
        renderer.m_dragActive = 1;
        RequestMapRedraw(false);
    }

    if (PopupOpen())
    {
        // The anchor follows the finger although the map stands still, so the map doesn't jump by
        // the distance covered if dragging resumes later.
        m_dragAnchor = point;
        const i32 row = PopupHitTest(point);
        // On smartphones some row stays selected, the first when the point hits none. Elsewhere
        // just the pressed row can light up: sliding off it gives -1, and coming back marks it
        // again.
        if (g_frameState.smartphone)
            SetPopupSelection(std::max(row, 0));
        else
            SetPopupSelection(row != m_popupPressedRow ? -1 : row);
        m_view.UpdateCamera(false);
        RenderMapNow();
        ClearTapFlags();
        return;
    }

    if (RasterMode() && g_navIsVectorMaps.Get() == 0 && RasterListShown(Textures(m_view)))
    {
        m_dragAnchor = point;
        ClearTapFlags();
        return;
    }

    // The world point under the anchor moves under the finger.
    CVector3 anchor;
    CVector3 under;
    // Both points must be converted with the same view, before SetCenter changes it. If the anchor
    // lies at x = 10 and the finger is now over x = 12, the centre shifts by -2, which brings 10
    // under the finger.
    m_view.ScreenToWorld(anchor, m_dragAnchor.x, m_dragAnchor.y);
    m_view.ScreenToWorld(under, point.x, point.y);
    const CVector3 centre = m_view.GetCenter() + (anchor - under);
    m_dragAnchor = point;
    // The anchor has already advanced by now, so movement made while the map may not move is
    // dropped rather than saved up.
    const bool mayMove = g_navMode.Get() == 0 ? CenterSetting() == 0 : !m_following;
    if (mayMove)
    {
        m_view.SetCenter(SceneToMetres(centre), /*markDirty=*/true);
        if (RasterMode())
            m_view.SyncRendererCenter(true);
        // With lazy reload the request carries false during the drag, and OnMapRelease makes the
        // one with true at its end.
        RequestMapRedraw(!g_navLazyReload.Get());
    }
    if (!g_navLazyReload.Get())
        SetMapRenderRequested(true);

    // The first tap survives only while no drag has begun and the finger stays near it. Anything
    // else clears the flags, so a drag doesn't end by placing the clicked point.
    if (!(m_firstTap && !m_dragging && Within(point, m_lastTap, kDoubleTapPixels * GetDpiScale())))
        ClearTapFlags();
}

void CNavDialog::OnMapRelease(const CPoint& point)
{
    CMapRenderer& renderer = m_view.GetRenderer();
    // The drag is wound up before the buttons are asked, because they may take the release and
    // return early, which would leave the view frozen.
    if (m_dragging)
    {
        m_view.m_frozen = 0;
        m_dragging = 0;
        renderer.m_dragActive = 0;
        renderer.m_zoomActive = 0;
        // The centre goes back onto the sphere.
        const CGeoPoint centre = m_view.WorldToGeoPoint(m_view.GetCenter());
        // Each drag step adds a straight vector, which leaves the curved surface a little. Going
        // through latitude and longitude drops that height error.
        m_view.SetCenter(SceneToMetres(GeoPointToVector12(centre)), /*markDirty=*/true);
        if (RasterMode())
            m_view.SyncRendererCenter(true);
    }
    if (m_buttonHold)
    {
        m_view.m_frozen = 0;
        m_buttonHold = 0;
        renderer.m_zoomActive = 0;
        RequestMapRedraw(true);
    }
    g_pointerDown = 0;
    if (MapButtonsRelease(point.x, point.y))
        return;
    const u32 now = plat::TickMs();

    // The second tap is used up here even if the conditions for the toggle fail, so it doesn't
    // fall through to the single-tap handling.
    if (m_firstTap && m_doubleTap)
    {
        if (RasterMode() && now - m_tapTime <= kDoubleTapMs && g_navMode.Get() == 0 &&
            m_view.m_cameraKind != CMapView::kCamera2D)
        {
            SetFullscreenMap(!m_fullscreen);
            RequestMapRedraw(false);
        }
        ClearTapFlags();
        return;
    }
    // Presses on the menu or the raster list cleared the tap flags, so their releases pass by this
    // test and reach the branches below.
    if (m_firstTap && g_navMode.Get() == 0 && m_view.m_cameraKind == CMapView::kCamera2D)
    {
        PlaceClickedPoint(point);
        return;
    }
    if (PopupOpen())
    {
        const i32 row = PopupHitTest(point);
        // Sliding to another row cancels: pressed on row 2 and released on row 3, nothing is
        // queued and the menu stays open.
        if (row >= 0 && row == m_popupPressedRow)
        {
            // The command is read from the menu before the menu is closed.
            QueueCommand(GetPopupItemCommand(*m_popup, row));
            ClosePopupMenu();
        }
        ClearTapFlags();
        m_tapTime = now;
        m_lastTap = point;
        RequestMapRedraw(false);
        return;
    }

    CTextureManager* textures = Textures(m_view);
    if (RasterMode() && textures)
    {
        textures->m_flags |= kRasterRetestPosition;
        if (g_navIsVectorMaps.Get() == 0)
        {
            if (RasterListShown(textures))
            {
                // Copied first, since the marks are reset next and the second hit test writes its
                // own answer into m_selectedRow.
                const i32 highlighted = textures->m_selectedRow;
                textures->m_selectedRow = -1;
                textures->m_pendingRow = -1;
                if (highlighted < 0)
                {
                    // A release with no row highlighted hides the list. m_rasterListShown and the
                    // flag bit describe the same state and are flipped together, so they must
                    // agree beforehand.
                    m_rasterListShown = m_rasterListShown ? 0 : 1;
                    textures->m_flags ^= kRasterListShown;
                    ApplyViewMode();
                    RequestMapRedraw(false);
                }
                else
                {
                    const CRect& rect = GetNavMapRect();
                    textures->HitTestMapList(PopupCoordinate(point.x, rect.right - rect.left),
                                             PopupCoordinate(point.y, rect.bottom - rect.top));
                    // SelectRasterListRow returns false after picking a level; the marks are then
                    // cleared here, as they are when the finger came up on another row.
                    if (textures->m_selectedRow == highlighted && SelectRasterListRow(highlighted))
                        return;
                    textures->m_selectedRow = -1;
                    textures->m_pendingRow = -1;
                }
            }
            else
            {
                m_view.UpdateCamera(false);
                textures->UpdateVisibleTiles();
            }
        }
    }
    if (g_navLazyReload.Get())
        RequestMapRedraw(true);
}

// ---- the clicked point ----

void CNavDialog::PlaceClickedPoint(const CPoint& release)
{
    MapMarker marker;
    marker.imageName = CStr(u"point.png");
    marker.anchor = 4;
    marker.iconColor.a = 0xC0;

    const CPoint tap = CenterSetting() < 1 ? m_lastTap : release;
    CVector3 world;
    m_view.ScreenToWorld(world, tap.x, tap.y);
    m_clickPoint = m_view.WorldToGeoPoint(world);
    // The results of the previous click are wiped first, because the branches below fill in only
    // what they find.
    m_clickHitPoi = 0;
    m_clickHitObject = 0;
    m_clickKind = 0;
    m_clickId = -1;
    m_waypointIndex = -1;
    m_waypointTitle.Clear();

    bool routePoint = false;
    if (m_appType == 0 && m_routePoints)
    {
        CVector3 below;
        m_view.ScreenToWorld(below, tap.x, tap.y + (IsHighResScreen() ? 32 : 16));
        // Half the ground distance covered by 16 pixels (32 on high-resolution screens), so the
        // tolerance scales with the zoom: if those pixels span 80 m, it is 40 m. The factor 4096
        // turns scene units into metres.
        const CFixed tolerance = CFixed::FromRaw(FxVec3Distance(world, below).raw / 2 * 4096);
        i32 index = -1;
        CStr title;
        CGeoPoint position;
        if (m_routePoints->FindRoutePointNear(m_clickPoint, tolerance, index, title, position))
        {
            routePoint = true;
            m_clickPoint = position;
            m_waypointIndex = index;
            m_waypointTitle = title;
            marker.imageName = CStr(u"poi_border.png");
        }
    }
    if (!routePoint)
    {
        if (m_geocoder)
            m_geocoder->Lock();
        // The lookup below may select another country, so the present one is remembered and put
        // back before the unlock. -1 means there is none to restore.
        const i32 country = m_geocoder ? m_geocoder->GetSelectedCountryIndex() : -1;
        u32 kind = 0;
        i32 id = -1;
        bool object = false;
        u32 word = 0;
        // There are three kinds of hit: true means a map object; false with an id means an address
        // database entry for kind 0, or a favourite of set "kind" otherwise. False with id -1 is
        // bare map, and the tapped point stands.
        if (m_view.PickObject(world, kind, id, object, word))
        {
            m_clickPoint = m_view.WorldToGeoPoint(m_view.FindObjectPosition(static_cast<u32>(id)));
            marker.imageName = CStr(u"poi_border.png");
            marker.anchor = 0;
            m_clickHitObject = 1;
        }
        else if (kind == 0 && id != -1)
        {
            SearchResultRecord record;
            if (m_geocoder && m_geocoder->SelectCountryById(static_cast<u32>(id)))
            {
                // The id is turned into an index within the country just selected, so the order of
                // these calls matters. If any step fails, the tapped point and the plain marker
                // remain.
                const i32 index = m_geocoder->FindPoiIndexById(static_cast<u32>(id));
                if (index >= 0 && m_geocoder->GetPoi(static_cast<u32>(index), &record))
                {
                    m_clickPoint = CGeoPoint(record.latitude, record.longitude);
                    marker.imageName = CStr(u"poi_border.png");
                    marker.anchor = 0;
                    m_clickHitPoi = 1;
                }
            }
        }
        else if (kind != 0 && id != -1)
        {
            FavoriteRecord record;
            if (m_favorites && m_favorites->ReadFavorite(kind, id, record))
            {
                m_clickPoint = CGeoPoint(record.lat, record.lon);
                marker.imageName = CStr(u"poi_border.png");
                marker.anchor = 0;
                m_clickHitPoi = 1;
            }
        }
        // Kept even when the record couldn't be read; m_clickHitPoi and m_clickHitObject tell
        // whether the hit was resolved.
        m_clickKind = kind;
        m_clickId = id;
        if (m_geocoder)
        {
            if (country >= 0)
                m_geocoder->SelectCountry(static_cast<u32>(country));
            m_geocoder->Unlock();
        }
    }

    CMapRenderer& renderer = m_view.GetRenderer();
    marker.position = m_clickPoint;
    // The old marker goes before its id is overwritten, as nothing would be left here to remove it
    // by. A negative id means no marker yet.
    if (m_clickMarkerId >= 0)
        renderer.RemoveMapPoint(m_clickMarkerId);
    m_clickMarkerId = renderer.AddMapPoint(marker);
    if (m_popupButton)
        m_popupButton->m_visible = 1;
    ClearTapFlags();
    // On success the street display has already rendered the map, marker included; otherwise the
    // new marker still needs a redraw.
    if (!ShowClickedStreet())
        RequestMapRedraw(false);
}

bool CNavDialog::ShowClickedStreet()
{
    if (!ClickStreetOn())
        return false;
    CGeoPoint position = m_clickPoint;
    if (g_frameState.smartphone)
        position = m_view.WorldToGeoPoint(m_view.GetCenter());
    // The controller's routing state only ranks the links of the route:
    // the street is found without one.
    if (!m_network || !position.IsSet())
    {
        HideLocationText();
        return false;
    }
    // The search reach grows with the zoom level: 50 at level 0, 200 at level 3.
    const i32 level = ZoomLevelForDistance(m_view.GetCamera().GetEyeDistance());
    navcon::LinkSearchContext context;
    context.roads = m_network;
    context.state = m_controller ? &m_controller->GetRoutingState() : nullptr;
    navcon::RouteLocation origin;
    origin.position = GeoPointToVector(position);
    navcon::LinkCandidateSet links;
    navcon::FindNearbyLinks(context, origin, links, CFixed::FromInt((level + 1) * 50), /*useDirection=*/0);
    // Only the first candidate in the set's order is used. Ids 0 and 0xFFFFFFFF both count as no
    // link.
    const u32 id = links.empty() ? 0 : links.begin()->second.linkId;
    std::unique_ptr<CLinkInfo> link = id != 0 && id != 0xFFFFFFFFu ? m_network->NewLinkInfo(id) : nullptr;
    if (!link)
    {
        HideLocationText();
        return false;
    }
    CStr first;
    CStr second;
    SplitMapLabel(link->name, first, second);
    i32 index = -1;
    i32 cell = -1;
    LinkCell(*m_network, id, index, cell);
    CStr line;
    line.Format(u"%i|%i/%i %s", static_cast<i32>(id), index, cell, first);
    first = line;
    if (Log::Instance().IsEnabled())
    {
        Log::Instance().AddLine(CStr(u"~"));
        LogEdgeLine(u"edge      Gid|Lid . cell Gid: %i|%i . %i", id, index, cell);
        i32 nodeIndex = -1;
        i32 nodeCell = -1;
        LinkCell(*m_network, link->startNode, nodeIndex, nodeCell);
        LogEdgeLine(u"edge from Gid|Lid . cell Gid: %i|%i . %i", link->startNode, nodeIndex, nodeCell);
        LinkCell(*m_network, link->endNode, nodeIndex, nodeCell);
        LogEdgeLine(u"edge  to  Gid|Lid . cell Gid: %i|%i . %i", link->endNode, nodeIndex, nodeCell);
        CStr minutes;
        minutes.Format(u"edge  minutes %f meters %f", static_cast<double>(link->time),
                       static_cast<double>(link->length));
        Log::Instance().AddLine(minutes);
    }
    if (first.IsEmpty() && second.IsEmpty())
    {
        HideLocationText();
        return false;
    }
    // The parts are swapped on purpose of layout: the second part goes into the upper box, the
    // first with its ids into the lower.
    ShowLocationText(second, first);
    RenderMapNow();
    return true;
}

void CNavDialog::ShowLocationText(const CStr& line1, const CStr& line2)
{
    CMapRenderer& renderer = m_view.GetRenderer();
    const CRect& rect = GetNavMapRect();
    i32 width = rect.right - rect.left;
    if (IsHighResScreen())
        width /= 2;
    // Rows stack from here: with the info bar the upper box starts at 16 and the lower at 35 (18
    // high plus 1 of gap). Without an upper line the lower box takes its place.
    i32 top = renderer.NeedsInfoBar() ? 16 : 0;
    if (line1.IsNotEmpty())
    {
        const i32 box = m_infoBoxes[kBoxLocation1];
        renderer.SetInfoBoxRect(box, 0, top, width, 18);
        renderer.SetInfoBoxText(box, line1);
        renderer.ShowInfoBox(box, true);
        top += 19;
    }
    if (line2.IsNotEmpty())
    {
        const i32 box = m_infoBoxes[kBoxLocation2];
        renderer.SetInfoBoxText(box, line2);
        renderer.SetInfoBoxRect(box, 0, top, width, 16);
        renderer.ShowInfoBox(box, true);
    }
    m_locationBoxesShown = 1;
}

void CNavDialog::HideLocationText()
{
    if (!ClickStreetOn())
        return;
    CMapRenderer& renderer = m_view.GetRenderer();
    renderer.ShowInfoBox(m_infoBoxes[kBoxLocation1], false);
    renderer.ShowInfoBox(m_infoBoxes[kBoxLocation2], false);
    m_locationBoxesShown = 0;
}

// ---- the raster-map list ----

bool CNavDialog::SelectRasterListRow(i32 row)
{
    CTextureManager* textures = Textures(m_view);
    // True tells the caller the row is fully dealt with. False is returned in one case, after a
    // level was picked, and leaves resetting the marks to the caller.
    if (!textures)
        return true;
    auto resetMarks = [textures] {
        textures->m_selectedRow = -1;
        textures->m_pendingRow = -1;
    };
    auto vectorDisplay = [&] {
        g_navIsVectorMaps.Set(1);
        m_rasterListShown = 0;
        textures->m_flags &= ~static_cast<u32>(kRasterListShown);
        resetMarks();
        RequestMapRedraw(true);
        return true;
    };
    if (textures->m_listShowsMaps)
    {
        // With 5 maps, rows 0 to 4 open a map and row 6 switches to vector maps; other rows, such
        // as 5, go back to the list of levels.
        const i32 count = static_cast<i32>(textures->GetMapList().size());
        if (row >= 0 && row < count)
        {
            m_rasterListShown = m_rasterListShown ? 0 : 1;
            textures->m_flags ^= kRasterListShown;
            textures->OpenRasterMap(textures->GetMapList()[static_cast<size_t>(row)].fileName);
            ApplyViewMode();
            RequestMapRedraw(true);
            m_view.UpdateCamera(false);
            RefreshMapView();
            // Worked out after the camera update, for the view as it now is. Both bits are cleared
            // first so that exactly one of them ends up set.
            const bool inside = textures->IsInsideRasterMap(textures->m_currentLevel);
            textures->m_flags &= ~static_cast<u32>(kRasterInsideLevel | kRasterOutsideLevel);
            textures->m_flags |= inside ? kRasterInsideLevel : kRasterOutsideLevel;
            resetMarks();
            textures->m_listShowsMaps = 0;
            return true;
        }
        if (row == count + 1)
            return vectorDisplay();
        textures->m_listShowsMaps = 0;
        resetMarks();
        RequestMapRedraw(false);
        return true;
    }
    const i32 levels = static_cast<i32>(textures->GetLevelCount());
    if (row >= 0 && row < levels)
    {
        // The picked level may not cover the current position, so the search goes on to higher
        // indices: row 2 of 5 takes level 3 if level 2 is outside. If none covers it, the code
        // falls through to the list of maps.
        for (i32 level = row; level < levels; ++level)
        {
            if (!textures->IsInsideRasterMap(level))
                continue;
            textures->m_flags |= kRasterLevelPicked;
            // The zoom that lands on the level, in steps of 100 m.
            CFixed zoom = textures->GetLevelDistance(level);
            // Too high a level found means zooming in, too low means zooming out. The cap limits
            // the correction to 20,000 m and ends the search if the steps swing to and fro around
            // a range narrower than 100 m.
            for (i32 tries = 0; tries < 200; ++tries)
            {
                i32 found = level;
                CFixed distance = CFixed::FromRaw(zoom.raw / 4096);
                CFixed low;
                CFixed high;
                if (!textures->ChooseRasterLevel(found, distance, low, high) || found == level)
                    break;
                zoom = found > level ? zoom - CFixed::FromInt(100) : zoom + CFixed::FromInt(100);
            }
            m_rasterListShown = m_rasterListShown ? 0 : 1;
            textures->m_flags ^= kRasterListShown;
            ApplyViewMode();
            RequestMapRedraw(false);
            SetZoomPos(zoom.raw);
            RefreshMapView();
            return false;
        }
    }
    if (row == levels + 1)
        return vectorDisplay();
    // A row that leads nowhere, or a level with no coverage here, switches to the list of maps
    // instead.
    textures->m_listShowsMaps = 1;
    resetMarks();
    RequestMapRedraw(false);
    return true;
}

// ---- keys ----

void CNavDialog::PreviewKeyDown(i32 key, i32 modifiers)
{
    CDialog::PreviewKeyDown(key, modifiers);
    OnKey(key, modifiers);
}

void CNavDialog::SimulateKeyPointer(i32 key, bool shift)
{
    // Keys reuse the pointer path: press at the origin, move by the offset, release. The offset
    // runs against the arrow, so Up pulls the map 16 pixels down and shows what lies above. 16
    // exceeds the drag threshold; with Shift the offset stays 0 and only the zoom changes.
    OnMapPress(CPoint{0, 0});
    CPoint offset{0, 0};
    switch (key)
    {
    case kKeyUp:
        if (shift)
            ZoomIn(1);
        else
            offset.y = kKeyStep;
        break;
    case kKeyDown:
        if (shift)
            ZoomOut(1);
        else
            offset.y = -kKeyStep;
        break;
    case kKeyLeft:
        offset.x = kKeyStep;
        break;
    case kKeyRight:
        offset.x = -kKeyStep;
        break;
    default:
    {
        // Enter and space: the menu of the point in the middle of the map.
        const CRect window = m_mapWindow.GetRect();
        m_lastTap = CPoint{(window.right - window.left) / 2, (window.bottom - window.top) / 2};
        CVector3 world;
        m_view.ScreenToWorld(world, m_lastTap.x, m_lastTap.y);
        m_clickPoint = m_view.WorldToGeoPoint(world);
        // The menu then belongs to a plain point, not to a route point left from an earlier click.
        m_waypointIndex = -1;
        OpenPopupMenu();
        break;
    }
    }
    if (CenterSetting() == 0)
        OnMapMove(offset);
    OnMapRelease(offset);
}

bool CNavDialog::OnKey(i32 key, i32 modifiers)
{
    if (!g_frameState.smartphone)
        return false;
    if (PopupOpen() && IsVisibleAndEnabled())
    {
        const i32 count = static_cast<i32>(m_popup->m_entries.size());
        const i32 selected = m_popup->m_selected;
        switch (key)
        {
        case kKeyUp:
            // With no row selected (-1), Up goes to the last entry and Down to the first. With 4
            // entries, Up from 0 gives 3 and Down from 3 gives 0.
            SetPopupSelection(selected <= 0 ? count - 1 : selected - 1);
            break;
        case kKeyDown:
            SetPopupSelection(selected + 1 >= count ? 0 : selected + 1);
            break;
        case kKeyEnter:
            // Enter without a valid selection just closes the menu.
            if (selected >= 0 && selected < count)
                QueueCommand(GetPopupItemCommand(*m_popup, selected));
            ClosePopupMenu();
            break;
        case kKeyEscape:
            ClosePopupMenu();
            break;
        default:
            // Other keys count as unhandled here and don't reach the list or the map while the
            // menu is open.
            return false;
        }
        SetMapRenderRequested(true);
        RenderMapNow();
        return true;
    }
    CTextureManager* textures = Textures(m_view);
    if (RasterMode() && RasterListShown(textures))
    {
        if (key == kKeyEnter)
        {
            // The result can be ignored, since both marks are reset right after in either case.
            SelectRasterListRow(textures->m_selectedRow);
            textures->m_selectedRow = -1;
            textures->m_pendingRow = -1;
        }
        else if (key == kKeyUp || key == kKeyDown)
        {
            const i32 count = static_cast<i32>(textures->ListItemCount());
            // Steps from the row's place among the visible rows, not from m_selectedRow, and wraps
            // at both ends.
            i32 row = textures->m_selectedVisibleRow + (key == kKeyUp ? -1 : 1);
            if (row < 0)
                row = count - 1;
            else if (row >= count)
                row = 0;
            textures->SelectMapListRow(row);
        }
        if (textures->m_selectedRow >= 0)
            RequestMapRedraw(false);
        ClearTapFlags();
        return true;
    }
    if (g_navMode.Get() != 0)
    {
        // The arrow codes 37 to 40 are consecutive, so one range check covers Left, Up, Right and
        // Down.
        const bool navigationKey = key == kKeySpace || key == kKeyTab || key == kKeyEnter ||
                                   (key >= kKeyLeft && key <= kKeyDown);
        if (!navigationKey)
            return false;
        // A key restarts a countdown that is still running, but doesn't start one that has run
        // out.
        if (m_toolbarCountdown > 0.0f)
            m_toolbarCountdown = m_toolbarPreset;
        if (key == kKeySpace || key == kKeyEnter)
            QueueCommand(CStr(u"ShowNavToolbar"));
        return true;
    }
    if (!m_mapWindow.IsVisibleAndEnabled())
        return false;
    const bool mapKey = key == kKeyEnter || key == kKeySpace || (key >= kKeyLeft && key <= kKeyDown);
    if (!mapKey)
        return false;
    SimulateKeyPointer(key, (modifiers & kShift) != 0);
    return true;
}
