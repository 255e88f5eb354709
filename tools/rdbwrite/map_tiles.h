// Raster maps drawn from a compiled map: the shapes files of a data set
// (tools/mapc) are read through CShapeDb, and each tile's areas (land use,
// green areas, water, buildings), railways and roads are drawn by the
// software GL (sgl/) into a 256 x 256 picture, which the block encoder of
// rdb_writer.h packs. Tiles lie on a grid of whole tiles per level, square on
// the ground at the map's middle latitude.
//
// Uses the software renderer's one context: not for a program that draws
// anything else at the same time.
#pragma once

#include "tools/rdbwrite/rdb_writer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CShapeDb;
struct SglSurface;

struct RasterLevelSpec
{
    std::u16string name;
    double metresPerPixel = 0;
};

class ShapeTileRenderer
{
public:
    ShapeTileRenderer();
    ~ShapeTileRenderer();

    // Opens a shapes file; false when it is not one.
    bool AddShapesFile(const std::string& path);
    // The rectangle of every file added, in 1/3,600,000 degree; false when
    // there is none.
    bool GetBounds(RdbTileRect& out) const;
    // Draws the rectangle into 256 x 256 RGB565 pixels, row 0 at the north;
    // details and line widths follow metresPerPixel.
    void DrawTile(const RdbTileRect& rect, double metresPerPixel, std::vector<uint16_t>& pixels);

private:
    struct Database;
    std::vector<std::unique_ptr<Database>> m_databases;
    std::unique_ptr<SglSurface> m_surface;
};

// The tiles of one level: the grid cells that cover the bounds.
std::vector<RdbTileRect> RasterTileGrid(const RdbTileRect& bounds, double metresPerPixel);

// Draws and packs every level into the writer (levels in the order given,
// the first one the most detailed). pngFolder, when not empty, receives each
// tile as "L<level>_<tile>.png". False with a message when a tile cannot be
// packed or there is nothing to draw.
bool BuildRasterMap(ShapeTileRenderer& renderer, const std::vector<RasterLevelSpec>& levels, RdbWriter& out,
                    const std::string& pngFolder, std::string& error);
