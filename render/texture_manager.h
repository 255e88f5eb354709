// Raster maps on the map: CTextureManager keeps the list of raster map files
// in "rdb_data" beside the program, opens one as a CRasterMapDb
// (mapdata/raster_map.h), remembers the current position and whether it lies
// inside the level in use, picks the level for a camera distance, finds the
// tiles under the camera's view, keeps up to 24 of them as textures and draws
// them on the ground of the scene. Outside the level in use it covers the
// view with the repeated "nomap.png". It also holds the raster map list drawn
// over the map (map_list.cpp: DrawMapList, HitTestMapList, SelectMapListRow).
//
// The navigation screen creates it, stores it in the renderer's
// m_pTextureManager and sets m_pRenderer. Main thread only.
//
// Names of maps come only from the folder listing: OpenRasterMap (and so the
// name kept in "gldraw.cvCurrentDb") accepts a plain file name that the
// listing returned and nothing else. A map change empties the tile cache, so
// no tile of the previous map is drawn for the new one; a map that fails to
// open leaves the one in use as it was.
//
// Here: the "*.rdb" files of GetAppFolder() + "/rdb_data" listed by code
// (shell's ListFilesByPattern), OpenRasterMap / OpenSelectedRasterMap with
// "gldraw.cvCurrentDb", position flags (RasterTexFlag), ChooseRasterLevel /
// GetLevelDistance by camera distance, UpdateVisibleTiles from the camera's
// ground corners (IViewCamera::SetupView first), the 24-slot tile cache of
// GetTile (decode and upload as GL_RGB5), FreeTiles (the map view's
// FreeRasterTiles), DrawRasterTiles. The renderer owns the texture manager
// and deletes it first on tear-down. bench/raster_bench.cpp times it.
#pragma once

#include "core/fixed.h"
#include "core/str.h"
#include "core/types.h"

#include <memory>
#include <vector>

class CMapRenderer;
class CRasterMapDb;

// One raster map file of the list.
struct RasterMapListEntry
{
    CStr fileName;    // as listed, e.g. "berlin.rdb"
    CStrA code;       // the header code, at most three characters
    CStr displayCode; // the code in upper case
};

// One entry of the tile cache.
struct RasterTileSlot
{
    i32 textureId = -1;  // -1: empty
    CVector3 corners[4]; // the tile's corner points 0..3, metres
    u32 level = 0;
    u32 tile = 0;

    // Uploads a decoded tile image (mapdata/raster_tile.h) as a new
    // 256 x 256 texture with 16-bit texels and bilinear filtering.
    void CreateTexture(const u8* image);
};

// Bits of CTextureManager::m_flags.
enum RasterTexFlag : u32
{
    kRasterInsideLevel = 1, // the position lies inside the current level
    kRasterLevelPicked = 2, // a level was picked in the map list
    kRasterRetestPosition = 4,
    kRasterListShown = 16,    // the map list is drawn over the map
    kRasterOutsideLevel = 64, // the position lies outside the current level
};

// The first three bytes of a code in upper case, up to the first zero.
CStr MakeRasterMapDisplayCode(const CStrA& bytes);

class CTextureManager
{
public:
    static constexpr u32 kTileCacheSize = 24;
    static constexpr u32 kMaxVisibleTiles = 24;
    // Item rows of the map list: with "<=>" and the vector maps row the list
    // has at most 11 rows.
    static constexpr u32 kMaxListItems = 9;

    // Lists GetAppFolder() + "/rdb_data"; opens no map.
    CTextureManager();
    // Lists the raster maps of another folder (an OS path, tests).
    explicit CTextureManager(const CStr& rasterFolder);
    ~CTextureManager();
    CTextureManager(const CTextureManager&) = delete;
    CTextureManager& operator=(const CTextureManager&) = delete;

    // Rebuilds the map list from the folder: every "*.rdb" file (folders and
    // special files left out) with a non-empty code, in name order.
    void ScanRasterMaps();
    // The code of a listed-style plain file name in the folder: header bytes
    // 8..10 up to the first zero; empty when the file cannot be read or the
    // name is not a plain file name.
    CStrA ReadMapCode(const CStr& name) const;
    // True when the named map is open afterwards (at once when it is the
    // current one). Only names of the map list are opened.
    bool OpenRasterMap(const CStr& name);
    // Forgets the names of the open map (file, code, display code), so that
    // OpenRasterMap of its name reads it again.
    void ClearCurrentNames();
    // The map named by "gldraw.cvCurrentDb", else the first of the list.
    bool OpenSelectedRasterMap();

    // Stores the position (degrees), tests it against the current level, sets
    // bits 0 and 6 and returns whether it lies inside.
    bool UpdatePosition(CFixed latitude, CFixed longitude);
    // Whether the stored position lies inside a level of the open map.
    bool IsInsideRasterMap(i32 level) const;
    // Picks the level for a camera distance (scene units): among the levels
    // holding the position, the one whose range middle lies nearest the
    // distance (the higher level on a tie); clamps the distance into its
    // range, makes it the current level and returns true. False, the
    // distance unchanged, when no level holds the position.
    bool ChooseRasterLevel(i32& level, CFixed& distance, CFixed& low, CFixed& high);
    // The middle of a level's distance range; 100.0 without such a level.
    CFixed GetLevelDistance(i32 level) const;
    // The tiles under the camera's view (at most 24), loaded into the cache.
    void UpdateVisibleTiles();
    // The cache slot of a tile, decoded and uploaded on a miss; null when
    // the tile has no image or it cannot be read or decoded.
    RasterTileSlot* GetTile(u32 level, u32 tile);
    // Empties the list of visible tiles and deletes the texture of every
    // tile slot that holds one (the map view's FreeRasterTiles).
    void FreeTiles();
    // The "nomap.png" background when outside, then the visible tiles; the
    // caller has pushed the scene's modelview.
    void DrawRasterTiles();

    // The map list over the map (map_list.cpp). The caller has loaded the
    // identity into both matrices (pushed) and pops them afterwards.
    void DrawMapList(CFixed aspectRatio);
    // x, y in viewport fractions: selects the row under the point, or none.
    void HitTestMapList(CFixed x, CFixed y);
    // Selects the n-th row shown by the last drawing.
    void SelectMapListRow(i32 n);

    const std::vector<RasterMapListEntry>& GetMapList() const { return m_mapList; }
    const CStr& GetCurrentFileName() const { return m_currentFile; }
    const CStrA& GetCurrentCode() const { return m_currentCode; }
    const CStr& GetCurrentDisplayCode() const { return m_currentDisplayCode; }
    CRasterMapDb* GetDatabase() const { return m_db.get(); }
    u32 GetLevelCount() const { return m_levelCount; }
    const RasterTileSlot& GetSlot(u32 k) const { return m_slots[k]; }
    // The rows of the list and whether a level row is hidden.
    u32 ListItemCount() const;
    bool IsListRowHidden(u32 row) const;

    u8 m_listShowsMaps = 0;
    CMapRenderer* m_pRenderer = nullptr;
    CStr m_vectorMapsText;
    i32 m_currentLevel = -1;
    std::vector<u32> m_visibleTiles;
    u32 m_flags = 0;
    CFixed m_latitude;
    CFixed m_longitude;
    // The map list's state.
    i32 m_selectedRow = -1;
    u32 m_rowCount = 0;
    std::vector<u8> m_rowShown;
    i32 m_selectedVisibleRow = -1;
    i32 m_pendingRow = -1;

private:
    // Deletes every tile texture and empties the slots.
    void ClearTileCache();
    // The OS path of a file of the folder.
    std::string FolderPath(const CStr& name) const;
    // The distance range of a level; withLevelZeroRule widens level 0.
    bool LevelRange(u32 level, bool withLevelZeroRule, CFixed& low, CFixed& high) const;
    CStr RowText(u32 row) const;

    CStr m_folder;
    std::vector<RasterMapListEntry> m_mapList;
    CStr m_currentFile;
    CStrA m_currentCode;
    CStr m_currentDisplayCode;
    std::unique_ptr<CRasterMapDb> m_db;
    RasterTileSlot m_slots[kTileCacheSize];
    u32 m_levelCount = 0;
};
