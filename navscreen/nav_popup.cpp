// The navigation dialog's pop-up menu of the clicked point (its entries by
// what lies there and by the application type, each with a command of the
// command language) and the marks of the tourism application.
//
// Here: menu and marks. the renderer's CLabelList, held in its m_pLabels while
// open, deleted when closed (the renderer draws whatever list it holds).
// Entries by what lies under the clicked point: a route point, a point of
// interest (header lines by "langSel::dbLang", the glyph "X" on a single line,
// commands with the name after the command word), a favourite, or nothing
// usable (the seven default entries; tourism: navigate here, save, full
// screen, and the mark entries). A failed read builds no menu; a traffic
// marker shows its "tmc_<code>" text in the application's message box. Marks:
// InsertMark, RemoveMark (an index outside the list changes nothing),
// ClearMarks.
#include "navscreen/nav_dialog.h"

#include "addressdb/address_records.h"
#include "addressdb/geocoder.h"
#include "gui/localize.h"
#include "render/label_list.h"
#include "render/renderer_statics.h"
#include "render/traffic_store.h"
#include "scene/favorites_store.h"
#include "scene/text_atlas.h"
#include "shell/app_frame.h"
#include "shell/frame_state.h"

namespace
{
// Builds the pop-up menu for the clicked map point and edits the tourism marks. OpenPopupMenu
// finds out what lies under the point, calls NewPopupMenu for an empty list and fills it through
// AddMenuEntry, giving each entry a command string that GetPopupItemCommand later reads back. The
// list is reachable through both m_popup and the renderer's m_pLabels, and the two must agree
// before it is used or deleted. The mark and "here" marker methods change the renderer's data and
// then request a redraw.
constexpr u32 kMaxHeaderLength = 256;
// A point of interest can carry two spellings of its name in one string, divided by this character
// code.
constexpr char16_t kVariantSeparator = 7;

// A variant's name and its detail (from its first "(" on).
struct NamePart
{
    CStr name;
    CStr detail;
};

// "Museum(old)" gives the name "Museum" and the detail "(old)". Without a bracket Find's result is
// not below the length, so the whole text becomes the name and the detail stays empty.
NamePart SplitDetail(const CStr& text)
{
    const u32 open = text.Find(u'(');
    if (open >= text.GetLength())
        return {text, CStr()};
    return {text.Left(open), text.Mid(open)};
}

// The comma goes in only between two non-empty parts, so a variant without a detail leaves no
// stray separator.
void AppendJoined(CStr& out, const CStr& text)
{
    if (text.IsEmpty())
        return;
    if (out.IsNotEmpty())
        out += u", ";
    out += text;
}
} // namespace

// The sign is tested before the cast: -1, the value of a menu with no row selected, would
// otherwise become a huge unsigned index.
CStr GetPopupItemCommand(const CLabelList& menu, i32 index)
{
    return index >= 0 ? menu.GetCommand(static_cast<u32>(index)) : CStr();
}

// The leading "~" tells AddMenuEntry to show the text as it is, so a place name is not taken for a
// text id. A text of 256 characters stays whole; one of 257 is cut to 256 and gets "..." behind
// it.
CStr TruncateWithEllipsis(const CStr& text)
{
    CStr line(u"~");
    if (text.GetLength() <= kMaxHeaderLength)
    {
        line += text;
        return line;
    }
    line += text.Left(kMaxHeaderLength);
    line += u"...";
    return line;
}

// Spelling 1 takes the variant before the separator, 2 the one after it, and other values take
// both. For "A(x)", the separator and "B", spelling 3 gives the lines "A, B" and "(x)", while
// spelling 2 gives just "B".
std::vector<CStr> PoiHeaderLines(const CStr& name, i32 spelling)
{
    const u32 separator = name.Find(kVariantSeparator);
    if (separator >= name.GetLength())
    {
        const NamePart part = SplitDetail(name);
        if (part.detail.IsEmpty())
            return {name};
        return {part.name, part.detail};
    }
    std::vector<NamePart> chosen;
    const NamePart first = SplitDetail(name.Left(separator));
    const NamePart second = SplitDetail(name.Mid(separator + 1));
    // Both tests exclude rather than select, so at least one variant is chosen whatever number the
    // setting holds.
    if (spelling != 2)
        chosen.push_back(first);
    if (spelling != 1)
        chosen.push_back(second);
    // One detail among the chosen variants is enough to split the header into a line of names and
    // a line of details.
    bool detail = false;
    for (const NamePart& part : chosen)
        detail = detail || part.detail.IsNotEmpty();
    CStr names;
    CStr details;
    for (const NamePart& part : chosen)
    {
        AppendJoined(names, detail ? part.name : part.name + part.detail);
        AppendJoined(details, part.detail);
    }
    if (!detail)
        return {names};
    return {names, details};
}

// ---- the menu ----

CLabelList* CNavDialog::NewPopupMenu()
{
    // The old list has to go first: once m_pLabels and m_popup are overwritten, nothing here could
    // reach it to delete it.
    ClosePopupMenu();
    // The translucent menu covers the location boxes: they go.
    HideLocationText();
    CMapRenderer& renderer = m_view.GetRenderer();
    m_popup = new CLabelList(&renderer);
    m_popup->m_selected = -1;
    renderer.m_pLabels = m_popup;
    m_popupClosed = 0;
    m_popupPressedRow = -1;
    return m_popup;
}

// Deletes the list only while the renderer still holds this same one. If the pointers differ, the
// renderer has already let it go, so the dialog merely forgets its own pointer.
void CNavDialog::ClosePopupMenu()
{
    m_popupClosed = 1;
    m_popupPressedRow = -1;
    CMapRenderer& renderer = m_view.GetRenderer();
    // The renderer draws whatever list it holds: a closed menu goes.
    if (m_popup && renderer.m_pLabels == m_popup)
    {
        delete m_popup;
        renderer.m_pLabels = nullptr;
    }
    m_popup = nullptr;
}

// More than a query: it also drops a pointer the renderer no longer shares, so later code does not
// touch a discarded list.
bool CNavDialog::PopupOpen()
{
    // The renderer may have let the list go (its discard request).
    if (m_popup && m_view.GetRenderer().m_pLabels != m_popup)
    {
        m_popup = nullptr;
        m_popupClosed = 1;
    }
    return m_popup && !m_popupClosed;
}

// Needs an open list, since m_popup is used unchecked; callers run NewPopupMenu first. A label of
// just "~" yields an entry with empty text.
void CNavDialog::AddMenuEntry(const CStr& label, const CStr& command, i32 kind)
{
    // Literal lines start with "~"; the others are text ids.
    CStr text;
    // The length is tested first so that an empty label is never indexed.
    if (label.GetLength() > 0 && label[0] == u'~')
    {
        text = label.Mid(1);
    }
    else
    {
        text = label;
        TranslateText(text);
    }
    m_popup->AddLabel(text, command, kind);
}

void CNavDialog::AddDefaultEntries()
{
    AddMenuEntry(CStr(u"popup_route_start"), CStr(u"PopupRouteStart"), 0);
    AddMenuEntry(CStr(u"popup_route_dest"), CStr(u"PopupRouteDest"), 0);
    AddMenuEntry(CStr(u"popup_route_add"), CStr(u"PopupRouteAdd"), 0);
    AddMenuEntry(CStr(u"popup_save_point"), CStr(u"PopupSavePoint"), 0);
    AddMenuEntry(CStr(u"popup_altroute_point"), CStr(u"PopupAltRoute"), 0);
    AddMenuEntry(CStr(u"popup_save_home"), CStr(u"PopupSaveHome"), -1);
    AddMenuEntry(CStr(u"popup_save_office"), CStr(u"PopupSaveOffice"), -1);
}

// The save command is a parameter because a point of interest adds its name to it, while the other
// cases pass the bare word. Of the full screen pair only the entry that changes the present state
// is added.
void CNavDialog::AddTourismEntries(const CStr& savePointCommand)
{
    AddMenuEntry(CStr(u"popup_navigate_here"), CStr(u"PopupNavHere 1"), 0);
    if (m_view.GetRenderer().m_hasDestination)
        AddMenuEntry(CStr(u"popup_unavigate_here"), CStr(u"PopupNavHere 0"), 0);
    AddMenuEntry(CStr(u"popup_save_point"), savePointCommand, 0);
    if (!m_fullscreen)
        AddMenuEntry(CStr(u"popup_fullscreen"), CStr(u"PopupFullscreen 1"), 0);
    else
        AddMenuEntry(CStr(u"popup_ufullscreen"), CStr(u"PopupFullscreen 0"), 0);
}

// The cases are tried in a fixed order: route point, traffic marker, point of interest, favourite,
// then the plain menu. Nothing happens, and an open menu stays, when the navigation mode is not 0,
// the camera is not 2D or no point was clicked.
void CNavDialog::OpenPopupMenu()
{
    if (g_navMode.Get() != 0 || m_view.m_cameraKind != CMapView::kCamera2D || !m_clickPoint.IsSet())
        return;
    // Whatever the new point gives, the menu of the previous one goes.
    ClosePopupMenu();
    CMapRenderer& renderer = m_view.GetRenderer();
    const CVector3 scene = GeoPointToVector12(m_clickPoint);
    const bool tourism = m_appType != 0;

    // A route point wins over whatever else lies there and returns before the geocoder is locked.
    // In tourism mode its menu is the title alone.
    if (m_waypointIndex >= 0)
    {
        NewPopupMenu();
        AddMenuEntry(TruncateWithEllipsis(m_waypointTitle), CStr(), 1);
        if (!tourism)
        {
            CStr command;
            // The waypoint's index is written into the command, so index 2 gives
            // "PopupRouteRemoveWpt 2 REPLAN".
            command.Format(u"PopupRouteRemoveWpt %i REPLAN", m_waypointIndex);
            AddMenuEntry(CStr(u"popup_route_remove_wpt_replan"), command, 0);
            command.Format(u"RouteEditor %i", m_waypointIndex);
            AddMenuEntry(CStr(u"menu_dest_planner_title"), command, 0);
        }
        RequestMapRedraw(false);
        return;
    }

    u32 kind = 0;
    i32 id = -1;
    bool traffic = false;
    u32 word = 0;
    // Cleared before the pick, so that the early returns for traffic do not leave the object of an
    // earlier click behind.
    m_clickKind = 0;
    m_clickId = -1;
    // A true result is handled as a traffic marker, with word as the key of its event. On false,
    // kind and id decide between the cases further down.
    if (m_view.PickObject(scene, kind, id, traffic, word))
    {
        // The pointer is loaded once, so the null test and the call work on the same store.
        ITrafficMessageStore* store = renderer.m_pTrafficStore.load();
        bool found = false;
        const i32 code = store ? store->LookupEvent(word, found) : -1;
        if (code == -1)
            return;
        // Code 12 makes the text id "tmc_12", which TranslateText then replaces in place with the
        // message.
        m_trafficMessage.Format(u"tmc_%d", code);
        TranslateText(m_trafficMessage);
        if (g_pApp)
            g_pApp->RunConfirmBox(0, m_trafficMessage, 4, 1);
        return;
    }
    m_clickKind = kind;
    m_clickId = id;

    // The lock is held until the end of the method, across the selection and the reads. A return
    // added in between would have to restore the country and unlock first.
    if (m_geocoder)
        m_geocoder->Lock();
    // Remembered because the lookup below switches the geocoder to the country of the picked id;
    // -1 means there is nothing to restore.
    const i32 country = m_geocoder ? m_geocoder->GetSelectedCountryIndex() : -1;
    // If the country cannot be selected, kind 0 falls through to the plain menu. A failed read
    // after a successful selection, by contrast, leaves no menu.
    if (kind == 0 && id != -1 && m_geocoder && m_geocoder->SelectCountryById(static_cast<u32>(id)))
    {
        SearchResultRecord record;
        const i32 index = m_geocoder->FindPoiIndexById(static_cast<u32>(id));
        if (index >= 0 && m_geocoder->GetPoi(static_cast<u32>(index), &record))
        {
            NewPopupMenu();
            const i32 spelling = ReadCVarInt(u"langSel::dbLang", 3);
            const std::vector<CStr> lines = PoiHeaderLines(record.name, spelling);
            for (const CStr& line : lines)
                AddMenuEntry(TruncateWithEllipsis(line), CStr(), 1);
            if (lines.size() == 1)
                m_popup->SetLabelImage(0, GetGlyphTexture(88).texture);
            CStr info;
            // Settings other than 1 and 2 are sent as 3, so a stored 0 still gives
            // "PopupFavPoiInfo 3".
            info.Format(u"PopupFavPoiInfo %d", spelling == 1 || spelling == 2 ? spelling : 3);
            AddMenuEntry(CStr(u"popup_favpoi_info"), info, 3);
            AddMenuEntry(CStr(u"~"), CStr(), 2);
            // The name follows the fixed command word as one argument.
            auto named = [&record](const char16_t* word) {
                // The full stored name is appended, not the shortened header line: "Cafe" gives
                // "PopupSavePoint Cafe". With an empty name the bare command word remains.
                CStr command(word);
                if (record.name.IsNotEmpty())
                {
                    command += u" ";
                    command += record.name;
                }
                return command;
            };
            if (!tourism)
            {
                AddMenuEntry(CStr(u"popup_route_start"), named(u"PopupRouteStart"), 0);
                AddMenuEntry(CStr(u"popup_route_dest"), named(u"PopupRouteDest"), 0);
                AddMenuEntry(CStr(u"popup_route_add"), named(u"PopupRouteAdd"), 0);
                AddMenuEntry(CStr(u"popup_save_point"), named(u"PopupSavePoint"), 0);
                AddMenuEntry(CStr(u"popup_save_office"), CStr(u"PopupSaveOffice"), -1);
            }
            else
            {
                AddTourismEntries(named(u"PopupSavePoint"));
            }
        }
    }
    else if (kind != 0 && id != -1)
    {
        // Without a favourites store, or when the read fails, no menu opens, but the unlock and
        // the redraw below still run.
        FavoriteRecord record;
        if (m_favorites && m_favorites->ReadFavorite(kind, id, record))
        {
            NewPopupMenu();
            AddMenuEntry(TruncateWithEllipsis(record.name), CStr(), 1);
            AddMenuEntry(CStr(u"popup_favpoi_info"), CStr(u"PopupFavPoiInfo"), 3);
            AddMenuEntry(CStr(u"~"), CStr(), 2);
            if (!tourism)
                AddDefaultEntries();
            else
                AddTourismEntries(CStr(u"PopupSavePoint"));
        }
    }
    else
    {
        NewPopupMenu();
        if (!tourism)
        {
            AddDefaultEntries();
        }
        else
        {
            AddTourismEntries(CStr(u"PopupSavePoint"));
            AddMenuEntry(CStr(u"popup_insert_mark"), CStr(u"PopupInsertMark"), 0);
            if (!renderer.m_marks.empty())
            {
                CFixed markSize;
                if (const CStyleSheet* sheet = m_view.GetCurrentSheet())
                    markSize = sheet->GetMapPoints().size;
                // The search distance follows the size of map points in the current style sheet;
                // without a sheet the default-constructed value is used. A negative result means
                // no mark is near, and only the entry without an index is added.
                const i32 near = renderer.FindMarkNear(scene.x, scene.y, scene.z, markSize);
                if (near >= 0)
                {
                    CStr command;
                    command.Format(u"PopupRemoveMark %d", near);
                    AddMenuEntry(CStr(u"popup_remove_mark"), command, 0);
                }
                AddMenuEntry(CStr(u"popup_remove_marks"), CStr(u"PopupRemoveMark"), 0);
            }
        }
    }
    if (m_geocoder)
    {
        // The earlier selection is put back while the lock is still held, so other users of the
        // lock do not find the switched country.
        if (country >= 0)
            m_geocoder->SelectCountry(static_cast<u32>(country));
        m_geocoder->Unlock();
    }
    RequestMapRedraw(false);
}

// ---- marks ----

void CNavDialog::InsertMark()
{
    if (!m_clickPoint.IsSet())
        return;
    CMapRenderer& renderer = m_view.GetRenderer();
    // The list is changed directly here, hence the explicit rebuild; RemoveMark and ClearMarks go
    // through the renderer's own methods.
    renderer.m_marks.push_back(GeoPointToVector12(m_clickPoint));
    renderer.RebuildMarks();
    RequestMapRedraw(false);
}

void CNavDialog::ShowHerePoint(const CGeoPoint& point)
{
    m_herePoint = GeoPointToVector12(point);
    m_hereShown = 1;
    CMapRenderer& renderer = m_view.GetRenderer();
    // The marker is created on the first call only. Its id is kept, and later calls just move it
    // and make it visible.
    if (m_hereMarkerId < 0)
    {
        MapMarker marker;
        marker.imageName = CStr(u"point.png");
        marker.anchor = 4;
        marker.position = point;
        m_hereMarkerId = renderer.AddMapPoint(marker);
    }
    renderer.SetMapPointPosition(m_hereMarkerId, point);
    renderer.SetMapPointVisible(m_hereMarkerId, true);
    RequestMapRedraw(false);
}

void CNavDialog::ToggleQuickVolumePanel()
{
    m_quickVolumePanelOffset = IsQuickVolumePanelOpen() ? 0.0f : 1.0f;
    RequestMapRedraw(true);
}

void CNavDialog::HideHerePoint()
{
    m_hereShown = 0;
    // The marker is hidden, not removed, so the id stays valid for the next ShowHerePoint.
    if (m_hereMarkerId >= 0)
        m_view.GetRenderer().SetMapPointVisible(m_hereMarkerId, false);
    RequestMapRedraw(false);
}

void CNavDialog::RemoveMark(i32 index)
{
    CMapRenderer& renderer = m_view.GetRenderer();
    // The index comes from a command and may be out of date by the time it runs, so it is checked
    // against the present list.
    if (index < 0 || static_cast<size_t>(index) >= renderer.m_marks.size())
        return;
    renderer.RemoveMark(index);
    RequestMapRedraw(false);
}

void CNavDialog::ClearMarks()
{
    CMapRenderer& renderer = m_view.GetRenderer();
    if (renderer.m_marks.empty())
        return;
    renderer.ClearMarks();
    RequestMapRedraw(false);
}
