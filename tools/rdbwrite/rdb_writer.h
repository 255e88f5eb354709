// Writes raster map files (".rdb", layout in mapdata/raster_format.h): the
// header with its CRC, one record per level with the two-dimensional tree over
// its tiles, the tile lists and the tile table, and each tile's packed image
// inside its level's record. Also the two halves of a tile's packing: the
// block encoder (a 256-colour palette and, per 4 x 4 block, two end colours
// and 2-bit selectors) and the LZMA payload. Used by tests and by `rdbwrite`.
//
//   RdbWriter w("ber");
//   const uint32_t level = w.AddLevel(u"Streets", /*pixelSize=*/2.0 / 4096);
//   std::vector<uint8_t> payload;
//   EncodeRasterTile(pixels, payload);           // 256 x 256 RGB565, top row first
//   w.AddTile(level, RdbTileRect{north, west, south, east}, payload);
//   w.Write("rdb_data/ber.rdb");
#pragma once

#include "mapdata/query_area.h"
#include "mapdata/raster_map.h"

#include <cstdint>
#include <string>
#include <vector>

// A tile's rectangle in 1/3,600,000 degree.
struct RdbTileRect
{
    int32_t north = 0;
    int32_t west = 0;
    int32_t south = 0;
    int32_t east = 0;
};

// The 25,088-byte block of a 256 x 256 RGB565 picture (row 0 the top):
// the palette holds every colour when there are at most 256, else 256 found
// by median cut (each colour takes its nearest); each block takes the pair of
// palette colours among its pixels' nearest that reproduces it best with the
// block's four colours.
std::vector<uint8_t> EncodeRasterBlock(const uint16_t* pixels);
// A tile payload from a block: the length word, an unused word, then the
// block LZMA-packed with the 13-byte .lzma header. False when packing fails.
bool PackRasterPayload(const std::vector<uint8_t>& block, std::vector<uint8_t>& payload);
// Both steps.
bool EncodeRasterTile(const uint16_t* pixels, std::vector<uint8_t>& payload);

// The index of one level: nodes (node 0 the root) and the tile-list table.
// Each node splits its tiles at the middle of their range on the axis where
// they spread most; a tile reaching the middle goes to both halves, so a
// point or box on the middle finds it from either. Leaves hold at most
// leafTiles tiles unless their tiles cannot be told apart.
struct RdbTree
{
    std::vector<RasterIndexNode> nodes;
    std::vector<uint32_t> listWords;
};
RdbTree BuildRasterTree(const std::vector<RdbTileRect>& tiles, uint32_t leafTiles = 4);

class RdbWriter
{
public:
    // code: up to four ASCII characters (the map list shows three).
    explicit RdbWriter(const std::string& code);

    // The four header values at offset 24 (kept, not read): the map's
    // rectangle by default, from the tiles.
    void SetHeaderBounds(const RdbTileRect& bounds);
    void SetHeaderWord12(uint32_t value) { m_word12 = value; }

    // pixelSize: the level's scale, in scene units (metres / 4096) per pixel.
    uint32_t AddLevel(const std::u16string& name, double pixelSize);
    // The four kept values and two kept words of a level record.
    void SetLevelValues(uint32_t level, const double values[4]);
    void SetLevelWords(uint32_t level, uint32_t first, uint32_t second);
    // A tile with its rectangle; its corners are the rectangle's corners
    // (0 south-west, 1 south-east, 2 north-east, 3 north-west). An empty
    // payload writes a tile without an image. Returns the tile number.
    uint32_t AddTile(uint32_t level, const RdbTileRect& rect, const std::vector<uint8_t>& payload);
    // The same with corners of its own (latitude, longitude each).
    uint32_t AddTile(uint32_t level, const RdbTileRect& rect, const int32_t corners[4][2],
                     const std::vector<uint8_t>& payload);
    // Writes this index for the level instead of building one (tests of
    // the reader's walks).
    void SetLevelTree(uint32_t level, const RdbTree& tree);

    std::vector<uint8_t> Build() const;
    bool Write(const std::string& path) const;

    uint32_t LevelCount() const { return static_cast<uint32_t>(m_levels.size()); }
    uint32_t TileCount(uint32_t level) const;

private:
    struct Tile
    {
        RdbTileRect rect;
        int32_t corners[4][2] = {};
        std::vector<uint8_t> payload;
    };
    struct Level
    {
        std::u16string name;
        double values[5] = {};
        uint32_t words[2] = {};
        std::vector<Tile> tiles;
        bool ownTree = false;
        RdbTree tree;
    };

    std::string m_code;
    uint32_t m_word12 = 1;
    bool m_haveBounds = false;
    RdbTileRect m_bounds;
    std::vector<Level> m_levels;
};

// Seals a raster map image: stores the CRC of header bytes 0..35 (4..7 as
// zero) and the last 64 bytes at offset 4. Files shorter than 64 bytes are
// left as they are.
void SealRasterMap(std::vector<uint8_t>& bytes);
