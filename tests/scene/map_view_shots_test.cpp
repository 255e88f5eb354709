// Whole map frames of the kit's real default maps, drawn headless by the map
// view as the program draws them: the map databases loaded by the road
// network service, a view on an 800 x 480 buffer centred on a route along
// real streets (link polylines of the road network service), the generator's
// pass awaited, then the frame rendered and written to
// build/<dir>/scene_shots/view_*.png for a look. The Berlin district is seen
// close up with a favourite and a traffic marker from doubles; West Oakland
// from far above. Each frame is drawn in 2-D and 3-D, by day and by night,
// and checked by region: the background, the colour of a known street, and
// ink where labels stand.
#include "mapdata/shape_format.h"
#include "platform/message_queue.h"
#include "platform/png_io.h"
#include "scene/map_view.h"
#include "scene/frame_context.h"
#include "sgl/context.h"
#include "sgl/project.h"
#include "sgl/texture.h"
#include "tests/scene/kit_maps.h"
#include "tests/scene/scene_test_data.h"
#include "tests/support/map_services.h"
#include "tests/support/scene_test_doubles.h"
#include "tests/support/test_fonts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr i32 kWidth = 800;
constexpr i32 kHeight = 480;

bool WaitFor(const std::function<bool()>& done, int seconds = 60)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

u16 ToRgb565(u32 bgr)
{
    const u32 r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
    return static_cast<u16>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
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

// A street route: links of the road network service joined end to end,
// each the straightest continuation at its end node, up to a length.
struct StreetRoute
{
    std::vector<MapPoint> points;
    std::set<u32> links;
    double metres = 0;
};

class MapViewShots : public testing::Test
{
public:
    void SetUp() override
    {
        if (SceneKitMaps().folder.empty())
            GTEST_SKIP() << "the kit's map sources are not installed";
        SglDestroyDisplaySurface();
        SglFreeTextureStorage();
        g_sglContext = SglContext{};
        SglResetState();
        ASSERT_TRUE(MountEngineData());
        ASSERT_TRUE(MountTestFonts());
        services = std::make_unique<MapServices>(std::vector<std::string>{SceneKitMaps().folder});
        ASSERT_EQ(services->service.LoadDatabases(), 0);

        pixels.assign(static_cast<size_t>(kWidth) * kHeight, 0);
        view = std::make_unique<CMapView>();
        SglTargetBuffer buffer;
        buffer.pixels = pixels.data();
        buffer.strideBytes = kWidth * 2;
        buffer.width = kWidth;
        buffer.height = kHeight;
        view->AttachOutput(buffer, 0, 0, kWidth, kHeight);
        view->Setup(&window, &services->shapes, &favourites);
        view->GetRenderer().m_pTrafficStore.store(&traffic);
        view->SetShownPoiCategories({7001, 7004, 7005});
        // Resetting the state before there was a surface recorded an error.
        g_sglContext.error = 0;
    }
    void TearDown() override
    {
        if (view)
        {
            ShutdownMapOutput(*view, &window);
            view.reset();
        }
        services.reset();
        SglFreeTextureStorage();
        g_sglContext = SglContext{};
    }

    // The route from the first link of a way, at most metres long.
    StreetRoute RouteFrom(u32 firstLink, double metres)
    {
        StreetRoute route;
        CLinkInfo link;
        if (services->service.GetLinkInfo(firstLink, link) != 1 || link.polyline.size() < 2)
            return route;
        route.points = link.polyline;
        route.links.insert(link.id);
        route.metres = link.length;
        u32 node = link.endNode;
        while (route.metres < metres)
        {
            const std::unique_ptr<CNodeInfo> info = services->service.GetNodeInfo(node);
            if (!info)
                break;
            const MapPoint& a = route.points[route.points.size() - 2];
            const MapPoint& b = route.points.back();
            const double heading = std::atan2(b.y - a.y, b.x - a.x);
            double bestTurn = 1e9;
            CLinkInfo best;
            for (u32 id : info->linkIds)
            {
                CLinkInfo next;
                if (route.links.count(id) || services->service.GetLinkInfo(id, next) != 1 ||
                    next.polyline.size() < 2)
                    continue;
                if (next.endNode == node)
                {
                    std::reverse(next.polyline.begin(), next.polyline.end());
                    std::swap(next.startNode, next.endNode);
                }
                if (next.startNode != node)
                    continue;
                const MapPoint& c = next.polyline[1];
                const double turn =
                    std::fabs(std::remainder(std::atan2(c.y - b.y, c.x - b.x) - heading, 2 * M_PI));
                if (turn < bestTurn)
                {
                    bestTurn = turn;
                    best = next;
                }
            }
            if (bestTurn > 1e8)
                break;
            route.points.insert(route.points.end(), best.polyline.begin() + 1, best.polyline.end());
            route.links.insert(best.id);
            route.metres += best.length;
            node = best.endNode;
        }
        return route;
    }

    // The middle of the map: the mean of the first points of its ways.
    MapPoint MapMiddle(const MapCompileReport& report)
    {
        i64 x = 0, y = 0, n = 0;
        for (const auto& [way, links] : report.wayLinks)
        {
            CLinkInfo link;
            if (links.empty() || services->service.GetLinkInfo(links.front(), link) != 1 || link.polyline.empty())
                continue;
            x += link.polyline[0].x;
            y += link.polyline[0].y;
            ++n;
        }
        return n ? MapPoint{static_cast<i32>(x / n), static_cast<i32>(y / n)} : MapPoint{0, 0};
    }

    // A route of the length from the way whose start lies nearest a point.
    StreetRoute RouteNear(const MapCompileReport& report, const MapPoint& at, double metres)
    {
        u32 nearest = 0;
        double best = 1e300;
        for (const auto& [way, links] : report.wayLinks)
        {
            CLinkInfo link;
            if (links.empty() || services->service.GetLinkInfo(links.front(), link) != 1 || link.polyline.empty())
                continue;
            const double d = std::hypot(double(link.polyline[0].x) - at.x, double(link.polyline[0].y) - at.y);
            if (d < best)
            {
                best = d;
                nearest = links.front();
            }
        }
        return RouteFrom(nearest, metres);
    }

    static CVector3 Scene(const MapPoint& p) { return GeoPointToVector12(CGeoPoint(p.y, p.x)); }

    // Centres the view on the route's middle point, the vehicle a third of
    // the way along, where the drawn route begins.
    void PlaceOnRoute(const StreetRoute& route, double eyeMetres)
    {
        std::vector<CVector3> scene;
        for (const MapPoint& p : route.points)
            scene.push_back(Scene(p));
        view->GetGenerator().SetRoutePolyline(scene);
        CVector3 middle = Scene(route.points[route.points.size() / 2]);
        view->SetCenter(FxVec3Scaled(middle, CFixed::FromInt(4096)), /*markDirty=*/false);
        const size_t at = std::min(scene.size() / 3, scene.size() - 2);
        view->m_vehiclePosition = scene[at];
        view->m_vehicleDirection = scene[at + 1];
        view->m_zoomDistance = CFixed(eyeMetres / 4096);
        view->GetRenderer().m_drawVehicle = 1;
    }

    // A favourite at a point, shown through the doubles.
    void AddFavourite(const MapPoint& at)
    {
        FavoriteRecord favourite;
        favourite.db = &favouritesDb;
        favourite.position = CGeoPoint(at.y, at.x);
        favourite.key = 1;
        favourite.shown = 1;
        favourites.records = {favourite};
    }

    // What the program does for a frame: the camera update asks for the
    // view's cells; once the shapes service has delivered them, a frame
    // takes them over and wakes the generator; once its pass is done, the
    // next frame draws its objects.
    void DrawScene()
    {
        CGeoObjectGenerator& generator = view->GetGenerator();
        ASSERT_TRUE(view->UpdateCamera(true));
        ASSERT_TRUE(WaitFor([&] { return generator.IsDirty(); })) << "no delivery";
        ASSERT_TRUE(view->Render());
        CGeoObjectThread* thread = generator.GetThread();
        ASSERT_TRUE(WaitFor([&] { return thread->IsIdle() && !thread->IsWakePending(); })) << "no pass";
        ASSERT_TRUE(view->Render());
        EXPECT_EQ(g_sglContext.error, 0u);
    }

    void Save(const std::string& name)
    {
        const std::filesystem::path dir = std::filesystem::path(VQ_BINARY_DIR) / "scene_shots";
        std::filesystem::create_directories(dir);
        plat::WriteRgb565Png((dir / (name + ".png")).string(), pixels.data(), kWidth, kHeight, kWidth);
    }

    u16 Pixel(i32 x, i32 y) const { return pixels[static_cast<size_t>(y) * kWidth + x]; }

    // Window position (x right, y down) of a map point through the camera
    // the frame's labels were placed with; false when it is not on the
    // screen.
    bool OnScreen(const MapPoint& p, i32& x, i32& y) const
    {
        const CVector3 v = Scene(p);
        CFixed wx, wy, wz;
        if (!SglProject(v.x, v.y, v.z, g_savedModelview, g_savedProjection, g_savedViewport, &wx, &wy, &wz) ||
            wz.raw <= 0)
            return false;
        x = wx.HighWord();
        y = kHeight - 1 - wy.HighWord();
        return x >= 2 && y >= 2 && x < kWidth - 2 && y < kHeight - 2;
    }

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
                if (services->service.GetLinkInfo(id, link) != 1)
                    continue;
                CStr base, tilde, bar;
                link.SplitName(base, tilde, bar);
                if (!streets.count(WideToUtf8String(base)) || link.roadAttribute > kRoadResidential ||
                    route.links.count(link.id))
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
                        if (!OnScreen(p, x, y) ||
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
            for (const auto& [key, record] : view->GetRenderer().m_drawLists[layer])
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

    // A traffic event on a road element of the current cells whose middle
    // lies in the middle of the screen, off the route; its message link.
    u32 PutTrafficEventNearTheMiddle()
    {
        for (const ShapeElementRef& e : view->GetGenerator().GetCurrentCells().elements)
        {
            const ShapeElementInfo info = e.cell->GetElement(e.element);
            const u32 n = e.cell->GetPartPointCount(e.element, 0);
            if (info.elementClass != kShapeRoadClass || info.value == 0 || n < 2 ||
                route.links.count(info.segmentLink))
                continue;
            i32 x = 0, y = 0;
            if (OnScreen(e.cell->GetPartPoints(e.element, 0)[n / 2], x, y) && x > 250 && x < 550 && y > 120 &&
                y < 360)
            {
                traffic.SetEvent(info.value, 3);
                return info.value;
            }
        }
        return 0;
    }

    // What every frame shows: the cells and the route; the background (the
    // sheet's under colour) between the streets; the named streets in their
    // classes' colours; the labels' text colour inside at least so many of
    // the label quads.
    void CheckFrame(const MapCompileReport& report, const std::set<std::string>& streets, int labels)
    {
        const CMapRenderer& renderer = view->GetRenderer();
        const CStyleSheet& sheet = *view->GetCurrentSheet();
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

    std::unique_ptr<MapServices> services;
    Utf8MapData utf8;
    plat::MessageQueue window;
    FakeFavoritesStore favourites;
    FakeFavoritesDb favouritesDb;
    FakeTrafficStore traffic;
    std::vector<u16> pixels;
    std::unique_ptr<CMapView> view;
    StreetRoute route;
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

void LoadPeriod(CMapView& view, bool night)
{
    const int loaded = night ? view.LoadStyleFiles(u"/night_settings3d.xml", u"/night_settings2d.xml", false)
                             : view.LoadStyleFiles(u"/day_settings3d.xml", u"/day_settings2d.xml", false);
    ASSERT_EQ(loaded, kStyleFilesOk);
}
} // namespace

TEST_F(MapViewShots, BerlinDistrictCloseUp)
{
    const MapCompileReport& report = SceneKitMaps().berlin;
    route = RouteNear(report, MapMiddle(report), 600);
    ASSERT_GE(route.metres, 400.0);
    PlaceOnRoute(route, 450);
    const MapPoint& mid = route.points[route.points.size() / 2];
    AddFavourite(MapPoint{mid.x + 2500, mid.y + 1200});
    LoadPeriod(*view, false);
    DrawScene();
    const u32 messageLink = PutTrafficEventNearTheMiddle();
    ASSERT_NE(messageLink, 0u);

    for (const Frame& f : kFrames)
    {
        SCOPED_TRACE(f.name);
        LoadPeriod(*view, f.night);
        view->m_cameraKind = f.camera;
        DrawScene();
        Save(std::string("view_berlin_") + f.name);
        CheckFrame(report, {"Katharina-Boll-Dornberger-Straße", "Max-Born-Straße"}, /*labels=*/3);

        CMapRenderer& renderer = view->GetRenderer();
        EXPECT_EQ(renderer.m_zoomLevel, 1);
        EXPECT_EQ(renderer.m_drawLists[kLayerFavourites].size(), 1u);
        // The traffic marker is picked at its anchor.
        ASSERT_FALSE(renderer.m_drawLists[kLayerTraffic].empty());
        const auto& [markerKey, marker] = *renderer.m_drawLists[kLayerTraffic].begin();
        u32 kind = 0, word = 0;
        i32 id = 0;
        bool flag = false;
        EXPECT_TRUE(view->PickObject(marker.anchor, kind, id, flag, word));
        EXPECT_EQ(word, messageLink);
        EXPECT_EQ(view->FindObjectPosition(static_cast<u32>(id)), marker.anchor);
    }
}

TEST_F(MapViewShots, WestOaklandAtACoarseZoom)
{
    const MapCompileReport& report = SceneKitMaps().oakland;
    route = RouteNear(report, MapMiddle(report), 2000);
    ASSERT_GE(route.metres, 1000.0);
    PlaceOnRoute(route, 1500);
    for (const Frame& f : kFrames)
    {
        SCOPED_TRACE(f.name);
        LoadPeriod(*view, f.night);
        view->m_cameraKind = f.camera;
        DrawScene();
        Save(std::string("view_oakland_") + f.name);
        CheckFrame(report, {"7th Street"}, /*labels=*/1);
        EXPECT_EQ(view->GetRenderer().m_zoomLevel, 2);
    }
}
