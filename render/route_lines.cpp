// The planned route (outlined, with its arrowheads), the recorded track in
// its colouring, the pinning of the screen layers while the map is dragged,
// and the in-memory log drawn over the map.
//
// Here: DrawRoute (outlined), DrawTrack with LoadTrackColors / SetTrackColor
// and thinning above 200 points, PinScreenLayers, DrawLogOverlay.
#include "core/log.h"
#include "render/draw_passes.h"
#include "render/fx_vector.h"
#include "render/map_renderer.h"
#include "render/overlay_sources.h"
#include "render/overlay_util.h"
#include "render/renderer_statics.h"
#include "render/scene_hooks.h"
#include "sgl/context.h"
#include "sgl/primitive.h"
#include "sgl/project.h"
#include "sgl/surface.h"
#include "sgl/texture.h"

#include <algorithm>

namespace
{
// The eye distance beyond which the route is drawn thinner: 400 m.
constexpr CFixed kRouteNearDistance = CFixed::FromRaw((int64_t(400) << 32) / 4096);
// The inner colour of a route piece with a non-zero value is darkened.
constexpr CFixed kDarkenedRoute = CFixed(0.6);
// Tracks of more points than this are thinned from zoom level 2 on.
constexpr u32 kTrackThinningPoints = 200;
// The screen layers pinned to the map while it is dragged, in this order,
// and the layer they move to.
constexpr u32 kPinnedLayers[] = {8, 11, 9};
constexpr u32 kPinLayer = 12;

// The default track colours and mode ("trackcolordlg.lowColor", "highColor"
// and "trackColorType"): blue to red, by segment.
constexpr i32 kDefaultTrackLowColor = 0x0000FF;
constexpr i32 kDefaultTrackHighColor = 0xFF0000;

void DrawRoutePiece(const std::vector<CVector3>& line)
{
    if (line.size() >= 2)
        DrawLineStrip(line.data(), static_cast<u32>(line.size()));
}

// low + (high - low) x value / range per channel, the value held within
// 0..range.
RgbaColor Interpolate(const RgbaColor& low, const RgbaColor& high, i32 value, i32 range)
{
    value = range > 0 ? std::clamp(value, 0, range) : std::clamp(value, range, 0);
    auto channel = [&](u8 l, u8 h) {
        return static_cast<u8>(l + (static_cast<i32>(h) - static_cast<i32>(l)) * value / range);
    };
    return RgbaColor{channel(low.r, high.r), channel(low.g, high.g), channel(low.b, high.b), 255};
}

void EmitTrackPoint(const TrackPointSample& p)
{
    const CVector3 v = FxVec3ShiftRight(p.position, 12);
    SglVertex3(v.x, v.y, v.z);
}
} // namespace

void CMapRenderer::DrawRoute(const IStyleSheet& style)
{
    if (m_routeLines.empty())
        return;
    if (m_drawLists.size() <= kRouteLayer || m_drawLists[kRouteLayer].empty())
    {
        m_routeLines.clear();
        return;
    }
    // The route layer's first item gives the width.
    DrawList& routeLayer = m_drawLists[kRouteLayer];
    const DrawListEntry& first = routeLayer.begin()->second;
    if (first.items.empty())
    {
        routeLayer.clear();
        m_routeLines.clear();
        return;
    }
    CFixed w = first.items.front().Width();
    if (w.raw < 0)
        w = -w;
    const CFixed eyeDistance = m_pCamera ? m_pCamera->GetEyeDistance() : CFixed();
    int shift = eyeDistance > kRouteNearDistance ? 2 : 1;
    if (m_lowResScreen)
        ++shift;
    const CFixed width = FixedShiftRight(w, shift);
    const CFixed one = CFixed::FromInt(1);

    for (size_t i = m_routeLines.size(); i-- > 0;)
    {
        const std::vector<CVector3> none;
        const std::vector<CVector3>& left = i < m_routeArrowsLeft.size() ? m_routeArrowsLeft[i] : none;
        const std::vector<CVector3>& right = i < m_routeArrowsRight.size() ? m_routeArrowsRight[i] : none;
        // The outline: a negative width draws one pixel wider in radius.
        SetColorBGR(style.GetEventOutlineColor(), one);
        SglLineWidth(-width);
        DrawRoutePiece(m_routeLines[i]);
        DrawRoutePiece(left);
        DrawRoutePiece(right);

        const bool darkened = i < m_routeLineInfo.size() && m_routeLineInfo[i] != 0;
        if (darkened)
            SetColorBGRScaled(style.GetEventColor(), one, kDarkenedRoute);
        else
            SetColorBGR(style.GetEventColor(), one);
        SglLineWidth(width);
        DrawRoutePiece(m_routeLines[i]);
        DrawRoutePiece(left);
        DrawRoutePiece(right);
    }
}

void CMapRenderer::SetTrackColor(i32 speed, i32 elevation)
{
    RgbaColor c{0, 0, 0, 0};
    switch (m_trackColorMode)
    {
    case kTrackColorBySegment:
        c = m_trackSegmentToggle ? m_trackLowColor : m_trackHighColor;
        break;
    case kTrackColorBySpeed:
        c = m_trackMaxSpeed == 0 ? m_trackLowColor
                                 : Interpolate(m_trackLowColor, m_trackHighColor, speed, m_trackMaxSpeed);
        break;
    case kTrackColorByElevation:
        c = m_trackMaxElevation == m_trackMinElevation
                ? m_trackLowColor
                : Interpolate(m_trackLowColor, m_trackHighColor, elevation - m_trackMinElevation,
                              m_trackMaxElevation - m_trackMinElevation);
        break;
    default:
        break;
    }
    SetColorBytes(c);
}

void CMapRenderer::LoadTrackColors()
{
    m_trackColorMode = ReadCVarInt(u"trackcolordlg.trackColorType", kTrackColorBySegment);
    m_trackLowColor = RgbaFromRGB(static_cast<u32>(ReadCVarInt(u"trackcolordlg.lowColor", kDefaultTrackLowColor)));
    m_trackHighColor = RgbaFromRGB(static_cast<u32>(ReadCVarInt(u"trackcolordlg.highColor", kDefaultTrackHighColor)));
}

void CMapRenderer::DrawTrack(CFixed eyeDistance, CFixed width)
{
    const u32 n = m_pTrack ? m_pTrack->GetPointCount() : 0;
    if (n == 0)
        return;
    SglDisable(GL_DEPTH_TEST);
    SglLineWidth(width * eyeDistance * kLineWidthPerEyeDistance);

    // Far out, a long track keeps one point in s of each segment.
    const i32 level = ZoomLevelForDistance(eyeDistance);
    const i32 s = level >= 2 && n > kTrackThinningPoints ? 2 * level : 0;

    LoadTrackColors();
    SetColorBytes(m_trackLowColor);
    m_trackSegmentToggle = 1;

    TrackPointSample point = m_pTrack->GetPoint(0);
    u16 segment = point.segment;
    i32 countdown = s;
    i32 speedSum = 0;
    SglBegin(GL_LINE_STRIP);
    for (u32 i = 0; i + 1 < n; ++i)
    {
        const TrackPointSample next = m_pTrack->GetPoint(i + 1);
        if (countdown != s && next.segment == segment)
        {
            // Skipped: its speed goes into the next kept point's average.
            speedSum += point.speed;
            if (--countdown == 0)
                countdown = s;
        }
        else if (next.segment != segment)
        {
            // The segment's last point ends its strip.
            SetTrackColor(point.speed, point.elevation);
            EmitTrackPoint(point);
            SglEnd();
            SglBegin(GL_LINE_STRIP);
            speedSum = 0;
            segment = next.segment;
            countdown = s;
            m_trackSegmentToggle = m_trackSegmentToggle ? 0 : 1;
        }
        else
        {
            SetTrackColor(speedSum != 0 ? speedSum / (s - 1) : point.speed, point.elevation);
            speedSum = 0;
            EmitTrackPoint(point);
            if (countdown > 0)
                --countdown;
        }
        point = next;
    }
    SetTrackColor(point.speed, point.elevation);
    EmitTrackPoint(point);
    SglEnd();
    SglEnable(GL_DEPTH_TEST);
}

void CMapRenderer::PinScreenLayers()
{
    if (m_layersPinned || m_drawLists.size() < kDrawLayerCount)
        return;
    DrawList& target = m_drawLists[kPinLayer];
    for (u32 layer : kPinnedLayers)
    {
        DrawList& source = m_drawLists[layer];
        for (auto& [key, entry] : source)
        {
            // Window x, y and depth back to scene points. An item that
            // borrows its points shares them with one already turned.
            for (CDrawItem& item : entry.items)
            {
                CVector3* v = item.MutableVertices();
                if (!v)
                    continue;
                for (u32 k = 0; k < item.VertexCount(); ++k)
                {
                    CVector3 scene;
                    if (SglUnProject(v[k].x, v[k].y, v[k].z, &scene.x, &scene.y, &scene.z))
                        v[k] = scene;
                }
            }
            target.try_emplace(key, std::move(entry));
        }
        source.clear();
    }
    m_layersPinned = 1;
}

void CMapRenderer::DrawLogOverlay()
{
    const CFixed scale = m_lowResScreen ? CFixed(0.46) : CFixed(0.5);
    const CFixed cell = CFixed::FromInt(32) * scale;
    int32_t viewport[4] = {};
    SglGetViewport(GL_VIEWPORT, viewport);
    const i32 rows = (CFixed::FromInt(viewport[3]) / cell).HighWord();
    std::vector<CStr> lines;
    Log::Instance().GetLastLines(lines, static_cast<u32>(std::max(rows, 0)));
    if (lines.empty())
        return;

    BeginWindowSpace(/*yDown=*/false);
    if (SglSurface* surface = g_sglContext.surface)
        surface->invertLuminance = 0xFF;
    SglDisable(GL_TEXTURE_2D);

    // A blue backdrop, opaque at the bottom, clear at the top.
    const CFixed left = CFixed::FromInt(viewport[0]);
    const CFixed right = CFixed::FromInt(viewport[0] + viewport[2]);
    const CFixed bottom = CFixed::FromInt(viewport[1]);
    const CFixed top = CFixed::FromInt(viewport[1] + viewport[3]);
    const CFixed shade(0.1);
    const CFixed blue(0.65);
    SglBegin(GL_POLYGON);
    SglColor4(shade, shade, blue, CFixed(0.95));
    SglVertex2(left, bottom);
    SglVertex2(right, bottom);
    SglColor4(shade, shade, blue, CFixed());
    SglVertex2(right, top);
    SglVertex2(left, top);
    SglEnd();

    // Oldest line at the top and faintest, newest opaque.
    const CFixed one = CFixed::FromInt(1);
    const i32 count = static_cast<i32>(lines.size());
    for (i32 k = 1; k <= count; ++k)
    {
        SglEnable(GL_TEXTURE_2D);
        SglColor4(one, one, one, CFixed::FromInt(k) / CFixed::FromInt(count));
        const CFixed rowTop = top - cell * CFixed::FromInt(k - 1);
        CFixed x = left;
        const CStr& line = lines[static_cast<size_t>(k - 1)];
        for (u32 i = 0; i < line.GetLength(); ++i)
        {
            const LabelGlyph glyph = GetLabelGlyph(static_cast<u16>(line[i]));
            SglBindTexture(GL_TEXTURE_2D, glyph.textureId);
            TexturedQuad(x, rowTop - cell, x + cell, rowTop, g_textureInsetSmall, g_textureInsetSmall,
                         g_textureInsetLarge, g_textureInsetLarge);
            x += CFixed::FromInt(glyph.advance + 1) * scale;
        }
        SglDisable(GL_TEXTURE_2D);
    }
    // Projection first, then the modelview.
    SglMatrixMode(GL_PROJECTION);
    SglPopMatrix();
    SglMatrixMode(GL_MODELVIEW);
    SglPopMatrix();
}
