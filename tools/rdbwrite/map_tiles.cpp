/*
 * Draws shapes files as square RGB565 tiles and packs them into a raster map. BuildRasterMap takes
 * the joint bounds of the files added to the renderer, lays a grid over them for each level, and
 * has DrawTile paint each tile into one reused buffer that is then encoded and handed to the
 * writer. DrawTile collects the cells near the tile from every file and paints areas, railways and
 * roads in that order, later ones covering earlier ones. It draws through the global g_sglContext,
 * so two tiles must not be drawn at the same time.
 */
#include "tools/rdbwrite/map_tiles.h"

#include "core/byte_reader.h"
#include "core/fixed.h"
#include "core/text_convert.h"
#include "mapdata/container_format.h"
#include "mapdata/raster_format.h"
#include "mapdata/shape_db.h"
#include "platform/png_io.h"
#include "render/color.h"
#include "sgl/context.h"
#include "sgl/primitive.h"
#include "sgl/surface.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace
{
constexpr int kSide = static_cast<int>(kRasterTileSide);
// Map coordinates count thousandths of an arc second: 3600 seconds times 1000 per degree. 180
// degrees is 648,000,000, which fits an int32_t.
constexpr double kUnitsPerDegree = 3600000.0;
// Length of one degree along a great circle of the WGS84 equatorial radius, about 111,319 m.
const double kMetresPerDegree = 6378137.0 * std::numbers::pi / 180.0;
// Line radii in 17.15 pixels are the line width times 25/12 times the
// surface width (sgl/primitive.cpp).
constexpr double kRadiusPerLineWidth = 25.0 / 12.0 * kSide;
// Tiles look this far past their edges for what reaches into them.
constexpr int kMarginPixels = 24;

// Colours, 0x00RRGGBB.
constexpr uint32_t kLand = 0xF6F2E6;
constexpr uint32_t kRailway = 0x707070;
// Outlines the wider roads below motorway class, and is also the whole colour of roads too thin
// for an outline.
constexpr uint32_t kCasing = 0xB4ACA4;
constexpr uint32_t kMotorwayCasing = 0xC06070;

struct AreaStyle
{
    uint16_t areaClass;
    uint32_t color;
    int rank; // drawing order, lowest first
};
// An area class without a row here is not drawn at all. Ranks decide what covers what, so
// buildings end up on top of the ground they stand on.
constexpr AreaStyle kAreaStyles[] = {
    {kAreaUrban, 0xE6E2DC, 0}, {kAreaIndustrial, 0xE8DAE8, 1}, {kAreaSite, 0xF0E6D2, 2},
    {kAreaGrass, 0xCDEBB0, 3}, {kAreaPark, 0xC0E6A8, 4},       {kAreaForest, 0xA6D49A, 5},
    {kAreaWater, 0xAAD3DF, 6}, {kAreaRiver, 0xAAD3DF, 7},      {kAreaBuilding, 0xD9D0C9, 8},
};

struct RoadStyle
{
    uint32_t fill;
    // Divided by the level's metres per pixel when drawn: 18 m at 2 m per pixel is 9 pixels.
    double metres; // width on the ground
};
// By road class, kRoadMotorway to kRoadPath.
constexpr RoadStyle kRoadStyles[] = {
    {0xE892A2, 18}, {0xF9B29C, 16}, {0xFCD6A4, 14}, {0xF7FABF, 12}, {0xFFFFFF, 11},
    {0xFFFFFF, 9},  {0xFFFFFF, 8},  {0xFFFFFF, 5},  {0xE6D2AA, 4},  {0xF0A890, 2},
};

const AreaStyle* FindAreaStyle(uint16_t areaClass)
{
    for (const AreaStyle& s : kAreaStyles)
        if (s.areaClass == areaClass)
            return &s;
    return nullptr;
}

// A position in the tile, with fractions kept: x runs from the west edge and y from the south
// edge, both 0 to kSide inside the tile.
struct Pixel
{
    double x;
    double y;
};

// Cuts a convex polygon to the tile square (Sutherland-Hodgman).
std::vector<Pixel> ClipToTile(std::vector<Pixel> poly)
{
    // Cuts the polygon by one edge. Each side runs from the previous corner a to b, the first one
    // wrapping round to the last corner. Entering adds the crossing and then b, leaving adds the
    // crossing alone, so the corners stay in order.
    auto clip = [&](auto inside, auto cross) {
        std::vector<Pixel> out;
        for (size_t i = 0; i < poly.size(); ++i)
        {
            const Pixel& a = poly[(i + poly.size() - 1) % poly.size()];
            const Pixel& b = poly[i];
            if (inside(b))
            {
                if (!inside(a))
                    out.push_back(cross(a, b));
                out.push_back(b);
            }
            else if (inside(a))
                out.push_back(cross(a, b));
        }
        poly = std::move(out);
    };
    // The limits in the order the loop uses them: low x, high x, low y, high y.
    const double edges[4] = {0, kSide, 0, kSide};
    for (int e = 0; e < 4 && !poly.empty(); ++e)
    {
        const bool onX = e < 2;
        const bool low = e % 2 == 0;
        const double limit = edges[e];
        clip(
            [&](const Pixel& p) {
                const double v = onX ? p.x : p.y;
                return low ? v >= limit : v <= limit;
            },
            [&](const Pixel& a, const Pixel& b) {
                const double av = onX ? a.x : a.y;
                const double bv = onX ? b.x : b.y;
                // Called only when one end is inside and the other is not, so av and bv differ and
                // the division is sound. From x -10 to 30 with limit 0, t is 10 / 40 = 0.25.
                const double t = (limit - av) / (bv - av);
                return Pixel{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            });
    }
    return poly;
}

void Vertex(const Pixel& p)
{
    SglVertex2(CFixed(p.x), CFixed(p.y));
}

// A line of about `pixels` pixels across.
void SetLinePixels(double pixels)
{
    // The centre pixel counts for itself: 5 pixels across need a radius of 2, and 1 pixel or less
    // a radius of 0.
    const double radius = std::max(0.0, (pixels - 1) / 2);
    SglLineWidth(CFixed(radius / kRadiusPerLineWidth));
}

// Division rounding down, where C++ rounds towards zero: -7 by 3 gives -3, not -2. Without it the
// tiles on both sides of the equator or the zero meridian would share number 0.
int64_t FloorDiv(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}
} // namespace

// One opened file with the name options its cells are loaded with.
struct ShapeTileRenderer::Database
{
    std::unique_ptr<CShapeDb> db;
    ShapeNameOptions names;
};

ShapeTileRenderer::ShapeTileRenderer() = default;

// The drawing context is global and outlives the renderer, so it is put back to its initial state
// here.
ShapeTileRenderer::~ShapeTileRenderer()
{
    g_sglContext = SglContext{};
}

bool ShapeTileRenderer::AddShapesFile(const std::string& path)
{
    auto entry = std::make_unique<Database>();
    entry->db = std::make_unique<CShapeDb>(Utf8ToWide(path.c_str(), path.size()));
    if (entry->db->Open() != 0)
        return false;
    // Names decode by the map data version the file was written for; a file
    // that does not say is taken as UTF-8 first (cells are retried in the
    // other form when refused).
    ByteReader header(entry->db->GetFile().GetHeader(), kContainerHeaderSize);
    u32 version = 0;
    header.Seek(kContainerDataVersionAt);
    header.ReadU32(version);
    // Only the low 16 bits count as the version; if they are zero, the file counts as not saying.
    version &= 0xFFFF;
    entry->names = ShapeNameOptions{version ? version : kShapeUtf8NamesVersion, 1};
    m_databases.push_back(std::move(entry));
    return true;
}

// Joins the rectangles of all files. Files with an empty rectangle are skipped so they cannot
// stretch the result; if none is left, it returns false and out keeps its old value.
bool ShapeTileRenderer::GetBounds(RdbTileRect& out) const
{
    bool any = false;
    for (const auto& d : m_databases)
    {
        const MapRect& r = d->db->GetRect(); // x longitude, y latitude
        if (r.IsEmpty())
            continue;
        const RdbTileRect t{r.maxY, r.minX, r.minY, r.maxX};
        if (!any)
            out = t;
        out.north = std::max(out.north, t.north);
        out.south = std::min(out.south, t.south);
        out.west = std::min(out.west, t.west);
        out.east = std::max(out.east, t.east);
        any = true;
    }
    return any;
}

// The scale of the picture comes from rect alone; metresPerPixel only sets the line widths and
// decides whether buildings and paths appear. The two must therefore agree, as they do for tiles
// from RasterTileGrid.
void ShapeTileRenderer::DrawTile(const RdbTileRect& rect, double metresPerPixel, std::vector<uint16_t>& pixels)
{
    pixels.assign(static_cast<size_t>(kSide) * kSide, 0);
    const double unitsX = double(rect.east) - rect.west;
    const double unitsY = double(rect.north) - rect.south;
    // x and y are scaled separately because a tile spans more units of longitude than of latitude
    // away from the equator.
    auto toPixel = [&](const MapPoint& p) {
        return Pixel{(p.x - double(rect.west)) * kSide / unitsX, (p.y - double(rect.south)) * kSide / unitsY};
    };

    // The cells that reach into the tile and its margin, at the most
    // detailed level.
    const int32_t marginX = static_cast<int32_t>(unitsX * kMarginPixels / kSide);
    const int32_t marginY = static_cast<int32_t>(unitsY * kMarginPixels / kSide);
    ShapeCellQuery query;
    // The order here is east, south, west, north, unlike the north, west, south, east of
    // RdbTileRect.
    query.bounds = MapRect{rect.east + marginX, rect.south - marginY, rect.west - marginX, rect.north + marginY};
    std::vector<CShapeCellRef> cells;
    for (const auto& d : m_databases)
    {
        ShapeLevelRecord level;
        std::vector<u32> records;
        if (!d->db->GetLevel(0, level) || d->db->CollectCells(query, level.root, records) != 0)
            continue;
        for (u32 record : records)
        {
            CShapeCellRef cell;
            ShapeNameOptions other = d->names;
            // The fallback takes a version on the other side of the UTF-8 threshold. A cell that
            // loads with neither is left out, and the tile is drawn without it.
            other.dataVersion =
                d->names.dataVersion >= kShapeUtf8NamesVersion ? kShapeUtf8NamesVersion - 1 : kShapeUtf8NamesVersion;
            if (d->db->LoadCell(record, cell, nullptr, /*level=*/0, d->names) == 0 ||
                d->db->LoadCell(record, cell, nullptr, /*level=*/0, other) == 0)
                cells.push_back(cell);
        }
    }

    // The software renderer draws into the pixels: x east, y north.
    if (!m_surface)
        m_surface = SglCreateSurface(kSide, kSide);
    // Each tile starts from a fresh context, so no colour, width or matrix carries over from the
    // one before.
    g_sglContext = SglContext{};
    g_sglContext.surface = m_surface.get();
    SglResetState();
    // Row 0 of the surface is the top (north) row of the picture.
    for (int y = 0; y < kSide; ++y)
        m_surface->rows[y] = pixels.data() + static_cast<size_t>(y) * kSide;
    // With culling off, polygons show whichever way their corners run; with blending off, paint is
    // opaque and the drawing order alone decides what is seen.
    SglDisable(GL_CULL_FACE);
    SglDisable(GL_BLEND);
    SglViewport(0, 0, kSide, kSide);
    SglMatrixMode(GL_PROJECTION);
    SglLoadIdentity();
    // One unit is one pixel with y growing northwards, so the results of toPixel can be used as
    // vertices directly.
    SglOrtho(CFixed(), CFixed::FromInt(kSide), CFixed(), CFixed::FromInt(kSide), CFixed(-1.0), CFixed(1.0));
    SglMatrixMode(GL_MODELVIEW);
    SglLoadIdentity();
    // Packs the land colour as RGB565 by dropping low bits: F6, F2, E6 become 30, 60 and 28,
    // together 0xF79C.
    const uint16_t land = static_cast<uint16_t>((kLand >> 19 & 31) << 11 | (kLand >> 10 & 63) << 5 | (kLand >> 3 & 31));
    std::fill(pixels.begin(), pixels.end(), land);

    // Areas by rank; buildings only where they are large enough to see.
    struct Item
    {
        // Points into a cell held by `cells`, which must stay unchanged until the drawing is done.
        const CShapeCell* cell;
        u32 element;
        // The style's rank for areas, the road class for roads (also the index into kRoadStyles),
        // and unused for railways.
        int rank;
    };
    std::vector<Item> areas, railways, roads;
    for (const CShapeCellRef& ref : cells)
    {
        const CShapeCell* cell = ref.Get();
        for (u32 n = 0; n < cell->GetElementCount(); ++n)
        {
            const ShapeElementInfo info = cell->GetElement(n);
            if (info.elementClass == kShapeAreaClass)
            {
                const AreaStyle* style = FindAreaStyle(info.attributes);
                if (style && (info.attributes != kAreaBuilding || metresPerPixel <= 3))
                    areas.push_back({cell, n, style->rank});
            }
            else if (info.elementClass == kShapeRailwayClass)
                railways.push_back({cell, n, 0});
            else if (info.elementClass == kShapeRoadClass)
            {
                const u16 roadClass = info.attributes & kRoadClassMask;
                // Paths show only up to 4 m per pixel, so at 2 m but not at 6 m. Dropping classes
                // above kRoadPath also guards the unchecked lookup in kRoadStyles.
                if (roadClass <= kRoadPath && (roadClass < kRoadPath || metresPerPixel <= 4))
                    roads.push_back({cell, n, roadClass});
            }
        }
    }
    std::stable_sort(areas.begin(), areas.end(), [](const Item& a, const Item& b) { return a.rank < b.rank; });
    // Minor roads first, so the major ones cross over them.
    std::stable_sort(roads.begin(), roads.end(), [](const Item& a, const Item& b) { return a.rank > b.rank; });

    for (const Item& item : areas)
    {
        // The lookup cannot give null here, as only areas with a style were collected.
        SetColorRGB(FindAreaStyle(item.cell->GetElement(item.element).attributes)->color, CFixed::FromInt(1));
        for (u32 k = 0; k < item.cell->GetElementPartCount(item.element); ++k)
        {
            const MapPoint* points = item.cell->GetPartPoints(item.element, k);
            const u32 count = item.cell->GetPartPointCount(item.element, k);
            std::vector<Pixel> poly;
            for (u32 i = 0; i < count; ++i)
                poly.push_back(toPixel(points[i]));
            // A part wholly outside the tile comes back empty, and one that leaves fewer than
            // three corners has no surface to fill.
            poly = ClipToTile(std::move(poly));
            if (poly.size() < 3)
                continue;
            SglBegin(GL_POLYGON);
            for (const Pixel& p : poly)
                Vertex(p);
            SglEnd();
        }
    }

    // Draws with the colour and width set beforehand, each part as a strip of its own so that
    // separate parts are not joined.
    auto drawLine = [&](const Item& item) {
        for (u32 k = 0; k < item.cell->GetElementPartCount(item.element); ++k)
        {
            const MapPoint* points = item.cell->GetPartPoints(item.element, k);
            const u32 count = item.cell->GetPartPointCount(item.element, k);
            if (count < 2)
                continue;
            SglBegin(GL_LINE_STRIP);
            for (u32 i = 0; i < count; ++i)
                Vertex(toPixel(points[i]));
            SglEnd();
        }
    };
    SetColorRGB(kRailway, CFixed::FromInt(1));
    SetLinePixels(1);
    for (const Item& item : railways)
        drawLine(item);

    // Roads: a darker casing under every road wide enough to show one, then
    // the fills.
    for (int pass = 0; pass < 2; ++pass)
    {
        // All casings are laid before the first fill, so where roads meet the fills run into each
        // other instead of being cut by a neighbour's outline.
        for (const Item& item : roads)
        {
            const RoadStyle& style = kRoadStyles[item.rank];
            const double width = std::max(1.0, style.metres / metresPerPixel);
            if (pass == 0)
            {
                if (width < 3)
                    continue;
                SetColorRGB(item.rank == kRoadMotorway ? kMotorwayCasing : kCasing, CFixed::FromInt(1));
                // Two pixels more than the fill leave one showing on each side. A 9 m road at 2 m
                // per pixel is 4.5 wide over a casing of 6.5; at 6 m per pixel it is 1.5 wide and
                // has none.
                SetLinePixels(width + 2);
            }
            else
            {
                // Thin roads take the casing's colour: white on land would vanish.
                SetColorRGB(width < 3 ? kCasing : style.fill, CFixed::FromInt(1));
                SetLinePixels(width);
            }
            drawLine(item);
        }
    }
    // Detaches the surface so the global context does not keep a pointer to it between tiles.
    g_sglContext.surface = nullptr;
}

// Tiles are counted from latitude and longitude zero, not from the corner of the bounds, so the
// outer ones usually reach past the bounds. They come row by row from the south, each row from the
// west. A scale that is not positive or reversed bounds give no tiles.
std::vector<RdbTileRect> RasterTileGrid(const RdbTileRect& bounds, double metresPerPixel)
{
    std::vector<RdbTileRect> tiles;
    if (metresPerPixel <= 0 || bounds.north < bounds.south || bounds.east < bounds.west)
        return tiles;
    const double middle = (double(bounds.north) + bounds.south) / 2 / kUnitsPerDegree;
    const double latUnits = kSide * metresPerPixel / kMetresPerDegree * kUnitsPerDegree;
    // Degrees of longitude shrink with the cosine of the latitude, so a tile at 60 degrees spans
    // twice as many units east to west as south to north. The middle latitude serves for the whole
    // grid, and the floor of 0.01 keeps the width finite near the poles.
    const double lonUnits = latUnits / std::max(0.01, std::cos(middle * std::numbers::pi / 180));
    // At least one unit, since FloorDiv divides by it.
    const int64_t tileY = std::max<int64_t>(1, std::llround(latUnits));
    const int64_t tileX = std::max<int64_t>(1, std::llround(lonUnits));
    for (int64_t row = FloorDiv(bounds.south, tileY); row <= FloorDiv(bounds.north, tileY); ++row)
        for (int64_t column = FloorDiv(bounds.west, tileX); column <= FloorDiv(bounds.east, tileX); ++column)
        {
            RdbTileRect t;
            t.south = static_cast<int32_t>(row * tileY);
            // The same product as the next row's south edge, so neighbouring tiles meet without
            // gap or overlap.
            t.north = static_cast<int32_t>((row + 1) * tileY);
            t.west = static_cast<int32_t>(column * tileX);
            t.east = static_cast<int32_t>((column + 1) * tileX);
            tiles.push_back(t);
        }
    return tiles;
}

// Levels are added in the order of the list. It stops at the first failure with a message in
// error, and out then holds only part of the map, so it should be written only after true.
bool BuildRasterMap(ShapeTileRenderer& renderer, const std::vector<RasterLevelSpec>& levels, RdbWriter& out,
                    const std::string& pngFolder, std::string& error)
{
    RdbTileRect bounds;
    if (!renderer.GetBounds(bounds))
    {
        error = "no shapes to draw";
        return false;
    }
    out.SetHeaderBounds(bounds);
    std::vector<uint16_t> pixels;
    for (const RasterLevelSpec& spec : levels)
    {
        // The level's scale in scene units (metres / 4096) per pixel.
        const uint32_t level = out.AddLevel(spec.name, spec.metresPerPixel / 4096);
        const std::vector<RdbTileRect> grid = RasterTileGrid(bounds, spec.metresPerPixel);
        // North, west, south, east in degrees; each level carries the bounds of the whole map, not
        // those of its grid.
        const double degrees[4] = {bounds.north / kUnitsPerDegree, bounds.west / kUnitsPerDegree,
                                   bounds.south / kUnitsPerDegree, bounds.east / kUnitsPerDegree};
        out.SetLevelValues(level, degrees);
        out.SetLevelWords(level, static_cast<uint32_t>(grid.size()), 0);
        for (const RdbTileRect& rect : grid)
        {
            renderer.DrawTile(rect, spec.metresPerPixel, pixels);
            std::vector<uint8_t> payload;
            if (!EncodeRasterTile(pixels.data(), payload))
            {
                error = "a tile could not be packed";
                return false;
            }
            const uint32_t tile = out.AddTile(level, rect, payload);
            // The picture is named by level and tile number, such as "L0_12.png" for tile 12 of
            // level 0.
            if (!pngFolder.empty())
                plat::WriteRgb565Png(pngFolder + "/L" + std::to_string(level) + "_" + std::to_string(tile) + ".png",
                                     pixels.data(), kSide, kSide, kSide);
        }
    }
    return true;
}
