// Writes road network files (layout in mapdata/network_format.h) on top of
// ContainerWriter: the master range table, and per cell the cell blob
// ("NWCE") and the detail entries ("NWCB", "NWC0".."NWC3", "NWE2"). Cells
// are described as plain structs; the writer lays out the tables.
//
//   NetworkWriter w;
//   w.SetFirstId(5000);
//   w.AddRange(/*stride=*/100, /*firstCell=*/0, /*cellCount=*/10);
//   w.SetCellGraph(/*relativeCell=*/3, graph);
//   w.SetCellDetail(3, detail);
//   w.Write(path);
#pragma once

#include "tools/mapwrite/container_writer.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// ---- the link graph of a cell ("NWCE"; its inner-node count goes to "NWMA") ----
struct NetworkNodeDesc
{
    int32_t x = 0; // stored values; the reader multiplies them by 32
    int32_t y = 0;
    std::vector<uint16_t> firstList;  // local link indices
    std::vector<uint16_t> secondList;
};

struct NetworkLinkDesc
{
    uint16_t flags = 0;
    uint16_t start = 0;
    uint16_t end = 0;
    std::vector<uint32_t> shapeIds;
    bool noShapeReference = false; // writes 65535 as the shape reference
    std::array<uint32_t, 4> values = {};
};

struct NetworkSequenceDesc
{
    uint8_t kind = 1;
    std::vector<uint16_t> links;
};

struct NetworkCellGraph
{
    static constexpr uint32_t kAllInner = 0xFFFFFFFFu;
    // Nodes below this index are inner nodes, the others border nodes shared
    // with neighbouring cells (written to the master table; at most the node
    // count).
    uint32_t innerNodes = kAllInner;
    std::vector<NetworkNodeDesc> nodes;
    std::vector<NetworkLinkDesc> links;
    std::vector<NetworkSequenceDesc> sequences;
};

// The blob as stored: header, node, link, sequence and list tables, then the
// value area (shape ids, then the link value blocks), a multiple of 4 long.
ByteVector BuildCellBlob(const NetworkCellGraph& cell);

class CNetworkCell;
// The graph's blob loaded into a cell as the reader loads a "NWCE" entry,
// with its inner-node count: a cell without a file, for tests and
// benchmarks. False when the reader refuses it.
bool LoadCellGraph(const NetworkCellGraph& graph, CNetworkCell& cell, bool raw = false);

// ---- the detail part of a cell ----
struct DetailNodeDesc
{
    int32_t x = 0;
    int32_t y = 0;
    uint16_t word0 = 0;
    uint16_t flags = 0; // bit 15: has an extra word; bits 11..14: levels 0..3
    uint32_t extraWord = 0;
    std::vector<uint16_t> targets; // local node indices
    // Per level, one packed value per target (65535 missing); missing when short.
    std::array<std::vector<uint16_t>, 4> packed;
    // One level byte per target ("NWE2", shared by all levels); 255 when short.
    std::vector<uint8_t> levelBytes;
    // Extra list units left free before this node's list (to test layouts).
    uint32_t gapUnits = 0;
};

struct DetailElementDesc
{
    uint16_t flags = 0;
    std::array<uint32_t, 4> values = {};
    uint16_t startNode = 0;
    std::vector<uint32_t> extras;
    uint32_t endNodeId = 0;
    uint32_t valueB = 0;
};

struct NetworkCellDetail
{
    uint8_t shift = 0; // 0..15
    std::vector<DetailNodeDesc> nodes;
    std::vector<DetailElementDesc> elements;
    std::array<bool, 4> hasLevel = {};
    std::array<uint16_t, 4> base = {};
    std::array<uint16_t, 4> factor = {};
    bool hasLevelBytes = false;
};

// Sets the detail's shift to the smallest one whose table offsets, list
// indices and table length fit their 16-bit words; false when none does, or
// when the node or element count does not fit its field.
bool ChooseDetailShift(NetworkCellDetail& detail);

// The "NWCB" entry, the "NWC" k entry (empty when the level has none) and
// the "NWE2" entry (empty without level bytes).
ByteVector BuildDetailBase(const NetworkCellDetail& detail);
ByteVector BuildDetailLevel(const NetworkCellDetail& detail, uint32_t k);
ByteVector BuildDetailLevelBytes(const NetworkCellDetail& detail);

class NetworkWriter
{
public:
    NetworkWriter();

    void SetFirstId(uint32_t firstId) { m_firstId = firstId; }
    // Default: twice the ids the ranges reserve (lower and upper half).
    void SetIdCount(uint32_t idCount) { m_idCount = idCount; m_idCountSet = true; }
    void AddRange(uint16_t stride, uint32_t firstCell, uint32_t cellCount);
    // A master record written as given instead of the ranges.
    void SetMasterRecord(const ByteVector& record) { m_master = record; m_masterSet = true; }

    void SetCellGraph(uint32_t relativeCell, const NetworkCellGraph& graph);
    void SetCellDetail(uint32_t relativeCell, const NetworkCellDetail& detail);
    // Entries stored as given (compressed by the writer): for cells a test
    // breaks on purpose. tag is one of the six cell chunk tags.
    void SetCellEntry(const std::string& tag, uint32_t relativeCell, const ByteVector& entry);
    // Leave a chunk out of the file.
    void OmitChunk(const std::string& tag) { m_omitted.push_back(tag); }

    bool Build(ByteVector& out);
    bool Write(const std::string& osPath);
    const std::string& Error() const { return m_error; }
    // The container underneath, for header settings (names, version).
    ContainerWriter& Container() { return m_container; }

private:
    struct Range
    {
        uint16_t stride;
        uint32_t firstCell;
        uint32_t cellCount;
    };

    ContainerWriter m_container;
    uint32_t m_firstId = 0;
    uint32_t m_idCount = 0;
    bool m_idCountSet = false;
    std::vector<Range> m_ranges;
    ByteVector m_master;
    bool m_masterSet = false;
    std::map<std::string, std::map<uint32_t, ByteVector>> m_entries; // tag -> cell -> entry
    std::map<uint32_t, uint16_t> m_innerNodes;                        // cell -> inner-node count
    std::vector<std::string> m_omitted;
    std::string m_error;
};
