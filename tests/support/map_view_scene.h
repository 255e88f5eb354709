// A map view as the program runs it, headless, on a folder of map databases:
// the road network service loads them, the view draws into an 800 x 480
// buffer of its own with the kit's engine files and the test fonts mounted,
// its generator asks the real shapes service for cells, and favourites and
// traffic come from the doubles. Routes along real streets are made of the
// road network service's link polylines. Header only, for the tests and the
// benchmarks alike; every step reports failure instead of asserting.
#pragma once

#include "core/geo.h"
#include "core/text_convert.h"
#include "platform/message_queue.h"
#include "scene/frame_context.h"
#include "scene/map_view.h"
#include "sgl/context.h"
#include "sgl/project.h"
#include "sgl/texture.h"
#include "tests/scene/scene_test_data.h"
#include "tests/support/map_services.h"
#include "tests/support/scene_test_doubles.h"
#include "tests/support/test_fonts.h"
#include "tests/support/wait_until.h"
#include "tools/mapc/map_compiler.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Links of the road network service joined end to end, each the straightest
// continuation at its end node.
struct StreetRoute
{
    std::vector<MapPoint> points;
    std::set<u32> links;
    u32 firstLink = 0;
    double metres = 0;
};

// The buffer of a pixel vector width pixels wide, as a render target.
inline SglTargetBuffer TargetBuffer(std::vector<u16>& pixels, i32 width, i32 height)
{
    SglTargetBuffer buffer;
    buffer.pixels = pixels.data();
    buffer.strideBytes = width * 2;
    buffer.width = width;
    buffer.height = height;
    return buffer;
}

class MapViewScene
{
public:
    static constexpr i32 kWidth = 800;
    static constexpr i32 kHeight = 480;

    // A fresh software renderer, the engine files and fonts, the map
    // databases of the folder and the view over the whole buffer.
    bool Open(const std::string& folder)
    {
        SglDestroyDisplaySurface();
        SglFreeTextureStorage();
        g_sglContext = SglContext{};
        SglResetState();
        if (!MountEngineData() || !MountTestFonts())
            return false;
        services = std::make_unique<MapServices>(std::vector<std::string>{folder});
        if (services->service.LoadDatabases() != 0)
            return false;
        pixels.assign(static_cast<size_t>(kWidth) * kHeight, 0);
        view = std::make_unique<CMapView>();
        view->AttachOutput(TargetBuffer(pixels, kWidth, kHeight), 0, 0, kWidth, kHeight);
        view->Setup(&window, &services->shapes, &favourites);
        view->GetRenderer().m_pTrafficStore.store(&traffic);
        view->SetShownPoiCategories({7311, 7004, 7314});
        // Resetting the state before there was a surface recorded an error.
        g_sglContext.error = 0;
        return true;
    }
    ~MapViewScene()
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

    // The route from a link, at most about metres long.
    StreetRoute RouteFrom(u32 firstLink, double metres)
    {
        StreetRoute route;
        CLinkInfo link;
        if (services->service.GetLinkInfo(firstLink, link) != 1 || link.polyline.size() < 2)
            return route;
        route.points = link.polyline;
        route.links.insert(link.id);
        route.firstLink = firstLink;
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
                const double turn = std::fabs(std::remainder(std::atan2(c.y - b.y, c.x - b.x) - heading, 2 * M_PI));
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

    // The middle of a compiled map: the mean of the first points of its ways.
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

    // A route from the way whose start lies nearest a point.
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

    // The route as the generator's route line; the view centred on its
    // middle point, the vehicle a third of the way along, where the drawn
    // route begins.
    void PlaceOnRoute(const StreetRoute& placed, double eyeMetres)
    {
        route = placed;
        std::vector<CVector3> scene;
        for (const MapPoint& p : route.points)
            scene.push_back(Scene(p));
        view->GetGenerator().SetRoutePolyline(scene);
        const CVector3 middle = Scene(route.points[route.points.size() / 2]);
        view->SetCenter(FxVec3Scaled(middle, CFixed::FromInt(4096)), /*markDirty=*/false);
        const size_t at = std::min(scene.size() / 3, scene.size() - 2);
        view->m_vehiclePosition = scene[at];
        view->m_vehicleDirection = scene[at + 1];
        view->m_zoomDistance = CFixed(eyeMetres / 4096);
        view->GetRenderer().m_drawVehicle = 1;
    }

    // A favourite at a point.
    void AddFavourite(const MapPoint& at)
    {
        FavoriteHit favourite;
        favourite.position = CGeoPoint(at.y, at.x);
        favourite.id = 1;
        favourite.shown = 1;
        favourites.records = {favourite};
    }

    // The day or night style files, the scene rebuilt.
    bool LoadPeriod(bool night)
    {
        return (night ? view->LoadStyleFiles(u"/night_settings3d.xml", u"/night_settings2d.xml", false)
                      : view->LoadStyleFiles(u"/day_settings3d.xml", u"/day_settings2d.xml", false)) ==
               kStyleFilesOk;
    }

    // What the program does for a frame: the camera update asks for the
    // view's cells; once the shapes service has delivered them, a frame
    // takes them over and wakes the generator; once its pass is done, the
    // next frame draws its objects.
    bool DrawScene()
    {
        CGeoObjectGenerator& generator = view->GetGenerator();
        CGeoObjectThread* thread = generator.GetThread();
        return view->UpdateCamera(true) && WaitUntil([&] { return generator.IsDirty(); }) && view->Render() &&
               WaitUntil([&] { return thread->IsIdle() && !thread->IsWakePending(); }) && view->Render();
    }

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

    // A traffic event on a road element of the current cells whose middle
    // lies in the middle of the screen, off the route; its message link, 0
    // when there is none.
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

    std::unique_ptr<MapServices> services;
    Utf8MapData utf8;
    plat::MessageQueue window;
    FakeFavoritesStore favourites;
    FakeTrafficStore traffic;
    std::vector<u16> pixels;
    std::unique_ptr<CMapView> view;
    StreetRoute route;
};
