// Whole map frames of the kit's real default maps, drawn headless by the map
// view as the program draws them (tests/support/map_view_scene.h): the map
// databases loaded by the road network service, a view on an 800 x 480
// buffer centred on a route along real streets (link polylines of the road
// network service), the generator's pass awaited, then the frame rendered
// and written to build/<dir>/scene_shots/view_*.png for a look. Both maps
// (the Berlin district with a favourite and a traffic marker from doubles,
// West Oakland) are seen from 250 m, 450 m, 1.5 km and 5 km; each frame is
// drawn in 2-D and 3-D, by day and by night, and checked by region: the
// background, the colours of known streets, ink where labels stand, block
// interiors that keep the background (no road colour away from the roads),
// labels clear of the vehicle arrow and the markers, and labels of one
// street a label's length apart.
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
    // of classes drawn without a fill left out; "*" names every street)
    // whose pixel, or one beside it, has the inner colour of the line style
    // of the link's class.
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
                if ((!streets.count("*") && !streets.count(WideToUtf8String(base))) ||
                    link.roadAttribute > kRoadResidential ||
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
    // classes' colours (while they are drawn with a fill); the labels' text
    // colour inside at least so many of the label quads.
    void CheckFrame(const MapCompileReport& report, const std::set<std::string>& streets, int labels)
    {
        const CMapRenderer& renderer = view().GetRenderer();
        const CStyleSheet& sheet = *view().GetCurrentSheet();
        EXPECT_GT(renderer.m_cells.size(), 0u);
        EXPECT_EQ(renderer.m_drawLists[kLayerRoute].size(), 1u);

        const u16 under = ToRgb565(sheet.GetUnderColor());
        EXPECT_GT(Count(0, kHeight / 3, kWidth, kHeight, under), kWidth * kHeight / 20);

        if (!streets.empty())
        {
            int seen = 0;
            EXPECT_GE(ShareOfStreetsInColour(report, streets, sheet, seen), 0.6);
            EXPECT_GE(seen, 5);
        }

        const u16 ink = ToRgb565(sheet.TextStyles().at(kRoadMinor).color);
        int inked = 0;
        for (const Quad& q : LabelQuads(kLabelLayers))
            inked += Count(q.Left(), q.Top(), q.Right(), q.Bottom(), ink, 2) > 10 ? 1 : 0;
        EXPECT_GE(inked, labels);
    }

    // Window position (x right, y down) of a scene point through the saved
    // camera, on the screen or beside it; false behind the eye.
    static bool Project(const CVector3& v, double& x, double& y)
    {
        CFixed wx, wy, wz;
        if (!SglProject(v.x, v.y, v.z, g_savedModelview, g_savedProjection, g_savedViewport, &wx, &wy, &wz) ||
            wz.raw <= 0 || wz.raw >= CFixed::FromInt(1).raw)
            return false;
        x = wx.ToDouble();
        y = kHeight - wy.ToDouble();
        return true;
    }

    // Block interiors: the pixels farther than margin pixels from the centre
    // line of every road of the current cells, and outside the labels and
    // icons, keep the background: at most maxRoadShare of them have a
    // colour of the roads (the fills and outlines of the line styles, the
    // thin roads' grey), at least minUnderShare the under colour. Returns
    // the number of such pixels.
    int CheckBlockInteriors(double margin, double maxRoadShare, double minUnderShare)
    {
        std::vector<u8> nearRoad(static_cast<size_t>(kWidth) * kHeight, 0);
        const auto mark = [&](double ax, double ay, double bx, double by) {
            const i32 x0 = std::max(0, static_cast<i32>(std::floor(std::min(ax, bx) - margin)));
            const i32 x1 = std::min(kWidth - 1, static_cast<i32>(std::ceil(std::max(ax, bx) + margin)));
            const i32 y0 = std::max(0, static_cast<i32>(std::floor(std::min(ay, by) - margin)));
            const i32 y1 = std::min(kHeight - 1, static_cast<i32>(std::ceil(std::max(ay, by) + margin)));
            const double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
            for (i32 y = y0; y <= y1; ++y)
                for (i32 x = x0; x <= x1; ++x)
                {
                    const double t = len2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0) : 0;
                    if (std::hypot(x - (ax + t * dx), y - (ay + t * dy)) <= margin)
                        nearRoad[static_cast<size_t>(y) * kWidth + x] = 1;
                }
        };
        for (const ShapeElementRef& e : view().GetGenerator().GetCurrentCells().elements)
        {
            if (e.cell->GetElementClass(e.element) != kShapeRoadClass &&
                e.cell->GetElementClass(e.element) != kShapeRailwayClass)
                continue;
            const ShapeElementInfo info = e.cell->GetElement(e.element);
            for (u32 part = 0; part < info.partCount; ++part)
            {
                const MapPoint* points = e.cell->GetPartPoints(e.element, part);
                const u32 n = e.cell->GetPartPointCount(e.element, part);
                for (u32 k = 0; points && k + 1 < n; ++k)
                {
                    double ax, ay, bx, by;
                    if (Project(MapViewScene::Scene(points[k]), ax, ay) &&
                        Project(MapViewScene::Scene(points[k + 1]), bx, by))
                        mark(ax, ay, bx, by);
                }
            }
        }
        const std::vector<Quad> covered = LabelQuads(
            {kLayerPoiIcons, kLayerBoxedLabels, kLayerRoadLabels, kLayerFavourites, kLayerSettlements, kLayerTraffic});
        std::vector<Quad> boxes;
        for (const Quad& q : covered)
            boxes.push_back(q);
        const std::vector<Quad> icons = SceneQuads({kLayerPoiIcons, kLayerFavourites, kLayerTraffic});
        boxes.insert(boxes.end(), icons.begin(), icons.end());

        const CStyleSheet& sheet = *view().GetCurrentSheet();
        const u16 under = ToRgb565(sheet.GetUnderColor());
        std::set<u16> areaColours{under};
        for (const auto& [id, area] : sheet.AreaStyles())
            areaColours.insert(ToRgb565(area.color));
        std::set<u16> roadColours{ToRgb565(kThinRoadColor)};
        for (const auto& [id, line] : sheet.LineStyles())
            if (id <= kRoadPath)
                for (u32 c : {line.innerColor, line.outerColor})
                    if (!areaColours.count(ToRgb565(c)))
                        roadColours.insert(ToRgb565(c));

        // Below the sky band of a 3-D frame.
        const i32 top = view().GetCamera().GetMode() == 1 ? kHeight * 3 / 10 : 0;
        int far = 0, road = 0, background = 0;
        for (i32 y = top; y < kHeight; ++y)
            for (i32 x = 0; x < kWidth; ++x)
            {
                if (nearRoad[static_cast<size_t>(y) * kWidth + x] ||
                    std::any_of(boxes.begin(), boxes.end(), [&](const Quad& q) { return q.Contains(x, y); }))
                    continue;
                ++far;
                const u16 p = Pixel(x, y);
                road += std::any_of(roadColours.begin(), roadColours.end(), [&](u16 c) { return Near(p, c, 0); });
                background += Near(p, under, 1) ? 1 : 0;
            }
        EXPECT_GT(far, kWidth * kHeight / 10);
        if (far > 0)
        {
            EXPECT_LE(double(road) / far, maxRoadShare) << road << " of " << far << " pixels";
            EXPECT_GE(double(background) / far, minUnderShare) << background << " of " << far << " pixels";
        }
        return far;
    }

    // The screen boxes of the items of scene-space layers (icons facing the
    // camera), as quads round their projected corners.
    std::vector<Quad> SceneQuads(std::initializer_list<u32> layers) const
    {
        std::vector<Quad> quads;
        for (u32 layer : layers)
            for (const auto& [key, record] : view().GetRenderer().m_drawLists[layer])
                for (const CDrawItem& item : record.items)
                {
                    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
                    for (u32 i = 0; i < item.VertexCount(); ++i)
                    {
                        double x, y;
                        if (!Project(item.Vertices()[i], x, y))
                            continue;
                        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                    }
                    if (x1 >= x0)
                        quads.push_back(Quad{{x0, x1, x1, x0}, {y0, y0, y1, y1}});
                }
        return quads;
    }

    // No shown label overlaps the vehicle arrow or a traffic marker or
    // favourite (by more than a pixel: their boxes through the frame's
    // camera).
    void CheckLabelsClearOfMarkers()
    {
        std::vector<Quad> markers = SceneQuads({kLayerFavourites, kLayerTraffic});
        CVector3 arrow[4];
        if (view().GetRenderer().VehicleArrowCorners(*view().GetCurrentSheet(), arrow))
        {
            double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
            for (const CVector3& c : arrow)
            {
                double x, y;
                if (Project(c, x, y))
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
            if (x1 >= x0)
                markers.push_back(Quad{{x0, x1, x1, x0}, {y0, y0, y1, y1}});
        }
        for (const Quad& label : LabelQuads(kLabelLayers))
            for (const Quad& marker : markers)
            {
                // Pixels of the marker's box, a pixel in from its edges,
                // inside the label's quad.
                int covered = 0;
                for (i32 y = marker.Top() + 1; y < marker.Bottom() - 1; ++y)
                    for (i32 x = marker.Left() + 1; x < marker.Right() - 1; ++x)
                        covered += label.Contains(x, y) ? 1 : 0;
                EXPECT_EQ(covered, 0) << "a label at " << label.Left() << "," << label.Top() << " covers a marker at "
                                      << marker.Left() << "," << marker.Top();
            }
    }

    // Shown road labels of one name stand at least a label's length apart:
    // the gap between two of them (centre distance less the longer length)
    // is no shorter than the longer one.
    void CheckOneLabelPerStreetNearby()
    {
        struct Shown
        {
            std::string name;
            double x, y, length;
        };
        std::vector<Shown> shown;
        for (u32 layer : {kLayerBoxedLabels, kLayerRoadLabels})
            for (const auto& [key, record] : view().GetRenderer().m_drawLists[layer])
            {
                if (record.hidden || record.items.empty())
                    continue;
                std::string name;
                double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
                for (const CDrawItem& item : record.items)
                {
                    if (name.empty() && !item.text.IsEmpty())
                        name = WideToUtf8String(item.text);
                    for (u32 i = 0; i < item.VertexCount(); ++i)
                    {
                        const CVector3& v = item.Vertices()[i];
                        x0 = std::min(x0, v.x.ToDouble()), x1 = std::max(x1, v.x.ToDouble());
                        y0 = std::min(y0, v.y.ToDouble()), y1 = std::max(y1, v.y.ToDouble());
                    }
                }
                if (!name.empty() && x1 >= x0)
                    shown.push_back({name, (x0 + x1) / 2, (y0 + y1) / 2, std::hypot(x1 - x0, y1 - y0)});
            }
        for (size_t i = 0; i < shown.size(); ++i)
            for (size_t j = i + 1; j < shown.size(); ++j)
                if (shown[i].name == shown[j].name)
                {
                    const double longer = std::max(shown[i].length, shown[j].length);
                    EXPECT_GE(std::hypot(shown[i].x - shown[j].x, shown[i].y - shown[j].y) - longer, longer * 0.9)
                        << shown[i].name << " is labelled twice close together";
                }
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

// A view of the maps: the eye distance, the detail level it gives, the
// labels that must show ink on the Berlin and the West Oakland map, and the
// road-free margin (pixels) of the block test. Street colours are checked
// below level 3, where the roads have their fills.
struct Zoom
{
    double eyeMetres;
    const char* name;
    i32 level;
    int berlinLabels;
    int oaklandLabels;
    double margin;
};
const Zoom kZooms[] = {
    {250, "250m", 0, 2, 1, 14},
    {450, "450m", 1, 2, 1, 10},
    {1500, "1500m", 2, 1, 0, 6},
    {5000, "5km", 3, 0, 0, 4},
};
} // namespace

TEST_F(MapViewShots, BerlinDistrictAtFourZooms)
{
    const MapCompileReport& report = SceneKitMaps().berlin;
    for (const Zoom& zoom : kZooms)
    {
        SCOPED_TRACE(zoom.name);
        const StreetRoute route = scene.RouteNear(report, scene.MapMiddle(report), std::max(600.0, zoom.eyeMetres));
        ASSERT_GE(route.metres, 400.0);
        scene.PlaceOnRoute(route, zoom.eyeMetres);
        const MapPoint& mid = route.points[route.points.size() / 2];
        scene.AddFavourite(MapPoint{mid.x + 2500, mid.y + 1200});
        ASSERT_TRUE(scene.LoadPeriod(false));
        ASSERT_TRUE(scene.DrawScene());
        const u32 messageLink = zoom.level < 3 ? scene.PutTrafficEventNearTheMiddle() : 0;
        if (zoom.level < 3)
        {
            ASSERT_NE(messageLink, 0u);
        }

        for (const Frame& f : kFrames)
        {
            SCOPED_TRACE(f.name);
            Draw(f.camera, f.night, std::string("view_berlin_") + zoom.name + "_" + f.name);
            CMapRenderer& renderer = view().GetRenderer();
            EXPECT_EQ(renderer.m_zoomLevel, zoom.level);
            CheckFrame(report,
                       zoom.level < 3 ? std::set<std::string>{"Katharina-Boll-Dornberger-Straße", "Max-Born-Straße"}
                                      : std::set<std::string>{},
                       zoom.berlinLabels);
            CheckBlockInteriors(zoom.margin, 0.02, 0.5);
            CheckLabelsClearOfMarkers();
            CheckOneLabelPerStreetNearby();
            if (zoom.level < 2)
            {
                EXPECT_EQ(renderer.m_drawLists[kLayerFavourites].size(), 1u);
            }
            if (messageLink == 0)
                continue;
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
        scene.traffic.Clear();
    }
}

TEST_F(MapViewShots, WestOaklandAtFourZooms)
{
    const MapCompileReport& report = SceneKitMaps().oakland;
    for (const Zoom& zoom : kZooms)
    {
        SCOPED_TRACE(zoom.name);
        const StreetRoute route = scene.RouteNear(report, scene.MapMiddle(report), std::max(600.0, zoom.eyeMetres));
        ASSERT_GE(route.metres, 400.0);
        scene.PlaceOnRoute(route, zoom.eyeMetres);
        for (const Frame& f : kFrames)
        {
            SCOPED_TRACE(f.name);
            Draw(f.camera, f.night, std::string("view_oakland_") + zoom.name + "_" + f.name);
            EXPECT_EQ(view().GetRenderer().m_zoomLevel, zoom.level);
            CheckFrame(report, zoom.level < 3 ? std::set<std::string>{"*"} : std::set<std::string>{},
                       zoom.oaklandLabels);
            CheckBlockInteriors(zoom.margin, 0.02, 0.5);
            CheckLabelsClearOfMarkers();
            CheckOneLabelPerStreetNearby();
        }
    }
}
