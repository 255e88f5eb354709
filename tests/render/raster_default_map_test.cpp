// The raster map of the kit's default map, made as the kit makes it: the
// Berlin district of sumo-tools' DRT scenario compiled by the map compiler
// (tests/support/default_maps.h), its shapes drawn into tiles by
// tools/rdbwrite, and the tiles drawn by the texture manager into an
// 800 x 480 view (build/<dir>/render_shots/raster_default_map.png, and
// raster_default_map_edge.png over "nomap.png").
#include "core/text_convert.h"
#include "mapdata/raster_map.h"
#include "raster_view.h"
#include "render/renderer_statics.h"
#include "render/texture_manager.h"
#include "tests/support/default_maps.h"
#include "tests/support/temp_dir.h"
#include "tools/rdbwrite/map_tiles.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

namespace
{
constexpr double kMetresPerDegree = 6378137.0 * 3.14159265358979323846 / 180;
} // namespace

TEST_F(RasterViewTest, DefaultMapDrawsFromItsRasterTiles)
{
    const std::string missing = MissingDefaultMapSource();
    if (!missing.empty())
        GTEST_SKIP() << missing << " is missing (scripts/bootstrap installs sumo-tools, python-osmnx-doc)";
    TempDir dir;
    MapCompileReport berlin, oakland;
    std::string error;
    ASSERT_TRUE(CompileDefaultMaps(VQ_SOURCE_DIR, dir.Root(), berlin, oakland, error)) << error;

    // Two levels, as the kit step draws them but fewer.
    ShapeTileRenderer shapes;
    ASSERT_TRUE(shapes.AddShapesFile(dir.Path("maps/d11.sh")));
    RdbTileRect bounds;
    ASSERT_TRUE(shapes.GetBounds(bounds));
    RdbWriter writer("ber");
    ASSERT_TRUE(BuildRasterMap(shapes, {{u"Streets", 2}, {u"Town", 8}}, writer, "", error)) << error;
    std::filesystem::create_directories(dir.Path("rdb_data"));
    ASSERT_TRUE(writer.Write(dir.Path("rdb_data/berlin.rdb")));
    EXPECT_EQ(writer.TileCount(0), RasterTileGrid(bounds, 2).size());

    MakeSurface(800, 480);
    SglViewport(0, 0, m_width, m_height);
    g_currentDbVar.Set(CStr());
    const std::string folder = dir.Path("rdb_data");
    CTextureManager manager(Utf8ToWide(folder.c_str(), folder.size()));
    manager.m_pRenderer = &m_renderer;
    ASSERT_TRUE(manager.OpenSelectedRasterMap());
    EXPECT_EQ(manager.GetCurrentDisplayCode(), CStr(u"BER"));

    // Where the streets are densest (the tile that packs largest), at about
    // one texel per pixel: the streets level. The view stays inside the map.
    const double halfWidth = m_width / 2.0 * 2 / 4096; // 2 m per pixel, in scene units
    const double units = CGeoPoint::kUnitsPerDegree;
    CRasterMapDb* db = manager.GetDatabase();
    RasterTileEntry densest;
    for (u32 t = 0; t < db->GetLevel(0)->GetTileCount(); ++t)
    {
        const RasterTileEntry e = db->ReadTileEntry(0, t);
        if (e.payloadSize > densest.payloadSize)
            densest = e;
    }
    ASSERT_TRUE(densest.HasPayload());
    const double dLat = halfWidth * m_height / m_width * 4096 / kMetresPerDegree;
    const double dLon =
        halfWidth * 4096 / (kMetresPerDegree * std::cos(densest.south / units * 3.14159265358979 / 180));
    const double lat = std::clamp((double(densest.north) + densest.south) / 2 / units, bounds.south / units + dLat,
                                  bounds.north / units - dLat);
    const double lon = std::clamp((double(densest.west) + densest.east) / 2 / units, bounds.west / units + dLon,
                                  bounds.east / units - dLon);
    const CGeoPoint middle = GeoDegrees(lat, lon);
    manager.UpdatePosition(CGeoPoint::UnitsToDegrees(middle.lat), CGeoPoint::UnitsToDegrees(middle.lon));
    i32 level = -1;
    CFixed distance = manager.GetLevelDistance(0);
    CFixed low, high;
    ASSERT_TRUE(manager.ChooseRasterLevel(level, distance, low, high));
    EXPECT_EQ(level, 0);
    ASSERT_TRUE(manager.UpdatePosition(CGeoPoint::UnitsToDegrees(middle.lat), CGeoPoint::UnitsToDegrees(middle.lon)));

    TopDownCamera(lat, lon, halfWidth);
    GroundCorners(lat - dLat, lon - dLon, lat + dLat, lon + dLon);
    manager.UpdateVisibleTiles();
    EXPECT_GE(manager.m_visibleTiles.size(), 4u);
    EXPECT_LE(manager.m_visibleTiles.size(), 24u);

    Fill(0x1234);
    manager.DrawRasterTiles();
    SaveShot("raster_default_map");

    // The view lies inside the map: tiles cover all of it, mostly land, with
    // streets across it.
    std::map<uint16_t, int> colors;
    for (uint16_t p : m_pixels)
        ++colors[p];
    EXPECT_EQ(colors[0x1234], 0);
    const uint16_t land = 0xF79C; // 0xF6F2E6 in 5/6/5 bits
    EXPECT_GT(colors[land], m_width * m_height / 3);
    int roads = 0;
    for (const auto& [color, count] : colors)
        if (color != land && (color >> 11) < 28)
            roads += count;
    EXPECT_GT(roads, m_width * m_height / 50);

    // At the map's north-west corner: the tiles found while the position was
    // inside are drawn over "nomap.png" once it lies outside.
    PngIconCache icons(VQ_SOURCE_DIR "/data/engine");
    m_renderer.m_pIconCache = &icons;
    const double north = bounds.north / units, west = bounds.west / units;
    const CGeoPoint inside = GeoDegrees(north - dLat / 2, west + dLon / 2);
    ASSERT_TRUE(manager.UpdatePosition(CGeoPoint::UnitsToDegrees(inside.lat), CGeoPoint::UnitsToDegrees(inside.lon)));
    TopDownCamera(north, west, halfWidth);
    GroundCorners(north - dLat, west - dLon, north + dLat, west + dLon);
    manager.UpdateVisibleTiles();
    EXPECT_FALSE(manager.m_visibleTiles.empty());
    const CGeoPoint outside = GeoDegrees(north + dLat / 2, west - dLon / 2);
    EXPECT_FALSE(
        manager.UpdatePosition(CGeoPoint::UnitsToDegrees(outside.lat), CGeoPoint::UnitsToDegrees(outside.lon)));
    Fill(0x1234);
    manager.DrawRasterTiles();
    SaveShot("raster_default_map_edge");
    colors.clear();
    for (uint16_t p : m_pixels)
        ++colors[p];
    EXPECT_EQ(colors[0x1234], 0);
    EXPECT_GT(colors[0xE73C] + colors[0xDEFB], m_width * m_height / 4); // the no-map greys
    EXPECT_GT(colors[land], m_width * m_height / 20);
}
