// The generator's labels and overlays: what a take-over puts into the
// renderer's layers 6-13 from cells delivered at a level, the label caches
// and their pruning, the road-label order kept from build to build, traffic
// markers, point-of-interest categories, favourites, and the route window.
#include "mapdata/shape_format.h"
#include "render/overlay_sources.h"
#include "scene/draw_list_builders.h"
#include "scene/geo_object_generator.h"
#include "scene/label_grid.h"
#include "tests/scene/label_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace
{
class SceneLabels : public LabelTest
{
public:
    void SetUp() override
    {
        LabelTest::SetUp();
        generator = std::make_unique<CGeoObjectGenerator>();
        generator->Setup(&shapes, nullptr, &favorites);
    }
    void TearDown() override
    {
        generator.reset();
        m_renderer.m_pTrafficStore.store(nullptr);
        LabelTest::TearDown();
    }

    ShapeElementDesc Road(u16 classWord, const std::u16string& name, double x, double y, u32 id, u32 link = 0)
    {
        return Desc(kShapeRoadClass, classWord, name, {At(x - 40, y), At(x, y), At(x + 40, y)}, id, link);
    }
    // A cell of the elements, delivered at the level and taken over: the
    // draw lists are built.
    void Build(std::vector<ShapeElementDesc> elements, u32 level)
    {
        ShapeCellDesc desc;
        desc.elements = std::move(elements);
        const CShapeCellRef cell = MakeSceneTestCell(++cellId, desc, 0);
        ASSERT_TRUE(cell);
        FakeShapeRequests::Deliver(*generator, level, {cell}, /*notify=*/0);
        generator->TakeOver(nullptr, m_renderer);
    }
    // The element ids in a layer, in layer order.
    std::vector<u32> Ids(u32 layer) const
    {
        std::vector<u32> ids;
        for (const auto& [key, record] : m_renderer.m_drawLists[layer])
            ids.push_back(key.kind);
        return ids;
    }
    const LabelRecord* Find(u32 layer, u32 id) const
    {
        for (const auto& [key, record] : m_renderer.m_drawLists[layer])
            if (key.kind == id)
                return &record;
        return nullptr;
    }

    FakeShapeRequests shapes;
    FakeFavoritesStore favorites;
    // Before the generator: its thread's passes may still read the store
    // until the generator goes.
    FakeTrafficStore traffic;
    std::unique_ptr<CGeoObjectGenerator> generator;
    u32 cellId = 50000;
};

CVector3 Centre(const LabelRecord& record, size_t item = 0)
{
    const CVector3* v = record.items[item].Vertices();
    return FxVec3ShiftRight(v[0] + v[3], 1);
}
} // namespace

TEST_F(SceneLabels, RoadsOfOneClassAndNameGetOneLabel)
{
    // Boxed (class 1) and along the road (class 3): of two roads with the
    // same class and name only the first in order (the smaller id) gets a
    // label; another name gets its own.
    Build({Road(1, u"Ring", 100, 60, 9), Road(1, u"Ring", 300, 60, 5), Road(3, u"Allee", 100, 200, 8),
           Road(3, u"Allee", 300, 200, 4), Road(3, u"Gasse", 240, 130, 6)},
          0);
    EXPECT_EQ(Ids(kLayerBoxedLabels), std::vector<u32>{5});
    std::vector<u32> along = Ids(kLayerRoadLabels);
    std::sort(along.begin(), along.end());
    EXPECT_EQ(along, (std::vector<u32>{4, 6}));
    EXPECT_EQ(generator->GetRoadLabels().size(), 1u);   // only boxed labels are cached
    EXPECT_EQ(generator->GetPreviousRoadOrder(), (std::vector<u32>{5, 6, 4}));   // the greater name first
}

TEST_F(SceneLabels, OneStreetGetsOneLabelWithinALabelsLength)
{
    // Parts of one street whose class words differ: a second label of the
    // name closer than twice the first one's length is left out (boxed,
    // classes 0 and 1, and along the road, classes 3 and 4); one farther
    // away is shown.
    struct Case
    {
        u16 firstClass;
        double secondX;
        size_t labels;
    };
    const Case cases[] = {{3, 125, 1}, {3, 440, 2}, {0, 125, 1}, {0, 440, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "class " << c.firstClass << ", second part at " << c.secondX);
        Build({Road(c.firstClass, u"Allee", 60, 136, 8), Road(c.firstClass + 1, u"Allee", c.secondX, 136, 4)}, 0);
        const u32 layer = c.firstClass < 2 ? kLayerBoxedLabels : kLayerRoadLabels;
        EXPECT_EQ(m_renderer.m_drawLists[layer].size(), c.labels);
    }
}

TEST_F(SceneLabels, LabelsKeepClearOfTrafficMarkers)
{
    // A label that a traffic marker refuses at its anchor, the middle of its
    // road (and of its longest segment), moves along its road, clear of the
    // marker (boxed, class 1, and along the road, class 3): the anchor under
    // the marker (middle at 240) or beside it with the text over it (middle
    // at 252). Without the marker it stays in the middle. A road that lies
    // wholly under the marker gets no label.
    m_renderer.m_pTrafficStore.store(&traffic);
    struct Case
    {
        u16 classWord;
        double middle;
        double halfLength;
        bool marker;
        bool labelled;
        bool moved;
    };
    const Case cases[] = {
        {1, 240, 100, false, true, false}, {1, 240, 100, true, true, true}, {1, 252, 100, true, true, true},
        {3, 240, 100, false, true, false}, {3, 240, 100, true, true, true}, {3, 252, 100, true, true, true},
        {1, 240, 4, true, false, false},   {3, 240, 4, true, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "class " << c.classWord << ", middle " << c.middle << ", half length "
                                        << c.halfLength << (c.marker ? ", marker" : ""));
        generator->ClearObjectMaps();
        traffic.Clear();
        if (c.marker)
            traffic.SetEvent(901, 3);
        const double m = c.middle;
        const double h = c.halfLength;
        Build({Road(3, u"", 240, 136, 10, 901),
               Desc(kShapeRoadClass, c.classWord, u"Ring",
                    {At(m - h, 136), At(m - 0.6 * h, 136), At(m + 0.6 * h, 136), At(m + h, 136)}, 11)},
              0);
        EXPECT_EQ(m_renderer.m_drawLists[kLayerTraffic].size(), c.marker ? 1u : 0u);
        const LabelRecord* label = Find(c.classWord < 2 ? kLayerBoxedLabels : kLayerRoadLabels, 11);
        EXPECT_EQ(label != nullptr, c.labelled);
        if (!label || !c.labelled)
            continue;
        CVector3 screen;
        ASSERT_TRUE(LabelScreenPoint(label->anchor, screen));
        EXPECT_EQ(std::abs(screen.x.ToDouble() - m) > 10, c.moved) << screen.x.ToDouble();
        EXPECT_NEAR(screen.y.ToDouble(), 136, 1);
        const i32 column = LabelGrid::CellOf(screen.x);
        const i32 row = LabelGrid::CellOf(screen.y);
        ASSERT_TRUE(g_labelGrid.Contains(column, row));
        EXPECT_FALSE(g_labelGrid.IsMarker(column, row));
    }
}

TEST_F(SceneLabels, RoadLabelsByLevelAndClass)
{
    struct Case
    {
        u32 level;
        u16 classWord;
        bool labelled;
    };
    const Case cases[] = {
        {0, 8, true}, {0, 9, false},   // class word 9 never
        {1, 6, true}, {1, 7, false},   // level 1: classes below 7
        {2, 4, true}, {2, 5, false},   // level 2: below 5
        {4, 2, true}, {4, 3, false},   // level 4: class words up to 2
        {3, 3, true}, {0, 1, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "level " << c.level << ", class word " << c.classWord);
        Build({Road(c.classWord, u"Hauptstrasse", 240, 136, 7)}, c.level);
        const u32 layer = c.classWord < 2 ? kLayerBoxedLabels : kLayerRoadLabels;
        EXPECT_EQ(Find(layer, 7) != nullptr, c.labelled);
    }
}

TEST_F(SceneLabels, SettlementCacheKeepsFortyNineAndPrunesFifty)
{
    // Small labels on a grid of 10 x 5 places, all shown; then a build that
    // sees only the first ten. A cache of 49 keeps the others, one of 50
    // drops them.
    m_sheet.TextStyles().erase(0);
    AddTextStyle(0, "3.2", "2", "0");
    for (u32 count : {49u, 50u})
    {
        SCOPED_TRACE(count);
        generator->ClearObjectMaps();
        std::vector<ShapeElementDesc> towns;
        for (u32 i = 0; i < count; ++i)
        {
            const std::u16string name = u"T" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                        std::u16string(1, static_cast<char16_t>(u'a' + i / 26));
            towns.push_back(Desc(kShapeSettlementClass, 10, name, {At(20 + 45.0 * (i % 10), 250 - 50.0 * (i / 10))},
                                 100 + i));
        }
        Build(towns, 0);
        EXPECT_EQ(generator->GetSettlementLabels().size(), count);
        EXPECT_EQ(m_renderer.m_drawLists[kLayerSettlements].size(), count);
        Build(std::vector<ShapeElementDesc>(towns.begin(), towns.begin() + 10), 0);
        EXPECT_EQ(generator->GetSettlementLabels().size(), count == 49 ? 49u : 10u);
        EXPECT_EQ(m_renderer.m_drawLists[kLayerSettlements].size(), 10u);
    }
}

TEST_F(SceneLabels, RefusedRoadLabelLeavesCacheAndLayer)
{
    Build({Road(1, u"Ring", 240, 136, 7)}, 0);
    ASSERT_NE(Find(kLayerBoxedLabels, 7), nullptr);
    ASSERT_EQ(generator->GetRoadLabels().count(7), 1u);
    // A settlement placed first takes the road label's cells.
    Build({Road(1, u"Ring", 240, 136, 7), Desc(kShapeSettlementClass, 50, u"Mitte", {At(230, 140)}, 3)}, 0);
    EXPECT_NE(Find(kLayerSettlements, 3), nullptr);
    EXPECT_EQ(Find(kLayerBoxedLabels, 7), nullptr);
    EXPECT_EQ(generator->GetRoadLabels().count(7), 0u);
}

TEST_F(SceneLabels, LabelsKeepTheirPlacesWhenTheViewMovesALittle)
{
    // Road 5 sorts before road 9 (same class and name) but is covered by a
    // settlement, so road 9 is labelled. Once the view moves and the
    // settlement is gone, road 9 keeps its label, moved with the view, and
    // road 5 stays unlabelled; the settlement's cached label moves too.
    const ShapeElementDesc covered = Road(1, u"Ring", 120, 80, 5);
    const ShapeElementDesc shown = Road(1, u"Ring", 340, 180, 9);
    const ShapeElementDesc town = Desc(kShapeSettlementClass, 50, u"Mitte", {At(110, 84)}, 3);
    Build({covered, shown, town}, 0);
    ASSERT_EQ(Ids(kLayerBoxedLabels), std::vector<u32>{9});
    const CVector3 before = Centre(*Find(kLayerBoxedLabels, 9));

    ShiftView(-8, 5);
    Build({covered, shown}, 0);
    ASSERT_EQ(Ids(kLayerBoxedLabels), std::vector<u32>{9});
    const CVector3 after = Centre(*Find(kLayerBoxedLabels, 9));
    EXPECT_NEAR((after.x - before.x).ToDouble(), -8, 0.01);
    EXPECT_NEAR((after.y - before.y).ToDouble(), 5, 0.01);
    EXPECT_EQ(generator->GetPreviousRoadOrder(), std::vector<u32>{9});
}

TEST_F(SceneLabels, TrafficMarkersByEventCode)
{
    m_renderer.m_pTrafficStore.store(&traffic);
    struct Case
    {
        i32 code;
        const char16_t* icon;
    };
    const Case cases[] = {{1, u"tmc_jam.png"},       {20, u"tmc_jam.png"},       {3, u"tmc_accident.png"},
                          {5, u"tmc_roadworks.png"}, {9, u"tmc_roadworks.png"}, {11, u"tmc_roadworks.png"},
                          {2, u"tmc_caution.png"},   {10, u"tmc_caution.png"}};
    std::vector<ShapeElementDesc> roads;
    for (u32 i = 0; i < std::size(cases); ++i)
    {
        traffic.SetEvent(900 + i, cases[i].code);
        roads.push_back(Road(3, u"", 50 + 50.0 * i, 136, 10 + i, 900 + i));
    }
    roads.push_back(Road(3, u"", 50, 30, 30, 999));   // no event
    Build(roads, 0);
    ASSERT_EQ(m_renderer.m_drawLists[kLayerTraffic].size(), std::size(cases));
    for (u32 i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].code);
        const LabelRecord* marker = Find(kLayerTraffic, 10 + i);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->id, 900 + i);
        ASSERT_EQ(marker->items.size(), 1u);
        EXPECT_EQ(static_cast<i32>(marker->items[0].textureId), m_cache->GetIconTexture(cases[i].icon, nullptr));
        // At the middle point of the road's three.
        const MapPoint middle = At(50 + 50.0 * i, 136);
        EXPECT_EQ(marker->anchor, GeoPointToSceneUnits(CGeoPoint(middle.y, middle.x)));
    }

    // Not from level 3 on, nor in a mode other than 0 and 2.
    Build(roads, 3);
    EXPECT_TRUE(m_renderer.m_drawLists[kLayerTraffic].empty());
    traffic.SetMode(1);
    Build(roads, 0);
    EXPECT_TRUE(m_renderer.m_drawLists[kLayerTraffic].empty());
    traffic.SetMode(2);
    Build(roads, 0);
    EXPECT_EQ(m_renderer.m_drawLists[kLayerTraffic].size(), std::size(cases));
}

TEST_F(SceneLabels, IconsOfShownCategoriesFavouritesAndPointLabels)
{
    FavoriteHit home;
    home.position = CGeoPoint(0, 0);
    home.id = 41;
    home.setId = 7;
    home.shown = 1;
    FavoriteHit hidden = home;
    hidden.id = 42;
    hidden.shown = 0;
    favorites.records = {home, hidden};
    generator->RequestViewCells(m_view, &m_sheet);

    const std::vector<ShapeElementDesc> elements = {
        Desc(kShapePoiClass, 12, u"Cafe", {At(100, 100)}, 1),
        Desc(kShapePoiClass, 13, u"Bank", {At(200, 100)}, 2),
        Desc(kShapeLabelClass, 4, u"Kiosk", {At(300, 200)}, 3),
    };
    generator->SetShownPoiCategories({12});
    Build(elements, 0);
    EXPECT_EQ(Ids(kLayerPoiIcons), std::vector<u32>{1});
    EXPECT_EQ(m_renderer.m_drawLists[kLayerPoiIcons].begin()->first.group, 12u);
    EXPECT_EQ(Ids(kLayerFavourites), std::vector<u32>{41});
    EXPECT_EQ(Find(kLayerFavourites, 41)->id, 7u) << "the set the favourite belongs to";
    EXPECT_EQ(Ids(kLayerBoxedLabels), std::vector<u32>{3});   // the point label, at level 0
    EXPECT_EQ(generator->GetPointLabels().count(3), 1u);

    // Another category while the map stands still: the icons change at the
    // next take-over, without a new delivery.
    generator->SetShownPoiCategories({13});
    generator->TakeOver(nullptr, m_renderer);
    EXPECT_EQ(Ids(kLayerPoiIcons), std::vector<u32>{2});

    generator->SetShownPoiCategories({});
    Build(elements, 1);
    EXPECT_TRUE(m_renderer.m_drawLists[kLayerPoiIcons].empty());
    EXPECT_TRUE(m_renderer.m_drawLists[kLayerBoxedLabels].empty());
}

TEST_F(SceneLabels, LabelOrders)
{
    ShapeCellDesc desc;
    desc.elements = {
        Desc(kShapeRoadClass, 3, u"Berg", {At(0, 0)}, 4),
        Desc(kShapeRoadClass, 3, u"Au", {At(0, 0)}, 2),
        Desc(kShapeRoadClass, 3, u"Berg", {At(0, 0)}, 1),
        Desc(kShapeRoadClass, 0x82, u"Zoll", {At(0, 0)}, 3),
        Desc(kShapeRoadClass, 5, u"Au", {At(0, 0)}, 5),
    };
    const CShapeCellRef cell = MakeSceneTestCell(1, desc);
    ASSERT_TRUE(cell);
    std::vector<ShapeElementRef> elements;
    for (u32 n = 0; n < 5; ++n)
        elements.push_back({cell.Get(), n});
    const auto ids = [&](bool roads) {
        std::vector<ShapeElementRef> sorted = elements;
        std::stable_sort(sorted.begin(), sorted.end(), roads ? CompareRoadLabelOrder : CompareLabelOrder);
        std::vector<u32> out;
        for (const ShapeElementRef& e : sorted)
            out.push_back(e.cell->GetElement(e.element).segmentLink);
        return out;
    };
    // Larger class words first; then the greater name; then the smaller id.
    EXPECT_EQ(ids(false), (std::vector<u32>{3, 5, 1, 4, 2}));
    // Roads: the smaller class (low 7 bits: 0x82 is class 2) first.
    EXPECT_EQ(ids(true), (std::vector<u32>{3, 1, 4, 2, 5}));
}

TEST_F(SceneLabels, RoutePolylineKeepsTheFirstOfEqualNeighbours)
{
    const CVector3 a(CFixed(1.0), CFixed(2.0), CFixed(3.0));
    const CVector3 b(CFixed(1.5), CFixed(2.0), CFixed(3.0));
    generator->SetRoutePolyline({a, a, b, b, a});
    EXPECT_EQ(generator->GetRoutePolyline(), (std::vector<CVector3>{a, b, a}));
    generator->SetRoutePolyline({a, b});
    EXPECT_EQ(generator->GetRoutePolyline().size(), 2u);
}

TEST_F(SceneLabels, RouteWindowAroundWhatTheCameraSees)
{
    // A camera at latitude 0, longitude 0 seeing a few hundred metres, and a
    // route of 300 points 10 m apart running east through the view.
    m_view.Setup2D(GeoPointToVector12(CGeoPoint(0, 0)));
    ASSERT_NE(m_view.SetupView(CFixed(480.0 / 272)), nullptr);
    std::vector<CVector3> route;
    for (int i = 0; i < 300; ++i)
        route.push_back(GeoPointToVector12(CGeoPoint(0, (i - 150) * 1164)));
    i32 firstSeen = -1;
    i32 lastSeen = -1;
    for (i32 i = 0; i < 300; ++i)
        if (m_view.IsPointVisible(route[static_cast<size_t>(i)]))
        {
            firstSeen = firstSeen < 0 ? i : firstSeen;
            lastSeen = i;
        }
    ASSERT_GT(firstSeen, 60);
    ASSERT_LT(lastSeen, 240);
    generator->SetRoutePolyline(route);

    // Level 0 tests every point: from the one before the run to the one
    // after it, then 50 more each way.
    m_view.SetFollowing(0);
    generator->UpdateRouteWindow(0);
    EXPECT_EQ(generator->GetRouteWindowFirst(), firstSeen - 1 - 50);
    EXPECT_EQ(generator->GetRouteWindowLast(), lastSeen + 1 + 50);
    // With a stride the run's own ends, widened by 50.
    generator->UpdateRouteWindow(2);
    EXPECT_EQ(generator->GetRouteWindowFirst(), firstSeen - 50);
    EXPECT_EQ(generator->GetRouteWindowLast(), lastSeen + 50);
    // Following: found again from the last window, no margin.
    m_view.SetFollowing(1);
    generator->UpdateRouteWindow(2);
    EXPECT_EQ(generator->GetRouteWindowFirst(), firstSeen - 2);
    EXPECT_EQ(generator->GetRouteWindowLast(), lastSeen + 2);

    // The layer: the stretch around the window.
    generator->BuildRouteList(m_renderer);
    const LabelRecord* line = Find(kLayerRoute, 0);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->items.size(), 2u);
    EXPECT_EQ(line->items[1].Vertices()[0], route[static_cast<size_t>((firstSeen - 2 - 50) & ~31)]);

    // Nothing in view: the point nearest the camera's target, +-1, +-50.
    std::vector<CVector3> away;
    for (int i = 0; i < 200; ++i)
        away.push_back(GeoPointToVector12(CGeoPoint(360000, (i - 120) * 3600)));
    generator->SetRoutePolyline(away);
    m_view.SetFollowing(0);
    generator->UpdateRouteWindow(0);
    EXPECT_EQ(generator->GetRouteWindowFirst(), 120 - 1 - 50);
    EXPECT_EQ(generator->GetRouteWindowLast(), 120 + 1 + 50);

    // One point: no route layer.
    generator->SetRoutePolyline({route[150]});
    m_renderer.m_drawLists[kLayerRoute].clear();
    generator->BuildRouteList(m_renderer);
    EXPECT_TRUE(m_renderer.m_drawLists[kLayerRoute].empty());
    EXPECT_EQ(generator->GetRouteWindowFirst(), 0);
    EXPECT_EQ(generator->GetRouteWindowLast(), 0);
}
