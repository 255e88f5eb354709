// One road network file ("nw", magic "VQ1DBNW2"; layout in
// mapdata/network_format.h). CNetworkDb reads the master table of cell
// ranges, converts between global ids and (cell id, local index) pairs, and
// loads a cell's link graph ("NWCE") or its detail part ("NWCB", "NWC0" to
// "NWC3", "NWE2") into a CNetworkCell.
//
// Global ids: a file owns the ids from its first id. Range r reserves
// stride(r) ids per cell from base(r), the running total of stride x cell
// count before it; the lower half (size: that total over all ranges) numbers
// nodes and links, the upper half the same positions again for the detail
// elements. Cell ids live in the same space: first id + relative cell number.
//
// Decoded entries, and the entries the file holds empty, are kept in a
// cache of bounded size (most recently used first), so cells that are loaded
// again and again (the route planner loads the cells of every plan afresh,
// and a plan across a large region meets more cells than its own cache
// holds) are neither read nor unpacked each time; link graphs are kept as
// prepared (raw or with the copy of the value blocks), so they are not
// checked and rewritten each time either, and detail parts are kept parsed
// (per cell and level % 4: node table, elements with their ids, the level's
// entries), so a cell loaded again copies its tables instead of checking
// them again. The cells share the bytes, which nobody writes in place.
//
// Cell loads are serialised by the owner (the network file set's lock); the
// id conversions only read the range table and may be called alongside.
//
// "NWMA" may add each cell's inner-node count, which
// CNetworkCell::GetInnerNodeCount gives. Master ranges with stride 0 or sizes
// beyond 32 bits refuse the file. The entries, detail parts and graphs kept
// hold up to 64 MB together; cells share their bytes until they write them.
#pragma once

#include "core/lru_map.h"
#include "mapdata/container_file.h"
#include "mapdata/network_cell.h"
#include "mapdata/network_format.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

struct NetworkRange
{
    u16 stride = 0;
    u32 firstCell = 0;
    u32 base = 0;
    u32 cellCount = 0;
    u64 innerAt = 0; // where the range's inner-node counts start
};

class CNetworkDb : public CMapDbFile
{
public:
    explicit CNetworkDb(const CStr& path);

    // 0 usable; 3 when the file is not a valid network file, a chunk is
    // missing or its master table is refused.
    int Open() override;
    // Builds the range table from "NWMA", with the cells' inner-node counts
    // when the record holds one for every cell. 0, or 3 for a range with
    // stride 0, one whose cells or ids overflow 32 bits.
    int ReadMaster();
    // The inner-node count of a cell (its nodes below it are inner nodes),
    // or 0xFFFFFFFF (every node) when the file has none.
    u32 GetInnerNodeCount(u32 cellId) const;

    const std::vector<NetworkRange>& GetRanges() const { return m_ranges; }
    u32 GetLowerHalfSize() const { return m_lowerHalfSize; }

    // The first range holding the relative cell number, or kNoRange.
    u32 FindCellRange(u32 relativeCell) const;
    // The cell and local index of a node, link (lower half) or detail
    // element (upper half) id. 0, or 2 with an empty range table.
    int FindLinkCell(u32 id, u32& cellId, u16& localIndex) const;
    // The lower-half id of a local index of a cell. 0, or 2 when no range
    // holds the cell (outputs unchanged).
    int GetGlobalNodeId(u32 cellId, u32 localIndex, u32& id) const;

    // Detail part at level 0..7 (tables of level % 4). 0 ok, 1 id numbering
    // failed, 2 no range holds the cell or no cell, 3 an entry was refused.
    int LoadCellDetail(u32 level, u32 cellId, CNetworkCell* cell);
    // Link graph. Same results.
    int LoadCell(u32 cellId, CNetworkCell* cell, bool raw);

    // Bytes of entries, detail parts and graphs kept: the cells of a region
    // of a million road nodes, or of many plans.
    static constexpr u64 kDecodedBytes = 64ull << 20;

private:
    bool RelativeCell(u32 cellId, u32& rel) const;
    // The decoded entry rel of a reader, from the cache when held, else read
    // and kept there unless keep is false. stored (when given) tells whether
    // the file gave the entry (a failed read gives an empty one).
    CStrA ReadEntry(CIndexedChunkReader& reader, u32 rel, bool keep = true, bool* stored = nullptr);
    // Parses the detail part at level k (0..3) into a cell of its own, with
    // its elements' ids; LoadCellDetail's results. stored: every entry came
    // from the file.
    int PrepareDetail(u32 k, u32 cellId, u32 rel, CNetworkCell& cell, bool& stored);

    CMasterChunkReader m_master;
    CIndexedChunkReader m_detailBase;
    CIndexedChunkReader m_levels[4];
    CIndexedChunkReader m_levelBytes[4];
    CIndexedChunkReader m_cells;
    std::vector<NetworkRange> m_ranges;
    std::vector<u16> m_innerNodeCounts; // per cell, range by range; empty when the file has none
    u32 m_lowerHalfSize = 0;
    // Drops the least recently used entries, detail parts and graphs while
    // the bytes held pass kDecodedBytes.
    void Trim();

    LruMap<std::pair<const CIndexedChunkReader*, u32>, CStrA> m_decoded{SIZE_MAX};
    LruMap<std::pair<u32, bool>, std::shared_ptr<const CNetworkCell>> m_graphs{SIZE_MAX}; // (cell, raw)
    // Detail parts as parsed, by (cell, level % 4): a cell loaded again copies
    // its node table and elements and shares the entries.
    LruMap<std::pair<u32, u32>, std::shared_ptr<const CNetworkCell>> m_details{SIZE_MAX};
    u64 m_decodedBytes = 0;
    u64 m_detailBytes = 0;
    u64 m_graphBytes = 0;
};
