// The two map frames: the full frame of the vector map and the reduced frame
// of the raster-map view. Each clears the surface, draws the map (the visible
// cells and the draw lists, or the raster tiles and the draw lists), then the
// vehicle arrow, the cursor and the overlays in a fixed order. Besides
// drawing, a frame only marks and prunes draw-list entries in its overlap
// test, deletes the popup list when m_discardLabels asks for it, empties the
// screen layers (reduced frame) and keeps the texture manager's position
// flags current (reduced frame).
//
// Here: DrawFrame and DrawReducedFrame, called once per frame by the map
// view: set-up, the visible cells (four side planes through the eye and the
// ground corners, and the box round them; VisibleCells, CellInView) merged
// into painting order, distance-limited entries (a first item with flag bit
// 0, no points and its anchor), the layer pass with the route below 1800 m,
// the sky band, the vehicle arrow (VehicleArrowCorners, which the scene's
// label placement keeps clear of), cursor, speed-limit sign in the label
// glyphs, zoom veil, debug line (FormatDebugLine), popup list or map list or
// buttons, the log overlay. The scale bar is drawn with the frame's matrices
// pushed, so the passes after it and the caller keep their projection. Order
// of the passes: DrawLayer for each layer, DrawRoute in the layer pass,
// DrawMapPoints after it, then the overlays, DrawInfoBoxes and the popup
// list in their screen overlay; the reduced frame draws the raster tiles and
// the map list.
#include "core/log.h"
#include "platform/memory.h"
#include "render/color.h"
#include "render/draw_passes.h"
#include "render/fx_vector.h"
#include "render/label_list.h"
#include "render/map_renderer.h"
#include "render/overlay_sources.h"
#include "render/overlay_util.h"
#include "render/renderer_statics.h"
#include "sgl/display_output.h"
#include "render/scene_hooks.h"
#include "render/texture_manager.h"
#include "sgl/context.h"
#include "sgl/primitive.h"
#include "sgl/surface.h"
#include "sgl/texture.h"

#include <algorithm>
#include <vector>

namespace
{
// Distances in scene units (metres / 4096).
constexpr CFixed SceneMetres(i64 metres)
{
    return CFixed::FromRaw((metres << 32) / 4096);
}
// Distance-limited cell entries: drawn up to this eye distance; in 3-D
// skipped beyond the first anchor distance, faded beyond the second.
constexpr CFixed kLimitedEyeDistance = SceneMetres(800);
constexpr CFixed kLimitedSkipDistance = SceneMetres(1500);
constexpr CFixed kLimitedFadeDistance = SceneMetres(500);
// The route is drawn below this eye distance.
constexpr CFixed kRouteEyeDistance = SceneMetres(1800);
// While the user zooms or drags, the full frame starts at this layer and
// leaves out the cell entries of these kinds.
constexpr u32 kFirstLayerWhileMoving = 6;
constexpr bool SkippedWhileMoving(u32 kind)
{
    return kind == 5 || kind == 6 || kind == 8;
}
// Cell entries of this kind draw their lines as wide-line strips.
constexpr u32 kWideLineEntryKind = 5;
// The lower edge of the sky band in normalised device coordinates.
const CFixed kSkyEdgeFull(0.65);
const CFixed kSkyEdgeReduced(0.2);
// The vehicle arrow: "size" x eye distance x 0.002; the full frame's factor
// while the camera does not follow.
const CFixed kArrowPerEyeDistance(0.002);
const CFixed kArrowUnfollowed(0.8);
// The cursor's half extent in normalised device coordinates.
const CFixed kCursorHalfWidth(2.0 / 15.0);
const CFixed kCursorHalfHeight(0.1);
// The speed-limit sign: its size, the aspect window in which it moves right
// (split at 1.1) and its offsets there, the glyph scale and glyph box.
const CFixed kSignSize(0.75);
const CFixed kSignAspectLow(1.01);
const CFixed kSignAspectSplit(1.1);
const CFixed kSignAspectHigh(1.37);
const CFixed kSignOffsetNarrow(0.15);
const CFixed kSignOffsetWide(0.1);
const CFixed kSignGlyphScale(1.0 / 144.0);
constexpr i32 kSignGlyphBox = 32;
// The veil over the map while the user zooms.
const CFixed kVeilGrey(0.5);
const CFixed kVeilAlpha(0.15);
// The debug line turns red at or below this much allocatable memory (kB).
constexpr u64 kLowVirtualMemoryKb = 4096;
constexpr u32 kWhite = 0x00FFFFFF;

CFixed Half(CFixed v)
{
    return FixedShiftRight(v, 1);
}

// The viewport of the context as (x, y, width, height).
struct Viewport
{
    int32_t v[4] = {};
    Viewport() { SglGetViewport(GL_VIEWPORT, v); }
};

// Night mode and polygon smoothing, the first steps of both frames.
void SetUpSurfaceFlags(const IStyleSheet& style, bool moving)
{
    if (moving)
        SglDisable(GL_POLYGON_SMOOTH);
    else
        SglEnable(GL_POLYGON_SMOOTH);
    if (SglSurface* surface = g_sglContext.surface)
        surface->invertLuminance = style.GetNightMode() != 0 ? 255 : 0;
    else
        SglSetError(GL_INVALID_OPERATION);
}

void ClearToUnderColor(const IStyleSheet& style, u32 mask)
{
    const u32 c = style.GetUnderColor();
    SglClearColor(g_byteToUnit[c & 0xFF], g_byteToUnit[(c >> 8) & 0xFF], g_byteToUnit[(c >> 16) & 0xFF],
                  CFixed::FromInt(1));
    if (SglSurface* surface = g_sglContext.surface)
        SglClearSurface(surface, mask);
}

void EnableBlending()
{
    SglEnable(GL_BLEND);
    SglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
}

// The band of the 3-D view's sky: the colour fades in from y0 up to the top.
void DrawSkyBand(u32 color, CFixed y0)
{
    PushIdentity();
    const CFixed one = CFixed::FromInt(1);
    SglBegin(GL_POLYGON);
    SetColorBGR(color, CFixed());
    SglVertex3(-one, y0, one);
    SetColorBGR(color, one);
    SglVertex3(-one, one, one);
    SglVertex3(one, one, one);
    SetColorBGR(color, CFixed());
    SglVertex3(one, y0, one);
    SglEnd();
    EndWindowSpace();
}

// The centre cursor, in normalised device coordinates.
void DrawCursor(IIconCache* iconCache, const CStr& image)
{
    PushIdentity();
    SglEnable(GL_TEXTURE_2D);
    if (BindIcon(iconCache, image))
    {
        SetColorBGR(kWhite, CFixed::FromInt(1));
        TexturedQuad(-kCursorHalfWidth, -kCursorHalfHeight, kCursorHalfWidth, kCursorHalfHeight, CFixed(), CFixed(),
                     CFixed::FromInt(1), CFixed::FromInt(1));
    }
    SglDisable(GL_TEXTURE_2D);
    EndWindowSpace();
}

// The grey veil over the viewport while the user zooms.
void DrawZoomVeil()
{
    const Viewport vp;
    BeginWindowSpace(/*yDown=*/false);
    SglColor4(kVeilGrey, kVeilGrey, kVeilGrey, kVeilAlpha);
    DrawRect(CFixed::FromInt(vp.v[0]), CFixed::FromInt(vp.v[1]), CFixed::FromInt(vp.v[0] + vp.v[2]),
             CFixed::FromInt(vp.v[1] + vp.v[3]));
    EndWindowSpace();
}

// The corners of a cell's box.
void BoxCorners(const CVector3& lo, const CVector3& hi, CVector3 (&out)[8])
{
    for (int i = 0; i < 8; ++i)
        out[i] = CVector3((i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z);
}
} // namespace

bool CMapRenderer::CellInView(const CellDrawList& cell, const FxPlane (&planes)[4], const CVector3& viewMin,
                              const CVector3& viewMax)
{
    if (cell.boxMin.x > viewMax.x || cell.boxMin.y > viewMax.y || cell.boxMin.z > viewMax.z ||
        cell.boxMax.x < viewMin.x || cell.boxMax.y < viewMin.y || cell.boxMax.z < viewMin.z)
        return false;
    CVector3 corners[8];
    BoxCorners(cell.boxMin, cell.boxMax, corners);
    for (const FxPlane& plane : planes)
    {
        bool allOutside = true;
        for (const CVector3& c : corners)
            if (FxPlaneDistance(plane, c).raw <= 0)
            {
                allOutside = false;
                break;
            }
        if (allOutside)
            return false;
    }
    return true;
}

std::vector<const CellDrawList*> CMapRenderer::VisibleCells() const
{
    std::vector<const CellDrawList*> visible;
    visible.reserve(m_cells.size());
    if (!m_pCamera)
    {
        for (const auto& [id, cell] : m_cells)
            if (cell)
                visible.push_back(cell.get());
        return visible;
    }
    const CVector3& e = m_pCamera->GetEye();
    const CVector3* c = m_pCamera->GetGroundCorners();
    const FxPlane planes[4] = {FxPlaneFromPoints(c[1], c[0], e), FxPlaneFromPoints(c[3], c[2], e),
                               FxPlaneFromPoints(c[0], c[3], e), FxPlaneFromPoints(c[2], c[1], e)};
    CVector3 lo = e;
    CVector3 hi = e;
    for (int i = 0; i < 4; ++i)
    {
        lo = CVector3(std::min(lo.x, c[i].x), std::min(lo.y, c[i].y), std::min(lo.z, c[i].z));
        hi = CVector3(std::max(hi.x, c[i].x), std::max(hi.y, c[i].y), std::max(hi.z, c[i].z));
    }
    for (const auto& [id, cell] : m_cells)
        if (cell && CellInView(*cell, planes, lo, hi))
            visible.push_back(cell.get());
    return visible;
}

void CMapRenderer::DrawCellEntry(const CellEntry& entry, CFixed eyeDistance, bool threeD)
{
    bool colourSet = false;
    bool fade = false;
    for (size_t index = 0; index < entry.items.size(); ++index)
    {
        const CellItem& item = entry.items[index];
        if (((item.flags & kCellItemDirection) && g_showDirections.load(std::memory_order_relaxed) == 0) ||
            ((item.flags & kCellItemDrivingBan) && g_showDrivingBans.load(std::memory_order_relaxed) == 0))
            continue;
        const u32 n = item.PointCount();
        if (g_scratchVertices.size() < n)
            g_scratchVertices.resize(n);
        if (n > 0 && !UnpackCellPoints(item.Points(), n, g_scratchVertices.data()))
            continue;
        const CVector3* v = g_scratchVertices.data();

        const u8 kind = item.styleKind;
        const u8 t = (kind == kStyleColoredPolygon || kind == kStyleLine) ? 0 : kind;
        const CFixed a = g_byteToUnit[item.alphaIndex];
        if (!colourSet && (t == kStyleColoredArea || t == kStyleTexturedColored))
            SetColorBGR(item.color, a);
        else if (t == kStyleTexturedWhite)
            SetColorBGR(kWhite, a);
        const bool textured = t == kStyleTexturedWhite || t == kStyleTexturedColored;
        if (textured)
        {
            SglBindTexture(GL_TEXTURE_2D, 0);
            SglEnable(GL_TEXTURE_2D);
        }

        if (kind == kStyleLine)
        {
            SglLineWidth(item.Width());
            if (n >= 2)
            {
                if (entry.kind == kWideLineEntryKind)
                    DrawWideLineStrip(v, n);
                else
                    DrawLineStrip(v, n);
            }
        }
        else if (kind <= kStyleColoredPolygon)
        {
            if (index == 0 && (item.flags & kCellItemDistanceLimited) && n == 0)
            {
                // The header of a distance-limited entry: the whole entry
                // goes when the eye is far; in 3-D its anchor's distance
                // drops or fades it.
                if (eyeDistance > kLimitedEyeDistance)
                    return;
                if (threeD && m_pCamera)
                {
                    CVector3 anchor;
                    if (!UnpackCellPoints(&item.anchor, 1, &anchor))
                        return;
                    const CFixed d = FxVec3Length(anchor - m_pCamera->GetEye());
                    if (d > kLimitedSkipDistance)
                        return;
                    if (d > kLimitedFadeDistance)
                        fade = true;
                    else
                    {
                        const CFixed* c = g_sglContext.color;
                        SglColor4(c[0], c[1], c[2], CFixed::FromInt(1));
                    }
                }
                colourSet = true;
            }
            DrawFilledStrip(m_pCamera, v, n, kind == kStyleColoredPolygon, fade, CFixed::FromInt(1));
        }
        if (textured)
            SglDisable(GL_TEXTURE_2D);
    }
}

void CMapRenderer::DrawLayers(IIconCache* iconCache, const IStyleSheet& style, u32 firstLayer, bool pruneEveryLayer,
                              CFixed eyeDistance)
{
    for (u32 layer = firstLayer; layer < kDrawLayerCount; ++layer)
    {
        if (layer == 12 && eyeDistance < kRouteEyeDistance)
            DrawRoute(style);
        DrawLayer(layer, iconCache, /*pruneOverlaps=*/pruneEveryLayer || layer == 7);
    }
}

void CMapRenderer::ArrowCorners(CFixed size, CVector3 (&corners)[4]) const
{
    const CVector3& vehicle = m_pCamera->GetVehiclePoint();
    const CVector3 d = FxVec3Normalized(m_pCamera->GetDirectionPoint() - vehicle);
    const CVector3 n = FxPlaneFromPointNormal(d, m_pCamera->GetTarget()).normal;
    const CVector3 w = FxVec3Normalized(FxVec3Cross(m_pCamera->GetGroundVertical(), n));
    const CVector3 a = FxVec3Scaled(w, Half(size));
    const CVector3 b = FxVec3Scaled(d, Half(size));
    corners[0] = vehicle - b + a;
    corners[1] = vehicle - b - a;
    corners[2] = vehicle + b + a;
    corners[3] = vehicle + b - a;
}

bool CMapRenderer::VehicleArrowCorners(const IStyleSheet& style, CVector3 (&corners)[4]) const
{
    if (!m_pCamera || !m_drawVehicle)
        return false;
    const bool centred = m_pCamera->IsCentred();
    const i32 appType = ReadCVarInt(u"navdlg.appType");
    const bool vectorMaps = ReadCVarInt(u"navdlg.IsVectorMaps") != 0;
    CFixed size = style.GetGpsArrow().size * m_pCamera->GetEyeDistance() * kArrowPerEyeDistance;
    if (appType == 1 && !vectorMaps)
    {
        // The raster frame: twice the size, or the size while not following.
        if (centred)
            size = size * CFixed::FromInt(2);
    }
    else
    {
        if (!centred)
            size = size * kArrowUnfollowed;
        if (appType == 1)
            size = size * CFixed::FromInt(2);
    }
    ArrowCorners(size, corners);
    return true;
}

void CMapRenderer::DrawVehicleArrow(const IStyleSheet& style, IIconCache* iconCache)
{
    CVector3 corners[4];
    if (!VehicleArrowCorners(style, corners))
        return;
    const GpsArrowStyle& arrow = style.GetGpsArrow();
    SglEnable(GL_TEXTURE_2D);
    SetColorBGR(arrow.color, CFixed::FromInt(1));
    if (BindIcon(iconCache, arrow.fileName))
        DrawFilledStrip(m_pCamera, corners, 4, /*asPolygon=*/false, /*fade=*/false, CFixed::FromInt(1));
    SglDisable(GL_TEXTURE_2D);
}

void CMapRenderer::DrawSpeedLimitSign()
{
    const CFixed r = m_aspectRatio;
    const CFixed s = kSignSize;
    const CFixed rest = CFixed::FromInt(1) - s;
    CFixed x;
    CFixed y;
    if (r > kSignAspectLow && r < kSignAspectHigh)
    {
        x = rest + (r < kSignAspectSplit ? kSignOffsetNarrow : kSignOffsetWide);
        y = -FixedShiftRight(rest, 3);
    }
    else
    {
        x = FixedShiftRight(rest, 2);
        y = -FixedShiftRight(rest, 2);
    }
    const CFixed x0 = x - CFixed::FromInt(1);
    const CFixed x1 = x0 + Half(s);
    const CFixed y0 = -CFixed::FromInt(1) - y * r;
    const CFixed y1 = y0 + Half(s * r);

    PushIdentity();
    SglEnable(GL_TEXTURE_2D);
    if (BindIcon(m_pIconCache, m_speedSignImage))
    {
        SetColorRGB(kWhite, CFixed::FromInt(1));
        TexturedQuad(x0, y0, x1, y1, g_signTexInsetSmall, g_signTexInsetSmall, g_signTexInsetLarge,
                     g_signTexInsetLarge);
    }

    // The limit in the label glyphs, centred on the sign.
    CStr text;
    text.Format(u"%d", m_speedLimit);
    const CFixed k = Half(s * (kSignGlyphScale + kSignGlyphScale / r));
    const CFixed box = CFixed::FromInt(kSignGlyphBox) * k;
    const CFixed h = box * r;
    const u32 length = text.GetLength();
    std::vector<LabelGlyph> glyphs(length);
    CFixed width;
    for (u32 i = 0; i < length; ++i)
    {
        glyphs[i] = GetLabelGlyph(static_cast<u16>(text[i]));
        width += CFixed::FromInt(glyphs[i].advance + 1) * k;
    }
    SetColorRGB(0, CFixed::FromInt(1));
    CFixed pen = x0 + FixedShiftRight(s, 2) - Half(width);
    const CFixed bottom = Half(y0 + y1) - Half(h);
    for (const LabelGlyph& glyph : glyphs)
    {
        SglBindTexture(GL_TEXTURE_2D, glyph.textureId);
        TexturedQuad(pen, bottom, pen + box, bottom + h, CFixed(), CFixed(), CFixed::FromInt(1), CFixed::FromInt(1));
        pen += CFixed::FromInt(glyph.advance + 1) * k;
    }
    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR));
    SglDisable(GL_TEXTURE_2D);
    EndWindowSpace();
}

CStr CMapRenderer::FormatDebugLine(RgbaColor& color, const IStyleSheet& style) const
{
    const CFixed eyeDistance = m_pCamera ? m_pCamera->GetEyeDistance() : CFixed();
    const u64 physicalKb = plat::AvailableMemoryBytes() >> 10;
    const u64 virtualKb = plat::AvailableVirtualMemoryBytes() >> 10;
    const auto clampKb = [](u64 kb) { return static_cast<u32>(std::min<u64>(kb, UINT32_MAX)); };
    CStr text;
    text.Format(u"l: %u, h: %.3lf [RAM P/V: %ukB/%ukB]", static_cast<u32>(ZoomLevelForDistance(eyeDistance)),
                eyeDistance.ToDouble(), clampKb(physicalKb), clampKb(virtualKb));
    color = virtualKb <= kLowVirtualMemoryKb ? RgbaColor{255, 0, 0, 255} : RgbaFromBGR(style.GetMapPoints().textColor);
    return text;
}

void CMapRenderer::DrawDebugLine(const IStyleSheet& style, IIconCache* iconCache)
{
    const Viewport vp;
    RgbaColor color;
    const CStr text = FormatDebugLine(color, style);
    DrawStatusTextBar(style, iconCache, vp.v[0], vp.v[1], vp.v[2], vp.v[3], text, color);
}

void CMapRenderer::DrawScaleBarKeepingMatrices(const IStyleSheet& style, IIconCache* iconCache)
{
    // The scale bar loads identities into both matrices; the frame's own
    // ones come back for the passes after it.
    PushIdentity();
    DrawScaleBar(style, iconCache);
    EndWindowSpace();
}

void CMapRenderer::WaitForInfoBoxes()
{
    // DrawInfoBoxes holds the event reset while it draws.
    if (m_renderDoneEvent)
        m_renderDoneEvent->Wait(plat::kInfinite);
}

void CMapRenderer::DrawInfoPasses(const IStyleSheet& style, IIconCache* iconCache, bool legend, bool marksLength)
{
    if (legend && ReadCVarInt(u"trackcolordlg.trackColorType", kTrackColorBySegment) != 1)
        DrawTrackColorLegend(style);
    if (NeedsInfoBar())
        DrawInfoBar(style, iconCache);
    if (marksLength)
        DrawMarksLengthBox(style, iconCache);
}

void CMapRenderer::DrawScreenOverlay(const IStyleSheet& style, IIconCache* iconCache, bool speed, bool elevation,
                                     bool debugLine)
{
    const Viewport vp;
    BeginWindowSpace(/*yDown=*/false);
    if (speed)
        DrawSpeedBox(style, iconCache, vp.v[0], vp.v[1], vp.v[2], vp.v[3]);
    if (elevation)
        DrawElevationBox(style, iconCache, vp.v[0], vp.v[1], vp.v[2], vp.v[3]);
    if (debugLine)
        DrawDebugLine(style, iconCache);
    EndWindowSpace();
}

void CMapRenderer::DrawStatusIcons(const IStyleSheet& style, IIconCache* iconCache)
{
    if (m_recordingState & 2)
        DrawRecordingIcon(style, iconCache);
    if (ReadCVarInt(u"displaydlg.batterystatus") && m_batteryLevel >= 0)
        DrawBatteryIcon(style, iconCache);
    DrawInfoBoxes();
}

bool CMapRenderer::DiscardLabelsIfAsked()
{
    if (!m_discardLabels)
        return false;
    delete m_pLabels;
    m_pLabels = nullptr;
    m_discardLabels = 0;
    return true;
}

void CMapRenderer::DrawFrame(const IStyleSheet& style, IIconCache* iconCache)
{
    const bool moving = m_zoomActive || m_dragActive;
    const bool threeD = m_pCamera && m_pCamera->GetMode() == 1;
    const bool centred = m_pCamera && m_pCamera->IsCentred();
    const CFixed eyeDistance = m_pCamera ? m_pCamera->GetEyeDistance() : CFixed();
    const i32 appType = ReadCVarInt(u"navdlg.appType");
    const bool vectorMaps = ReadCVarInt(u"navdlg.IsVectorMaps") != 0;

    // Set-up.
    SetUpSurfaceFlags(style, moving);
    m_frameResetWord = 0;
    BeginFrame();
    ClearToUnderColor(style, SGL_CLEAR_COLOR);
    EnableBlending();
    g_lineSegmentCount = 0;
    g_lineStripCount = 0;

    // The visible cells' entries in one painting order.
    {
        const std::vector<const CellDrawList*> cells = VisibleCells();
        MergeCellEntries(cells, [&](const CellDrawList&, const CellEntry& entry) {
            if (moving && SkippedWhileMoving(entry.kind))
                return;
            DrawCellEntry(entry, eyeDistance, threeD);
        });
    }
    SglCallYieldHook();

    if (m_showTrackLegend)
        DrawTrack(eyeDistance, style.GetTrackWidth());
    DrawLayers(iconCache, style, moving ? kFirstLayerWhileMoving : 0, /*pruneEveryLayer=*/false, eyeDistance);
    SglCallYieldHook();

    DrawMapPoints();
    if (vectorMaps && appType == 1 && !m_marks.empty())
        DrawMarks(style, iconCache);
    if (threeD && m_pStyle)
        DrawSkyBand(m_pStyle->GetBackgroundColor(), kSkyEdgeFull);
    if (m_drawVehicle)
        DrawVehicleArrow(style, iconCache);
    if (m_showCursor)
        DrawCursor(iconCache, style.GetCursorFile());
    if (appType == 1 && vectorMaps && m_hasDestination)
        DrawDestinationLine(style, iconCache);
    if (m_showScaleBar && !centred && !threeD)
        DrawScaleBarKeepingMatrices(style, iconCache);

    WaitForInfoBoxes();
    if (m_showSpeedSign && m_speedLimit != 0 && centred)
        DrawSpeedLimitSign();
    DrawInfoPasses(style, iconCache, /*legend=*/m_showTrackLegend && !centred,
                   /*marksLength=*/appType == 1 && m_marks.size() > 1);
    if (m_zoomActive)
        DrawZoomVeil();

    // The screen overlay: number boxes (while the camera does not follow,
    // or in the tourism application) and the debug line.
    const bool boxes = (!centred || appType == 1) && m_positionValid;
    const bool speed = boxes && ((ReadCVarInt(u"displaytourismdlg.speed") && appType == 1) ||
                                 (ReadCVarInt(u"displaydlg.showSpeedInMapMode") && appType == 0));
    const bool elevation = boxes && m_showElevation &&
                           ((ReadCVarInt(u"displaydlg.ele") && appType == 0) ||
                            (ReadCVarInt(u"displaytourismdlg.ele") && appType == 1));
    DrawScreenOverlay(style, iconCache, speed, elevation, /*debugLine=*/m_debugMode == 2);
    DrawStatusIcons(style, iconCache);

    // The popup list, or the on-map buttons.
    const bool discarded = DiscardLabelsIfAsked();
    if (!discarded && m_pLabels)
        m_pLabels->Draw();
    else if (m_pScreenButtons)
        DrawScreenButtons(iconCache);

    if (m_screenLocked > 0)
        DrawScreenLockIcon(style, iconCache);
    if (Log::Instance().IsEnabled())
        DrawLogOverlay();
}

void CMapRenderer::DrawReducedFrame(const IStyleSheet& style, IIconCache* iconCache)
{
    const bool threeD = m_pCamera && m_pCamera->GetMode() == 1;
    const bool centred = m_pCamera && m_pCamera->IsCentred();
    const CFixed eyeDistance = m_pCamera ? m_pCamera->GetEyeDistance() : CFixed();

    SetUpSurfaceFlags(style, m_zoomActive || m_dragActive);
    m_frameResetWord = 0;
    ClearToUnderColor(style, SGL_CLEAR_COLOR | SGL_CLEAR_DEPTH);
    BeginFrame();
    EnableBlending();

    // The position flags, then the tiles under the scene's modelview.
    if (CTextureManager* tm = m_pTextureManager.get())
    {
        tm->m_flags &= ~static_cast<u32>(kRasterLevelPicked);
        if (tm->m_flags & kRasterRetestPosition)
        {
            if (tm->IsInsideRasterMap(tm->m_currentLevel))
                tm->m_flags = (tm->m_flags | kRasterInsideLevel) & ~static_cast<u32>(kRasterOutsideLevel);
            else
                tm->m_flags = (tm->m_flags | kRasterOutsideLevel) & ~static_cast<u32>(kRasterInsideLevel);
            tm->m_flags &= ~static_cast<u32>(kRasterRetestPosition);
        }
        SglMatrixMode(GL_MODELVIEW);
        SglPushMatrix();
        tm->DrawRasterTiles();
        SglMatrixMode(GL_MODELVIEW);
        SglPopMatrix();
    }

    if (m_showTrackLegend)
        DrawTrack(eyeDistance, style.GetTrackWidth());
    g_lineSegmentCount = 0;
    g_lineStripCount = 0;
    for (u32 layer : {8u, 9u, 11u, 12u})
        if (layer < m_drawLists.size())
            m_drawLists[layer].clear();
    DrawLayers(iconCache, style, 0, /*pruneEveryLayer=*/true, eyeDistance);

    DrawMapPoints();
    if (!m_marks.empty())
        DrawMarks(style, iconCache);
    if (threeD && m_pStyle)
        DrawSkyBand(m_pStyle->GetBackgroundColor(), kSkyEdgeReduced);
    if (m_drawVehicle)
        DrawVehicleArrow(style, iconCache);
    if (m_showCursor)
        DrawCursor(iconCache, style.GetCursorFile());
    if (m_hasDestination)
        DrawDestinationLine(style, iconCache);
    if (m_showScaleBarReduced && !centred && !threeD)
        DrawScaleBarKeepingMatrices(style, iconCache);

    WaitForInfoBoxes();
    DrawInfoPasses(style, iconCache, /*legend=*/m_showTrackLegend, /*marksLength=*/m_marks.size() > 1);
    if (m_zoomActive)
    {
        SglDisable(GL_TEXTURE_2D);
        DrawZoomVeil();
    }
    DrawScreenOverlay(style, iconCache, /*speed=*/m_positionValid && ReadCVarInt(u"displaytourismdlg.speed"),
                      /*elevation=*/m_positionValid && ReadCVarInt(u"displaytourismdlg.ele"), /*debugLine=*/false);
    DrawStatusIcons(style, iconCache);
    if (m_screenLocked > 0)
        DrawScreenLockIcon(style, iconCache);

    // The popup list; without one the raster map list while it is open,
    // else the on-map buttons.
    const bool discarded = DiscardLabelsIfAsked();
    if (!discarded && m_pLabels)
        m_pLabels->Draw();
    else if (m_pTextureManager && (m_pTextureManager->m_flags & kRasterListShown))
    {
        PushIdentity();
        m_pTextureManager->DrawMapList(m_aspectRatio);
        EndWindowSpace();
    }
    else if (m_pScreenButtons)
        DrawScreenButtons(iconCache);

    if (Log::Instance().IsEnabled())
        DrawLogOverlay();
}
