// A synthetic city centre for the map frames, made in code and shared by the
// frames' golden pictures (tests/scene/map_frame_golden_test.cpp) and their
// benchmark (bench/render_frame.cpp). Every number comes from the layout
// below, so every run draws the same frame.
//
// Cells: a 2.5 km square of 10 x 10 cells of 250 m around the centre, each
// with its own cell grid: city blocks between streets every 100 m, with
// avenues every 500 m; six buildings on most blocks (one distance-limited
// entry per block, its header anchored at the block's middle), a park on
// every seventh block, a river across the south, a railway, road casings and
// fills as quad strips, one-way arrows and driving-ban marks on some
// streets, and a traffic line along one avenue.
//
// Draw lists: the route along the streets (layer 6, outline and fill as
// lines, and the renderer's route polylines), points of interest facing the
// camera (layer 7, some crowded so that the overlap test has work), boxed
// avenue names (layer 8), street names (layer 9), favourites (layer 10), a
// district name with its icon (layer 11) and traffic markers (layer 13).
// Labels are placed through the renderer's saved camera, as the scene does.
//
// Colours are the kit's day style (data/engine/day_settings2d.xml): the
// sheet passed in gives the areas, roads and icon names.
#pragma once

#include "tests/support/kit_poi_categories.h"

#include "core/geo.h"
#include "core/text_convert.h"
#include "mapdata/query_area.h"
#include "render/color.h"
#include "render/fx_vector.h"
#include "render/map_renderer.h"
#include "scene/cell_grid.h"
#include "render/texture_manager.h"
#include "scene/element_conversion.h"
#include "scene/frame_context.h"
#include "scene/icon_cache.h"
#include "scene/style_sheet.h"
#include "scene/view_camera.h"
#include "sgl/context.h"
#include "sgl/project.h"
#include "tools/rdbwrite/rdb_writer.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class SyntheticCity
{
public:
    static constexpr double kCentreLat = 52.52;
    static constexpr double kCentreLon = 13.405;
    static constexpr int kCellsPerSide = 10;
    static constexpr double kCellMetres = 250;
    static constexpr double kHalfExtent = kCellsPerSide * kCellMetres / 2;
    // Road widths in metres: casing and fill of avenues and streets.
    static constexpr double kAvenueCasing = 22, kAvenueFill = 17;
    static constexpr double kStreetCasing = 13, kStreetFill = 9.5;
    // Road classes of the style's "line" records.
    static constexpr u32 kAvenueClass = 2, kStreetClass = 6;
    // The river's banks (metres north of the centre).
    static constexpr double kRiverSouth = -720, kRiverNorth = -660;
    // The railway (metres east of the centre).
    static constexpr double kRailwayEast = 350;

    // The route: along the streets from the south-west to the north-east.
    static std::vector<std::pair<double, double>> RouteMetres()
    {
        return {{-600, -300}, {-100, -300}, {-100, 200}, {500, 200}, {500, 600}};
    }

    // A point east and north of the centre by metres, in map units and in
    // scene units.
    static MapPoint MapAt(double east, double north)
    {
        const double lat = kCentreLat + north / kMetresPerDegree;
        const double lon = kCentreLon + east / (kMetresPerDegree * std::cos(kCentreLat * M_PI / 180));
        return MapPoint{static_cast<i32>(std::lround(lon * CGeoPoint::kUnitsPerDegree)),
                        static_cast<i32>(std::lround(lat * CGeoPoint::kUnitsPerDegree))};
    }
    static CVector3 At(double east, double north) { return MapPointToScene(MapAt(east, north)); }
    static CFixed Metres(double m) { return CFixed(m / 4096); }

    // Whether the block whose south-west street corner is (x, y) is a park.
    static bool IsPark(double x, double y)
    {
        const long i = std::lround(x / 100), j = std::lround(y / 100);
        return ((i * 3 + j * 5) % 7 + 7) % 7 == 0;
    }
    static bool InRiver(double y) { return y + 100 > kRiverSouth && y < kRiverNorth; }

    // The cells, each with its grid; the grids stay held while the city
    // lives.
    void BuildCells(CMapRenderer& renderer, const CStyleSheet& sheet)
    {
        m_holds.clear();
        renderer.m_cells.clear();
        m_sheet = &sheet;
        for (int i = 0; i < kCellsPerSide; ++i)
            for (int j = 0; j < kCellsPerSide; ++j)
            {
                const double x0 = -kHalfExtent + i * kCellMetres, y0 = -kHalfExtent + j * kCellMetres;
                const u32 id = 0x51000000u + static_cast<u32>(i * kCellsPerSide + j);
                const MapPoint sw = MapAt(x0, y0), ne = MapAt(x0 + kCellMetres, y0 + kCellMetres);
                const u16 slot = SetupCellGrid(id, MakeMapRect(sw.x, sw.y, ne.x, ne.y));
                m_holds.push_back(CellGridHold::Adopt(slot));
                m_grid = CellGridTable().Grid(slot);
                auto cell = std::make_shared<CellDrawList>();
                cell->cellId = id;
                m_box = Box();
                FillCell(*cell, x0, y0);
                cell->boxMin = m_box.lo;
                cell->boxMax = m_box.hi;
                renderer.m_cells[id] = std::move(cell);
            }
    }

    // The draw lists, placed through the renderer's saved camera (the
    // caller has called SaveProjection for the frame's camera).
    void BuildDrawLists(CMapRenderer& renderer, const CStyleSheet& sheet, CIconCache& icons,
                        const CViewCamera& camera)
    {
        renderer.m_drawLists = std::vector<DrawList>(kDrawLayerCount);
        const HighlightStyle& highlight = sheet.GetHighlight();
        const auto route = RouteMetres();
        std::vector<CVector3> polyline;
        for (const auto& [x, y] : route)
            polyline.push_back(At(x, y));
        DrawListEntry routeEntry;
        routeEntry.items.push_back(Line(polyline, highlight.bgColor, Metres(6)));
        routeEntry.items.push_back(Line(polyline, highlight.color, Metres(4.5)));
        renderer.m_drawLists[6][{1, 0, 0}] = routeEntry;
        BuildRouteDrawGeometry(renderer, {ToMetres(polyline)}, {0});

        // Points of interest at block corners, a crowd of them near the
        // centre.
        const CVector3 up = FxVec3Normalized(camera.GetUp());
        const CVector3 side = FxVec3Normalized(FxVec3Cross(camera.GetGroundVertical(), camera.GetUp()));
        const CFixed poiSize = sheet.GetIconSize() * camera.GetEyeDistance() * CFixed(1.0 / 700);
        u32 key = 1;
        for (int i = -6; i <= 6; ++i)
            for (int j = -6; j <= 6; ++j)
            {
                if ((i * 5 + j * 11) % 4 != 0)
                    continue;
                const double x = i * 100 + 30 + (j % 3) * 10, y = j * 100 + 40;
                const i32 texture = icons.GetIconTextureById(kKitPoiCategories[static_cast<u32>((i + 6) * 13 + j + 6) % 19]);
                AddSceneIcon(renderer.m_drawLists[7], key++, At(x, y), poiSize, texture, 179, camera, up, side);
            }
        for (int k = 0; k < 5; ++k)
            AddSceneIcon(renderer.m_drawLists[7], key++, At(40 + 12 * k, 60 + 6 * k), poiSize,
                         icons.GetIconTextureById(kKitPoiCategories[2 + k]), 179, camera, up, side);
        const i32 favourite = icons.GetIconTexture(u"fav.png", nullptr);
        for (const auto& [x, y] : {std::pair{-260.0, 150.0}, {320.0, -140.0}, {150.0, 420.0}})
            AddSceneIcon(renderer.m_drawLists[10], key++, At(x, y), poiSize, favourite, 179, camera, up, side);
        const CFixed tmcSize = sheet.GetTmc().size * camera.GetEyeDistance() * CFixed(1.0 / 700);
        const i32 jam = icons.GetIconTexture(u"tmc_jam.png", nullptr);
        for (const auto& [x, y] : {std::pair{0.0, -120.0}, {0.0, 260.0}})
            AddSceneIcon(renderer.m_drawLists[13], key++, At(x, y), tmcSize, jam, 255, camera, up, side);

        // Avenue names boxed, street names plain, the district with its icon.
        static const char16_t* const kAvenues[] = {u"Unter den Linden", u"Friedrichstrasse", u"Leipziger Strasse",
                                                   u"Karl-Marx-Allee", u"Torstrasse"};
        static const char16_t* const kStreets[] = {u"Mohrenstr.", u"Taubenstr.", u"Jaegerstr.", u"Behrenstr.",
                                                   u"Kronenstr.", u"Mauerstr.", u"Glinkastr.", u"Markgrafenstr."};
        const u32 frame = sheet.GetRailroads().outerColor;
        int n = 0;
        for (double y = -500; y <= 500; y += 500)
            for (double x = -450; x <= 350; x += 400)
                AddTextBox(renderer.m_drawLists[8], key++, At(x, y), kAvenues[n++ % 5], frame, true);
        n = 0;
        for (double y = -400; y <= 400; y += 200)
            for (double x = -350; x <= 250; x += 300, ++n)
                AddTextBox(renderer.m_drawLists[9], key++, At(x, y + ((n & 1) ? 100 : 0)), kStreets[n % 8], 0, false);
        AddDistrict(renderer.m_drawLists[11], key++, At(-200, 350), icons.GetIconTexture(u"city3b.png", nullptr));
    }

    // Raster tiles of the same city for the reduced frame: one level of
    // 2 metres a pixel, 512 m tiles, drawn as a map would show it.
    static constexpr double kTileMetres = 512;
    static constexpr int kTilesPerSide = 6;
    static constexpr double kRasterMetresPerPixel = 2;
    // RGB565 of the raster map at a point (metres from the centre).
    static uint16_t RasterColour(double x, double y)
    {
        const auto rgb = [](u32 bgr) {
            const u32 r = bgr & 0xFF, g = (bgr >> 8) & 0xFF, b = (bgr >> 16) & 0xFF;
            return static_cast<uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        };
        const double gx = x - 100 * std::floor(x / 100), gy = y - 100 * std::floor(y / 100);
        const bool avenueX = std::fabs(std::remainder(x, 500)) < kAvenueFill / 2;
        const bool avenueY = std::fabs(std::remainder(y, 500)) < kAvenueFill / 2;
        if (avenueX || avenueY)
            return rgb(0x00A4D6FC);
        const double toStreet = std::min(std::min(gx, 100 - gx), std::min(gy, 100 - gy));
        if (toStreet < kStreetFill / 2)
            return rgb(0x00FFFFFF);
        if (toStreet < kStreetCasing / 2)
            return rgb(0x00B0B0B0);
        if (y > kRiverSouth && y < kRiverNorth)
            return rgb(0x00DFD3AA);
        if (IsPark(x - gx, y - gy))
            return rgb(0x00B0E6C8);
        return toStreet > 14 && toStreet < 40 ? rgb(0x00C9D0D9) : rgb(0x00D8E0E8);
    }

private:
    static constexpr double kMetresPerDegree = 6378137.0 * M_PI / 180;

    struct Box
    {
        bool empty = true;
        CVector3 lo, hi;
        void Add(const CVector3& p)
        {
            if (empty)
            {
                lo = hi = p;
                empty = false;
                return;
            }
            lo = CVector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = CVector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
    };

    static std::vector<CVector3> ToMetres(const std::vector<CVector3>& scene)
    {
        std::vector<CVector3> out;
        for (const CVector3& p : scene)
            out.push_back(FxVec3Scaled(p, CFixed::FromInt(4096)));
        return out;
    }

    // A cell item of points (metres from the centre) packed with the cell's
    // grid.
    CellItem Item(u8 styleKind, u32 colour, const std::vector<std::pair<double, double>>& metres, u8 flags = 0,
                  u8 alpha = 255, double width = 0)
    {
        std::vector<PackedPoint> packed(metres.size());
        for (size_t k = 0; k < metres.size(); ++k)
        {
            const CVector3 p = At(metres[k].first, metres[k].second);
            PackElementPoint(m_grid, packed[k], p);
            m_box.Add(p);
        }
        CellItem item;
        item.styleKind = styleKind;
        item.color = colour;
        item.alphaIndex = alpha;
        item.flags = flags;
        item.packedWidth = static_cast<i32>(PackFixed(Metres(width)));
        item.SetPoints(packed.data(), static_cast<u32>(packed.size()));
        return item;
    }
    static std::vector<std::pair<double, double>> Rect(double x0, double y0, double x1, double y1)
    {
        return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    }
    // A road piece as a quad strip: left and right at each end.
    static std::vector<std::pair<double, double>> Strip(double x0, double y0, double x1, double y1, double width)
    {
        const double len = std::hypot(x1 - x0, y1 - y0), nx = -(y1 - y0) / len * width / 2,
                     ny = (x1 - x0) / len * width / 2;
        return {{x0 + nx, y0 + ny}, {x0 - nx, y0 - ny}, {x1 + nx, y1 + ny}, {x1 - nx, y1 - ny}};
    }
    static CellEntry Entry(u32 kind, u32 group, std::vector<CellItem> items, u8 priority = 0)
    {
        CellEntry e;
        e.kind = kind;
        e.group = group;
        e.items = std::move(items);
        e.priority = priority;
        return e;
    }
    u32 AreaColour(u32 style) const
    {
        const auto it = m_sheet->AreaStyles().find(style);
        return it != m_sheet->AreaStyles().end() ? it->second.color : 0x00C0C0C0;
    }
    const LineStyle& Road(u32 roadClass) const
    {
        static const LineStyle none;
        const auto it = m_sheet->LineStyles().find(roadClass);
        return it != m_sheet->LineStyles().end() ? it->second : none;
    }

    void FillCell(CellDrawList& cell, double x0, double y0)
    {
        const double x1 = x0 + kCellMetres, y1 = y0 + kCellMetres;
        // Blocks whose south-west street corner lies in the cell.
        for (double bx = 100 * std::ceil(x0 / 100); bx < x1; bx += 100)
            for (double by = 100 * std::ceil(y0 / 100); by < y1; by += 100)
            {
                if (InRiver(by))
                    continue;
                const double m = kStreetCasing / 2 + 1;
                if (IsPark(bx, by))
                {
                    cell.AddEntry(Entry(0, 2, {Item(kStyleColoredPolygon, AreaColour(2),
                                                    Rect(bx + m, by + m, bx + 100 - m, by + 100 - m))}));
                    continue;
                }
                cell.AddEntry(Entry(0, 0, {Item(kStyleColoredPolygon, AreaColour(0),
                                                Rect(bx + m, by + m, bx + 100 - m, by + 100 - m))}));
                // Six buildings round a courtyard, one distance-limited entry.
                CellItem header = Item(kStyleColoredPolygon, AreaColour(5), {}, kCellItemDistanceLimited);
                PackElementPoint(m_grid, header.anchor, At(bx + 50, by + 50));
                std::vector<CellItem> parts{header};
                const double a = bx + m + 2, b = bx + 100 - m - 2, c = by + m + 2, d = by + 100 - m - 2;
                const double w = (b - a) / 3, depth = 22;
                for (int k = 0; k < 3; ++k)
                {
                    parts.push_back(Item(kStyleColoredPolygon, AreaColour(5),
                                         Rect(a + k * w + 1, c, a + (k + 1) * w - 1, c + depth), kCellItemDistanceLimited));
                    parts.push_back(Item(kStyleColoredPolygon, AreaColour(5),
                                         Rect(a + k * w + 1, d - depth, a + (k + 1) * w - 1, d), kCellItemDistanceLimited));
                }
                cell.AddEntry(Entry(1, 5, std::move(parts)));
            }
        // The river's piece.
        if (y0 < kRiverNorth && y1 > kRiverSouth)
            cell.AddEntry(Entry(0, 1, {Item(kStyleColoredPolygon, AreaColour(1),
                                            Rect(x0, std::max(y0, kRiverSouth), x1, std::min(y1, kRiverNorth)))}));
        // The railway: a dark strip with a light one inside.
        if (x0 <= kRailwayEast && kRailwayEast < x1)
        {
            const RailroadStyle& rail = m_sheet->GetRailroads();
            cell.AddEntry(Entry(3, 0, {Item(kStyleColoredArea, rail.outerColor,
                                            Strip(kRailwayEast, y0, kRailwayEast, y1, 6))}));
            cell.AddEntry(Entry(4, 0, {Item(kStyleColoredArea, rail.innerColor,
                                            Strip(kRailwayEast, y0, kRailwayEast, y1, 3))}));
        }
        // Streets and avenues through the cell, both directions.
        for (int dir = 0; dir < 2; ++dir)
        {
            const double from = dir == 0 ? y0 : x0, to = dir == 0 ? y1 : x1;
            for (double s = 100 * std::ceil(from / 100); s < to; s += 100)
            {
                const bool avenue = std::fabs(std::remainder(s, 500)) < 1;
                const LineStyle& style = Road(avenue ? kAvenueClass : kStreetClass);
                const u32 group = avenue ? kAvenueClass : kStreetClass;
                const double casing = avenue ? kAvenueCasing : kStreetCasing;
                const double fill = avenue ? kAvenueFill : kStreetFill;
                const auto piece = [&](double width) {
                    return dir == 0 ? Strip(x0, s, x1, s, width) : Strip(s, y0, s, y1, width);
                };
                cell.AddEntry(Entry(6, group, {Item(kStyleColoredArea, style.outerColor, piece(casing))}));
                cell.AddEntry(Entry(7, group, {Item(kStyleColoredArea, style.innerColor, piece(fill))}, avenue));
                // One-way arrows on every third street, a ban mark on some.
                const long index = std::lround(s / 100);
                if (!avenue && ((index % 3) + 3) % 3 == 0)
                {
                    std::vector<CellItem> marks;
                    for (double t = 25; t < kCellMetres; t += 50)
                    {
                        const double u = (dir == 0 ? x0 : y0) + t;
                        const auto p = [&](double along, double across) {
                            return dir == 0 ? std::pair{u + along, s + across} : std::pair{s + across, u + along};
                        };
                        marks.push_back(Item(kStyleColoredPolygon, m_sheet->GetDirectionArrow().color,
                                             {p(-5, -2.5), p(5, 0), p(-5, 2.5)}, kCellItemDirection,
                                             static_cast<u8>(m_sheet->GetDirectionArrow().alpha)));
                    }
                    if (((index % 2) + 2) % 2 == 0)
                    {
                        const double u = (dir == 0 ? x0 : y0) + 50;
                        marks.push_back(Item(kStyleColoredPolygon, m_sheet->GetDrivingBan().color,
                                             dir == 0 ? Rect(u - 3, s - 3, u + 3, s + 3) : Rect(s - 3, u - 3, s + 3, u + 3),
                                             kCellItemDrivingBan, static_cast<u8>(m_sheet->GetDrivingBan().alpha)));
                    }
                    cell.AddEntry(Entry(8, group, std::move(marks)));
                }
                // Slow traffic along the avenue at x = 0, on its east side.
                if (avenue && dir == 1 && std::fabs(s) < 1)
                    cell.AddEntry(Entry(5, group, {Item(kStyleLine, 0x002030D0, {{s + 5, y0}, {s + 5, y1}}, 0, 255, 3)}));
            }
        }
    }

    static CDrawItem Line(const std::vector<CVector3>& points, u32 colour, CFixed width)
    {
        CDrawItem item;
        item.styleKind = kStyleLine;
        item.color = colour;
        item.packedWidth = static_cast<i32>(PackFixed(width));
        item.SetVertices(points.data(), static_cast<u32>(points.size()));
        return item;
    }

    // A square facing the camera, as the scene's icon builders make them.
    static void AddSceneIcon(DrawList& layer, u32 id, const CVector3& anchor, CFixed size, i32 texture, u8 alpha,
                             const CViewCamera& camera, const CVector3& up, const CVector3& side)
    {
        if (texture < 0)
            return;
        const CFixed half = FixedShiftRight(size, 1);
        const CVector3 s = FxVec3Scaled(side, half), u = FxVec3Scaled(up, half);
        DrawListEntry e;
        e.anchor = anchor;
        e.cameraDistance = FxVec3Length(anchor - camera.GetEye());
        e.screenPos = u - s;
        e.testOverlap = 1;
        const CVector3 corners[4] = {anchor + s - u, anchor - s - u, anchor + s + u, anchor - s + u};
        CDrawItem item;
        item.styleKind = kStyleTexturedWhite;
        item.alphaIndex = alpha;
        item.textureId = static_cast<u32>(texture);
        item.packedWidth = static_cast<i32>(PackFixed(CFixed::FromInt(1)));
        item.SetVertices(corners, 4);
        e.items.push_back(item);
        CDrawKey key;
        key.kind = id;
        key.order = e.cameraDistance.raw;
        layer[key] = std::move(e);
    }

    // The window position of a scene point through the saved camera; false
    // behind the eye or off the window.
    static bool Window(const CVector3& p, CFixed& x, CFixed& y, CFixed& depth)
    {
        if (!SglProject(p.x, p.y, p.z, g_savedModelview, g_savedProjection, g_savedViewport, &x, &y, &depth) ||
            depth.raw <= 0 || depth > CFixed::FromInt(1))
            return false;
        return x.raw >= 0 && y.raw >= 0 && x < CFixed::FromInt(g_savedViewport[2]) &&
               y < CFixed::FromInt(g_savedViewport[3]);
    }

    static CDrawItem WindowQuad(u8 styleKind, u32 colour, double x0, double y0, double x1, double y1, CFixed depth,
                                const CStr& text = CStr())
    {
        // Corners top-left, top-right, bottom-left, bottom-right as seen.
        const CVector3 v[4] = {CVector3(CFixed(x0), CFixed(y1), depth), CVector3(CFixed(x1), CFixed(y1), depth),
                               CVector3(CFixed(x0), CFixed(y0), depth), CVector3(CFixed(x1), CFixed(y0), depth)};
        CDrawItem item;
        item.styleKind = styleKind;
        item.color = colour;
        item.text = text;
        item.packedWidth = static_cast<i32>(PackFixed(CFixed::FromInt(1)));
        item.SetVertices(v, 4);
        return item;
    }

    // A label at the anchor's window position: the text (about 9 pixels a
    // character, 20 high) in a frame when boxed.
    static void AddTextBox(DrawList& layer, u32 id, const CVector3& anchor, const CStr& text, u32 frame, bool boxed)
    {
        CFixed x, y, depth;
        if (!Window(anchor, x, y, depth))
            return;
        const double w = 9.0 * text.GetLength(), cx = x.ToDouble(), cy = y.ToDouble();
        DrawListEntry e;
        e.anchor = anchor;
        e.screenPos = CVector3(x, y, depth);
        e.testOverlap = 1;
        if (boxed)
            e.items.push_back(WindowQuad(kStyleColoredArea, frame, cx - w / 2 - 4, cy - 12, cx + w / 2 + 4, cy + 12,
                                         depth));
        e.items.push_back(WindowQuad(boxed ? kStyleRaisedText : kStyleText, boxed ? 0x00FFFFFF : 0x00303030,
                                     cx - w / 2, cy - 10, cx + w / 2, cy + 10, depth, text));
        e.items.back().alphaIndex = boxed ? 255 : 254;
        layer[{id, 0, 0}] = std::move(e);
    }

    static void AddDistrict(DrawList& layer, u32 id, const CVector3& anchor, i32 icon)
    {
        CFixed x, y, depth;
        if (!Window(anchor, x, y, depth))
            return;
        const double cx = x.ToDouble(), cy = y.ToDouble();
        DrawListEntry e;
        e.anchor = anchor;
        e.screenPos = CVector3(x, y, depth);
        e.testOverlap = 1;
        if (icon >= 0)
        {
            CDrawItem mark = WindowQuad(kStyleTexturedWhite, 0, cx - 12, cy - 12, cx + 12, cy + 12, depth);
            mark.textureId = static_cast<u32>(icon);
            e.items.push_back(mark);
        }
        e.items.push_back(WindowQuad(kStyleRaisedText, 0x00FFFFFF, cx + 16, cy - 12, cx + 76, cy + 12, depth,
                                     CStr(u"Mitte")));
        layer[{id, 0, 0}] = std::move(e);
    }

    const CStyleSheet* m_sheet = nullptr;
    CellGrid m_grid;
    Box m_box;
    std::vector<CellGridHold> m_holds;
};

// The camera over the city as the map view sets it up for a width x height
// window, and the frame's projection: in 2-D looking down at the centre,
// north up, not following; in 3-D following the vehicle, which drives north
// on the avenue at x = -100. The renderer gets the camera, sheet and icon
// cache, and the saved projection for the labels. False when the camera
// cannot set up its view.
inline bool SetUpCityView(CViewCamera& view, CMapRenderer& renderer, CStyleSheet& sheet, CIconCache& cache,
                          bool threeD, double eyeMetres, int width, int height)
{
    view.SetEyeDistance(SyntheticCity::Metres(eyeMetres));
    if (threeD)
    {
        view.SetFollowing(1);
        view.SetTracking(true);
        view.SetVehicle(SyntheticCity::At(-100, -60), SyntheticCity::At(-100, 40));
        view.Setup3D(SyntheticCity::At(-100, -80));
    }
    else
    {
        view.SetFollowing(0);
        view.SetTracking(false);
        view.SetVehicle(SyntheticCity::At(-100, 120), SyntheticCity::At(-40, 180));
        view.Setup2D(SyntheticCity::At(0, 0));
    }
    if (!view.SetupView(CFixed(double(width) / height)))
        return false;
    SglMatrixMode(GL_PROJECTION);
    SglLoadIdentity();
    SglPerspective(CFixed(45.0), CFixed(double(width) / height), CFixed::FromRaw(429496), view.GetFarDistance());
    SglMatrixMode(GL_MODELVIEW);
    renderer.m_pCamera = &view;
    renderer.m_pStyle = &sheet;
    renderer.SetIconCache(&cache);
    PublishFrameContext(&sheet, &cache, &view);
    UpdateFrameViewVectors(view);
    renderer.SaveProjection();
    return true;
}

// The navigation screen's on-map buttons: the menu bottom left, zoom in and
// out on the right.
inline std::vector<ScreenButton> CityButtons(int width, int height)
{
    std::vector<ScreenButton> buttons;
    const auto add = [&](const char16_t* image, int x, int y) {
        ScreenButton b;
        b.visible = b.enabled = 1;
        b.image = image;
        b.x = x;
        b.y = y;
        b.width = b.height = 64;
        buttons.push_back(b);
    };
    add(u"btn_menu.png", 8, height - 72);
    add(u"zoom_in.png", width - 72, 150);
    add(u"zoom_out.png", width - 72, 222);
    return buttons;
}

// Writes the city's raster map (SyntheticCity::RasterColour in 6 x 6 tiles
// round the centre) as folder/city.rdb.
inline bool WriteCityRasterMap(const std::string& folder)
{
    RdbWriter writer("cty");
    const u32 level = writer.AddLevel(u"Streets", SyntheticCity::kRasterMetresPerPixel / 4096);
    const int n = SyntheticCity::kTilesPerSide;
    const double span = SyntheticCity::kTileMetres, step = SyntheticCity::kRasterMetresPerPixel;
    std::vector<uint16_t> pixels(256 * 256);
    for (int row = 0; row < n; ++row)
        for (int col = 0; col < n; ++col)
        {
            const double west = (col - n / 2.0) * span, south = (row - n / 2.0) * span;
            for (int y = 0; y < 256; ++y)
                for (int x = 0; x < 256; ++x)
                    pixels[y * 256 + x] =
                        SyntheticCity::RasterColour(west + (x + 0.5) * step, south + span - (y + 0.5) * step);
            std::vector<uint8_t> payload;
            if (!EncodeRasterTile(pixels.data(), payload))
                return false;
            const MapPoint sw = SyntheticCity::MapAt(west, south), ne = SyntheticCity::MapAt(west + span, south + span);
            writer.AddTile(level, RdbTileRect{ne.y, sw.x, sw.y, ne.x}, payload);
        }
    std::filesystem::create_directories(folder);
    return writer.Write(folder + "/city.rdb");
}

// A texture manager for the renderer over the city's raster map in folder,
// positioned at the centre, with the tiles the renderer's camera sees
// loaded. False when the map cannot be opened or shows nothing.
inline bool OpenCityRasterMap(CMapRenderer& renderer, const std::string& folder, double eyeMetres)
{
    renderer.m_pTextureManager = std::make_unique<CTextureManager>(Utf8ToWide(folder.c_str(), folder.size()));
    CTextureManager& tm = *renderer.m_pTextureManager;
    tm.m_pRenderer = &renderer;
    if (!tm.OpenRasterMap(u"city.rdb"))
        return false;
    const CFixed lat(SyntheticCity::kCentreLat), lon(SyntheticCity::kCentreLon);
    tm.UpdatePosition(lat, lon);
    i32 level = -1;
    CFixed distance = SyntheticCity::Metres(eyeMetres), low, high;
    if (!tm.ChooseRasterLevel(level, distance, low, high) || !tm.UpdatePosition(lat, lon))
        return false;
    tm.UpdateVisibleTiles();
    return !tm.m_visibleTiles.empty();
}
