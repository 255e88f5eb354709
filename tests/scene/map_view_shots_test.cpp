// Whole map frames of the kit's real default maps, drawn headless by the map
// view as the program draws them (tests/support/map_view_scene.h): the map
// databases loaded by the road network service, a view on an 800 x 480
// buffer centred on a route along real streets (link polylines of the road
// network service), the generator's pass awaited, then the frame rendered
// and written to build/<dir>/scene_shots/view_*.png for a look. The Berlin
// district is seen close up with a favourite and a traffic marker from
// doubles; West Oakland from far above. Each frame is drawn in 2-D and 3-D,
// by day and by night, and checked by region: the background, the colours of
// known streets, and ink where labels stand.
#include "gui/color_tables.h"
#include "mapdata/shape_format.h"
#include "platform/png_io.h"
#include "tests/scene/kit_maps.h"
#include "tests/support/map_view_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr i32 kWidth = MapViewScene::kWidth;
constexpr i32 kHeight = MapViewScene::kHeight;

u16 ToRgb565(u32 bgr)
{
    return PackRgb565(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

// Two RGB565 pixels differ by at most tolerance steps of 8 (red, blue) or 4
// (green) in every channel.
bool Near(u16 a, u16 b, int tolerance = 1)
{
    const auto channel = [](u16 p, int shift, int mask) { return (p >> shift) & mask; };
    return std::abs(channel(a, 11, 31) - channel(b, 11, 31)) <= tolerance &&
           std::abs(channel(a, 5, 63) - channel(b, 5, 63)) <= 2 * tolerance &&
           std::abs(channel(a, 0, 31) - channel(b, 0, 31)) <= tolerance;
}

class MapViewShots : public testing::Test
{
public:
    void SetUp() override
    {
        if (SceneKitMaps().folder.empty())
            GTEST_SKIP() << "the kit's map sources are not installed";
        ASSERT_TRUE(scene.Open(SceneKitMaps().folder));
    }

    // One frame of the scene in a mode and period, saved.
    void Draw(u32 cameraKind, bool night, const std::string& name)
    {
        ASSERT_TRUE(scene.LoadPeriod(night));
        view().m_cameraKind = cameraKind;
        ASSERT_TRUE(scene.DrawScene());
        EXPECT_EQ(g_sglContext.error, 0u);
        Save(name);
    }

    CMapView& view() const { return *scene.view; }
    void Save(const std::string& name)
    {
        const std::filesystem::path dir = std::filesystem::path(VQ_BINARY_DIR) / "scene_shots";
        std::filesystem::create_directories(dir);
        plat::WriteRgb565Png((dir / (name + ".png")).string(), scene.pixels.data(), kWidth, kHeight, kWidth);
    }

    u16 Pixel(i32 x, i32 y) const { return scene.pixels[static_cast<size_t>(y) * kWidth + x]; }

    // The share of the on-screen points of named streets (along the
    // segments of their links, outside the labels; links of the route and
    // of classes drawn without a fill left out) whose pixel, or one beside
    // it, has the inner colour of the line style of the link's class.
    double ShareOfStreetsInColour(const MapCompileReport& report, const std::set<std::string>& streets,
                                  const CStyleSheet& sheet, int& seen)
    {
        int matched = 0;
        seen = 0;
        const std::vector<Quad> labels = LabelQuads(kLabelLayers);
        for (const auto& [way, links] : report.wayLinks)
            for (u32 id : links)
            {
                CLinkInfo link;
                if (scene.services->service.GetLinkInfo(id, link) != 1)
                    continue;
                CStr base, tilde, bar;
                link.SplitName(base, tilde, bar);
                if (!streets.count(WideToUtf8String(base)) || link.roadAttribute > kRoadResidential ||
                    scene.route.links.count(link.id))
                    continue;
                const u16 colour = ToRgb565(sheet.LineStyles().at(link.roadAttribute).innerColor);
                for (size_t k = 0; k + 1 < link.polyline.size(); ++k)
                {
                    // Points every few metres along the segment, its ends
                    // (crossings) left out.
                    const MapPoint& a = link.polyline[k];
                    const MapPoint& b = link.polyline[k + 1];
                    const int steps = 2 + static_cast<int>(std::hypot(b.x - a.x, b.y - a.y) / 200);
                    for (int j = 1; j < steps; ++j)
                    {
                        const MapPoint p{a.x + (b.x - a.x) * j / steps, a.y + (b.y - a.y) * j / steps};
                        i32 x = 0, y = 0;
                        if (!scene.OnScreen(p, x, y) ||
                            std::any_of(labels.begin(), labels.end(), [&](const Quad& l) { return l.Contains(x, y); }))
                            continue;
                        ++seen;
                        bool hit = false;
                        for (int dy = -1; dy <= 1 && !hit; ++dy)
                            for (int dx = -1; dx <= 1 && !hit; ++dx)
                                hit = Near(Pixel(x + dx, y + dy), colour, 2);
                        matched += hit ? 1 : 0;
                    }
                }
            }
        return seen ? double(matched) / seen : 0;
    }

    // Pixels of the rectangle (x0, y0)-(x1, y1) of the colour.
    int Count(i32 x0, i32 y0, i32 x1, i32 y1, u16 colour, int tolerance = 1) const
    {
        int n = 0;
        for (i32 y = std::max(0, y0); y < std::min(kHeight, y1); ++y)
            for (i32 x = std::max(0, x0); x < std::min(kWidth, x1); ++x)
                n += Near(Pixel(x, y), colour, tolerance) ? 1 : 0;
        return n;
    }

    // A label's quad on the screen, corners in pixels (y down).
    struct Quad
    {
        double x[4], y[4];
        // Inside or on the edges, whichever way the corners turn.
        bool Contains(double px, double py) const
        {
            int sign = 0;
            for (int i = 0; i < 4; ++i)
            {
                const int j = (i + 1) % 4;
                const double cross = (x[j] - x[i]) * (py - y[i]) - (y[j] - y[i]) * (px - x[i]);
                const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
                if (s != 0 && sign != 0 && s != sign)
                    return false;
                sign = sign != 0 ? sign : s;
            }
            return true;
        }
        i32 Left() const { return static_cast<i32>(std::floor(*std::min_element(x, x + 4))); }
        i32 Right() const { return static_cast<i32>(std::ceil(*std::max_element(x, x + 4))); }
        i32 Top() const { return static_cast<i32>(std::floor(*std::min_element(y, y + 4))); }
        i32 Bottom() const { return static_cast<i32>(std::ceil(*std::max_element(y, y + 4))); }
    };
    // The quads (glyphs, boxes and texts: four vertices each) of the shown
    // labels of the screen layers, whose items are in window coordinates
    // (y up). Corners 0, 1, 3, 2 go round the quad.
    std::vector<Quad> LabelQuads(std::initializer_list<u32> layers) const
    {
        std::vector<Quad> quads;
        for (u32 layer : layers)
            for (const auto& [key, record] : view().GetRenderer().m_drawLists[layer])
            {
                if (record.hidden)
                    continue;
                for (const CDrawItem& item : record.items)
                    for (u32 first = 0; first + 4 <= item.VertexCount(); first += 4)
                    {
                        Quad q;
                        const int order[4] = {0, 1, 3, 2};
                        for (int i = 0; i < 4; ++i)
                        {
                            const CVector3& v = item.Vertices()[first + order[i]];
                            q.x[i] = v.x.ToDouble();
                            q.y[i] = kHeight - v.y.ToDouble();
                        }
                        quads.push_back(q);
                    }
            }
        return quads;
    }
    static constexpr std::initializer_list<u32> kLabelLayers = {kLayerBoxedLabels, kLayerRoadLabels,
                                                                  kLayerSettlements};

    // What every frame shows: the cells and the route; the background (the
    // sheet's under colour) between the streets; the named streets in their
    // classes' colours; the labels' text colour inside at least so many of
    // the label quads.
    void CheckFrame(const MapCompileReport& report, const std::set<std::string>& streets, int labels)
    {
        const CMapRenderer& renderer = view().GetRenderer();
        const CStyleSheet& sheet = *view().GetCurrentSheet();
        EXPECT_GT(renderer.m_cells.size(), 0u);
        EXPECT_EQ(renderer.m_drawLists[kLayerRoute].size(), 1u);

        const u16 under = ToRgb565(sheet.GetUnderColor());
        EXPECT_GT(Count(0, kHeight / 3, kWidth, kHeight, under), kWidth * kHeight / 20);

        int seen = 0;
        EXPECT_GE(ShareOfStreetsInColour(report, streets, sheet, seen), 0.6);
        EXPECT_GE(seen, 10);

        const u16 ink = ToRgb565(sheet.TextStyles().at(kRoadMinor).color);
        int inked = 0;
        for (const Quad& q : LabelQuads(kLabelLayers))
            inked += Count(q.Left(), q.Top(), q.Right(), q.Bottom(), ink, 2) > 10 ? 1 : 0;
        EXPECT_GE(inked, labels);
    }

    MapViewScene scene;
};

struct Frame
{
    u32 camera;
    bool night;
    const char* name;
};
const Frame kFrames[] = {
    {CMapView::kCamera2D, false, "2d_day"},
    {CMapView::kCamera3D, false, "3d_day"},
    {CMapView::kCamera2D, true, "2d_night"},
    {CMapView::kCamera3D, true, "3d_night"},
};
} // namespace

TEST_F(MapViewShots, BerlinDistrictCloseUp)
{
    const MapCompileReport& report = SceneKitMaps().berlin;
    const StreetRoute route = scene.RouteNear(report, scene.MapMiddle(report), 600);
    ASSERT_GE(route.metres, 400.0);
    scene.PlaceOnRoute(route, 450);
    const MapPoint& mid = route.points[route.points.size() / 2];
    scene.AddFavourite(MapPoint{mid.x + 2500, mid.y + 1200});
    ASSERT_TRUE(scene.LoadPeriod(false));
    ASSERT_TRUE(scene.DrawScene());
    const u32 messageLink = scene.PutTrafficEventNearTheMiddle();
    ASSERT_NE(messageLink, 0u);

    for (const Frame& f : kFrames)
    {
        SCOPED_TRACE(f.name);
        Draw(f.camera, f.night, std::string("view_berlin_") + f.name);
        CheckFrame(report, {"Katharina-Boll-Dornberger-Straße", "Max-Born-Straße"}, /*labels=*/3);

        CMapRenderer& renderer = view().GetRenderer();
        EXPECT_EQ(renderer.m_zoomLevel, 1);
        EXPECT_EQ(renderer.m_drawLists[kLayerFavourites].size(), 1u);
        // The traffic marker is picked at its anchor.
        ASSERT_FALSE(renderer.m_drawLists[kLayerTraffic].empty());
        const auto& [markerKey, marker] = *renderer.m_drawLists[kLayerTraffic].begin();
        u32 kind = 0, word = 0;
        i32 id = 0;
        bool flag = false;
        EXPECT_TRUE(view().PickObject(marker.anchor, kind, id, flag, word));
        EXPECT_EQ(word, messageLink);
        EXPECT_EQ(view().FindObjectPosition(static_cast<u32>(id)), marker.anchor);
    }
}

TEST_F(MapViewShots, WestOaklandAtACoarseZoom)
{
    const MapCompileReport& report = SceneKitMaps().oakland;
    const StreetRoute route = scene.RouteNear(report, scene.MapMiddle(report), 2000);
    ASSERT_GE(route.metres, 1000.0);
    scene.PlaceOnRoute(route, 1500);
    for (const Frame& f : kFrames)
    {
        SCOPED_TRACE(f.name);
        Draw(f.camera, f.night, std::string("view_oakland_") + f.name);
        CheckFrame(report, {"7th Street"}, /*labels=*/1);
        EXPECT_EQ(view().GetRenderer().m_zoomLevel, 2);
    }
}
