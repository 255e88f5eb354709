/*
 * Finds raster map files, opens one of them and draws its tiles on the ground around the stored
 * position. Opening a map resets the current level to -1; ChooseRasterLevel then picks one from
 * the stored position and the camera distance. It does not touch the inside and outside flags, so
 * UpdatePosition has to run again before UpdateVisibleTiles, which relies on them.
 * UpdateVisibleTiles turns the camera's ground corners into tile numbers, and DrawRasterTiles
 * draws that list. Both fetch tiles through GetTile, whose cache is kept in order of last use.
 */
#include "render/texture_manager.h"

#include "core/app_folder.h"
#include "core/file_name.h"
#include "core/geo.h"
#include "core/text_convert.h"
#include "mapdata/raster_format.h"
#include "mapdata/raster_map.h"
#include "mapdata/raster_tile.h"
#include "platform/file.h"
#include "render/draw_passes.h"
#include "render/map_renderer.h"
#include "render/renderer_statics.h"
#include "render/scene_hooks.h"
#include "sgl/context.h"
#include "sgl/primitive.h"
#include "sgl/texture.h"
#include "shell/shell_services.h"

#include <algorithm>
#include <cctype>

namespace
{
const CFixed kOne = CFixed::FromInt(1);
// Fixed-point values carry 32 fraction bits, so raw 2^31 is 0.5.
const CFixed kHalfGrey = CFixed::FromRaw(int64_t{1} << 31);
// Distance range of a level in units of 256 x its pixel size.
const CFixed kRangeHigh = CFixed(2.5);
const CFixed kUpperWeight = CFixed(0.66);
const CFixed kLowerWeight = CFixed(0.33);
// Texture coordinates of a tile: half a texel in from the edges.
const CFixed kTileTexLow = CFixed::FromRaw(int64_t{1} << 23);
// Raw 2^23 is 1/512, half of a 1/256 texel, and this one is 511/512. Sampling at texel centres
// keeps linear filtering from mixing in texels of the opposite edge.
const CFixed kTileTexHigh = CFixed::FromRaw(int64_t{511} << 23);

// The middle of a distance range, rounded toward zero. Exact for any two
// values: the scales come from the file and may reach the limits.
CFixed RangeMiddle(CFixed low, CFixed high)
{
    // The sum of two 64-bit values may need 65 bits, hence the 128-bit type; the half fits in 64
    // bits again.
    return CFixed::FromRaw(static_cast<i64>((static_cast<__int128>(low.raw) + high.raw) / 2));
}

void SetDrawColor(const IStyleSheet* style)
{
    // Without a style the tiles are drawn at full brightness; night mode halves the colour but
    // leaves alpha at one.
    const CFixed c = style && style->GetNightMode() ? kHalfGrey : kOne;
    SglColor4(c, c, c, kOne);
}
} // namespace

// ---- RasterTileSlot -----------------------------------------------------------

void RasterTileSlot::CreateTexture(const u8* image)
{
    // An id already held by the slot would be overwritten without being deleted, so this is to be
    // called on an empty slot, as GetTile does.
    u32 id = 0;
    SglGenTextures(1, &id);
    SglBindTexture(GL_TEXTURE_2D, id);
    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR));
    // Only image level 0 is uploaded. The default minifying filter expects mipmaps, and without
    // this line the texture would count as incomplete.
    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, CFixed::FromInt(GL_LINEAR));
    SglTexImage2D(GL_TEXTURE_2D, 0, GL_RGB5, kRasterTileSide, kRasterTileSide, 0, GL_RGB, GL_UNSIGNED_BYTE, image);
    textureId = static_cast<i32>(id);
}

CStr MakeRasterMapDisplayCode(const CStrA& bytes)
{
    char16_t units[3];
    u32 length = 0;
    while (length < 3 && length < bytes.GetLength() && bytes.GetAt(length) != 0)
    {
        units[length] = static_cast<char16_t>(std::toupper(bytes.GetAt(length)));
        ++length;
    }
    return CStr(units, length);
}

// ---- CTextureManager: maps --------------------------------------------------

CTextureManager::CTextureManager() : CTextureManager(GetAppFolder() + u"/rdb_data") {}

CTextureManager::CTextureManager(const CStr& rasterFolder) : m_folder(rasterFolder)
{
    ScanRasterMaps();
    m_vectorMapsText = u"Vector maps";
}

CTextureManager::~CTextureManager()
{
    // A slot holds a bare texture id and has no destructor, so the textures have to be deleted
    // here, while the graphics context still exists.
    ClearTileCache();
}

std::string CTextureManager::FolderPath(const CStr& name) const
{
    return WideToUtf8String(m_folder) + "/" + WideToUtf8String(name);
}

void CTextureManager::ScanRasterMaps()
{
    // Only the list is rebuilt. An open map stays open even if its file is no longer found.
    m_mapList.clear();
    std::vector<CStr> names;
    ListFilesByPattern(m_folder + u"/*.rdb", names, /*includeHidden=*/true);
    for (const CStr& name : names)
    {
        const CStrA code = ReadMapCode(name);
        // A file without a readable code never enters the list, and so OpenRasterMap refuses it.
        if (!code.IsEmpty())
            m_mapList.push_back({name, code, MakeRasterMapDisplayCode(code)});
    }
}

CStrA CTextureManager::ReadMapCode(const CStr& name) const
{
    // The name is joined to the folder path below, so anything but a plain file name is turned
    // away before a file is touched.
    if (!IsPlainFileName(name))
        return {};
    plat::RandomAccessFile file;
    u8 code[kRasterCodeSize];
    if (!file.Open(FolderPath(name)) || file.ReadAt(kRasterCodeAt, code, sizeof code) != sizeof code)
        return {};
    // The fourth byte is overwritten with zero, which ends the loop below after at most three
    // characters even when the header has no zero of its own.
    code[3] = 0;
    u32 length = 0;
    while (code[length] != 0)
        ++length;
    return CStrA(code, length);
}

void CTextureManager::ClearCurrentNames()
{
    m_currentFile = CStr();
    m_currentCode = CStrA();
    m_currentDisplayCode = CStr();
}

bool CTextureManager::OpenRasterMap(const CStr& name)
{
    // Reopening the current map returns before any file access and keeps its level, visible tiles
    // and cached textures.
    if (!m_currentFile.IsEmpty() && name == m_currentFile && m_db)
        return true;
    // Only names the folder listing returned are joined into a path.
    const bool listed = std::any_of(m_mapList.begin(), m_mapList.end(),
                                    [&](const RasterMapListEntry& e) { return e.fileName == name; });
    if (!listed)
        return false;
    // The code is read from the file again, as the file may have changed since the folder was
    // listed.
    const CStrA code = ReadMapCode(name);
    if (code.IsEmpty())
        return false;
    const bool known =
        std::any_of(m_mapList.begin(), m_mapList.end(), [&](const RasterMapListEntry& e) { return e.code == code; });
    if (!known)
    {
        // The file's code now matches no list entry. Unlike the other failures, this one also
        // closes the map in use and drops everything derived from it.
        m_db.reset();
        m_currentFile = CStr();
        m_currentCode = CStrA();
        m_currentDisplayCode = CStr();
        m_levelCount = 0;
        m_currentLevel = -1;
        m_visibleTiles.clear();
        ClearTileCache();
        return false;
    }
    const std::string path = FolderPath(name);
    // The new database is built aside and replaces m_db only once it reports success, so a failed
    // open leaves the current map, names and tiles untouched.
    auto db = std::make_unique<CRasterMapDb>(Utf8ToWide(path.c_str(), path.size()));
    if (!db->IsOk())
        return false;
    m_db = std::move(db);
    m_currentFile = name;
    m_currentCode = code;
    m_currentDisplayCode = MakeRasterMapDisplayCode(code);
    m_levelCount = m_db->GetLevelCount();
    // Until ChooseRasterLevel picks a level, -1 makes IsInsideRasterMap answer false and keeps
    // tiles from being loaded or drawn.
    m_currentLevel = -1;
    m_visibleTiles.clear();
    // A slot matches by level and tile number only: tiles of the previous
    // map must not stand in for the new one's.
    ClearTileCache();
    // Stored only after success, so OpenSelectedRasterMap returns to a map that has opened before.
    g_currentDbVar.Set(name);
    return true;
}

bool CTextureManager::OpenSelectedRasterMap()
{
    const CStr& selected = g_currentDbVar.Get();
    if (!selected.IsEmpty() && OpenRasterMap(selected))
        return true;
    // Only the first entry is tried as a fallback; if it fails, the later ones are not.
    return !m_mapList.empty() && OpenRasterMap(m_mapList.front().fileName);
}

// ---- position and levels ------------------------------------------------------

bool CTextureManager::IsInsideRasterMap(i32 level) const
{
    // This also answers false for -1, the level before any choice, and for a missing database, so
    // UpdatePosition can call it at any time.
    if (!m_db || level < 0 || static_cast<u32>(level) >= m_db->GetLevelCount())
        return false;
    const CRasterLevel* l = m_db->GetLevel(static_cast<u32>(level));
    if (!l)
        return false;
    const CGeoPoint p(CGeoPoint::DegreesToUnits(m_latitude), CGeoPoint::DegreesToUnits(m_longitude));
    return l->ContainsPoint(p, 0);
}

bool CTextureManager::UpdatePosition(CFixed latitude, CFixed longitude)
{
    m_latitude = latitude;
    m_longitude = longitude;
    // The test uses the level current at this moment; after a level change the flags are out of
    // date until the next call.
    const bool inside = IsInsideRasterMap(m_currentLevel);
    // After a call exactly one of the two bits is set, and the other flags are kept. Before the
    // first call neither is set.
    if (inside)
        m_flags = (m_flags | kRasterInsideLevel) & ~u32{kRasterOutsideLevel};
    else
        m_flags = (m_flags | kRasterOutsideLevel) & ~u32{kRasterInsideLevel};
    return inside;
}

bool CTextureManager::LevelRange(u32 level, bool withLevelZeroRule, CFixed& low, CFixed& high) const
{
    const CRasterLevel* l = m_db ? m_db->GetLevel(level) : nullptr;
    if (!l)
        return false;
    const CFixed s(l->GetPixelSize() * 256.0);
    low = s;
    high = kRangeHigh * s;
    // Levels other than 0 get a raised lower limit. For a pixel size of 1 the plain range is 256
    // to 640, and the limit becomes 0.66 x 640 + 0.33 x 256 = 506.88.
    if (withLevelZeroRule && level != 0)
        low = kUpperWeight * high + kLowerWeight * low;
    return true;
}

bool CTextureManager::ChooseRasterLevel(i32& level, CFixed& distance, CFixed& low, CFixed& high)
{
    // The outputs get defined values first, so the returns with false leave level 0 and an empty
    // range at the unchanged distance.
    level = 0;
    low = distance;
    high = distance;
    if (!m_db || m_db->GetLevelCount() == 0)
        return false;
    i32 kept = -1;
    __int128 keptDifference = 0;
    // Levels are compared by their plain ranges. With pixel sizes 2 and 1 the middles are 896 and
    // 448, so a distance of 450 picks the second. Counting down with a strict comparison keeps the
    // higher index on a tie.
    for (u32 i = m_db->GetLevelCount(); i-- > 0;)
    {
        CFixed lo, hi;
        if (!m_db->GetLevel(i) || !IsInsideRasterMap(static_cast<i32>(i)) || !LevelRange(i, false, lo, hi))
            continue;
        // The difference of two 64-bit raw values can overflow 64 bits, so it is formed in 128.
        __int128 difference = static_cast<__int128>(RangeMiddle(lo, hi).raw) - distance.raw;
        if (difference < 0)
            difference = -difference;
        if (kept < 0 || difference < keptDifference)
        {
            kept = static_cast<i32>(i);
            keptDifference = difference;
        }
    }
    if (kept < 0)
        return false;
    CFixed lo, hi;
    // The clamp uses the raised lower limit, so the distance can move even though it chose this
    // level: 450 becomes 506.88 in the example above. The result needs no check, as the level
    // passed LevelRange in the loop.
    LevelRange(static_cast<u32>(kept), true, lo, hi);
    if (distance < lo)
        distance = lo;
    else if (distance > hi)
        distance = hi;
    low = lo;
    high = hi;
    // m_visibleTiles still holds tile numbers of the former level, so UpdatePosition and then
    // UpdateVisibleTiles should follow before the next drawing.
    m_currentLevel = kept;
    level = kept;
    return true;
}

CFixed CTextureManager::GetLevelDistance(i32 level) const
{
    CFixed lo, hi;
    // The raised lower limit counts here too: for pixel size 1 the middle is 573.44 on a level
    // above 0, but 448 on level 0.
    if (level < 0 || !LevelRange(static_cast<u32>(level), true, lo, hi))
        return CFixed(100.0);
    return RangeMiddle(lo, hi);
}

// ---- tiles --------------------------------------------------------------------

void CTextureManager::UpdateVisibleTiles()
{
    // Leaving here keeps the previous list of visible tiles; a missing camera further down leaves
    // it empty.
    if (!(m_flags & kRasterInsideLevel) || (m_flags & kRasterOutsideLevel) || !m_db || !m_pRenderer ||
        m_currentLevel == -1)
        return;
    m_visibleTiles.clear();
    IViewCamera* camera = m_pRenderer->m_pCamera;
    if (!camera)
        return;
    camera->SetupView();
    const CVector3* corners = camera->GetGroundCorners();
    std::vector<CGeoPoint> points;
    // The shift by 12 multiplies by 4096 and undoes the scaling DrawRasterTiles applies to the
    // corners. It goes through u64 because coordinates may be negative.
    for (int k = 0; k < 4; ++k)
    {
        // Scene units back to metres.
        const CVector3 metres(CFixed::FromRaw(static_cast<i64>(static_cast<u64>(corners[k].x.raw) << 12)),
                              CFixed::FromRaw(static_cast<i64>(static_cast<u64>(corners[k].y.raw) << 12)),
                              CFixed::FromRaw(static_cast<i64>(static_cast<u64>(corners[k].z.raw) << 12)));
        points.push_back(metres.ToGeoPoint());
    }
    m_db->FindTiles(static_cast<u32>(m_currentLevel), points, m_visibleTiles);
    // The limit equals the cache size, so one view's tiles all fit. One more, visited in the same
    // order each frame, would push out each tile just before it is needed again.
    if (m_visibleTiles.size() > kMaxVisibleTiles)
        m_visibleTiles.resize(kMaxVisibleTiles);
    // Called for its loading only. A tile that fails stays in the list, and DrawRasterTiles asks
    // for it again.
    for (u32 tile : m_visibleTiles)
        GetTile(static_cast<u32>(m_currentLevel), tile);
}

void CTextureManager::FreeTiles()
{
    // The database and level stay, so the next UpdateVisibleTiles can load the tiles anew.
    m_visibleTiles.clear();
    ClearTileCache();
}

void CTextureManager::ClearTileCache()
{
    for (RasterTileSlot& slot : m_slots)
    {
        if (slot.textureId != -1)
        {
            const u32 id = static_cast<u32>(slot.textureId);
            SglDeleteTextures(1, &id);
        }
        // Resetting the slot keeps a deleted id from being matched by GetTile or deleted a second
        // time.
        slot = RasterTileSlot();
    }
}

RasterTileSlot* CTextureManager::GetTile(u32 level, u32 tile)
{
    for (u32 k = 0; k < kTileCacheSize; ++k)
    {
        if (m_slots[k].textureId != -1 && m_slots[k].level == level && m_slots[k].tile == tile)
        {
            // Moves the hit to the front and shifts the slots before it back by one: A B C with a
            // hit on C becomes C A B. Slots move on every such call, so a returned pointer holds
            // only until the next GetTile.
            std::rotate(m_slots, m_slots + k, m_slots + k + 1);
            return &m_slots[0];
        }
    }
    // A miss costs the oldest slot, whether the new tile loads or not.
    RasterTileSlot& last = m_slots[kTileCacheSize - 1];
    if (last.textureId != -1)
    {
        const u32 id = static_cast<u32>(last.textureId);
        SglDeleteTextures(1, &id);
    }
    std::rotate(m_slots, m_slots + kTileCacheSize - 1, m_slots + kTileCacheSize);
    // Emptied before loading, so each early return below leaves an unused slot at the front and
    // not the id just deleted.
    m_slots[0] = RasterTileSlot();
    if (!m_db)
        return nullptr;

    const RasterTileEntry entry = m_db->ReadTileEntry(level, tile);
    std::vector<u8> payload;
    if (!entry.HasPayload() || !m_db->ReadTilePayload(entry, payload))
        return nullptr;
    const u8* image = DecodeRasterTile(payload.data(), payload.size());
    if (!image)
        return nullptr;
    // Filled aside and stored only after a successful decode. Copying the slot hands over the
    // plain id; the local one deletes nothing when it goes out of scope.
    RasterTileSlot slot;
    slot.CreateTexture(image);
    slot.level = level;
    slot.tile = tile;
    // Each corner is stored as latitude, then longitude, in the file's integer units.
    for (int k = 0; k < 4; ++k)
        slot.corners[k] = LatLonToVector(CGeoPoint::UnitsToDegrees(entry.corners[k][0]),
                                         CGeoPoint::UnitsToDegrees(entry.corners[k][1]));
    m_slots[0] = slot;
    return &m_slots[0];
}

void CTextureManager::DrawRasterTiles()
{
    if (!m_pRenderer)
        return;
    const IViewCamera* camera = m_pRenderer->m_pCamera;
    const u32 hint = camera && camera->GetMode() == 1 ? GL_NICEST : GL_FASTEST;
    if ((m_flags & kRasterOutsideLevel) && m_pRenderer->m_pIconCache)
    {
        const i32 texture = m_pRenderer->m_pIconCache->GetIconTexture(u"nomap.png", nullptr);
        if (texture != -1)
        {
            SglHint(GL_PERSPECTIVE_CORRECTION_HINT, hint);
            SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_NEAREST));
            SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, CFixed::FromInt(GL_NEAREST));
            i32 viewport[4] = {};
            SglGetViewport(GL_VIEWPORT, viewport);
            const CFixed w = CFixed::FromInt(viewport[2]);
            const CFixed h = CFixed::FromInt(viewport[3]);
            BeginWindowSpace(/*yDown=*/false);
            SglEnable(GL_TEXTURE_2D);
            SglBindTexture(GL_TEXTURE_2D, static_cast<u32>(texture));
            SetDrawColor(m_pRenderer->m_pStyle);
            // The picture repeats every 256 pixels.
            const CFixed s = CFixed::FromRaw(static_cast<i64>(viewport[2]) << 24);
            // Shifting by 24 instead of 32 divides by 256: a height of 480 gives 1.875 repeats.
            const CFixed t = CFixed::FromRaw(static_cast<i64>(viewport[3]) << 24);
            SglBegin(GL_POLYGON);
            SglTexCoord2(CFixed(), CFixed());
            SglVertex2(CFixed(), CFixed());
            SglTexCoord2(s, CFixed());
            SglVertex2(w, CFixed());
            SglTexCoord2(s, t);
            SglVertex2(w, h);
            SglTexCoord2(CFixed(), t);
            SglVertex2(CFixed(), h);
            SglEnd();
            EndWindowSpace();
            SglMatrixMode(GL_MODELVIEW);
            SglDisable(GL_TEXTURE_2D);
        }
    }
    // Tested only after the background, so "nomap.png" can appear with no map open or no level
    // chosen.
    if (!m_db || m_currentLevel == -1)
        return;
    // The list is a public member, so the limit is applied again before drawing.
    if (m_visibleTiles.size() > kMaxVisibleTiles)
        m_visibleTiles.resize(kMaxVisibleTiles);
    SglHint(GL_PERSPECTIVE_CORRECTION_HINT, hint);
    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, CFixed::FromInt(GL_LINEAR));
    SglTexParameter(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, CFixed::FromInt(GL_LINEAR));
    SglEnable(GL_TEXTURE_2D);
    SetDrawColor(m_pRenderer->m_pStyle);
    // Corner 0 is the image's lower-left corner, at the start of the texture.
    const CFixed s[4] = {kTileTexLow, kTileTexHigh, kTileTexHigh, kTileTexLow};
    // Together with s this runs lower left, lower right, upper right, upper left; the slot's
    // corners have to come in the same order or the image is twisted.
    const CFixed t[4] = {kTileTexLow, kTileTexLow, kTileTexHigh, kTileTexHigh};
    for (u32 tile : m_visibleTiles)
    {
        // Normally a cache hit, but a tile that is missing is loaded here during drawing. One that
        // cannot be loaded leaves a gap.
        const RasterTileSlot* slot = GetTile(static_cast<u32>(m_currentLevel), tile);
        if (!slot)
            continue;
        SglBindTexture(GL_TEXTURE_2D, static_cast<u32>(slot->textureId));
        SglBegin(GL_POLYGON);
        for (int k = 0; k < 4; ++k)
        {
            SglTexCoord2(s[k], t[k]);
            // Shifting right by 12 divides metres by 4096 to get scene units, so 8192 m becomes 2.
            SglVertex3(FixedShiftRight(slot->corners[k].x, 12), FixedShiftRight(slot->corners[k].y, 12),
                       FixedShiftRight(slot->corners[k].z, 12));
        }
        SglEnd();
    }
    SglDisable(GL_TEXTURE_2D);
    SglHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_FASTEST);
    // Back to white, so that the night mode grey does not carry over into later drawing.
    SglColor4(kOne, kOne, kOne, kOne);
}
