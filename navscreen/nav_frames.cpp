// The navigation dialog's frames (requests, the idle draw, the render
// output's hooks), its tick, the zoom with the on-map buttons' actions and
// the handlers of the view settings.
//
// Here: RenderMap, RenderYieldHook, RenderFrameDone, RequestMapRedraw,
// RenderMapNow, OnIdle, OnTick steps up to the camera save, the zoom
// (ZoomIn/ZoomOut/SetZoomPos, 150 m..480,000 m), the on-map buttons' actions,
// RestoreMapView, the setting handlers and SetDayNightSky. Frames: requested,
// never drawn on the spot: RequestMapRedraw sets the camera-changed flag and
// the render-requested byte; the tick updates the camera (which asks the
// generator for cells) and saves it; the idle operation draws (RenderMap: the
// dialog ready, the application active and started, neither minimised nor
// closing, no frame being drawn). While the byte is set the frame does not
// wait for input (CAppFrame::HasIdleWork). The frame-done hook repaints the
// map window and runs a viewport update put off during the frame. The yield
// hook (sgl's, called between the frame's layer passes) sleeps 1 ms at most
// once per 100 ms, not while a route is computed. Zoom: "navdlg.zoomPos" in
// 32.32 metres; 0 means unset and the zoom starts from the camera's distance.
// Step z x 30s / 4096 (s <= 96; 10 x 3s metres when that overshoots); on-map
// buttons 16 steps for a press, then the repeat count (at least 3); the 3-D
// view's button zoom-out stops above 9000 m. The tick hands the ruler switch
// of the application type shown (m_rulerSwitch, or m_tourismRulerSwitch for
// the tourism type, both written by the application's tick) to the scale bar
// of both map frames; a change redraws the map.
#include "navscreen/nav_dialog.h"

#include "gui/app_hooks.h"
#include "core/calendar.h"
#include "core/text_convert.h"
#include "gui/desktop.h"
#include "gui/dialog_stack.h"
#include "navscreen/map_buttons.h"
#include "platform/clock.h"
#include "render/renderer_statics.h"
#include "render/status_icons.h"
#include "render/texture_manager.h"
#include "sgl/display_output.h"
#include "shell/app_frame.h"
#include "shell/frame_state.h"
#include "shell/shell_services.h"

#include <algorithm>
#include <cstdio>
#include <atomic>

namespace
{
std::atomic<u8> g_rendering{0};
u32 g_lastYieldTick = 0;
u32 g_frameStartTick = 0;

constexpr i64 kMetre = i64{1} << 32;
constexpr i64 kZoomFloor = kMinZoomMetres * kMetre;
constexpr i64 kZoomCeiling = kMaxZoomMetres * kMetre;
// The 3-D view's on-map zoom-out stops above this eye distance.
constexpr i64 kZoomOutStop3D = 9000 * kMetre;

void TraceRenderTime(u32 startTick)
{
    CStr text;
    text.Format(u"engine.render took %d ms\n", static_cast<i32>(plat::TickMs() - startTick));
    TraceCheckpoint("navdlg", text.GetString());
}

void PostAppCommandText(const char16_t* text)
{
    QueueCommand(CStr(text));
}

void SetBoxColours(CMapRenderer& renderer, i32 id, const RgbaColor& text, const RgbaColor& fill)
{
    renderer.SetInfoBoxTextColor(id, text);
    renderer.SetInfoBoxBackColor(id, fill);
    renderer.SetInfoBoxFrameColor(id, fill);
}
} // namespace

bool IsMapRendering()
{
    return g_rendering.load() != 0;
}

// ---- frames ----

void RenderMap()
{
    CNavDialog* dialog = GetNavDialog();
    if (!dialog || !dialog->IsMapReady())
        return;
    const FrameState& frame = g_frameState;
    if (!frame.active || frame.starting || frame.minimized || frame.closing)
        return;
    if (g_rendering.load())
        return;
    g_rendering.store(1);
    SetMapRenderRequested(false);

    CMapView& view = dialog->GetMapView();
    // Without a navigation controller there is no route to hand over; the
    // map is drawn all the same.
    const u32 now = plat::TickMs();
    g_lastYieldTick = now;
    g_frameStartTick = now;
    // The route the controller computed (ComputeRouteBounds).
    if (view.AreStylesLoaded())
        view.GetGenerator().SetRoutePolyline(dialog->GetRoutePolyline());
    view.GetRenderer().m_pScreenButtons = DrawnMapButtons();
    if (view.Render())
    {
            // A frame drawn without a surface had no frame-done hook to end it.
        g_rendering.store(0);
        return;
    }
    TraceRenderTime(now);
    g_rendering.store(0);
}

void RenderYieldHook(void*)
{
    CNavDialog* dialog = GetNavDialog();
    if (!dialog || dialog->IsRoutingProgressMode())
        return;
    const u32 now = plat::TickMs();
    if (now - g_lastYieldTick < 100)
        return;
    plat::SleepMs(1);
    g_lastYieldTick = plat::TickMs();
}

void RenderFrameDone(void*)
{
    CNavDialog* dialog = GetNavDialog();
    if (dialog)
    {
        if (dialog->IsFullscreenMap())
            dialog->Invalidate(false);
        else
            dialog->GetMapWindow().Invalidate(false);
    }
    TraceRenderTime(g_frameStartTick);
    g_rendering.store(0);
    SglSetYieldHook(2, &RenderYieldHook, nullptr);
    if (dialog)
        dialog->OnFrameDone();
}

void CNavDialog::OnFrameDone()
{
    if (m_viewportPending)
        UpdateMapViewport();
}

void CNavDialog::RequestMapRedraw(bool force)
{
    if (force && !m_forceUpdate)
        m_forceUpdate = 1;
    m_cameraChanged = 1;
    SetMapRenderRequested(true);
}

void CNavDialog::RenderMapNow()
{
    if (IsMapRendering() || m_renderSuppressed)
        return;
    Invalidate(false);
    ApplyViewMode();
    m_mapShown = 1;
    m_view.UpdateCamera(true);
    m_view.GetRenderer().m_pScreenButtons = DrawnMapButtons();
    m_view.Render();
}

void CNavDialog::OnIdle()
{
    if (IsMapRenderRequested())
        RenderMap();
}

bool CNavDialog::IsMapSettling()
{
    if (!m_mapReady)
        return false;
    if (IsMapRenderRequested() || m_cameraChanged)
        return true;
    CGeoObjectGenerator& generator = m_view.GetGenerator();
    // Cells asked for, delivered and not taken over, or converted and not
    // drawn yet.
    if (generator.IsRequestOutstanding() || generator.IsDirty() || generator.GetNewestObjectCount() > 0)
        return true;
    CGeoObjectThread* thread = generator.GetThread();
    return thread && (!thread->IsIdle() || thread->IsWakePending());
}

void CNavDialog::Paint()
{
    CDialog::Paint();
    if (!m_fullscreen)
        return;
    const CPoint at = GetScreenPos();
    CRect area = IntersectRect(m_drawClip, CRect{0, 0, GetWidth(), GetHeight()});
    area = CRect{area.left + at.x, area.top + at.y, area.right + at.x, area.bottom + at.y};
    CopyMapFrame(GraphicsOf(*this), m_pixels, m_pixelWidth, m_pixelHeight, at.x, at.y, area);
}

void CNavDialog::Draw(const CRect& clip)
{
    m_drawClip = clip;
    CDialog::Draw(clip);
}

// ---- the tick ----

void CNavDialog::OnTick(u32 elapsedMs)
{
    const bool top = GetTopDialog() == this;
    if (top)
        MapButtonsRepeat(plat::TickMs());
    if (!g_navLazyReload.Get())
        g_navLazyReload.Set(true);
    const bool shown = IsShown();
    m_mapShown = shown ? 1 : 0;
    ApplyRulerSwitch();
    if (!top)
        return;
    if (shown)
    {
        // A held tool button keeps the toolbar open.
        m_pressedToolButton = -1;
        for (i32 i = 0; i < 6; i++)
        {
            if (m_toolButtons[i].IsShown() && m_toolButtons[i].IsPressed())
            {
                m_pressedToolButton = i;
                m_toolbarCountdown = m_toolbarPreset;
                elapsedMs = 0;
            }
        }
        if (!m_progressMode && m_toolbarCountdown > 0.0f)
        {
            m_toolbarCountdown -= static_cast<float>(elapsedMs) * 0.001f;
            if (m_toolbarCountdown <= 0.0f)
            {
                m_toolbarCountdown = 0.0f;
                ApplyViewMode();
            }
        }
        UpdateSignalIcons();
    }

    // The camera follows the requests and its centre is kept for the next run.
    SaveCameraIfRequested(); // <- the tick's camera save (nav_view.cpp)

    // The clock, four times a second in map mode: the fix's time (UTC) in
    // the program's zone while a fix with a time is held, else the local
    // time.
    // Saturating: in navigation mode the accumulator only grows.
    m_clockAccumulator = static_cast<i32>(std::min<i64>(static_cast<i64>(m_clockAccumulator) + elapsedMs, 0x7FFFFFFF));
    if (m_clockAccumulator >= 250 && g_navMode.Get() == 0)
    {
        m_clockAccumulator = 0;
        i32 hour = 0;
        i32 minute = 0;
        i32 second = 0;
        if (m_fixHeld && m_fix.Has(FIX_TIME))
        {
            i64 epoch = 0;
            DateToSeconds(epoch, 1970, 1, 1, 0, 0, 0);
            const i64 utc = static_cast<i64>(m_fix.time);
            const i64 local = utc + static_cast<i64>(plat::LocalOffsetMinutes(utc - epoch)) * 60;
            int year = 0;
            int month = 0;
            int day = 0;
            SecondsToDate(local, year, month, day, hour, minute, second);
        }
        else
        {
            const plat::DateTime now = plat::LocalNow();
            hour = now.hour;
            minute = now.minute;
            second = now.second;
        }
        CStr text;
        text.Format(u"%02d:%02d:%02d", hour, minute, second);
        m_timeLabel.SetText(text);
    }

    // The battery, when the power-notification thread asked for it.
    bool refresh = false;
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        refresh = m_batteryRequest != 0;
        m_batteryRequest = 0;
    }
    if (refresh)
    {
        i32 level = m_batteryLevel;
        if (ReadBatteryLevel(level))
            m_batteryLevel = static_cast<i8>(level);
        m_view.GetRenderer().m_batteryLevel = m_batteryLevel;
        RequestMapRedraw(false);
    }

    // One forced redraw a second after the first activations. The moment is
    // kept as a tick of its own (not negated into the counter), so a tick
    // count beyond the i32 range cannot turn the counter positive.
    if (m_startupRedraw >= -10 && m_startupRedraw <= -1)
    {
        m_startupRedrawTick = plat::TickMs();
        m_startupRedraw = kStartupRedrawWaiting;
    }
    else if (m_startupRedraw < -10)
    {
        if (plat::TickMs() - m_startupRedrawTick > 1000)
        {
            RequestMapRedraw(true);
            m_startupRedraw = 0;
        }
    }
}

void CNavDialog::ApplyRulerSwitch()
{
    const u32 on = (m_appType != 0 ? m_tourismRulerSwitch : m_rulerSwitch) != 0 ? 1 : 0;
    CMapRenderer& renderer = m_view.GetRenderer();
    if (renderer.m_showScaleBar == on && renderer.m_showScaleBarReduced == on)
        return;
    renderer.m_showScaleBar = on;
    renderer.m_showScaleBarReduced = on;
    RequestMapRedraw(false);
}

// ---- zoom ----

void CNavDialog::ZoomBy(i32 steps, bool in)
{
    i64 z = g_navZoomPos.Get();
    // 0 means unset: the zoom starts from what the camera shows.
    if (z == 0)
        z = GetCameraDistance(m_view);
    const i64 s = std::clamp(steps, 0, 96);
    i64 d = (z >> 12) * 10 * (3 * s);
    const i64 fallback = 10 * 3 * s * kMetre;
    i64 next = 0;
    if (in)
    {
        if (d > z)
            d = fallback;
        next = std::max(z - d, kZoomFloor);
    }
    else
    {
        if (z + d > kZoomCeiling)
            d = fallback;
        next = std::min(z + d, kZoomCeiling);
    }
    if (next != g_navZoomPos.Get())
        g_navZoomPos.Set(next);
    SetViewZoomFromFixed(m_view, next);
    RequestMapRedraw(false);
}

void CNavDialog::ZoomIn(i32 steps)
{
    ZoomBy(steps, /*in=*/true);
}

void CNavDialog::ZoomOut(i32 steps)
{
    ZoomBy(steps, /*in=*/false);
}

void CNavDialog::SetZoomPos(i64 zoom)
{
    if (zoom != g_navZoomPos.Get())
        g_navZoomPos.Set(zoom);
    SetViewZoomFromFixed(m_view, zoom);
    RequestMapRedraw(true);
}

void CNavDialog::SetAutoMode(bool on)
{
    const bool followHidden = m_followButton && !m_followButton->m_visible;
    auto follow = [this] {
        m_following = 1;
        m_view.m_following = 1;
        m_view.SetCentering(true);
        m_view.GetCamera().SetTracking(true);
        m_view.m_vehiclePosition = CVector3();
    };
    if ((m_autoMode != 0) == on)
    {
        if (!on)
        {
            if (followHidden && g_navAppType.Get() == 0 && g_navMode.Get() != 0)
                m_followButton->m_visible = 1;
            return;
        }
        if (m_followButton)
            m_followButton->m_visible = 0;
        follow();
        return;
    }
    m_autoMode = on ? 1 : 0;
    if (on)
    {
        if (m_followButton)
            m_followButton->m_visible = 0;
        m_view.m_zoomDistance = CFixed::FromRaw(m_autoZoom.raw / 4096);
        follow();
        RequestMapRedraw(true);
        return;
    }
    if (g_navAppType.Get() == 0 && g_navMode.Get() != 0 && followHidden)
    {
        if (!g_frameState.smartphone)
            m_followButton->m_visible = 1;
        g_navZoomPos.Set(GetCameraDistance(m_view));
    }
}

void CNavDialog::OnZoomHeld(i32 count, bool in)
{
    if (!in && m_view.GetCamera().GetMode() == 1 && g_navZoomPos.Get() > kZoomOutStop3D)
        return;
    if (!m_buttonHold)
    {
        m_view.m_frozen = 1;
        m_buttonHold = 1;
        SetAutoMode(false);
        if (!in && (m_clickHitPoi || m_clickHitObject) && m_clickMarkerId >= 0)
        {
            m_clickHitPoi = 0;
            m_clickHitObject = 0;
            m_view.GetRenderer().RemoveMapPoint(m_clickMarkerId);
            m_clickMarkerId = -1;
        }
    }
    i32 steps = count < 2 ? 16 : count;
    steps = std::max(steps, 3);
    ZoomBy(steps, in);

    // Raster displays fit the zoom to a raster level.
    const i32 appType = g_navAppType.Get();
    if (appType != 0 && !(appType == 1 && g_navIsVectorMaps.Get() != 0))
    {
        if (CTextureManager* textures = m_view.GetRenderer().m_pTextureManager.get())
        {
            textures->m_flags |= 0x04;
            SetViewZoomFromFixed(m_view, g_navZoomPos.Get());
            if (g_navLazyReload.Get())
                RequestMapRedraw(true);
            m_view.UpdateCamera(false);
            textures->UpdateVisibleTiles();
        }
    }
}

void CNavDialog::OnZoomInHeld(i32 count)
{
    OnZoomHeld(count, /*in=*/true);
}

void CNavDialog::OnZoomOutHeld(i32 count)
{
    OnZoomHeld(count, /*in=*/false);
}

void CNavDialog::OnZoomButtonUp()
{
    m_view.m_frozen = 0;
    RequestMapRedraw(true);
}

void CNavDialog::OnFollowButton()
{
    SetAutoMode(true);
}

void CNavDialog::OnMenuButton()
{
    PostAppCommandText(u"MainMenu");
}

void CNavDialog::OnWholeRouteButton()
{
    PostAppCommandText(u"ViewRoute");
}

void CNavDialog::OnPopupButton()
{
    OpenPopupMenu();
}

CPoint CNavDialog::DialogToMap(const CPoint& point) const
{
    if (m_fullscreen)
        return point;
    const CRect window = m_mapWindow.GetRect();
    return CPoint{point.x - window.left, point.y - window.top};
}

void CNavDialog::OnDialogPress(const CPoint& point)
{
    OnMapPress(DialogToMap(point));
}

void CNavDialog::OnDialogMove(const CPoint& point)
{
    OnMapMove(DialogToMap(point));
}

void CNavDialog::OnDialogRelease(const CPoint& point)
{
    OnMapRelease(DialogToMap(point));
}

// ---- view settings ----

void CNavDialog::On2D3DChanged(CVar& var)
{
    auto* value = dynamic_cast<CIntCVar*>(&var);
    if (!value)
        return;
    if (value->Get() == 0)
    {
        m_view2D3D = 0;
        SetToolButtonNamedImages(2, u"3d");
        if (m_clickMarkerId >= 0 && m_popupButton)
            m_popupButton->m_visible = 1;
    }
    else
    {
        m_view2D3D = 1;
        SetToolButtonNamedImages(2, u"2d");
        if (m_popupButton)
            m_popupButton->m_visible = 0;
    }
    m_view.GetCamera().SetNarrowAngle(g_navAppType.Get() == 1 && g_navIsVectorMaps.Get() == 0
                                      && m_view.m_cameraKind == CMapView::kCamera3D);
    UpdateMapViewport();
    RefreshMapView();
}

void CNavDialog::OnDayNightModeChanged(CVar&)
{
    if (g_navDayNightMode.Get() == 0)
        m_view.LoadStyleFiles(u"/day_settings3d.xml", u"/day_settings2d.xml", g_frameState.starting);
    else
        m_view.LoadStyleFiles(u"/night_settings3d.xml", u"/night_settings2d.xml", g_frameState.starting);
    SetDayNightSky();
    PostAppCommandText(u"SetCurrentSkin");
}

void CNavDialog::OnDayNightMenuChanged(CVar&)
{
    RunCommand(CStr(u"SetAutoDayNightIgnoreFlag"));
    if (g_navDayNightModeMenu.Get() != g_navDayNightMode.Get())
        g_navDayNightMode.Set(g_navDayNightModeMenu.Get());
}

void CNavDialog::SetDayNightSky()
{
    const bool night = g_navDayNightMode.Get() != 0;
    const bool sky = g_navMode.Get() != 0 && m_view.m_cameraKind == CMapView::kCamera3D;
    m_sky.SetImage(CStr(u"contents"), CStr(sky ? (night ? u"skyNight" : u"skyDay") : u"skyDefault"));
    m_sky.Invalidate(true);
    DesktopOf(*this).SetImage(CStr(u"it_dialog_back"), CStr(night ? u"it_dialog_back_night" : u"it_dialog_back_day"));

    CMapRenderer& renderer = m_view.GetRenderer();
    const RgbaColor firstText = night ? RgbaColor{210, 210, 210, 220} : RgbaColor{40, 40, 40, 180};
    const RgbaColor firstFill = night ? RgbaColor{32, 32, 32, 70} : RgbaColor{250, 250, 250, 160};
    const RgbaColor secondText = night ? RgbaColor{240, 240, 240, 220} : RgbaColor{0, 0, 0, 200};
    const RgbaColor secondFill = night ? RgbaColor{32, 32, 32, 100} : RgbaColor{255, 250, 250, 180};
    for (i32 role : {kBoxFirstStreet, kBoxThirdStreet, kBoxLocation2})
        SetBoxColours(renderer, m_infoBoxes[role], firstText, firstFill);
    for (i32 role : {kBoxSecondStreet, kBoxLocation1})
        SetBoxColours(renderer, m_infoBoxes[role], secondText, secondFill);

    LayoutMapButtons();
}

void CNavDialog::OnCenteringChanged(CVar& var)
{
    auto* center = dynamic_cast<CIntCVar*>(&var);
    const i32 value = center ? center->Get() : 0;
    CViewCamera& camera = m_view.GetCamera();
    if (g_navMode.Get() != 0)
    {
        camera.SetHeadingSource(0);
        RequestMapRedraw(true);
        return;
    }
    if (value == 0)
    {
        camera.SetHeadingSource(0);
        SetToolButtonNamedImages(4, u"centeroff");
        m_view.m_vehiclePosition = CVector3();
    }
    else if (value == 1 || (value == 2 && g_navAppType.Get() == 0))
    {
        camera.SetHeadingSource(1);
        SetToolButtonNamedImages(4, u"centeron");
    }
    else if (value == 2)
    {
        camera.SetHeadingSource(0);
        SetToolButtonNamedImages(4, u"centeron_nrot");
        m_view.m_vehiclePosition = CVector3();
    }
    RequestMapRedraw(true);
    m_toolButtons[4].Invalidate(true);
}

void CNavDialog::OnNavModeChanged(CVar&)
{
    m_toolbarOpenTick = 0;
    if (g_navMode.Get() == 0)
    {
        if (auto* center = dynamic_cast<CIntCVar*>(CVarRegistry::Instance().Find(CStr(u"mapsetdlg.center"))))
            OnCenteringChanged(*center);
        else
            SetToolButtonNamedImages(4, u"centeroff");
    }
    else
    {
        SetToolButtonNamedImages(4, u"cancelnav");
        m_autoMode = 1;
        m_view.m_zoomDistance = CFixed::FromRaw(m_autoZoom.raw / 4096);
    }
    RunCommand(CStr(u"OnNavModeChange"));
    ApplyViewMode();
    SetDayNightSky();
    if (m_view.m_enlargeStyles && m_view.GetSheet3D() && m_view.GetSheet2D())
        m_view.RedoStyleEnlargement();
    if (g_navMode.Get() == 0 && m_followButton)
        m_followButton->m_visible = 0;
}

void CNavDialog::OnAppTypeChanged(CVar&)
{
    const i32 type = g_navAppType.Get();
    m_view.m_appType = static_cast<u32>(type);
    m_appType = type;
    if (type != 1)
        m_view.FreeRasterTiles();
    if (type == 1 && g_navIsVectorMaps.Get() == 0)
    {
        RefreshMapView();
        RequestMapRedraw(true);
    }
}
