// Writes shapes files ("sh", magic "VQ1DBSH2", layout in
// mapdata/shape_format.h) on top of the container writer: the level table,
// the directory tree of cell rectangles and the packed cell blobs.
//
// Ids follow the file's rules: level-0 cell i (in the order added) has cell
// id firstId + i and directory record i + 1, and its element e has shape id
// firstId + i * cellCapacity + e. Record 0 is the root of level 0 and holds
// the rectangle of the whole file. The cells of the other levels follow the
// level-0 cells, and the inner records of the trees come last.
//
// Points are given in map units. A cell of level L stores each coordinate
// shifted right by 5 + L bits (rounding toward minus infinity); the reader
// shifts it back, and the directory rectangles are those of the points as
// the reader will see them.
//
//   ShapesWriter w(/*firstId=*/1000000, /*cellCapacity=*/100);
//   w.SetUtf8Names(true);                 // map data version 2064 and later
//   w.AddCell(/*level=*/0, cell);
//   if (!w.Write(path)) fprintf(stderr, "%s\n", w.Error().c_str());
#pragma once

#include "mapdata/query_area.h"
#include "tools/mapwrite/container_writer.h"

#include <cstdint>
#include <string>
#include <vector>

// One element; the codes are those of mapdata/shape_format.h.
struct ShapeElementDesc
{
    uint8_t elementClass = 0; // kShapeRoadClass, kShapeAreaClass, ...
    uint16_t attributes = 0;  // the class word
    uint32_t segmentLink = 0; // the road link the element draws
    uint32_t value = 0;       // copied into road link descriptions
    uint16_t flags = 0;       // copied into road link descriptions
    uint8_t direction = 0;    // direction code of a road
    std::u16string name; // may hold segments split by '|' or '~', and the character 7
    std::vector<std::vector<MapPoint>> parts;
};

struct ShapeCellDesc
{
    std::vector<ShapeElementDesc> elements;
    // Header bit 31: names may hold a native and a Latin form split by 7.
    bool nativeLatinNames = false;
    // Tables behind the part table, at directory words 3 and up.
    std::vector<ByteVector> extraTables;
};

class ShapesWriter
{
public:
    ShapesWriter(uint32_t firstId, uint16_t cellCapacity);

    // Names as UTF-8 (map data version 2064 and later) or UTF-16 (below).
    void SetUtf8Names(bool utf8) { m_utf8Names = utf8; }
    // The map data version word of the container header.
    void SetDataVersion(uint32_t version) { m_dataVersion = version; }
    void SetPackPreset(uint32_t preset) { m_packPreset = preset; }
    void SetMagic(const std::string& magic) { m_magic = magic; }
    void SetKind(uint32_t kind) { m_kind = kind; }
    // Leaves a chunk out, for files the reader must refuse.
    void OmitChunk(const std::string& tag) { m_omitted.push_back(tag); }

    // At least this many levels, empty ones included (a reader takes the
    // last level for any level beyond the table).
    void SetLevelCount(uint32_t count)
    {
        if (m_levels.size() < count)
            m_levels.resize(count);
    }
    // Adds a cell to a level; returns its index within the level.
    uint32_t AddCell(uint32_t level, const ShapeCellDesc& cell);
    // Adds a cell whose blob is stored exactly as given, with the rectangle
    // the directory gives it.
    uint32_t AddRawCell(uint32_t level, const ByteVector& blob, const MapRect& rect);

    // The directory record of cell i of a level (valid once all cells are added).
    uint32_t RecordOf(uint32_t level, uint32_t i) const;

    bool Build(ByteVector& out);
    bool Write(const std::string& osPath);
    const std::string& Error() const { return m_error; }

    // One cell blob as the level stores it, and its rectangle in map units.
    static bool BuildCellBlob(const ShapeCellDesc& cell, uint32_t level, bool utf8Names, ByteVector& out, MapRect& rect,
                              std::string& error);

private:
    struct Cell
    {
        uint32_t level = 0;
        ByteVector blob;
        MapRect rect;
    };
    struct Record
    {
        uint32_t child0 = 0xFFFFFFFFu;
        uint32_t child1 = 0xFFFFFFFFu;
        uint32_t cellEntry = 0xFFFFFFFFu;
        MapRect rect;
    };
    bool Fail(const std::string& message);
    uint32_t BuildTree(std::vector<uint32_t> leaves, std::vector<Record>& records, uint32_t into);

    uint32_t m_firstId;
    uint16_t m_cellCapacity;
    bool m_utf8Names = false;
    uint32_t m_dataVersion = 0;
    uint32_t m_packPreset = 6;
    std::string m_magic;
    uint32_t m_kind;
    std::vector<std::string> m_omitted;
    std::vector<std::vector<Cell>> m_levels;
    std::string m_error;
};
