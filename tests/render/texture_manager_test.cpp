// The texture manager over raster map files written in the test: listing,
// opening (only listed names), the level for a camera distance, the tile
// cache and the drawing of tiles and the "nomap.png" background; and the
// raster map list drawn over the map.
#include "core/geo.h"
#include "core/text_convert.h"
#include "mapdata/raster_map.h"
#include "raster_view.h"
#include "render/draw_passes.h"
#include "render/renderer_statics.h"
#include "render/texture_manager.h"
#include "sgl/texture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_fonts.h"
#include "tools/rdbwrite/rdb_writer.h"

#include <filesystem>
#include <fstream>

namespace
{
constexpr int32_t kDeg = 3600000;
// Tiles of the test maps: 0.01 degree squares from (0, 0) north and east.
constexpr int32_t kTile = kDeg / 100;

// RGB565 of a tile's solid colour: unique per map, level and tile.
uint16_t TileColor(int map, int level, int tile)
{
    return static_cast<uint16_t>((8 + 7 * map + 5 * level) << 11 | (4 + tile) << 5 | 31);
}

// A raster map: for each level (pixel size, grid columns x rows) a grid of
// solid tiles from (0, 0); a tile number in `blank` has no image.
struct LevelSpec
{
    double pixelSize;
    int columns;
    int rows;
    int tileSize = kTile;
};
std::vector<uint8_t> MakeMap(const std::string& code, int map, const std::vector<LevelSpec>& levels,
                             const std::vector<int>& blank = {})
{
    RdbWriter w(code);
    for (size_t l = 0; l < levels.size(); ++l)
    {
        const LevelSpec& s = levels[l];
        w.AddLevel(u"Level " + std::u16string(1, static_cast<char16_t>(u'0' + l)), s.pixelSize);
        for (int row = 0; row < s.rows; ++row)
            for (int col = 0; col < s.columns; ++col)
            {
                const int n = row * s.columns + col;
                std::vector<uint16_t> pixels(256 * 256, TileColor(map, static_cast<int>(l), n));
                std::vector<uint8_t> payload;
                if (std::find(blank.begin(), blank.end(), n) == blank.end())
                    EncodeRasterTile(pixels.data(), payload);
                w.AddTile(static_cast<uint32_t>(l),
                          {(row + 1) * s.tileSize, col * s.tileSize, row * s.tileSize, (col + 1) * s.tileSize},
                          payload);
            }
    }
    return w.Build();
}

CFixed Degrees(double d)
{
    return CGeoPoint::UnitsToDegrees(static_cast<int32_t>(d * kDeg));
}

class TextureManagerTest : public RasterViewTest
{
public:
    void SetUp() override
    {
        RasterViewTest::SetUp();
        g_currentDbVar.Set(CStr());
        std::filesystem::create_directories(Folder());
    }

    std::string Folder() const { return m_dir.Path("rdb_data"); }
    CStr WideFolder() const
    {
        const std::string f = Folder();
        return Utf8ToWide(f.c_str(), f.size());
    }
    void Write(const std::string& path, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    void WriteMap(const std::string& name, const std::vector<uint8_t>& bytes) { Write(Folder() + "/" + name, bytes); }

    TempDir m_dir;
};

} // namespace

TEST_F(TextureManagerTest, ListsMapsByCodeInNameOrder)
{
    WriteMap("b.rdb", MakeMap("oak", 1, {{1.0, 1, 1}}));
    WriteMap("a.rdb", MakeMap("berlin", 0, {{1.0, 1, 1}}));
    WriteMap("c.RDB", MakeMap("x", 2, {{1.0, 1, 1}}));
    WriteMap("empty.rdb", MakeMap("", 3, {{1.0, 1, 1}}));
    WriteMap("notes.txt", MakeMap("txt", 3, {{1.0, 1, 1}}));
    std::filesystem::create_directories(Folder() + "/folder.rdb");
    CTextureManager manager(WideFolder());
    const auto& list = manager.GetMapList();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].fileName, CStr(u"a.rdb"));
    EXPECT_EQ(list[0].code, CStrA("ber"));
    EXPECT_EQ(list[0].displayCode, CStr(u"BER"));
    EXPECT_EQ(list[1].fileName, CStr(u"b.rdb"));
    EXPECT_EQ(list[2].displayCode, CStr(u"X"));
    EXPECT_EQ(manager.GetDatabase(), nullptr);
    EXPECT_EQ(manager.m_vectorMapsText, CStr(u"Vector maps"));
    EXPECT_EQ(MakeRasterMapDisplayCode(CStrA("a\0bc", 4)), CStr(u"A"));
    // Only plain names of the folder are read.
    EXPECT_TRUE(manager.ReadMapCode(u"../rdb_data/a.rdb").IsEmpty());
    EXPECT_TRUE(manager.ReadMapCode(u"missing.rdb").IsEmpty());
}

TEST_F(TextureManagerTest, OpensOnlyNamesTheFolderListed)
{
    WriteMap("a.rdb", MakeMap("aaa", 0, {{1.0, 1, 1}}));
    WriteMap("b.rdb", MakeMap("bbb", 1, {{1.0, 1, 1}, {2.0, 1, 1}}));
    // A good map outside the folder, reachable by a relative path.
    Write(m_dir.Path("outside.rdb"), MakeMap("bbb", 2, {{1.0, 1, 1}}));
    CTextureManager manager(WideFolder());

    struct Case
    {
        const char16_t* variable;
        const char16_t* opened;
    };
    const Case cases[] = {
        {u"", u"a.rdb"},        {u"b.rdb", u"b.rdb"}, {u"missing.rdb", u"a.rdb"}, {u"../outside.rdb", u"a.rdb"},
        {u"./b.rdb", u"a.rdb"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(WideToUtf8String(c.variable));
        CTextureManager m(WideFolder());
        g_currentDbVar.Set(c.variable);
        EXPECT_TRUE(m.OpenSelectedRasterMap());
        EXPECT_EQ(m.GetCurrentFileName(), CStr(c.opened));
        EXPECT_EQ(g_currentDbVar.Get(), CStr(c.opened));
    }

    ASSERT_TRUE(manager.OpenRasterMap(u"b.rdb"));
    EXPECT_EQ(manager.GetLevelCount(), 2u);
    EXPECT_EQ(manager.GetCurrentDisplayCode(), CStr(u"BBB"));
    CRasterMapDb* db = manager.GetDatabase();
    EXPECT_TRUE(manager.OpenRasterMap(u"b.rdb"));
    EXPECT_EQ(manager.GetDatabase(), db); // not opened again
    EXPECT_FALSE(manager.OpenRasterMap(u"../outside.rdb"));
    EXPECT_FALSE(manager.OpenRasterMap(u"/etc/passwd"));
    EXPECT_EQ(manager.GetDatabase(), db);
}

TEST_F(TextureManagerTest, FailedOpenKeepsTheMapInUse)
{
    WriteMap("a.rdb", MakeMap("aaa", 0, {{1.0, 2, 2}}));
    std::vector<uint8_t> damaged = MakeMap("bbb", 1, {{1.0, 1, 1}});
    damaged.back() ^= 1; // the CRC no longer matches
    WriteMap("b.rdb", damaged);
    CTextureManager manager(WideFolder());
    ASSERT_EQ(manager.GetMapList().size(), 2u);
    ASSERT_TRUE(manager.OpenRasterMap(u"a.rdb"));
    manager.UpdatePosition(Degrees(0.005), Degrees(0.005));
    i32 level = -1;
    CFixed distance(1.0), low, high;
    ASSERT_TRUE(manager.ChooseRasterLevel(level, distance, low, high));
    CRasterMapDb* db = manager.GetDatabase();

    EXPECT_FALSE(manager.OpenRasterMap(u"b.rdb"));
    EXPECT_EQ(manager.GetDatabase(), db);
    EXPECT_EQ(manager.GetCurrentFileName(), CStr(u"a.rdb"));
    EXPECT_EQ(manager.GetLevelCount(), 1u);
    EXPECT_EQ(manager.m_currentLevel, 0);
    EXPECT_EQ(g_currentDbVar.Get(), CStr(u"a.rdb"));
    // Asking again tries the file again rather than reporting it open.
    EXPECT_FALSE(manager.OpenRasterMap(u"b.rdb"));
}

TEST_F(TextureManagerTest, ChoosesTheLevelByCameraDistance)
{
    // Three levels of scale s = 256 x pixel size: 1, 3 and 9. Level 2 covers
    // only the west half of the tiles; a position in the east lies in
    // levels 0 and 1 only.
    WriteMap("m.rdb", MakeMap("lvl", 0, {{1.0 / 256, 2, 1}, {3.0 / 256, 2, 1}, {9.0 / 256, 1, 1}}));
    CTextureManager manager(WideFolder());
    ASSERT_TRUE(manager.OpenRasterMap(u"m.rdb"));
    struct Case
    {
        double lon;
        double distance;
        int level;
        double clamped, low, high;
    };
    // Middles: level 0 1.75, level 1 5.25, level 2 15.75 (without the
    // level-0 rule); ranges with it: 1..2.5, 5.94..7.5, 17.82..22.5.
    const Case cases[] = {
        {0.005, 1.5, 0, 1.5, 1.0, 2.5},     {0.005, 3.0, 0, 2.5, 1.0, 2.5},  // level 0 clamps 3.0 s to 2.5 s
        {0.005, 3.6, 1, 5.94, 5.94, 7.5},                                    // level 1 raises it to 1.98 s
        {0.005, 3.5, 1, 5.94, 5.94, 7.5},                                    // 1.75 from both middles: the higher level
        {0.005, 100, 2, 22.5, 17.82, 22.5}, {0.015, 100, 1, 7.5, 5.94, 7.5}, // level 2 does not hold the position
        {0.015, 0.1, 0, 1.0, 1.0, 2.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lon << " at " << c.distance);
        manager.UpdatePosition(Degrees(0.005), Degrees(c.lon));
        i32 level = -1;
        CFixed distance(c.distance), low, high;
        ASSERT_TRUE(manager.ChooseRasterLevel(level, distance, low, high));
        EXPECT_EQ(level, c.level);
        EXPECT_EQ(manager.m_currentLevel, c.level);
        EXPECT_NEAR(distance.ToDouble(), c.clamped, 0.02);
        EXPECT_NEAR(low.ToDouble(), c.low, 0.02);
        EXPECT_NEAR(high.ToDouble(), c.high, 1e-6);
        EXPECT_NEAR(manager.GetLevelDistance(level).ToDouble(), (c.low + c.high) / 2, 0.02);
    }

    // Outside every level: false, the distance as it was.
    EXPECT_FALSE(manager.UpdatePosition(Degrees(1.0), Degrees(1.0)));
    EXPECT_EQ(manager.m_flags & (kRasterInsideLevel | kRasterOutsideLevel), u32{kRasterOutsideLevel});
    i32 level = 7;
    CFixed distance(3.0), low, high;
    EXPECT_FALSE(manager.ChooseRasterLevel(level, distance, low, high));
    EXPECT_EQ(distance, CFixed(3.0));
    EXPECT_EQ(manager.GetLevelDistance(5), CFixed(100.0));
}

TEST_F(TextureManagerTest, HugePixelSizesDoNotOverflowTheLevelChoice)
{
    // Scales from a damaged file whose distance ranges reach the limits of
    // the fixed-point numbers: the choice still ends in one of the levels.
    WriteMap("m.rdb", MakeMap("big", 0, {{3.3e6, 1, 1}, {1e300, 1, 1}, {-3.3e6, 1, 1}}));
    CTextureManager manager(WideFolder());
    ASSERT_TRUE(manager.OpenRasterMap(u"m.rdb"));
    manager.UpdatePosition(Degrees(0.005), Degrees(0.005));
    for (const double d : {-1e9, 0.0, 1e9})
    {
        SCOPED_TRACE(d);
        i32 level = -1;
        CFixed distance(d), low, high;
        EXPECT_TRUE(manager.ChooseRasterLevel(level, distance, low, high));
        EXPECT_GE(level, 0);
        EXPECT_LE(level, 2);
    }
    for (i32 level = 0; level < 3; ++level)
        manager.GetLevelDistance(level);
}

TEST_F(TextureManagerTest, TileCacheDecodesOnceAndDropsTheOldest)
{
    WriteMap("m.rdb", MakeMap("grid", 0, {{1.0, 6, 5}}, /*blank=*/{29}));
    CTextureManager manager(WideFolder());
    ASSERT_TRUE(manager.OpenRasterMap(u"m.rdb"));
    const RasterTileSlot* first = manager.GetTile(0, 0);
    ASSERT_NE(first, nullptr);
    const i32 texture = first->textureId;
    EXPECT_EQ(manager.GetTile(0, 0)->textureId, texture);
    EXPECT_EQ(manager.GetSlot(1).textureId, -1);
    // 24 more tiles: tile 0 falls out and its texture is deleted (its id
    // may serve the newest tile).
    auto liveTextures = [] {
        int n = 0;
        for (u32 id = 1; id < SglTextureCount(); ++id)
            n += SglTextureById(id) != nullptr;
        return n;
    };
    for (u32 t = 1; t <= 24; ++t)
        ASSERT_NE(manager.GetTile(0, t), nullptr);
    EXPECT_EQ(liveTextures(), 24);
    for (u32 k = 0; k < CTextureManager::kTileCacheSize; ++k)
        EXPECT_EQ(manager.GetSlot(k).tile, 24 - k);
    // A recent tile moves to the front; one without image costs the oldest.
    ASSERT_NE(manager.GetTile(0, 3), nullptr);
    EXPECT_EQ(manager.GetSlot(0).tile, 3u);
    EXPECT_EQ(manager.GetTile(0, 29), nullptr);
    EXPECT_EQ(manager.GetSlot(0).textureId, -1);
    EXPECT_EQ(manager.GetSlot(23).tile, 2u);
}

TEST_F(TextureManagerTest, MapChangeEmptiesTheTileCache)
{
    WriteMap("a.rdb", MakeMap("aaa", 0, {{1.0, 1, 1}}));
    WriteMap("b.rdb", MakeMap("bbb", 1, {{1.0, 1, 1}}));
    CTextureManager manager(WideFolder());
    ASSERT_TRUE(manager.OpenRasterMap(u"a.rdb"));
    const RasterTileSlot* slot = manager.GetTile(0, 0);
    ASSERT_NE(slot, nullptr);
    const u32 texture = static_cast<u32>(slot->textureId);
    ASSERT_TRUE(manager.OpenRasterMap(u"b.rdb"));
    EXPECT_EQ(manager.GetSlot(0).textureId, -1);
    EXPECT_EQ(SglTextureById(texture), nullptr);
    EXPECT_EQ(SglTextureCount(), texture + 1); // nothing else was made

    // Tile 0 of level 0 now comes from the new map.
    manager.UpdatePosition(Degrees(0.005), Degrees(0.005));
    i32 level = -1;
    CFixed distance(1.0), low, high;
    ASSERT_TRUE(manager.ChooseRasterLevel(level, distance, low, high));
    ASSERT_TRUE(manager.UpdatePosition(Degrees(0.005), Degrees(0.005)));
    manager.m_pRenderer = &m_renderer;
    TopDownCamera(0.005, 0.005, 0.05);
    GroundCorners(0.002, 0.002, 0.008, 0.008);
    manager.UpdateVisibleTiles();
    ASSERT_EQ(manager.m_visibleTiles, std::vector<u32>{0});
    manager.DrawRasterTiles();
    EXPECT_EQ(Window(m_width / 2, m_height / 2), TileColor(1, 0, 0));
}

TEST_F(TextureManagerTest, RendererDeletesItsTextureManager)
{
    WriteMap("a.rdb", MakeMap("aaa", 0, {{1.0, 1, 1}}));
    u32 texture = 0;
    {
        CMapRenderer renderer;
        renderer.m_pTextureManager = std::make_unique<CTextureManager>(WideFolder());
        renderer.m_pTextureManager->m_pRenderer = &renderer;
        ASSERT_TRUE(renderer.m_pTextureManager->OpenRasterMap(u"a.rdb"));
        const RasterTileSlot* slot = renderer.m_pTextureManager->GetTile(0, 0);
        ASSERT_NE(slot, nullptr);
        texture = static_cast<u32>(slot->textureId);
        ASSERT_NE(SglTextureById(texture), nullptr);
    }
    EXPECT_EQ(SglTextureById(texture), nullptr);
}

TEST_F(TextureManagerTest, DrawsTheVisibleTilesInPlace)
{
    // 8 x 4 tiles: the view takes the 24 lowest numbers of those it covers.
    WriteMap("m.rdb", MakeMap("grid", 0, {{1.0, 8, 4}}));
    CTextureManager manager(WideFolder());
    manager.m_pRenderer = &m_renderer;
    ASSERT_TRUE(manager.OpenRasterMap(u"m.rdb"));
    manager.UpdatePosition(Degrees(0.02), Degrees(0.04));
    i32 level = -1;
    CFixed distance(1.0), low, high;
    ASSERT_TRUE(manager.ChooseRasterLevel(level, distance, low, high));
    ASSERT_TRUE(manager.UpdatePosition(Degrees(0.02), Degrees(0.04)));
    const double halfWidth = 1.3;
    TopDownCamera(0.02, 0.04, halfWidth);
    GroundCorners(0.001, 0.001, 0.039, 0.079);
    manager.UpdateVisibleTiles();
    std::vector<u32> lowest(24);
    for (u32 i = 0; i < 24; ++i)
        lowest[i] = i;
    EXPECT_EQ(manager.m_visibleTiles, lowest);
    Fill(0x1234);
    manager.DrawRasterTiles();
    SaveShot("raster_tiles");

    // The pixel over the middle of tile (row r, column c) shows its colour;
    // north is up, east right.
    const double metresPerDegree = 6378137.0 * 3.14159265358979 / 180;
    const double pixelsPerScene = m_width / (2 * halfWidth);
    auto windowOf = [&](double lat, double lon) {
        const int x = m_width / 2 + static_cast<int>((lon - 0.04) * metresPerDegree / 4096 * pixelsPerScene);
        const int y = m_height / 2 + static_cast<int>((lat - 0.02) * metresPerDegree / 4096 * pixelsPerScene);
        return std::pair<int, int>(x, y);
    };
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 8; ++col)
        {
            const auto [x, y] = windowOf(0.01 * row + 0.005, 0.01 * col + 0.005);
            if (x < 0 || y < 0 || x >= m_width || y >= m_height)
                continue;
            SCOPED_TRACE(testing::Message() << "tile " << row * 8 + col);
            const uint16_t want = row * 8 + col < 24 ? TileColor(0, 0, row * 8 + col) : 0x1234;
            EXPECT_EQ(Window(x, y), want);
        }
}

TEST_F(TextureManagerTest, OutsideTheLevelCoversTheViewWithNoMap)
{
    WriteMap("m.rdb", MakeMap("grid", 0, {{1.0, 1, 1}}));
    CTextureManager manager(WideFolder());
    manager.m_pRenderer = &m_renderer;
    m_renderer.m_pIconCache = &m_icons;
    m_icons.AddIcon(u"nomap.png", 0xFF00C000); // green, opaque
    ASSERT_TRUE(manager.OpenRasterMap(u"m.rdb"));
    EXPECT_FALSE(manager.UpdatePosition(Degrees(5), Degrees(5)));
    TopDownCamera(5, 5, 0.1);
    manager.DrawRasterTiles();
    // The fake icon is 16 x 16 with a white frame, repeated every 256 pixels.
    EXPECT_EQ(Window(100, 100), 0x0600); // green 0xC0 of 255
    EXPECT_EQ(Window(0, 0), 0xFFFF);
    // Inside again: no background.
    Fill(0x1234);
    EXPECT_FALSE(manager.UpdatePosition(Degrees(0.005), Degrees(0.005))); // no level chosen yet
    i32 level = -1;
    CFixed distance(1.0), low, high;
    ASSERT_TRUE(manager.ChooseRasterLevel(level, distance, low, high));
    EXPECT_TRUE(manager.UpdatePosition(Degrees(0.005), Degrees(0.005)));
    manager.DrawRasterTiles();
    EXPECT_EQ(Window(100, 100), 0x1234);
}

// ---- the map list -------------------------------------------------------------

class MapListTest : public TextureManagerTest
{
public:
    void SetUp() override
    {
        TextureManagerTest::SetUp();
        // Before any text is drawn: a font loaded without them stays faceless.
        m_haveFonts = MountTestFonts();
        // Three levels; level 1 covers only tiles far away from the others.
        RdbWriter w("lst");
        for (int l = 0; l < 3; ++l)
        {
            w.AddLevel(u"Level " + std::u16string(1, static_cast<char16_t>(u'0' + l)), 1.0);
            std::vector<uint8_t> payload;
            std::vector<uint16_t> pixels(256 * 256, 0x7BEF);
            EncodeRasterTile(pixels.data(), payload);
            const int32_t base = l == 1 ? 10 * kDeg : 0;
            w.AddTile(static_cast<uint32_t>(l), {base + kTile, base, base, base + kTile}, payload);
        }
        WriteMap("m.rdb", w.Build());
        m_manager = std::make_unique<CTextureManager>(WideFolder());
        ASSERT_TRUE(m_manager->OpenRasterMap(u"m.rdb"));
        m_manager->UpdatePosition(Degrees(0.005), Degrees(0.005));
        m_manager->m_pRenderer = &m_renderer;
        m_renderer.m_windowWidth = m_width;
        m_renderer.m_windowHeight = m_height;
    }

    void Draw()
    {
        PushIdentity();
        m_manager->DrawMapList(CFixed(double(m_width) / m_height));
        EndWindowSpace();
    }

    std::unique_ptr<CTextureManager> m_manager;
    bool m_haveFonts = false;
};

TEST_F(MapListTest, HitTestSkipsHiddenLevelRows)
{
    Draw();
    ASSERT_EQ(m_manager->m_rowShown, (std::vector<u8>{1, 0, 1, 1, 1}));
    EXPECT_EQ(m_manager->m_rowCount, 4u);
    struct Case
    {
        double x, y;
        int row, visible;
    };
    const Case cases[] = {
        {0.5, 0.05, 0, 0},    {0.5, 0.12, -1, -1}, // the bottom edge of row 0
        {0.5, 0.125, -1, -1},                      // the gap
        {0.5, 0.13, 2, 1},                         // the second shown row is level 2
        {0.5, 0.25, 3, 2},                         // "<=>"
        {0.5, 0.36, 4, 3},                         // vector maps
        {0.5, 0.47, -1, -1},                       // below the list
        {0.98, 0.05, -1, -1}, {0.01, 0.05, -1, -1}, {0.02, 0.05, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        m_manager->HitTestMapList(CFixed(c.x), CFixed(c.y));
        EXPECT_EQ(m_manager->m_selectedRow, c.row);
        EXPECT_EQ(m_manager->m_selectedVisibleRow, c.visible);
    }
}

TEST_F(MapListTest, SelectionFollowsShownRows)
{
    // A pending row on a hidden level moves to the next row.
    m_manager->m_pendingRow = 1;
    Draw();
    EXPECT_EQ(m_manager->m_selectedRow, 2);
    EXPECT_EQ(m_manager->m_pendingRow, -1);
    m_manager->SelectMapListRow(1);
    EXPECT_EQ(m_manager->m_selectedRow, 2);
    EXPECT_EQ(m_manager->m_selectedVisibleRow, 1);
    m_manager->SelectMapListRow(9);
    EXPECT_EQ(m_manager->m_selectedRow, 2);

    // Every level hidden: the first shown row is "<=>".
    m_manager->UpdatePosition(Degrees(40), Degrees(40));
    Draw();
    m_manager->SelectMapListRow(0);
    EXPECT_EQ(m_manager->m_selectedRow, 3);
    EXPECT_EQ(m_manager->m_selectedVisibleRow, 0);
}

TEST_F(MapListTest, ManyMapsStayWithinTheRowTable)
{
    for (int i = 0; i < 12; ++i)
        WriteMap("map" + std::to_string(10 + i) + ".rdb", MakeMap("m" + std::to_string(10 + i), 0, {{1.0, 1, 1}}));
    m_manager->ScanRasterMaps();
    ASSERT_EQ(m_manager->GetMapList().size(), 13u);
    m_manager->m_listShowsMaps = 1;
    m_manager->m_pendingRow = 12;
    Draw();
    EXPECT_EQ(m_manager->m_rowShown.size(), 11u);
    EXPECT_EQ(m_manager->m_rowCount, 11u);
    EXPECT_EQ(m_manager->m_selectedRow, -1); // beyond the rows: not taken
    m_manager->HitTestMapList(CFixed(0.5), CFixed(0.02 + 0.11 * 8 + 0.05));
    EXPECT_EQ(m_manager->m_selectedRow, 8);
}

TEST_F(MapListTest, DrawsTranslucentRowsWithCentredTexts)
{
    if (!m_haveFonts)
        GTEST_SKIP() << "fonts-dejavu-core is missing";
    Fill(0xFFFF);
    m_manager->m_pendingRow = 0;
    Draw();
    SaveShot("raster_map_list");
    // Row 0 is selected (opaque black), "<=>" translucent over white.
    const int rowY = static_cast<int>(0.07 * m_height);
    EXPECT_EQ(At(10, rowY), 0x0000);
    const int extraY = static_cast<int>((0.02 + 0.22 + 0.005) * m_height);
    EXPECT_NE(At(10, extraY), 0x0000);
    EXPECT_NE(At(10, extraY), 0xFFFF);
    // Outside the rows the map stays.
    EXPECT_EQ(At(2, rowY), 0xFFFF);
    EXPECT_EQ(At(m_width / 2, static_cast<int>(0.9 * m_height)), 0xFFFF);
    // White text in the middle of row 0, green text in the "<=>" row
    // (anti-aliased: near the colour).
    auto near = [](uint16_t p, const RgbaColor& c) {
        return std::abs(int(p >> 11) - c.r / 8) <= 2 && std::abs(int(p >> 5 & 63) - c.g / 4) <= 4 &&
               std::abs(int(p & 31) - c.b / 8) <= 2;
    };
    int white = 0, green = 0;
    for (int x = m_width / 3; x < 2 * m_width / 3; ++x)
        for (int y = static_cast<int>(0.02 * m_height); y < static_cast<int>(0.34 * m_height); ++y)
        {
            white += near(At(x, y), {255, 255, 255, 255}) && y < static_cast<int>(0.12 * m_height);
            green += near(At(x, y), {0x80, 0xFF, 0x80, 255});
        }
    EXPECT_GT(white, 20);
    EXPECT_GT(green, 20);
}
