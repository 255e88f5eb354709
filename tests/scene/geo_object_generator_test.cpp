// The map-object generator with a fake shapes service that delivers when the
// test says so: requests, deliveries, take-overs, passes on the generator's
// own thread with its object cache, wake-ups, and stopping.
#include "scene/geo_object_generator.h"

#include "core/geo.h"
#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/map_data_settings.h"
#include "mapdata/shape_format.h"
#include "platform/message_queue.h"
#include "render/map_renderer.h"
#include "scene/style_sheet.h"
#include "scene/view_camera.h"
#include "shell/app_frame.h"
#include "tests/support/scene_test_doubles.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tools/mapwrite/synthetic_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace
{
constexpr i32 kLat = 189072000;
constexpr i32 kLon = 48240000;
constexpr i32 kCellSide = 3200; // map units, about 100 m north-south
constexpr u32 kFirstId = 91000;

ShapeCellDesc CityCell(u32 i)
{
    const i32 x = kLon + static_cast<i32>(i % 6) * kCellSide;
    const i32 y = kLat + static_cast<i32>(i / 6) * kCellSide;
    ShapeElementDesc road;
    road.elementClass = kShapeRoadClass;
    road.attributes = kRoadSecondary;
    road.direction = kShapeDirForward;
    road.segmentLink = 500 + i;
    road.value = 500 + i;
    road.parts = {{{x + 160, y + 160}, {x + 160, y + kCellSide / 2}, {x + 160, y + kCellSide - 160}}};
    ShapeElementDesc park;
    park.elementClass = kShapeAreaClass;
    park.attributes = kAreaPark;
    park.parts = {{{x + 640, y + 640}, {x + 1920, y + 640}, {x + 1920, y + 1920}, {x + 640, y + 1920}}};
    ShapeCellDesc cell;
    cell.elements = {road, park};
    return cell;
}

// Cells first .. first + count - 1 of the town, with ids from kFirstId.
std::vector<CShapeCellRef> CityCells(u32 first, u32 count)
{
    std::vector<CShapeCellRef> cells;
    for (u32 i = first; i < first + count; i++)
        cells.push_back(MakeSceneTestCell(kFirstId + i, CityCell(i)));
    return cells;
}

std::vector<u32> Ids(u32 first, u32 count)
{
    std::vector<u32> ids;
    for (u32 i = first; i < first + count; i++)
        ids.push_back(kFirstId + i);
    return ids;
}


class Generator : public testing::Test
{
protected:
    void SetUp() override
    {
        generator = std::make_unique<CGeoObjectGenerator>();
        generator->Setup(&shapes, &window, &favorites);
        PublishFrameContext(&sheet, nullptr, &camera);
    }
    void TearDown() override
    {
        generator.reset();
        PublishFrameContext(nullptr, nullptr, nullptr);
    }

    CGeoObjectThread& Thread() { return *generator->GetThread(); }
    // Nothing to do and no wake-up waiting: no pass runs until the next one.
    // The wake-up is read first: the test is the only one that wakes.
    bool WaitIdle()
    {
        return WaitUntil([&] { return !Thread().IsWakePending() && Thread().IsIdle(); });
    }
    // A delivery of the cells at the level, taken over, and its pass done.
    void DeliverAndConvert(const std::vector<CShapeCellRef>& cells, u32 level)
    {
        const u32 passes = Thread().GetPassCount();
        FakeShapeRequests::DeliverFromWorker(*generator, level, cells, /*notify=*/0);
        generator->TakeOver(nullptr, renderer);
        ASSERT_TRUE(WaitUntil([&] { return Thread().GetPassCount() > passes; }));
        ASSERT_TRUE(WaitIdle());
    }
    u32 SceneReadyMessages()
    {
        u32 count = 0;
        plat::Message message;
        while (window.Take(message))
            count += message.id == kMsgSceneReady ? 1 : 0;
        return count;
    }
    std::vector<u32> CurrentIds()
    {
        std::vector<u32> ids;
        for (const auto& [id, cell] : generator->GetCurrentCells().cells)
            ids.push_back(id);
        return ids;
    }

    FakeShapeRequests shapes;
    FakeFavoritesStore favorites;
    plat::MessageQueue window;
    CStyleSheet sheet;
    CViewCamera camera;
    CMapRenderer renderer;
    std::unique_ptr<CGeoObjectGenerator> generator;
};

TEST_F(Generator, RequestsTheVisibleAreaAtTheCameraLevel)
{
    const CVector3 target = GeoPointToVector12(CGeoPoint(kLat, kLon));
    favorites.records.push_back(FavoriteHit{0, 77, CGeoPoint(kLat, kLon), 3, 1});
    struct Case
    {
        double eyeMetres;
        u32 level;
        bool favorites;
    };
    const Case cases[] = {{300, 0, true}, {900, 1, true}, {1500, 2, false}, {50000, 6, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.eyeMetres << " m");
        const u32 queries = favorites.queries;
        camera.SetEyeDistance(CFixed(c.eyeMetres / 4096));
        camera.Setup2D(target);
        ASSERT_NE(camera.SetupView(CFixed(1.6)), nullptr);
        generator->RequestViewCells(camera, &sheet);
        const FakeShapeRequests::Request request = shapes.Requests().back();
        EXPECT_EQ(request.client, generator.get());
        EXPECT_EQ(request.level, c.level);
        ASSERT_EQ(request.area.GetRings().size(), 1u);
        EXPECT_EQ(request.area.GetRings()[0].size(), 4u);
        EXPECT_EQ(request.area.ContainsPoint(MapPoint{kLon, kLat}), 1);
        EXPECT_EQ(favorites.queries, queries + (c.favorites ? 1 : 0));
        EXPECT_EQ(generator->GetViewFavorites().size(), c.favorites ? 1u : 0u);
        EXPECT_EQ(generator->GetCamera(), &camera);
        EXPECT_EQ(generator->GetStyleSheet(), &sheet);
    }
    // The favourites' rectangle is the ground corners 0 and 2.
    camera.SetEyeDistance(CFixed(300.0 / 4096));
    camera.Setup2D(target);
    camera.SetupView(CFixed(1.6));
    generator->RequestViewCells(camera, &sheet);
    const CGeoPoint g0 = VectorToGeoPoint(FxVec3Scaled(camera.GetGroundPoints()[0], CFixed::FromInt(4096)));
    const CGeoPoint g2 = VectorToGeoPoint(FxVec3Scaled(camera.GetGroundPoints()[2], CFixed::FromInt(4096)));
    EXPECT_EQ(favorites.lastCorners[0], g0.lat);
    EXPECT_EQ(favorites.lastCorners[1], g0.lon);
    EXPECT_EQ(favorites.lastCorners[2], g2.lat);
    EXPECT_EQ(favorites.lastCorners[3], g2.lon);
}

TEST_F(Generator, TwoDeliveriesBeforeATakeOverKeepOnlyTheSecond)
{
    std::vector<CShapeCellRef> first = CityCells(0, 3);
    const std::vector<CShapeCellRef> second = CityCells(3, 2);
    FakeShapeRequests::DeliverFromWorker(*generator, 0, first);
    for (const CShapeCellRef& cell : first)
        EXPECT_EQ(cell.GetUseCount(), 2u); // ours and the received set's
    FakeShapeRequests::DeliverFromWorker(*generator, 0, second);
    for (const CShapeCellRef& cell : first)
        EXPECT_EQ(cell.GetUseCount(), 1u); // released by the second delivery
    EXPECT_TRUE(generator->IsDirty());
    EXPECT_EQ(SceneReadyMessages(), 2u);

    for (u32 layer = kFirstSceneLayer; layer <= kLastSceneLayer; layer++)
        renderer.m_drawLists[layer][MakeLayerKey(layer, 0, CFixed())].id = layer;
    generator->TakeOver(nullptr, renderer);
    EXPECT_EQ(CurrentIds(), Ids(3, 2));
    EXPECT_EQ(generator->GetCurrentCells().elements.size(), 4u);
    EXPECT_FALSE(generator->IsDirty());
    for (u32 layer = kFirstSceneLayer; layer <= kLastSceneLayer; layer++)
        EXPECT_TRUE(renderer.m_drawLists[layer].empty()) << layer;

    // Without a delivery a take-over empties the route layer only.
    ASSERT_TRUE(WaitIdle());
    renderer.m_drawLists[kLayerRoute][MakeLayerKey(1, 0, CFixed())].id = 1;
    renderer.m_drawLists[kLayerPoiIcons][MakeLayerKey(1, 0, CFixed())].id = 1;
    const u32 passes = Thread().GetPassCount();
    generator->TakeOver(nullptr, renderer);
    EXPECT_TRUE(renderer.m_drawLists[kLayerRoute].empty());
    EXPECT_EQ(renderer.m_drawLists[kLayerPoiIcons].size(), 1u);
    EXPECT_EQ(CurrentIds(), Ids(3, 2));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Thread().GetPassCount(), passes);
}

TEST_F(Generator, CellsWithoutAnIdAreLeftOut)
{
    std::vector<CShapeCellRef> cells = CityCells(0, 2);
    cells[1]->SetCellId(kShapeNone);
    FakeShapeRequests::Deliver(*generator, 0, cells);
    generator->TakeOver(nullptr, renderer);
    EXPECT_EQ(CurrentIds(), Ids(0, 1));
    ASSERT_EQ(generator->GetCurrentCells().elements.size(), 2u);
    for (const ShapeElementRef& element : generator->GetCurrentCells().elements)
        EXPECT_EQ(element.cell, cells[0].Get());
    EXPECT_EQ(cells[1].GetUseCount(), 1u);
}

TEST_F(Generator, PassPublishesObjectsThatKeepTheirGridSlot)
{
    DeliverAndConvert(CityCells(0, 3), 0);
    EXPECT_EQ(SceneReadyMessages(), 1u); // the pass's; the delivery did not notify
    EXPECT_EQ(generator->GetNewestObjectCount(), 3u);
    ASSERT_TRUE(generator->MoveNewestObjects(renderer));
    EXPECT_EQ(generator->GetNewestObjectCount(), 0u);
    EXPECT_FALSE(generator->MoveNewestObjects(renderer));
    ASSERT_EQ(renderer.m_cells.size(), 3u);
    std::vector<u32> ids;
    for (const auto& [id, object] : renderer.m_cells)
    {
        ids.push_back(id);
        EXPECT_EQ(object->cellId, id);
        EXPECT_EQ(object->level, 0u);
        EXPECT_FALSE(object->entries.empty());
    }
    EXPECT_EQ(ids, Ids(0, 3));

    // Once the cells and the cache are gone, the drawn objects alone hold
    // the slots their points are packed with.
    std::shared_ptr<GeoObject> object = renderer.m_cells.begin()->second;
    const u16 slot = object->entries.begin()->second.items[0].Points()[0].words[0];
    EXPECT_EQ(CellGridTable().CellOfSlot(slot), kFirstId);
    generator.reset();
    renderer.m_objectCache.Clear();
    EXPECT_EQ(CellGridTable().HoldCount(slot), 1u);
    renderer.m_cells.clear();
    EXPECT_EQ(CellGridTable().HoldCount(slot), 1u); // ours, through object
    EXPECT_EQ(object.use_count(), 1);
    object.reset();
    EXPECT_EQ(CellGridTable().HoldCount(slot), 0u);
}

TEST_F(Generator, LevelChangesDropTheCachesSameLevelKeepsThem)
{
    DeliverAndConvert(CityCells(0, 3), 0);
    const std::shared_ptr<GeoObject> kept = renderer.m_objectCache.Find(kFirstId + 1);
    ASSERT_TRUE(kept);

    // Same level: the cached objects are used again, only the new cell is converted.
    DeliverAndConvert(CityCells(1, 3), 0);
    EXPECT_FALSE(generator->HasLevelChanged());
    EXPECT_EQ(renderer.m_objectCache.Find(kFirstId + 1), kept);
    EXPECT_EQ(renderer.m_objectCache.Size(), 4u);
    ASSERT_TRUE(generator->MoveNewestObjects(renderer));
    EXPECT_EQ(renderer.m_cells.at(kFirstId + 1), kept);

    // Another level: everything is made again at that level.
    FakeShapeRequests::Deliver(*generator, 5, CityCells(1, 3), 0);
    EXPECT_TRUE(generator->HasLevelChanged());
    EXPECT_EQ(generator->GetDetailLevel(), 5u);
    DeliverAndConvert(CityCells(1, 3), 5);
    EXPECT_EQ(renderer.m_objectCache.Size(), 3u);
    const std::shared_ptr<GeoObject> remade = renderer.m_objectCache.Find(kFirstId + 1);
    ASSERT_TRUE(remade);
    EXPECT_NE(remade, kept);
    EXPECT_EQ(remade->level, 5u);
    EXPECT_EQ(generator->GetCurrentLevel(), 5u);
}

TEST_F(Generator, ThirtyCellsThroughACacheOf24)
{
    DeliverAndConvert(CityCells(0, 30), 0);
    EXPECT_EQ(generator->GetNewestObjectCount(), 30u);
    EXPECT_EQ(renderer.m_objectCache.Capacity(), 24u);
    EXPECT_EQ(renderer.m_objectCache.Size(), 24u);
    // Converted in ascending id: the last 24, the most recent first.
    std::vector<u32> expected = Ids(6, 24);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(renderer.m_objectCache.GetCellIds(), expected);
}

TEST_F(Generator, TwoWakesDuringAPassGiveOneMore)
{
    FakeShapeRequests::Deliver(*generator, 0, CityCells(0, 4), 0);
    // The pass blocks on the conversion lock at its first cell.
    generator->GetConversionLock().Enter();
    generator->TakeOver(nullptr, renderer);
    ASSERT_TRUE(WaitUntil([&] { return !Thread().IsWakePending() && !Thread().IsIdle(); }));
    generator->Wake();
    generator->Wake();
    generator->GetConversionLock().Leave();
    ASSERT_TRUE(WaitUntil([&] { return Thread().GetPassCount() == 2; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Thread().GetPassCount(), 2u);
    EXPECT_EQ(SceneReadyMessages(), 2u);
    // The second pass found every cell in the cache.
    EXPECT_EQ(renderer.m_objectCache.Size(), 4u);
}

TEST_F(Generator, NoPassBeforeTheTargetsAreSet)
{
    FakeShapeRequests::Deliver(*generator, 0, CityCells(0, 2), 0);
    generator->Wake();
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(Thread().GetPassCount(), 0u);
    EXPECT_FALSE(Thread().AreTargetsSet());
    generator->TakeOver(nullptr, renderer);
    EXPECT_TRUE(Thread().AreTargetsSet());
    ASSERT_TRUE(WaitUntil([&] { return Thread().GetPassCount() == 1; }));
}

TEST_F(Generator, ForceRebuildKeepsTheCurrentCells)
{
    DeliverAndConvert(CityCells(0, 3), 0);
    const std::shared_ptr<GeoObject> before = renderer.m_objectCache.Find(kFirstId);
    // A forced rebuild without a delivery used to swap the empty received
    // set in: the map went blank until the next delivery.
    generator->m_forceRebuild = 1;
    const u32 passes = Thread().GetPassCount();
    generator->TakeOver(nullptr, renderer);
    EXPECT_EQ(generator->m_forceRebuild, 0);
    EXPECT_EQ(CurrentIds(), Ids(0, 3));
    ASSERT_TRUE(WaitUntil([&] { return Thread().GetPassCount() > passes; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(generator->GetNewestObjectCount(), 3u);
    const std::shared_ptr<GeoObject> after = renderer.m_objectCache.Find(kFirstId);
    ASSERT_TRUE(after);
    EXPECT_NE(after, before);
}

TEST_F(Generator, ObjectsOfAPassOverTakenCellsStayOutOfTheCache)
{
    // A pass at level 0 is held at its first cell while cells of level 3
    // arrive and are taken over (the cache is emptied); the old pass must
    // not put its level-0 objects back for the new pass to find.
    FakeShapeRequests::Deliver(*generator, 0, CityCells(0, 4), 0);
    generator->GetConversionLock().Enter();
    generator->TakeOver(nullptr, renderer);
    ASSERT_TRUE(WaitUntil([&] { return !Thread().IsWakePending() && !Thread().IsIdle(); }));
    FakeShapeRequests::Deliver(*generator, 3, CityCells(0, 4), 0);
    generator->TakeOver(nullptr, renderer);
    generator->GetConversionLock().Leave();
    ASSERT_TRUE(WaitUntil([&] { return Thread().GetPassCount() == 2; }));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(renderer.m_objectCache.Size(), 4u);
    for (u32 id : Ids(0, 4))
    {
        const std::shared_ptr<GeoObject> object = renderer.m_objectCache.Find(id);
        ASSERT_TRUE(object) << id;
        EXPECT_EQ(object->level, 3u) << id;
    }
}

TEST_F(Generator, TrafficStoreIsReadWhileTheMainThreadChangesIt)
{
    FakeTrafficStore traffic;
    renderer.m_pTrafficStore.store(&traffic);
    FakeShapeRequests::Deliver(*generator, 0, CityCells(0, 12), 0);
    generator->TakeOver(nullptr, renderer);
    // The receiver's updates go on while the pass converts.
    for (u32 i = 0; Thread().GetPassCount() == 0; i++)
    {
        traffic.SetRatio(500 + i % 12, 0.3f);
        std::this_thread::yield();
    }
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(generator->GetNewestObjectCount(), 12u);
    renderer.m_pTrafficStore.store(nullptr);
}

TEST_F(Generator, DestructorStopsOnlyItsOwnThreadBetweenCells)
{
    // A bystander thread, registered like every worker.
    WorkerThread bystander("bystander", nullptr, [](void*) -> u32 {
        WorkerThread::CurrentStopToken().WaitForStopRequest(60000);
        return 0;
    });
    ASSERT_TRUE(bystander.Resume());

    // The traffic store holds the pass inside its first cell until the stop
    // is asked for; the take-over's traffic markers ask it on the test's
    // thread, which it answers at once. (The store outlives the generator,
    // as the renderer's does: nothing the test holds dies with it.)
    struct HoldingTraffic : FakeTrafficStore
    {
        bool IsReceiving() override
        {
            if (std::this_thread::get_id() == testThread)
                return FakeTrafficStore::IsReceiving();
            inside = true;
            while (!stop.StopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return FakeTrafficStore::IsReceiving();
        }
        WorkerStopToken stop;
        std::thread::id testThread = std::this_thread::get_id();
        std::atomic<bool> inside{false};
    } traffic;
    traffic.stop = Thread().GetStopToken();
    renderer.m_pTrafficStore.store(&traffic);
    FakeShapeRequests::Deliver(*generator, 0, CityCells(0, 30), 0);
    generator->TakeOver(nullptr, renderer);
    ASSERT_TRUE(WaitUntil([&] { return traffic.inside.load(); }));
    generator.reset();
    renderer.m_pTrafficStore.store(nullptr);

    // The pass ended after the cell in hand: one object, no message.
    EXPECT_EQ(renderer.m_objectCache.Size(), 1u);
    EXPECT_EQ(SceneReadyMessages(), 0u);
    EXPECT_TRUE(renderer.m_cells.empty());
    // The other threads and the registry live on.
    ASSERT_NE(ThreadRegistry::Get(), nullptr);
    EXPECT_EQ(ThreadRegistry::Get()->Find(bystander.GetId()), &bystander);
    EXPECT_NE(ThreadRegistry::Get()->GetMainThread(), nullptr);
    EXPECT_TRUE(bystander.IsRunning());
    EXPECT_TRUE(bystander.Stop(5000));
    EXPECT_EQ(shapes.Cancelled().size(), 1u);
}

// Waits for the next kMsgSceneReady of the queue; other messages are dropped.
bool WaitSceneReady(plat::MessageQueue& queue)
{
    return WaitUntil([&] {
        plat::Message message;
        while (queue.Take(message))
        {
            if (message.id == kMsgSceneReady)
                return true;
        }
        return false;
    });
}

TEST(GeneratorOnShapeService, ViewOfASyntheticTownIsDeliveredConvertedAndDrawn)
{
    // A town of 2 x 2 shape cells from the map writer, read by the real
    // shapes service on its thread; the camera looks at the corner the four
    // cells share, from 300 m (level 0).
    const u32 version = MapDataVersion.load();
    MapDataVersion.store(kShapeUtf8NamesVersion);
    TempDir dir;
    SyntheticRegionSpec spec;
    spec.cellsY = 2;
    SyntheticRegion town;
    std::string error;
    ASSERT_TRUE(WriteSyntheticRegion(spec, dir.Path("maps"), town, error)) << error;
    CCountryList countries;
    countries.AddKnownCountries();
    countries.AddDataPath(Utf8ToWide(CStrA(dir.Path("maps").c_str())));
    CShapeService service(&countries);
    ASSERT_EQ(service.LoadDatabases(), 0);

    CStyleSheet sheet;
    CViewCamera camera;
    const MapRect corner = town.CellRect(0);
    camera.SetEyeDistance(CFixed(300.0 / 4096));
    camera.Setup2D(GeoPointToVector12(CGeoPoint(corner.maxY, corner.maxX)));
    ASSERT_NE(camera.SetupView(CFixed(1.6)), nullptr);
    PublishFrameContext(&sheet, nullptr, &camera);
    plat::MessageQueue window;
    CMapRenderer renderer;
    {
        CGeoObjectGenerator generator;
        generator.Setup(&service, &window, nullptr);
        generator.RequestViewCells(camera, &sheet);
        ASSERT_TRUE(WaitSceneReady(window)); // the delivery
        generator.TakeOver(nullptr, renderer);
        ASSERT_TRUE(WaitSceneReady(window)); // the pass
        ASSERT_TRUE(generator.MoveNewestObjects(renderer));

        std::vector<u32> ids;
        for (const auto& [id, object] : renderer.m_cells)
        {
            ids.push_back(id);
            EXPECT_EQ(object->level, 0u);
            // The streets of the cell and its park.
            u32 fills = 0;
            u32 areas = 0;
            for (const auto& [key, shape] : object->entries)
            {
                fills += shape.kind == kGeoRoadFill ? 1 : 0;
                areas += shape.kind == kGeoArea ? 1 : 0;
            }
            EXPECT_EQ(fills, town.linksPerCell + 1) << id;
            EXPECT_EQ(areas, 1u) << id;
        }
        const std::vector<u32> expected = {town.ShapeCellId(0), town.ShapeCellId(1), town.ShapeCellId(2),
                                           town.ShapeCellId(3)};
        EXPECT_EQ(ids, expected);
        // Going away with a request still queued: withdrawn first.
        generator.RequestViewCells(camera, &sheet);
    }
    PublishFrameContext(nullptr, nullptr, nullptr);
    MapDataVersion.store(version);
}
} // namespace
