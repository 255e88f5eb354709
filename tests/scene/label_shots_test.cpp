// Pictures of the scene's labels and overlays on the kit's real map (the
// Berlin district of sumo-tools' DRT scenario, compiled as the kit does),
// written to build/<dir>/scene_shots/ for a look: an 800 x 480 view in 2-D
// and in 3-D with the cells the generator converts, road names at the middle
// point and along the roads, and, from doubles and a small cell of our own
// (the district's data has none of them), settlements, points of interest,
// a point label, a favourite, a traffic marker and a route along real
// streets.
#include "mapdata/map_data_settings.h"
#include "mapdata/shape_format.h"
#include "render/draw_passes.h"
#include "render/scene_hooks.h"
#include "scene/element_conversion.h"
#include "scene/geo_object_generator.h"
#include "tests/scene/label_test_util.h"
#include "tests/scene/kit_maps.h"
#include "tests/support/map_services.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

namespace
{
constexpr i32 kWidth = 800;
constexpr i32 kHeight = 480;

class LabelShots : public RenderTest
{
public:
    // gtest runs TearDown even when SetUp skips, so TearDown has to cope with services, cache and
    // generator still being null.
    void SetUp() override
    {
        RenderTest::SetUp();
        if (SceneKitMaps().folder.empty())
            GTEST_SKIP() << "the kit's map sources are not installed";
        MakeSurface(kWidth, kHeight);
        SglViewport(0, 0, kWidth, kHeight);
        SglEnable(GL_BLEND);
        SglBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        ASSERT_TRUE(MountTestFonts());
        ASSERT_TRUE(MountEngineData());
        services = std::make_unique<MapServices>(std::vector<std::string>{SceneKitMaps().folder});
        ASSERT_EQ(services->shapes.LoadDatabases(), 0);
    }
    // The order matters: the generator goes first, as it was given pointers to the fixture's
    // doubles and has a thread of its own. The renderer's traffic pointer and the published frame
    // context are cleared next, before the cache they lead to is freed, and the renderer itself
    // goes last.
    void TearDown() override
    {
        generator.reset();
        m_renderer.m_pTrafficStore.store(nullptr);
        PublishFrameContext(nullptr, nullptr, nullptr);
        FreeLabelGrid();
        cache.reset();
        ReleaseGlyphTextures();
        services.reset();
        RenderTest::TearDown();
    }

    // A point east and north of the view's centre by metres.
    MapPoint Offset(double east, double north) const
    {
        // Map units are 1/3600000 of a degree, about 32.4 to a metre northwards. Degrees of
        // longitude are shorter at Berlin's latitude, so a metre east takes more of them, 53.7:
        // 100 m east is about 5370 units.
        return MapPoint{centre.x + static_cast<i32>(east * 53.7), centre.y + static_cast<i32>(north * 32.4)};
    }

    // The camera over the centre and the frame's projection, as the map view
    // sets them up.
    void SetupView(bool threeD, double eyeMetres)
    {
        // A scene unit is 4096 m, so an eye distance of 500 m becomes about 0.122.
        camera.SetEyeDistance(CFixed(eyeMetres / 4096));
        camera.SetFollowing(threeD ? 1 : 0);
        const CVector3 target = MapPointToScene(centre);
        if (threeD)
            camera.Setup3D(target);
        else
            camera.Setup2D(target);
        ASSERT_NE(camera.SetupView(CFixed(double(kWidth) / kHeight)), nullptr);
        SglMatrixMode(GL_PROJECTION);
        SglLoadIdentity();
        // The aspect ratio, 800 / 480, has to be the one given to the camera above, or the ground
        // area used to query cells would not match the picture.
        SglPerspective(CFixed(45.0), CFixed(double(kWidth) / kHeight), CFixed::FromRaw(429496),
                       camera.GetFarDistance());
        // Back to the modelview stack, so that later matrix calls leave the projection alone.
        SglMatrixMode(GL_MODELVIEW);
        m_renderer.m_pCamera = &camera;
        m_renderer.m_pStyle = &sheet;
        // The context takes the cache's bare pointer, so the cache of this shot must exist before
        // SetupView is called.
        PublishFrameContext(&sheet, cache.get(), &camera);
        UpdateFrameViewVectors(camera);
    }

    // The level-0 cells under the camera's ground area.
    CShapeCellRefMap ViewCells()
    {
        CQueryArea area;
        area.SetKind(CQueryArea::kPolygon);
        MapPoint ring[4];
        for (int i = 0; i < 4; ++i)
        {
            const CGeoPoint g = VectorToGeoPoint(FxVec3Scaled(camera.GetGroundPoints()[i], CFixed::FromInt(4096)));
            ring[i] = MapPoint{g.lon, g.lat};
        }
        area.Append(ring, 4);
        u8 complete = 0;
        CShapeCellRefMap cells;
        services->shapes.QueryCells(0, area, {}, complete, cells, CShapeService::kAllElements);
        return cells;
    }

    // Road elements on the screen joined end to end from the one nearest
    // start: a route along real streets, in scene units.
    std::vector<CVector3> RouteAlongStreets(const CShapeCellRefMap& cells, const MapPoint& start)
    {
        std::vector<MapPoint> route;
        // Without this the element just added would win the next step, as its own end lies at
        // distance 0, and the route would run straight back.
        std::set<std::pair<const CShapeCell*, u32>> used;
        MapPoint at = start;
        for (int step = 0; step < 12; ++step)
        {
            const ShapeElementRef* best = nullptr;
            bool reversed = false;
            // The first road may begin at any distance. Later ones must begin less than 64 units
            // from the route's end, roughly one to two metres, so the line has no visible gaps.
            i64 bestDistance = step == 0 ? INT64_MAX : 64;
            for (const ShapeElementRef& e : cells.elements)
            {
                if (e.cell->GetElementClass(e.element) != kShapeRoadClass || used.count({e.cell, e.element}))
                    continue;
                const u32 n = e.cell->GetPartPointCount(e.element, 0);
                const MapPoint* p = e.cell->GetPartPoints(e.element, 0);
                // Only roads whose masked class is 6 or lower count, and both ends must be on the
                // screen; points in between are not checked.
                if (n < 2 || (e.cell->GetElement(e.element).attributes & kRoadClassMask) > 6 ||
                    !OnScreen(p[0]) || !OnScreen(p[n - 1]))
                    continue;
                for (bool back : {false, true})
                {
                    const MapPoint& end = back ? p[n - 1] : p[0];
                    // Distance is the sum of the two axis differences, which is enough for
                    // ranking. As the test below is strict, the first of several equal ends is
                    // kept.
                    const i64 d = std::abs(i64{end.x} - at.x) + std::abs(i64{end.y} - at.y);
                    if (d < bestDistance)
                    {
                        bestDistance = d;
                        best = &e;
                        reversed = back;
                    }
                }
            }
            if (!best)
                break;
            used.insert({best->cell, best->element});
            const u32 n = best->cell->GetPartPointCount(best->element, 0);
            const MapPoint* p = best->cell->GetPartPoints(best->element, 0);
            // The first point of a joined element is added too, so a joint appears twice: elements
            // of 3 and 4 points give 7 points.
            for (u32 i = 0; i < n; ++i)
                route.push_back(p[reversed ? n - 1 - i : i]);
            at = route.back();
        }
        std::vector<CVector3> scene;
        for (const MapPoint& p : route)
            scene.push_back(MapPointToScene(p));
        return scene;
    }

    bool OnScreen(const MapPoint& p) const
    {
        const CVector3 v = MapPointToScene(p);
        return m_renderer.ProjectToScreen(v.x, v.y, v.z);
    }

    // The cells as the frame draws them (areas and strips, then lines),
    // without culling, in the cells' painting order.
    void DrawCells()
    {
        std::vector<const CellDrawList*> cells;
        for (const auto& [id, object] : m_renderer.m_cells)
            cells.push_back(object.get());
        std::vector<CVector3> points;
        // The callback gets the entries of all cells merged into one painting order; drawing cell
        // by cell would let one cell's areas cover its neighbour's lines.
        MergeCellEntries(cells, [&](const CellDrawList&, const CellEntry& entry) {
            for (const CellItem& item : entry.items)
            {
                const u32 n = item.PointCount();
                if (n == 0)
                    continue;
                // One buffer serves all items. It must have room for n points before unpacking,
                // which writes straight into it.
                points.resize(n);
                if (!UnpackCellPoints(item.Points(), n, points.data()))
                    continue;
                SetColorBGR(item.color, CFixed(1.0));
                if (item.styleKind == kStyleLine)
                {
                    // The width is renderer state and stays set, so it is given anew for each
                    // line.
                    SglLineWidth(item.Width());
                    if (entry.kind == 5)
                        DrawWideLineStrip(points.data(), n);
                    else
                        DrawLineStrip(points.data(), n);
                }
                else if (n >= 3)
                {
                    DrawFilledStrip(&camera, points.data(), n, item.styleKind == kStyleColoredPolygon, false,
                                    CFixed(1.0));
                }
            }
        });
    }

    // One frame: the scene built by a delivery and take-over, the pass's
    // objects, then cells and layers 6-13 drawn and saved.
    void Shoot(bool threeD, const std::string& name)
    {
        const std::string style = threeD ? "/day_settings3d.xml" : "/day_settings2d.xml";
        ASSERT_EQ(sheet.Load(CStr(Utf8ToWide(CStrA(style.c_str())))), kStyleLoadOk);
        cache = std::make_unique<CIconCache>(&sheet);
        SetupView(threeD, threeD ? 500 : 380);

        CShapeCellRefMap cells = ViewCells();
        ASSERT_FALSE(cells.cells.empty());
        // What the district lacks, in a cell of our own over it.
        ShapeCellDesc extra;
        // Makes an element of one part with a single point; the class word goes into attributes
        // and the id into segmentLink.
        const auto point = [](u8 elementClass, u16 classWord, const char16_t* name, MapPoint at, u32 id) {
            ShapeElementDesc e;
            e.elementClass = elementClass;
            e.attributes = classWord;
            e.segmentLink = id;
            e.name = name;
            e.parts = {{at}};
            return e;
        };
        extra.elements = {
            point(kShapeSettlementClass, 3500, u"Mitte", Offset(-170, 60), 1),
            point(kShapeSettlementClass, 250, u"Moabit", Offset(150, -70), 2),
            point(kShapeSettlementClass, 12, u"Stralau", Offset(-60, -110), 3),
            point(kShapePoiClass, 7311, u"Tankstelle", Offset(60, 40), 4),
            point(kShapePoiClass, 7004, u"Cafe", Offset(-40, -30), 5),
            point(kShapePoiClass, 7314, u"Hotel", Offset(210, 60), 6),
            point(kShapeLabelClass, 4, u"Spreebogen", Offset(40, 100), 7),
        };
        const CShapeCellRef own = MakeSceneTestCell(0x7FFF0000, extra);
        ASSERT_TRUE(own);
        cells.cells.insert(own);
        // The cell set and the element list are separate, so both must learn of the new cell. The
        // list holds bare pointers; own and the set keep the cell alive.
        for (u32 n = 0; n < own->GetElementCount(); ++n)
            cells.elements.push_back({own.Get(), n});

        // A traffic event on a road near the middle of the view, and a
        // favourite.
        m_renderer.SaveProjection();
        for (const ShapeElementRef& e : cells.elements)
        {
            const ShapeElementInfo info = e.cell->GetElement(e.element);
            if (info.elementClass != kShapeRoadClass || e.cell == own.Get() ||
                e.cell->GetPartPointCount(e.element, 0) < 3)
                continue;
            // With at least three points, index 1 is an inner point of the road, not one of its
            // ends. The first road with this point in the window rectangle 200 to 600 by 100 to
            // 300 gets the event.
            const CVector3 middle = MapPointToScene(e.cell->GetPartPoints(e.element, 0)[1]);
            CFixed wx, wy, wz;
            if (SglProject(middle.x, middle.y, middle.z, g_savedModelview, g_savedProjection, g_savedViewport, &wx,
                           &wy, &wz) &&
                wx > CFixed(200.0) && wx < CFixed(600.0) && wy > CFixed(100.0) && wy < CFixed(300.0))
            {
                // The event is keyed by the element's value, so other elements carrying the same
                // value show it too.
                traffic.SetEvent(info.value, 3);
                break;
            }
        }
        m_renderer.m_pTrafficStore.store(&traffic);
        FavoriteHit favourite;
        const MapPoint home = Offset(-120, -40);
        // CGeoPoint takes latitude first, while a MapPoint holds longitude in x and latitude in y.
        favourite.position = CGeoPoint(home.y, home.x);
        favourite.id = 1;
        favourite.shown = 1;
        favourites.records = {favourite};

        generator = std::make_unique<CGeoObjectGenerator>();
        generator->Setup(&shapes, nullptr, &favourites);
        // The request goes to a double; the cells reach the generator through the direct
        // OnCellsReady call further down.
        generator->RequestViewCells(camera, &sheet);
        // These are the class words of the three points of interest placed above.
        generator->SetShownPoiCategories({7311, 7004, 7314});
        // The route starts at the vehicle, where the route layer's line
        // begins.
        const std::vector<CVector3> route = RouteAlongStreets(cells, Offset(-200, -100));
        // SetVehicle needs the first two points.
        ASSERT_GE(route.size(), 2u);
        camera.SetVehicle(route[0], route[1]);
        generator->SetRoutePolyline(route);
        // Read before the delivery: if the thread finished its pass before the count was taken,
        // the loop below would see no change and wait out its full 30 seconds.
        const u32 passes = generator->GetThread()->GetPassCount();
        generator->OnCellsReady(0, 0, cells);
        generator->TakeOver(nullptr, m_renderer);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The pass runs on the generator's thread, so this polls until the count moves. A timeout
        // merely ends the loop and leaves the verdict to the assertion after it.
        while (generator->GetThread()->GetPassCount() == passes && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_TRUE(generator->MoveNewestObjects(m_renderer));

        // The frame.
        const u32 background = sheet.GetBackgroundColor();
        // The sheet's colour has red in the lowest byte: 0x00302010 would give red 16 / 255, green
        // 32 / 255 and blue 48 / 255.
        SglClearColor(CFixed((background & 0xFF) / 255.0), CFixed(((background >> 8) & 0xFF) / 255.0),
                      CFixed(((background >> 16) & 0xFF) / 255.0), CFixed(1.0));
        SglClearSurface(Surface(), SGL_CLEAR_COLOR);
        m_renderer.BeginFrame();
        DrawCells();
        // The cells are already drawn, and rising layer numbers put each layer over the ones
        // before it.
        for (u32 layer = kFirstSceneLayer; layer <= kLastSceneLayer; ++layer)
            m_renderer.DrawLayer(layer, cache.get(), layer == kLayerPoiIcons);
        EXPECT_EQ(g_sglContext.error, 0u);
        const std::filesystem::path dir = std::filesystem::path(VQ_BINARY_DIR) / "scene_shots";
        std::filesystem::create_directories(dir);
        plat::WriteRgb565Png((dir / (name + ".png")).string(), m_pixels.data(), m_width, m_height, m_width);
    }

    size_t LayerSize(u32 layer) const { return m_renderer.m_drawLists[layer].size(); }

    std::unique_ptr<MapServices> services;
    Utf8MapData utf8;
    // Set by the test body before the first shot; SetupView and Offset both measure from it.
    MapPoint centre;
    CStyleSheet sheet;
    std::unique_ptr<CIconCache> cache;
    CViewCamera camera;
    FakeShapeRequests shapes;
    FakeFavoritesStore favourites;
    FakeTrafficStore traffic;
    // Declared after the doubles it points to, so it would also be destroyed before them.
    std::unique_ptr<CGeoObjectGenerator> generator;
};
} // namespace

TEST_F(LabelShots, BerlinIn2DAnd3D)
{
    // The middle of the district's level-0 cells.
    CQueryArea berlin;
    berlin.SetKind(CQueryArea::kPolygon);
    // Map units per degree; 53 degrees make 190800000, well within an i32.
    const i32 degree = 3600000;
    const MapPoint ring[4] = {{12 * degree, 52 * degree}, {14 * degree, 52 * degree}, {14 * degree, 53 * degree},
                              {12 * degree, 53 * degree}};
    berlin.Append(ring, 4);
    u8 complete = 0;
    CShapeCellRefMap all;
    services->shapes.QueryCells(0, berlin, {}, complete, all, CShapeService::kAllElements);
    ASSERT_FALSE(all.cells.empty());
    // 64-bit sums are needed: a latitude near 52.5 degrees is about 189000000 units, so a dozen
    // roads already exceed an i32.
    i64 x = 0, y = 0, n = 0;
    for (const ShapeElementRef& e : all.elements)
        if (e.cell->GetElementClass(e.element) == kShapeRoadClass && e.cell->GetPartPointCount(e.element, 0) > 0)
        {
            // One point per road element is enough for a mean that lands among the roads, where
            // there is something to draw.
            const MapPoint& p = e.cell->GetPartPoints(e.element, 0)[0];
            x += p.x;
            y += p.y;
            ++n;
        }
    ASSERT_GT(n, 0);
    centre = MapPoint{static_cast<i32>(x / n), static_cast<i32>(y / n)};

    for (bool threeD : {false, true})
    {
        SCOPED_TRACE(threeD ? "3-D" : "2-D");
        Shoot(threeD, threeD ? "berlin_labels_3d" : "berlin_labels_2d");
        // The flat view must show all three settlements, the tilted one at least one of them.
        EXPECT_GE(LayerSize(kLayerSettlements), threeD ? 1u : 3u);
        // Counted together, since the check is that enough names are shown, not which of the two
        // layers holds them.
        EXPECT_GE(LayerSize(kLayerBoxedLabels) + LayerSize(kLayerRoadLabels), 3u);
        EXPECT_EQ(LayerSize(kLayerFavourites), 1u);
        EXPECT_GE(LayerSize(kLayerTraffic), 1u);   // every element of the road
        EXPECT_EQ(LayerSize(kLayerRoute), 1u);
        EXPECT_GE(LayerSize(kLayerPoiIcons), 2u);
        // The next shot reloads the sheet and replaces the cache, so the generator that was given
        // this sheet is gone before that begins.
        generator.reset();
    }
}
