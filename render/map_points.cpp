// The map-point registry of the renderer and its pass. Dialogs and the GPS
// position listener add, change and remove points from their own threads
// while the main thread draws them, so every operation and the whole pass
// hold m_mapPointLock; records leave the registry only as copies.
//
// Here: AddMapPoint ... RemoveMapPoint, FindMapPoint (copies), SetIconCache,
// DrawMapPoints with lines, anchored icons and framed glyph texts. Their
// images ("cross.png", "dot.png", "start.png", "waypoint.png", "cil.png",
// "point.png", "poi_border.png") are drawn by `skinimg --map-icons`, kept in
// data/engine/ and packed at the top of "app/engine.fpak" (mounted at "/"),
// where the icon cache reads them. Ids of map points start at 1, wrap to 0
// after the largest i32 and skip ids in use; a point or line end whose
// position is unset is not drawn.
#include "render/map_renderer.h"

#include "render/draw_passes.h"
#include "render/renderer_statics.h"
#include "render/scene_hooks.h"
#include "sgl/context.h"
#include "sgl/line.h"
#include "sgl/primitive.h"
#include "sgl/project.h"
#include "sgl/texture.h"

#include <cstring>

namespace
{
constexpr CFixed kHalf = CFixed::FromRaw(int64_t(1) << 31);
// 2/3 (truncated): texts and frames on a low-resolution screen.
constexpr CFixed kTwoThirds = CFixed::FromRaw(0xAAAAAAAA);
constexpr i32 kGlyphCell = 32;

// Icons of the route editor, the destination cross and the tapped point are
// drawn at half size on a low-resolution screen; the position dots are not.
bool IsHalvedOnLowRes(const CStr& name)
{
    static const char16_t* const kNames[] = {u"waypoint.png", u"point.png", u"start.png",
                                             u"cil.png",      u"cross.png", u"poi_border.png"};
    for (const char16_t* n : kNames)
        if (name == n)
            return true;
    return false;
}

CFixed Floor(CFixed v)
{
    return CFixed::FromInt(v.HighWord());
}

// The icon's centre from the projected point and the half side e.
void AnchorIcon(i32 anchor, CFixed e, CFixed& x, CFixed& y)
{
    switch (anchor)
    {
    case 1:    // the point at the middle of the lower edge
        y += e;
        break;
    case 2:    // the point at the lower left corner
        x += e;
        y += e;
        break;
    case 3:    // the point at the upper left corner
        x += e;
        y -= e;
        break;
    case 4:
        y += FixedShiftRight(e, 1);
        break;
    default:
        break;
    }
}
}

i32 CMapRenderer::AddMapPoint(const MapMarker& marker)
{
    plat::CsLock lock(m_mapPointLock);
    const i32 id = NextFreeId(m_nextMapPointId, m_mapPoints);
    MapMarker& stored = m_mapPoints[id];
    stored = marker;
    stored.iconSize = 0;
    stored.textureId = -1;
    return id;
}

bool CMapRenderer::FindMapPoint(i32 id, MapMarker& out)
{
    plat::CsLock lock(m_mapPointLock);
    const auto found = m_mapPoints.find(id);
    if (found == m_mapPoints.end())
        return false;
    out = found->second;
    return true;
}

bool CMapRenderer::UpdateMapPoint(i32 id, const MapMarker& marker)
{
    plat::CsLock lock(m_mapPointLock);
    const auto found = m_mapPoints.find(id);
    if (found == m_mapPoints.end())
        return false;
    MapMarker& stored = found->second;
    const bool sameImage = stored.imageName == marker.imageName;
    const i32 iconSize = stored.iconSize;
    const i32 textureId = stored.textureId;
    stored = marker;
    stored.iconSize = sameImage ? iconSize : 0;
    stored.textureId = sameImage ? textureId : -1;
    return true;
}

void CMapRenderer::SetMapPointPosition(i32 id, const CGeoPoint& position)
{
    plat::CsLock lock(m_mapPointLock);
    const auto found = m_mapPoints.find(id);
    if (found != m_mapPoints.end())
        found->second.position = position;
}

bool CMapRenderer::SetMapPointVisible(i32 id, bool visible)
{
    plat::CsLock lock(m_mapPointLock);
    const auto found = m_mapPoints.find(id);
    if (found == m_mapPoints.end())
        return false;
    found->second.visible = visible ? 1 : 0;
    return true;
}

bool CMapRenderer::RemoveMapPoint(i32 id)
{
    plat::CsLock lock(m_mapPointLock);
    return m_mapPoints.erase(id) != 0;
}

void CMapRenderer::SetIconCache(IIconCache* cache)
{
    plat::CsLock lock(m_mapPointLock);
    for (auto& [id, point] : m_mapPoints)
        point.textureId = -1;
    m_pIconCache = cache;
}

void CMapRenderer::DrawMapPoints()
{
    plat::CsLock lock(m_mapPointLock);
    if (m_mapPoints.empty() || !m_pIconCache)
        return;

    // Lines in the map's projection, visible or not. A point without a
    // position, or a line without its other end, has nothing to draw.
    for (const auto& [id, point] : m_mapPoints)
    {
        if (!point.drawLine || !point.position.IsSet() || !point.lineEnd.IsSet())
            continue;
        SetColorBytes(point.lineColor);
        SglLineWidth(CFixed());
        if (point.lineStipple == 0xFFFF)
        {
            SglDisable(GL_LINE_STIPPLE);
        }
        else
        {
            SglEnable(GL_LINE_STIPPLE);
            SglLineStipple(point.lineStippleFactor, point.lineStipple);
        }
        const CVector3 ends[2] = {GeoPointToVector12(point.position), GeoPointToVector12(point.lineEnd)};
        DrawLineStrip(ends, 2);
    }
    SglDisable(GL_LINE_STIPPLE);

    // Icons and texts in window pixels, projected through the map's camera.
    CFixed modelview[16];
    CFixed projection[16];
    int32_t viewport[4] = {};
    std::memcpy(modelview, g_sglContext.modelview, sizeof modelview);
    std::memcpy(projection, g_sglContext.projection, sizeof projection);
    SglGetViewport(GL_VIEWPORT, viewport);
    BeginWindowSpace(/*yDown=*/false);
    SglEnable(GL_TEXTURE_2D);
    for (auto& [id, point] : m_mapPoints)
    {
        if (!point.visible || !point.position.IsSet())
            continue;
        const CVector3 v = GeoPointToVector12(point.position);
        CFixed wx;
        CFixed wy;
        CFixed wz;
        if (!SglProject(v.x, v.y, v.z, modelview, projection, viewport, &wx, &wy, &wz) || wz.raw <= 0)
            continue;
        DrawMapPoint(point, Floor(wx + kHalf), Floor(wy + kHalf));
    }
    SglDisable(GL_TEXTURE_2D);
    EndWindowSpace();
    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR));
    SglDisable(GL_LINE_STIPPLE);
}

void CMapRenderer::DrawMapPoint(MapMarker& point, CFixed x, CFixed y)
{
    // The icon is looked up until the cache has it.
    if (point.textureId == -1 && point.imageName.IsNotEmpty())
        point.textureId = m_pIconCache->GetIconTexture(point.imageName, &point.iconSize);

    CFixed cx = x;
    CFixed cy = y;
    if (point.textureId != -1 && point.iconColor.a != 0)
    {
        const bool halved = m_lowResScreen && IsHalvedOnLowRes(point.imageName);
        const CFixed e = FixedShiftRight(CFixed::FromInt(point.iconSize), halved ? 2 : 1) * point.iconScale;
        AnchorIcon(point.anchor, e, cx, cy);
        SglBindTexture(GL_TEXTURE_2D, static_cast<u32>(point.textureId));
        SetColorBytes(point.iconColor);
        TexturedQuad(cx - e, cy - e, cx + e, cy + e, CFixed(), CFixed(), CFixed::FromInt(1), CFixed::FromInt(1));
    }

    if (point.text.IsEmpty() || point.textColor.a == 0)
        return;
    const CFixed k = m_lowResScreen ? point.textScale * kTwoThirds : point.textScale;
    const CFixed cellH = CFixed::FromInt(kGlyphCell) * k;
    if (cellH.raw <= 0)
        return;
    // The text's width: each glyph's advance and a pixel between glyphs.
    std::vector<LabelGlyph> glyphs;
    glyphs.reserve(point.text.GetLength());
    i64 advances = 0;
    for (u32 i = 0; i < point.text.GetLength(); ++i)
    {
        glyphs.push_back(GetLabelGlyph(static_cast<u16>(point.text[i])));
        advances += glyphs.back().advance + 1;
    }
    const i32 boxW = (CFixed::FromInt(static_cast<i32>(advances)) * k + CFixed(1.5)).HighWord();
    const CFixed half = FixedShiftRight(CFixed::FromInt(boxW), 1);
    const i32 yOff = point.textureId != -1 ? point.iconSize / 2 : 0;
    const CFixed left = cx - half;
    const CFixed top = cy - CFixed::FromInt(yOff);
    const CFixed bottom = top - cellH;

    // The framed box behind the text.
    if (point.textBackColor.a != 0 || point.textFrameColor.a != 0)
    {
        SglDisable(GL_TEXTURE_2D);
        const CFixed f = m_lowResScreen ? CFixed::FromInt(point.frameWidth) * kTwoThirds
                                        : CFixed::FromInt(point.frameWidth);
        const CFixed one = CFixed::FromInt(1);
        const CFixed four = CFixed::FromInt(4);
        const CFixed xl = Floor(left - CFixed(1.5));
        const CFixed yb = Floor(bottom - f + kHalf);
        const CFixed yt = yb + cellH;
        const CFixed xr = xl + CFixed::FromInt(boxW) + four;
        if (point.textFrameColor.a != 0 && point.frameWidth > 0)
        {
            SetColorBytes(point.textFrameColor);
            DrawRect(xl - f - one, yb - f - four, xr + f, yb - four);    // bottom
            DrawRect(xl - f - one, yt - one, xr + f, yt - one + f);     // top
            DrawRect(xl - f - one, yb - four, xl - one, yt - one);      // left
            DrawRect(xr, yb - four, xr + f, yt - one);                  // right
        }
        if (point.textBackColor.a != 0)
        {
            SetColorBytes(point.textBackColor);
            DrawRect(xl, yb - CFixed::FromInt(5), xr - one, yt - one);
        }
        SglEnable(GL_TEXTURE_2D);
    }

    // The glyphs, each from the left columns of its tile.
    SetColorBytes(point.textColor);
    CFixed gx = left;
    for (const LabelGlyph& glyph : glyphs)
    {
        const CFixed cw = CFixed::FromInt(glyph.advance + 1) * k;
        const CFixed s1 = (g_textureInsetLarge * cw) / cellH;
        SglBindTexture(GL_TEXTURE_2D, glyph.textureId);
        TexturedQuad(gx, bottom, gx + cw, top, g_textureInsetSmall, g_textureInsetSmall, s1, g_textureInsetLarge);
        gx += cw;
    }
}
