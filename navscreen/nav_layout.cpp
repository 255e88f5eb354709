// The navigation dialog's layouts and modes: the skin's after-load steps, the
// three layouts and their caches, the toolbar, the tool buttons, the
// full-screen map, the map viewport, the info boxes, the application type
// and the on-map buttons' places.
//
// Here: OnSkinLoaded, ApplyViewMode with the "nav"/"nav_plain" layout caches,
// ToggleToolbar, OnToolButton, SetFullscreenMap, UpdateMapViewport (put off
// while a frame is drawn), LayoutInfoBoxes, SetAppType, RefreshMapView,
// LayoutMapButtons with the place table of ten screen-class rows.
#include "navscreen/nav_dialog.h"

#include "gui/app_hooks.h"
#include "core/geo.h"
#include "gui/desktop.h"
#include "gui/localize.h"
#include "navscreen/map_buttons.h"
#include "platform/clock.h"
#include "render/renderer_statics.h"
#include "render/texture_manager.h"
#include "shell/app_frame.h"
#include "shell/frame_state.h"
#include "shell/screen_metrics.h"

#include <new>

namespace
{
// The tool-button images of the case tables.
constexpr i32 kImageNavMode = 0;
constexpr i32 kImageMapMode = 1;
constexpr i32 kImageItineraryOff = 3;
constexpr i32 kImageSearch = 4;
constexpr i32 kImage2D = 5;
constexpr i32 kImage3D = 6;
constexpr i32 kImageCancelNav = 9;
constexpr i32 kImageMenu = 10;
constexpr i32 kImageScaleUp = 12;
constexpr i32 kImageScaleUpList = 13;
constexpr i32 kImageScaleUpNone = 14;

// The cast gives null both for a variable that isn't registered and for one of another type, so
// callers test the result before using it.
CIntCVar* FindIntVar(const char16_t* name)
{
    return dynamic_cast<CIntCVar*>(CVarRegistry::Instance().Find(CStr(name)));
}

void PostAppCommandText(const char16_t* text)
{
    QueueCommand(CStr(text));
}

// The three-value arrays are the x places that depend on the layout. LayoutMapButtons indexes them
// with 0 for the full-screen map, 1 for navigation mode and 2 for map mode, so on class 0 the
// zoom-in button stands at x 272, 200 or 224. The other coordinates hold for all three layouts.
constexpr ButtonPlaces kButtonPlaces[] = {
    {0, {272, 200, 224}, 110, 8, 110, {272, 200, 224}, 160, 8, 160, 8, 60},
    {1, {190, 190, 190}, 110, 8, 110, {190, 190, 190}, 160, 8, 160, 8, 60},
    {2, {190, 190, 190}, 90, 8, 90, {190, 190, 190}, 140, 8, 140, 8, 40},
    {4, {422, 326, 374}, 110, 16, 110, {422, 326, 374}, 160, 16, 160, 16, 60},
    {16, {422, 350, 374}, 110, 16, 110, {422, 350, 374}, 160, 16, 160, 16, 60},
    {32, {192, 192, 192}, 115, 8, 115, {192, 192, 192}, 170, 8, 170, 8, 60},
    {64, {352, 280, 304}, 115, 8, 115, {352, 280, 304}, 170, 8, 170, 8, 60},
    {128, {270, 270, 270}, 90, 8, 90, {270, 270, 270}, 140, 8, 140, 8, 40},
    {256, {464, 368, 416}, 110, 8, 110, {464, 368, 416}, 160, 8, 160, 8, 60},
};
// The class of this row is -1 and it stands outside the table, so the search never has to match
// it; it is returned when the search finds nothing.
constexpr ButtonPlaces kOtherClassPlaces = {-1, {200, 200, 200}, 60, 200, 100, {200, 200, 200}, 152, 190, 210, 200, 244};
} // namespace

// The search can't fail: class 2 finds its own row, while class 8 has none and gets
// kOtherClassPlaces. The reference points to constant data at file scope, so callers may keep it.
const ButtonPlaces& PlacesForClass(i32 screenClass)
{
    for (const ButtonPlaces& row : kButtonPlaces)
    {
        if (row.screenClass == screenClass)
            return row;
    }
    return kOtherClassPlaces;
}

// Takes an image number and lets GetToolButtonImage turn it into the normal (0) and pressed (1)
// picture names. Unlike SetToolButtonNamedImages it does not invalidate the button, so a caller
// outside a layout change has to see to the repaint. The button index is not checked.
void CNavDialog::SetToolButtonImages(i32 button, i32 image)
{
    m_toolButtons[button].SetImage(CStr(u"_btn_back"), GetToolButtonImage(image, 0));
    m_toolButtons[button].SetImage(CStr(u"_btn_back_p"), GetToolButtonImage(image, 1));
}

// Builds the picture names from a base name instead of an image number. On a landscape class "3d"
// gives "3d_l" and "3d_p_l"; on the other classes it gives "3d" and "3d_p".
void CNavDialog::SetToolButtonNamedImages(i32 button, const char16_t* name)
{
    const i32 screenClass = GetScreenClass();
    const bool landscape =
        screenClass == 0 || screenClass == 4 || screenClass == 16 || screenClass == 64 || screenClass == 256;
    CStr normal(name);
    // The pressed name is copied before the landscape suffix is added, so that "_p" comes before
    // "_l". Taken later, it would come out as "3d_l_p".
    CStr pressed = normal + u"_p";
    if (landscape)
    {
        normal += u"_l";
        pressed += u"_l";
    }
    m_toolButtons[button].SetImage(CStr(u"_btn_back"), normal);
    m_toolButtons[button].SetImage(CStr(u"_btn_back_p"), pressed);
    m_toolButtons[button].Invalidate(true);
}

// ---- after the skin is loaded ----

void CNavDialog::OnSkinLoaded()
{
    // 1. The clock starts again; the GPS icon shows and takes clicks (not on
    // smartphones, where it stays hidden and unconnected).
    m_clockAccumulator = 0;
    if (!g_frameState.smartphone)
    {
        m_gpsIcon.SetVisible(true);
        m_gpsIcon.Enable(true);
        m_gpsIcon.SetClickThrough(false);
        m_gpsSignal.SetClickThrough(false);
    }
    else
    {
        m_gpsIcon.SetVisible(false);
        m_gpsInfoBtn.SetVisible(false);
    }

    // 2. The tool buttons' images by mode.
    const bool threeD = m_view.m_cameraKind == CMapView::kCamera3D;
    m_3d = threeD ? 1 : 0;
    // The button shows the view it switches to, not the current one: the 2-D picture while the
    // camera is 3-D, and the other way round. On2D3DChanged keeps the same rule with its named
    // images.
    const i32 viewImage = threeD ? kImage2D : kImage3D;
    if (g_navAppType.Get() != 0)
    {
        // Without a raster map the "none" picture wins, whatever m_rasterListShown says. With one,
        // the picture tells whether the raster list is open.
        const i32 first = !m_rasterAvailable ? kImageScaleUpNone : !m_rasterListShown ? kImageScaleUp : kImageScaleUpList;
        SetToolButtonImages(0, first);
        SetToolButtonImages(1, kImageSearch);
        SetToolButtonImages(2, viewImage);
        SetToolButtonImages(3, kImageMenu);
    }
    else if (g_navMode.Get() == 0)
    {
        SetToolButtonImages(0, kImageMapMode);
        SetToolButtonImages(1, kImageSearch);
        SetToolButtonImages(2, viewImage);
        SetToolButtonImages(3, kImageMenu);
    }
    else
    {
        SetToolButtonImages(0, kImageNavMode);
        SetToolButtonImages(1, kImageItineraryOff);
        SetToolButtonImages(2, viewImage);
        SetToolButtonImages(3, kImageMenu);
        SetToolButtonImages(4, kImageCancelNav);
    }
    // Button 4 shows the centring state here. The change handler is called directly, so the
    // current value is applied to the new layout's button and to the camera without the variable
    // being set.
    if (g_navAppType.Get() != 0 || g_navMode.Get() == 0)
    {
        m_mapWindow.m_smartphone = g_frameState.smartphone ? 1 : 0;
        if (CIntCVar* center = FindIntVar(u"mapsetdlg.center"))
            OnCenteringChanged(*center);
        else
            SetToolButtonImages(4, 8);
    }
    m_waitStatus.SetImage(CStr(u"contents"), m_statusTextId);

    // 3. The warning line for the statuses that warn.
    if (m_statusTextId == u"status_wait_gps" || m_statusTextId == u"status_unreachable"
        || m_statusTextId == u"status_start_far_from_road")
    {
        m_warnMessage.SetText(m_statusTextId);
        m_warnMessage.SetVisible(true);
    }
    else
    {
        m_warnMessage.SetVisible(false);
    }

    // 4. The in-screen itinerary.
    m_itinerary.SetVisible(m_itineraryShown != 0);
    SetItineraryPanelShown(m_itineraryShown != 0);

    // 5.-6. A new layout holds no pictures yet: the signal icons are set anew.
    UpdateMapViewport();
    m_signalShown = -1000;
    m_satelliteShown = -1;
    UpdateSignalIcons();
    // SetDayNightSky ends with LayoutMapButtons, so this call also creates the on-map buttons the
    // first time and puts them in their places for the current mode after that.
    SetDayNightSky();

    // 7. The raster maps' position: the map centre.
    if (CTextureManager* textures = m_view.GetRenderer().m_pTextureManager.get())
    {
        const CGeoPoint centre = m_view.WorldToGeoPoint(m_view.GetCenter());
        // With an unset centre the texture manager keeps the position it already has. Otherwise
        // the integer units are turned into degrees; the cast to double keeps the fraction of a
        // degree, which an integer division would drop.
        if (centre.lat != CGeoPoint::kUnset)
        {
            textures->m_latitude = CFixed(static_cast<double>(centre.lat) / CGeoPoint::kUnitsPerDegree);
            textures->m_longitude = CFixed(static_cast<double>(centre.lon) / CGeoPoint::kUnitsPerDegree);
        }
        textures->m_flags |= 0x01;
        // Flag 0x10 mirrors m_rasterListShown. OnToolButton sets it by the same rule when the list
        // is toggled, so both places must change together.
        if (m_rasterListShown)
            textures->m_flags |= 0x10;
        else
            textures->m_flags &= ~0x10u;
    }

    // 8. The narrow field of the tourism raster view.
    m_view.GetCamera().SetNarrowAngle(g_navAppType.Get() == 1 && g_navIsVectorMaps.Get() == 0 && threeD);
}

// An empty cache is what makes ApplyViewMode load a layout from the skin. Clearing both here keeps
// it from restoring child records saved under the previous skin.
void CNavDialog::OnSkinInvalidated()
{
    m_navLayout.clear();
    m_navPlainLayout.clear();
}

// ---- view modes ----

void CNavDialog::ApplyViewMode()
{
    // Map mode has no cache: its layout is loaded on each call, and both navigation caches are
    // dropped. The first call after a return to navigation mode therefore loads and saves its
    // layout again.
    if (g_navMode.Get() == 0)
    {
        LoadLayout(CStr(u"map"));
        m_navLayout.clear();
        m_navPlainLayout.clear();
        if (m_menuButton)
            m_menuButton->m_visible = 0;
        return;
    }
    // Navigation mode: no clicked point, the menu button instead of the
    // pop-up one.
    if (m_clickMarkerId >= 0)
    {
        // The id is reset to -1 together with the removal. It marks "no clicked point", and other
        // handlers test for it before they remove the marker or show the pop-up button.
        m_view.GetRenderer().RemoveMapPoint(m_clickMarkerId);
        m_clickMarkerId = -1;
    }
    if (m_popupButton)
        m_popupButton->m_visible = 0;
    if (m_menuButton)
        m_menuButton->m_visible = 1;
    // The toolbar countdown alone picks the layout, so callers must set m_toolbarCountdown before
    // they call. The cache is taken by reference because SaveChildLayout has to fill the member
    // vector, not a copy.
    const bool toolbar = m_toolbarCountdown > 0.0f;
    std::vector<ChildLayoutRecord>& cache = toolbar ? m_navLayout : m_navPlainLayout;
    if (cache.empty())
    {
        LoadLayout(CStr(toolbar ? u"nav" : u"nav_plain"));
        SaveChildLayout(this, cache);
    }
    else
    {
        // A restored layout does not go through LoadLayout, so the after-load steps are run by
        // hand. They bring images, icons and viewport up to date, as the saved records may be
        // older than the current state.
        RestoreChildLayout(this, cache);
        OnSkinLoaded();
        Invalidate(false);
    }
}

void CNavDialog::ToggleToolbar()
{
    if (IAppFrameHooks* hooks = GetAppFrameHooks())
        hooks->AddRepaintSkip();
    if (m_toolbarCountdown > 0.0f)
    {
        m_toolbarCountdown = 0.0f;
    }
    else
    {
        // OnTick counts this down in seconds and closes the toolbar at zero. With a preset of 5,
        // ticks of 100 ms take off 0.1 each, which makes about 50 ticks; a held tool button loads
        // the preset again, and progress mode stops the count.
        m_toolbarCountdown = m_toolbarPreset;
        m_toolbarOpenTick = plat::TickMs();
    }
    ApplyViewMode();
}

void CNavDialog::OnToolButton(i32 index)
{
    // Common steps.
    if (ReadCVarInt(u"displaydlg.clickStreet", 1) != 0)
    {
        CMapRenderer& renderer = m_view.GetRenderer();
        renderer.ShowInfoBox(m_infoBoxes[kBoxLocation1], false);
        renderer.ShowInfoBox(m_infoBoxes[kBoxLocation2], false);
        m_locationBoxesShown = 0;
    }
    ClosePopupMenu();
    // The old state has to be read before the countdown is reloaded, or the toolbar would look
    // open already and its layout would not be applied. When it was open, the press only prolongs
    // it and the costlier layout change is skipped.
    const bool wasHidden = m_toolbarCountdown <= 0.0f;
    m_toolbarCountdown = m_toolbarPreset;
    if (wasHidden)
        ApplyViewMode();

    const bool tourism = g_navAppType.Get() != 0;
    const bool navigation = g_navMode.Get() != 0;
    switch (index)
    {
    case 0:
        if (!tourism)
        {
            PostAppCommandText(u"ToggleNavMode");
        }
        else if (g_navIsVectorMaps.Get() == 0)
        {
            // In the raster view, button 0 opens or closes the raster list. ApplyViewMode comes
            // after the flip because OnSkinLoaded picks the button's picture from
            // m_rasterListShown.
            m_rasterListShown = m_rasterListShown ? 0 : 1;
            ApplyViewMode();
            if (CTextureManager* textures = m_view.GetRenderer().m_pTextureManager.get())
            {
                textures->m_vectorMapsText = TranslatedPopupText();
                if (m_rasterListShown)
                    textures->m_flags |= 0x10;
                else
                    textures->m_flags &= ~0x10u;
                if (g_frameState.smartphone)
                {
                    CControl::SetFocus(&m_mapWindow, CControl::kFocusNone);
                    textures->m_selectedRow = -1;
                }
            }
        }
        else if (m_rasterAvailable)
        {
            // The variable is cleared first because RefreshMapView returns at once while vector
            // maps are on. The view is then refreshed, the position set again in the opened map,
            // and the view refreshed once more before the tiles are drawn.
            g_navIsVectorMaps.Set(0);
            if (CTextureManager* textures = m_view.GetRenderer().m_pTextureManager.get())
            {
                textures->OpenSelectedRasterMap();
                RefreshMapView();
                textures->UpdatePosition(textures->m_latitude, textures->m_longitude);
                RefreshMapView();
                textures->DrawRasterTiles();
            }
            RequestMapRedraw(false);
        }
        break;
    case 1:
        if (tourism)
            PostAppCommandText(u"MainMenu menu_find_title");
        else if (navigation)
            PostAppCommandText(u"QuickVolume");
        else
            PostAppCommandText(u"MainMenu menu_navigation_dest_title");
        break;
    case 2:
        PostAppCommandText(u"ToggleNavView");
        break;
    case 3:
        PostAppCommandText(u"MainMenu");
        break;
    case 4:
        if (!tourism && navigation)
        {
            PostAppCommandText(u"CancelNavigation USER");
        }
        else if (CIntCVar* center = FindIntVar(u"mapsetdlg.center"))
        {
            const i32 value = center->Get();
            // Outside tourism the button switches between 0 and 1, and a stored 2 goes back to 0.
            // In tourism it steps 0, 1, 2 and back to 0, since (2 + 1) % 3 is 0. A tourism value
            // outside 0 to 2 is left alone.
            if (!tourism)
                center->Set(value == 0 ? 1 : 0);
            else if (value >= 0 && value <= 2)
                center->Set((value + 1) % 3);
        }
        break;
    default:
        break;
    }
}

CStr CNavDialog::TranslatedPopupText()
{
    return TranslatedText(CStr(u"popup_vector_maps"));
}

void CNavDialog::SetFullscreenMap(bool on)
{
    if ((m_fullscreen != 0) == on)
        return;
    // The flag is set before the calls below because UpdateMapViewport takes its rectangle from it
    // and LayoutMapButtons its column. The early return above spares a repeated request the buffer
    // resize and the redraw.
    m_fullscreen = on ? 1 : 0;
    std::vector<CControl*> bar;
    for (CButton& button : m_toolButtons)
        bar.push_back(&button);
    bar.push_back(&m_tbBack);
    for (CControl* control : bar)
    {
        control->SetVisible(!on);
        control->SetClickThrough(on);
        control->Enable(!on);
    }
    UpdateMapViewport();
    LayoutMapButtons();
    Invalidate(false);
}

void CNavDialog::UpdateMapViewport()
{
    // The frame being drawn writes into m_pixels, so the buffer must not be resized under it. The
    // request is remembered instead: RenderFrameDone clears the rendering flag, installs the yield
    // hook again and calls OnFrameDone, which runs this method a second time and now gets past the
    // check.
    if (IsMapRendering())
    {
        SglSetYieldHook(0, nullptr, nullptr);
        m_viewportPending = 1;
        return;
    }
    m_viewportPending = 0;
    const CPoint at = GetScreenPos();
    CRect rect;
    if (m_fullscreen)
    {
        rect = CRect{at.x, at.y, at.x + GetWidth(), at.y + GetHeight()};
    }
    else
    {
        const CRect window = m_mapWindow.GetRect();
        // The window's rectangle is relative to the dialog and is moved to screen coordinates.
        // With the dialog at (0, 20), a window of 0, 0, 240, 200 becomes 0, 20, 240, 220.
        rect = CRect{at.x + window.left, at.y + window.top, at.x + window.right, at.y + window.bottom};
    }
    SetNavMapRect(rect);

    // The map window's buffer follows the rectangle: a new frame is drawn
    // into it before it is shown.
    const i32 width = rect.right - rect.left;
    const i32 height = rect.bottom - rect.top;
    // An empty rectangle or a side above 2048 leaves the buffer and the attached output as they
    // were; the layout steps further down still run.
    if (m_mapReady && width > 0 && height > 0 && width <= 2048 && height <= 2048)
    {
        try
        {
            ResizePixels(width, height);
        }
        catch (const std::bad_alloc&)
        {
            // When memory runs out the buffer is given up instead of letting the exception leave
            // the method. With m_pixels empty, buffer.pixels is null and AttachOutput is not
            // called.
            ResizePixels(0, 0);
        }
        SglTargetBuffer buffer;
        buffer.pixels = m_pixels.empty() ? nullptr : m_pixels.data();
        // A pixel takes two bytes, so a 240-pixel row has a stride of 480. The output is attached
        // again after each resize because the vector's storage may have moved.
        buffer.strideBytes = width * 2;
        buffer.width = m_pixels.empty() ? 0 : width;
        buffer.height = m_pixels.empty() ? 0 : height;
        if (buffer.pixels)
            m_view.AttachOutput(buffer, 0, 0, width, height);
    }
    if (m_view.AreStylesLoaded())
        m_view.SetupProjection();
    // LayoutInfoBoxes reads the rectangle back through GetNavMapRect, so it has to come after
    // SetNavMapRect.
    LayoutInfoBoxes();
    RequestMapRedraw(false);

    // In full screen the map window is hidden and gives up its clicks; CNavDialog::Paint copies
    // the frame to the screen itself, and DialogToMap passes points on unshifted.
    m_mapWindow.SetVisible(!m_fullscreen);
    m_mapWindow.Enable(!m_fullscreen);
    m_mapWindow.SetClickThrough(m_fullscreen != 0);
    Invalidate(false);
}

void CNavDialog::LayoutInfoBoxes()
{
    const CRect& rect = GetNavMapRect();
    const bool high = IsHighResScreen();
    // Info boxes are laid out in half-size units on high-resolution screens. A map of 480 x 640
    // there counts as 240 x 320, which puts the 210 x 16 progress box at x = (240 - 210) / 2 = 15
    // and y = (320 - 16) / 2 = 152.
    const i32 w = high ? (rect.right - rect.left) / 2 : rect.right - rect.left;
    const i32 h = high ? (rect.bottom - rect.top) / 2 : rect.bottom - rect.top;
    CMapRenderer& renderer = m_view.GetRenderer();
    for (i32 role : {kBoxSecondStreet, kBoxFirstStreet, kBoxThirdStreet})
        renderer.SetInfoBoxWidth(m_infoBoxes[role], w);
    renderer.SetInfoBoxRect(m_infoBoxes[kBoxProgress], (w - 210) / 2, (h - 16) / 2, 210, 16);
}

void CNavDialog::SetAppType(i32 type)
{
    // The member is set before the variable because RefreshMapView and ApplyRulerSwitch decide by
    // m_appType, not by g_navAppType.
    m_appType = type;
    if (g_navAppType.Get() != type)
        g_navAppType.Set(type);
    const bool threeD = m_view.m_cameraKind == CMapView::kCamera3D;
    m_view.GetCamera().SetNarrowAngle(g_navAppType.Get() == 1 && g_navIsVectorMaps.Get() == 0 && threeD);
    if (g_navDayNightMode.Get() != 0)
    {
        m_view.LoadStyleFiles(u"/night_settings3d.xml", u"/night_settings2d.xml", /*noRefresh=*/false);
        SetDayNightSky();
        PostAppCommandText(u"SetCurrentSkin");
    }
    if (m_appType == 1 && g_navIsVectorMaps.Get() == 0)
    {
        RefreshMapView();
        if (CTextureManager* textures = m_view.GetRenderer().m_pTextureManager.get())
        {
            // Flags 0x01 and 0x40 exclude each other: a position inside the current level's map
            // sets the first and clears the second, one outside does the reverse. RefreshMapView
            // runs before the test, since it may choose another level, and again after the flags
            // have changed.
            if (textures->IsInsideRasterMap(textures->m_currentLevel))
                textures->m_flags = (textures->m_flags | 0x01) & ~0x40u;
            else
                textures->m_flags = (textures->m_flags & ~0x01u) | 0x40;
        }
        RefreshMapView();
    }
}

void CNavDialog::RefreshMapView()
{
    // Only raster displays need the fitting, so callers may call this in any mode; for application
    // type 0 or with vector maps on it does nothing.
    if (m_appType == 0 || g_navIsVectorMaps.Get() != 0)
        return;
    CTextureManager* textures = m_view.GetRenderer().m_pTextureManager.get();
    if (textures)
        textures->m_flags |= 0x04;
    // The zoom fitted to the raster level that holds the position: the level
    // becomes the current one and the position is tested inside it again.
    i64 zoom = g_navZoomPos.Get();
    if (zoom == 0)
        zoom = GetCameraDistance(m_view);
    // Dividing by 4096 drops 12 of the 32 fraction bits: 1000 m, stored as 1000 x 2^32, becomes a
    // raw value of 1000 x 2^20.
    CFixed distance = CFixed::FromRaw(zoom / 4096);
    i32 level = 0;
    CFixed low;
    CFixed high;
    if (textures && textures->ChooseRasterLevel(level, distance, low, high))
        textures->UpdatePosition(textures->m_latitude, textures->m_longitude);
    // The distance goes to the view even when there is no texture manager or no level was chosen.
    // The camera is updated after it and the tiles last, so that the tiles are picked for the new
    // view.
    m_view.m_zoomDistance = distance;
    if (g_navLazyReload.Get())
        RequestMapRedraw(false);
    m_view.UpdateCamera(false);
    if (textures)
        textures->UpdateVisibleTiles();
}

// ---- the on-map buttons ----

void CNavDialog::LayoutMapButtons()
{
    const ButtonPlaces& places = PlacesForClass(GetScreenClass());
    const i32 column = m_fullscreen ? 0 : g_navMode.Get() != 0 ? 1 : 2;

    ZoomStyle zoom;
    MapButtonStyle whole;
    MapButtonStyle menu;
    MapButtonStyle popup;
    if (const CStyleSheet* sheet = m_view.GetCurrentSheet())
    {
        zoom = sheet->GetZoom();
        whole = sheet->GetWholeRouteButton();
        menu = sheet->GetMenuButton();
        popup = sheet->GetPopupButton();
    }
    // The zoom style's size serves as width and height of all six buttons; the other three styles
    // give only pictures, colour and alpha.
    const i32 size = zoom.size.HighWord();

    // The buttons are created and connected once; later calls only place them. Connecting again on
    // each layout would run a handler several times for one press.
    if (!m_zoomInButton || !m_zoomOutButton || !m_followButton)
    {
        m_zoomInButton = CreateMapButton(places.zoomInX[column], places.zoomInY, size, size, zoom.in, zoom.inPressed);
        m_zoomOutButton = CreateMapButton(places.zoomOutX, places.zoomOutY, size, size, zoom.out, zoom.outPressed);
        m_followButton = CreateMapButton(places.followX[column], places.followY, size, size, zoom.autoZoom,
                                         zoom.autoPressed);
        m_wholeRouteButton = CreateMapButton(places.wholeRouteX, places.wholeRouteY, size, size, whole.btnIcon,
                                             whole.btnIconPressed);
        m_menuButton = CreateMapButton(places.menuX, places.menuY, size, size, menu.btnIcon, menu.btnIconPressed);
        // The pop-up button shares the menu button's place. ApplyViewMode keeps them apart:
        // navigation mode shows the menu button and hides this one, map mode hides the menu
        // button.
        m_popupButton = CreateMapButton(places.menuX, places.menuY, size, size, popup.btnIcon, popup.btnIconPressed);
        // Press and release work as a pair: OnZoomInHeld gets the repeat count and freezes the
        // view on the first press, and OnZoomButtonUp unfreezes it and asks for a forced redraw.
        KeepConnection(CSignal::Connect(m_zoomInButton->m_onPress, MakeDelegate(this, &CNavDialog::OnZoomInHeld)));
        KeepConnection(CSignal::Connect(m_zoomInButton->m_onClick, MakeDelegate(this, &CNavDialog::OnZoomButtonUp)));
        KeepConnection(CSignal::Connect(m_zoomOutButton->m_onPress, MakeDelegate(this, &CNavDialog::OnZoomOutHeld)));
        KeepConnection(CSignal::Connect(m_zoomOutButton->m_onClick, MakeDelegate(this, &CNavDialog::OnZoomButtonUp)));
        KeepConnection(CSignal::Connect(m_followButton->m_onClick, MakeDelegate(this, &CNavDialog::OnFollowButton)));
        KeepConnection(
            CSignal::Connect(m_wholeRouteButton->m_onClick, MakeDelegate(this, &CNavDialog::OnWholeRouteButton)));
        KeepConnection(CSignal::Connect(m_menuButton->m_onClick, MakeDelegate(this, &CNavDialog::OnMenuButton)));
        KeepConnection(CSignal::Connect(m_popupButton->m_onClick, MakeDelegate(this, &CNavDialog::OnPopupButton)));
        // These start hidden until a handler shows them, such as SetAutoMode for the follow button
        // and On2D3DChanged for the pop-up one.
        m_followButton->m_visible = 0;
        m_popupButton->m_visible = 0;
        m_wholeRouteButton->m_visible = 0;
        if (g_frameState.smartphone)
        {
            m_zoomInButton->m_visible = 0;
            m_zoomOutButton->m_visible = 0;
        }
    }
    else
    {
        m_zoomInButton->Place(places.zoomInX[column], places.zoomInY, size, size, zoom.in, zoom.inPressed);
        m_zoomOutButton->Place(places.zoomOutX, places.zoomOutY, size, size, zoom.out, zoom.outPressed);
        m_followButton->Place(places.followX[column], places.followY, size, size, zoom.autoZoom, zoom.autoPressed);
        m_wholeRouteButton->Place(places.wholeRouteX, places.wholeRouteY, size, size, whole.btnIcon,
                                  whole.btnIconPressed);
        m_menuButton->Place(places.menuX, places.menuY, size, size, menu.btnIcon, menu.btnIconPressed);
        m_popupButton->Place(places.menuX, places.menuY, size, size, popup.btnIcon, popup.btnIconPressed);
    }
    // Colours are set on both paths because SetDayNightSky calls this method after a style change,
    // when the buttons already exist.
    for (CMapButton* button : {m_zoomInButton, m_zoomOutButton, m_followButton})
    {
        button->m_color = zoom.color;
        button->m_alpha = zoom.alpha;
    }
    m_wholeRouteButton->m_color = whole.color;
    m_wholeRouteButton->m_alpha = whole.alpha;
    m_menuButton->m_color = menu.color;
    m_menuButton->m_alpha = menu.alpha;
    m_popupButton->m_color = popup.color;
    m_popupButton->m_alpha = popup.alpha;
}
