/*
 * Prepares the camera matrices for a frame, answers projection queries, keeps the measuring marks
 * and draws the scene's lists one layer at a time. SaveProjection copies the camera into shared
 * globals that ProjectToScreen and the boxes of scene-layer entries read, so it has to run before
 * them whenever the camera changes. DrawLayer tests an entry for overlaps just before drawing it,
 * then passes its items to DrawListItem. The test records its outcome in the entries themselves,
 * so one already marked done is not tested again.
 */
#include "render/map_renderer.h"

#include "core/cvar.h"
#include "core/geo.h"
#include "core/log.h"
#include "gui/localize.h"
#include "render/draw_passes.h"
#include "render/fx_vector.h"
#include "render/label_list.h"
#include "render/renderer_statics.h"
#include "render/scene_hooks.h"
#include "render/texture_manager.h"
#include "sgl/context.h"
#include "sgl/project.h"
#include "sgl/texture.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace
{
// Kilometres per metre, 0.001 (raw 4294967).
constexpr CFixed kMetresToKm = CFixed::FromRaw(4294967);
// The mark radius per unit of eye distance, 0.004 (raw 17179869).
constexpr CFixed kMarkRadiusFactor = CFixed::FromRaw(17179869);

// Degrees cut to whole 1/3,600,000 degree, in field units (toward zero).
int32_t DegreesToWholeUnits(CFixed degrees)
{
    const __int128 scaled = static_cast<__int128>(degrees.raw) * CGeoPoint::kUnitsPerDegree;
    // Division cuts toward zero on both sides of the equator and the prime meridian, while a right
    // shift would round negative values down: -0.5 unit becomes 0 here, not -1.
    return static_cast<int32_t>(scaled / (static_cast<__int128>(1) << 32));
}

// Window position of a scene point through the saved camera; false when the
// projection fails or the point lies behind the eye.
bool ProjectInFront(const CVector3& p, CFixed& wx, CFixed& wy)
{
    CFixed wz;
    if (!SglProject(p.x, p.y, p.z, g_savedModelview, g_savedProjection, g_savedViewport, &wx, &wy, &wz))
        return false;
    return wz.raw > 0;
}
}

CMapRenderer::CMapRenderer() : m_drawLists(kDrawLayerCount)
{
    // Starting signalled lets a wait before the first DrawInfoBoxes pass at once, and manual reset
    // keeps the event signalled after a wait.
    m_renderDoneEvent = plat::OpenNamedEvent(kRenderDoneEventName, /*manualReset=*/true, /*initialState=*/true);
    m_infoBoxes.clear();
}

CMapRenderer::~CMapRenderer()
{
    // A popup list still open when the map goes away is the renderer's.
    delete m_pLabels;
    m_pLabels = nullptr;
    // Released in the body so that its destructor runs while the other members still exist.
    m_pTextureManager.reset();
}

void CMapRenderer::BeginFrame()
{
    SglMatrixMode(GL_MODELVIEW);
    SglLoadIdentity();
    if (m_pCamera)
        SglLookAt(m_pCamera->GetEye(), m_pCamera->GetTarget(), m_pCamera->GetUp());
    // Marked after the look-at, because the new modelview outdates whatever was derived from the
    // previous matrices.
    g_sglContext.matricesChanged = 1;
    g_projectCacheStale = true;
    g_unprojectCacheStale = true;
}

void CMapRenderer::SaveProjection()
{
    // Run first so that the copied modelview belongs to the current camera. The projection and
    // viewport are taken as they stand, so the caller has to set them beforehand.
    BeginFrame();
    std::memcpy(g_savedModelview, g_sglContext.modelview, sizeof g_savedModelview);
    std::memcpy(g_savedProjection, g_sglContext.projection, sizeof g_savedProjection);
    SglGetViewport(GL_VIEWPORT, g_savedViewport);
}

bool CMapRenderer::ProjectToScreen(CFixed x, CFixed y, CFixed z) const
{
    CFixed wx;
    CFixed wy;
    CFixed wz;
    if (!SglProject(x, y, z, g_savedModelview, g_savedProjection, g_savedViewport, &wx, &wy, &wz))
        return false;
    const int32_t* viewport = g_savedViewport;
    if (wx.HighWord() < viewport[0] || wx > CFixed::FromInt(viewport[2]))
        return false;
    if (wy < CFixed::FromInt(viewport[1]))
        return false;
    const bool threeD = m_pCamera && m_pCamera->GetMode() == 1;
    // Window y grows upward, so the lowered limit cuts off the top of the view. The division comes
    // first and drops the remainder: a height of 480 gives 384, and 479 gives 95 * 4 = 380.
    const int32_t top = threeD ? viewport[3] / 5 * 4 : viewport[3];
    return wy <= CFixed::FromInt(top);
}

bool CMapRenderer::NeedsInfoBar() const
{
    // With type 0 the bar needs a valid position, an enabled value and a camera that is not
    // centred; marks play no part. With other types the camera is not asked, and two marks are
    // enough even without a position.
    if (ReadCVarInt(u"navdlg.appType") == 0)
    {
        if (!m_positionValid)
            return false;
        if ((ReadCVarInt(u"displaydlg.ele") && m_elevation != -1) || ReadCVarInt(u"displaydlg.showSpeedInMapMode"))
            return m_pCamera && !m_pCamera->IsCentred();
        return false;
    }
    if (m_positionValid &&
        ((ReadCVarInt(u"displaytourismdlg.ele") && m_elevation != -1) || ReadCVarInt(u"displaytourismdlg.speed")))
        return true;
    return m_marks.size() > 1;
}

void CMapRenderer::SetDebugMode(const CStr& text, i32 mode)
{
    m_debugText = text;
    m_debugMode = mode;
}

void CMapRenderer::LoadUnitTexts()
{
    // Each text is set to its key again before it is translated in place, so a repeated call after
    // a language change starts from the key and not from the previous translation.
    g_unitTextAltitude = u"engine_meters_above_sea_level";
    TranslateText(g_unitTextAltitude);
    g_unitTextSpeed = u"dlg_navspeedunit";
    TranslateText(g_unitTextSpeed);
    g_unitTextM = u"dlg_navdistunit_m";
    TranslateText(g_unitTextM);
    g_unitTextKm = u"dlg_navdistunit_km";
    TranslateText(g_unitTextKm);
}

void CMapRenderer::SetDestination(CFixed latitude, CFixed longitude)
{
    const CGeoPoint point(DegreesToWholeUnits(latitude), DegreesToWholeUnits(longitude));
    m_hasDestination = 1;
    m_destination = GeoPointToVector12(point);
}

void CMapRenderer::RemoveMark(i32 index)
{
    // The -1 that FindMarkNear returns for no hit ends here, so its result can be passed in
    // unchecked.
    if (index < 0 || static_cast<size_t>(index) >= m_marks.size())
        return;
    // Later marks move down by one, so indexes obtained earlier no longer fit. The length and
    // centre derive from the list and have to be rebuilt with it.
    m_marks.erase(m_marks.begin() + index);
    RebuildMarks();
}

i32 CMapRenderer::FindMarkNear(CFixed x, CFixed y, CFixed z, CFixed markSize) const
{
    if (m_marks.empty())
        return -1;
    const CFixed eyeDistance = m_pCamera ? m_pCamera->GetEyeDistance() : CFixed();
    // Scaling by the eye distance keeps the reach of a mark roughly constant on screen. At
    // distance 1000 and mark size 32 it is about 1000 * 0.004 * 8 = 32 scene units. Without a
    // camera the radius is 0 and only an exact hit counts.
    const CFixed radius = eyeDistance * kMarkRadiusFactor * FixedShiftRight(markSize, 2);
    const CVector3 point(x, y, z);
    // Where marks lie close together the lowest index wins, even if a later mark is nearer.
    for (size_t i = 0; i < m_marks.size(); ++i)
        if (FxVec3Length(point - m_marks[i]) <= radius)
            return static_cast<i32>(i);
    return -1;
}

void CMapRenderer::RebuildMarks()
{
    // Cleared before the early return, so a list cut down to one mark keeps no old values, and the
    // sum below starts from zero.
    m_marksLength = CFixed();
    m_marksCentre = CVector3();
    if (m_marks.size() < 2)
        return;
    CVector3 low = m_marks[0];
    CVector3 high = m_marks[0];
    for (const CVector3& m : m_marks)
    {
        low = CVector3(std::min(low.x, m.x), std::min(low.y, m.y), std::min(low.z, m.z));
        high = CVector3(std::max(high.x, m.x), std::max(high.y, m.y), std::max(high.z, m.z));
    }
    for (size_t i = 1; i < m_marks.size(); ++i)
        m_marksLength += SceneToMetres(FxVec3Length(m_marks[i] - m_marks[i - 1])) * kMetresToKm;
    // This is the middle of the bounding box, not the mean of the marks: x values 0, 2 and 10 give
    // 5, not 4.
    m_marksCentre = low + FxVec3ShiftRight(high - low, 1);
}

void CMapRenderer::ClearMarks()
{
    m_marks.clear();
    m_marksLength = CFixed();
    m_marksCentre = CVector3();
}

void CMapRenderer::DrawLayer(u32 layer, IIconCache* iconCache, bool pruneOverlaps)
{
    if (m_drawLists.size() < kDrawLayerCount || layer >= m_drawLists.size())
    {
        LogPrintf("gldraw: layer %u of %zu draw lists not drawn", layer, m_drawLists.size());
        return;
    }
    DrawList& list = m_drawLists[layer];
    // Leaving before window space is entered keeps the matrix pops at the end matched.
    if (list.empty())
        return;
    const bool screenSpace = IsScreenSpaceLayer(layer);
    if (screenSpace)
        BeginWindowSpace(/*yDown=*/false);
    // Shared by the whole pass and filled by the first entry that needs testing. The position
    // counter must advance with the iterator, since it indexes these boxes.
    OverlapBoxes boxes;
    size_t position = 0;
    for (auto it = list.begin(); it != list.end(); ++it, ++position)
    {
        DrawListEntry& entry = it->second;
        if (pruneOverlaps && entry.testOverlap && !entry.done)
            PruneOverlaps(layer, it, position, boxes);
        // Read after the test, which may just have hidden this entry.
        if (entry.hidden)
            continue;
        for (const CDrawItem& item : entry.items)
            DrawListItem(item, layer, iconCache);
    }
    if (screenSpace)
    {
        // Restores the scene camera for the next layer. The modelview is popped last so that it
        // stays the selected matrix.
        SglMatrixMode(GL_PROJECTION);
        SglPopMatrix();
        SglMatrixMode(GL_MODELVIEW);
        SglPopMatrix();
    }
}

void CMapRenderer::DrawListItem(const CDrawItem& item, u32 layer, IIconCache* iconCache)
{
    const u8 kind = item.styleKind;
    const u32 n = item.VertexCount();
    const CVector3* v = item.Vertices();
    if (kind > kStyleRaisedText)
    {
        LogPrintf("gldraw: draw item of unknown style kind %u in layer %u", kind, layer);
        return;
    }
    const bool text = kind == kStyleText || kind == kStyleRaisedText;
    // Text needs exactly the four corners of its quad, a line at least two points and a filled
    // strip at least three.
    if ((text && n != 4) || (kind == kStyleLine && n < 2) || (!text && kind != kStyleLine && n < 3))
    {
        LogPrintf("gldraw: draw item of style kind %u with %u vertices in layer %u not drawn", kind, n, layer);
        return;
    }
    const u8 textureMode = (kind == kStyleColoredPolygon || kind == kStyleLine) ? 0 : kind;
    const CFixed alpha = g_byteToUnit[item.alphaIndex];
    if (textureMode == kStyleColoredArea || textureMode == kStyleTexturedColored)
        SetColorBGR(item.color, alpha);
    else if (textureMode == kStyleTexturedWhite)
        SetColorBGR(0x00FFFFFF, alpha);
    const bool textured = textureMode == kStyleTexturedWhite || textureMode == kStyleTexturedColored;
    if (textured)
    {
        SglBindTexture(GL_TEXTURE_2D, item.textureId);
        SglEnable(GL_TEXTURE_2D);
    }
    if (kind == kStyleLine)
    {
        SglLineWidth(item.Width());
        if (layer == kRouteLayer)
            DrawLineStripFromNearest(m_pCamera, v, n);
        else
            DrawLineStrip(v, n);
    }
    else if (text)
    {
        DrawTextQuad(iconCache, item);
    }
    else
    {
        DrawFilledStrip(m_pCamera, v, n, kind == kStyleColoredPolygon, /*fade=*/false, item.Width());
    }
    // Switched off again so that the next untextured item does not pick up this texture.
    if (textured)
        SglDisable(GL_TEXTURE_2D);
}

void CMapRenderer::PruneOverlaps(u32 layer, DrawList::iterator entry)
{
    if (layer >= m_drawLists.size())
        return;
    // The boxes live for this call only, so testing many entries this way projects the layer anew
    // each time; DrawLayer shares one set instead.
    OverlapBoxes boxes;
    const auto position = static_cast<size_t>(std::distance(m_drawLists[layer].begin(), entry));
    PruneOverlaps(layer, entry, position, boxes);
}

void CMapRenderer::BuildOverlapBoxes(u32 layer, OverlapBoxes& boxes) const
{
    boxes.built = true;
    boxes.layer.clear();
    boxes.later.clear();
    boxes.layer.reserve(m_drawLists[layer].size());
    // Entries without the overlap flag get an invalid placeholder, which keeps the index of a box
    // equal to the entry's place in the map.
    for (const auto& [key, entry] : m_drawLists[layer])
        boxes.layer.push_back(entry.testOverlap ? EntryScreenBox(entry, layer) : ScreenBox());
    for (size_t l = layer + 1; l < m_drawLists.size() && l < kDrawLayerCount; ++l)
        for (const auto& [key, entry] : m_drawLists[l])
            if (entry.testOverlap)
                boxes.later.push_back(EntryScreenBox(entry, static_cast<u32>(l)));
}

void CMapRenderer::PruneOverlaps(u32 layer, DrawList::iterator entry, size_t position, OverlapBoxes& boxes)
{
    if (!boxes.built)
        BuildOverlapBoxes(layer, boxes);
    DrawListEntry& e = entry->second;
    const ScreenBox& box = boxes.layer[position];
    size_t index = position + 1;
    // This loop comes before the test against later layers, so an entry that ends up hidden still
    // removes the ones it overlaps here.
    for (auto later = std::next(entry); later != m_drawLists[layer].end(); ++later, ++index)
    {
        DrawListEntry& other = later->second;
        if (other.testOverlap && ScreenBoxesOverlap(box, boxes.layer[index]))
        {
            other.hidden = 1;
            other.done = 1;
            // Only the items go; the entry stays in the map, so the caller's iterator and the box
            // positions remain valid.
            other.items.clear();
        }
    }
    for (const ScreenBox& other : boxes.later)
        if (ScreenBoxesOverlap(box, other))
        {
            e.hidden = 1;
            break;
        }
    e.done = 1;
}

ScreenBox ProjectScreenBox(const DrawListEntry& entry)
{
    ScreenBox box;
    // If the first corner fails, the second is not projected, so the coordinates mean nothing
    // unless valid is set.
    box.valid = ProjectInFront(entry.anchor + entry.screenPos, box.maxX, box.maxY) &&
                ProjectInFront(entry.anchor - entry.screenPos, box.minX, box.minY);
    return box;
}

ScreenBox WindowItemsBox(const DrawListEntry& entry)
{
    ScreenBox box;
    for (const CDrawItem& item : entry.items)
    {
        const CVector3* v = item.Vertices();
        for (u32 i = 0; v && i < item.VertexCount(); ++i)
        {
            // The first vertex sets all four bounds. Starting from the zero defaults would stretch
            // the box to the window origin: x from 100 to 140 would become 0 to 140.
            if (!box.valid)
            {
                box.valid = true;
                box.minX = box.maxX = v[i].x;
                box.minY = box.maxY = v[i].y;
                continue;
            }
            box.minX = std::min(box.minX, v[i].x);
            box.maxX = std::max(box.maxX, v[i].x);
            box.minY = std::min(box.minY, v[i].y);
            box.maxY = std::max(box.maxY, v[i].y);
        }
    }
    return box;
}

ScreenBox EntryScreenBox(const DrawListEntry& entry, u32 layer)
{
    return IsScreenSpaceLayer(layer) ? WindowItemsBox(entry) : ProjectScreenBox(entry);
}

bool ScreenBoxesOverlap(const ScreenBox& a, const ScreenBox& b)
{
    // An entry without a valid box therefore neither hides others nor gets hidden.
    if (!a.valid || !b.valid)
        return false;
    // The comparisons are strict, so x ranges 0 to 10 and 10 to 20 still meet, while 0 to 10 and
    // 11 to 20 do not.
    return !(a.maxX < b.minX || a.minX > b.maxX || a.maxY < b.minY || a.minY > b.maxY);
}

bool EntriesOverlapOnScreen(const DrawListEntry& a, const DrawListEntry& b)
{
    // Both entries are read as anchor and half-extent, so this suits scene-layer entries and not
    // those of the window-space layers.
    return ScreenBoxesOverlap(ProjectScreenBox(a), ProjectScreenBox(b));
}
