// One loaded cell of the road network (layout in mapdata/network_format.h).
// A cell has two parts, filled by CNetworkDb:
//  - the link graph: the cell blob ("NWCE"), kept as one byte buffer and
//    read in place: nodes with positions and their link lists, links with
//    flags, end nodes, shape ids and four values each, and link sequences;
//  - the detail part: the node table of the "NWCB" entry (node positions,
//    target lists, extra words), its elements (link-like records with four
//    level values), and per level the packed values ("NWC0".."NWC3") and
//    bytes ("NWE2") of every list entry.
//
// Every count, offset and index in the entries is checked when the entry is
// parsed: a cell whose tables, lists, nodes or links point outside their
// tables is refused. The accessors check the indices their callers pass and
// answer null, 0 or the missing value beyond the tables.
//
// Records are handed out as pointers into the blob and read with the field
// readers below (they are not aligned).
//
// A cell whose link value blocks overlap a table is refused too.
// GetGraphStamp names a link graph's tables: new per load, taken over by
// CopyLinkGraph, for readers that keep what they derive from them;
// GetCostStamp likewise, and it is also renewed by every value or flag write.
// CanTraverseLink(Entry) tells whether a link may be used in route modes 0 to 7.
#pragma once

#include "core/types.h"
#include "mapdata/container_file.h"
#include "mapdata/network_format.h"

#include <memory>
#include <vector>

// A little-endian word of a cell blob.
inline u32 CellU32(const u8* p)
{
    return static_cast<u32>(p[0]) | static_cast<u32>(p[1]) << 8 | static_cast<u32>(p[2]) << 16 |
           static_cast<u32>(p[3]) << 24;
}

// Field readers of the blob's records.
i32 NodeX(const u8* node);
i32 NodeY(const u8* node);
u16 NodeListStart(const u8* node);
u8 NodeFirstListLength(const u8* node);
u8 NodeSecondListLength(const u8* node);
u16 LinkFlags(const u8* link);
u16 LinkShapeReference(const u8* link);
u16 LinkStartNode(const u8* link);
u16 LinkEndNode(const u8* link);
u16 LinkValueIndex(const u8* link);
u16 SequenceListStart(const u8* sequence);
u8 SequenceKind(const u8* sequence);
u8 SequenceLength(const u8* sequence);

class CNetworkCell;

// The node table of a cell's detail part, with the level tables that point
// into the cell's level buffers.
class CCellNodeTable
{
public:
    virtual ~CCellNodeTable() = default;

    // Reads the node word and the table in place. 0, or 1 when the table or
    // any of its lists, targets or extra words lies outside it.
    virtual int Parse(CByteReader& reader);

    u32 GetNodeCount() const { return m_count; }
    u32 GetShift() const { return m_shift; }
    // Node positions as stored (not scaled); 0 beyond the count.
    i32 GetNodeX(u32 r) const;
    i32 GetNodeY(u32 r) const;
    u16 GetNodeFlags(u32 r) const;
    u16 GetListIndex(u32 r) const;
    bool HasLevelValues(u32 level) const { return m_levelValues[level % 4] != nullptr; }
    bool HasLevelBytes(u32 level) const { return m_levelBytes[level % 4] != nullptr; }

private:
    friend class CNetworkCell;
    u16 Word(u64 index) const;
    u32 ListPosition(u32 r) const;      // word index of node r's list
    u32 EntryIndex(u32 r, u32 i) const; // index of list entry i in the level tables

    u32 m_count = 0;
    u32 m_shift = 0;
    const u8* m_table = nullptr;
    u32 m_tableWords = 0;
    // One past the highest level-table index any list entry uses.
    u64 m_entryEnd = 0;
    std::vector<u16> m_extraRank; // per node: its index among the nodes with an extra word
    const u8* m_levelValues[4] = {};
    const u8* m_levelBytes[4] = {};
};

// A detail element: a link-like record with four level values.
class CNetworkElement
{
public:
    virtual ~CNetworkElement() = default;

    // Reads the stored layout, keeping the values and extras in place. 0, or
    // 1 when the element runs past the entry.
    virtual int Parse(CByteReader& reader);
    // values[k % 4]; missing when k % 4 is not below the value count, or for
    // k >= 4 when flag 0x100 is set.
    virtual u32 GetValue(u32 k) const;

    u16 GetFlags() const { return m_flags; }
    u32 GetValueCount() const { return m_valueCount; }
    u16 GetStartNode() const { return m_startNode; }
    u32 GetGlobalId() const { return m_globalId; }
    u32 GetStartNodeGlobalId() const { return m_startNodeGlobalId; }
    u32 GetEndNodeGlobalId() const { return m_valueA; }
    u32 GetValueB() const { return m_valueB; }
    u32 GetExtraCount() const { return m_extraCount; }
    // Extra i (a global shape id); 0 beyond the count.
    u32 GetExtra(u32 i) const;

    void SetGlobalIds(u32 globalId, u32 startNodeGlobalId)
    {
        m_globalId = globalId;
        m_startNodeGlobalId = startNodeGlobalId;
    }
    // Points the element at other values (little-endian u32, e.g. an
    // override record); count at most 4.
    void SetValues(const u8* values, u32 count);
    void SetFlags(u16 flags) { m_flags = flags; }
    // The ends of an element made in code (the route planner's stand-in arc
    // for a link of a node's table).
    void SetEnds(u16 startNode, u32 startNodeGlobalId, u32 endNodeGlobalId)
    {
        m_startNode = startNode;
        m_startNodeGlobalId = startNodeGlobalId;
        m_valueA = endNodeGlobalId;
    }

private:
    u16 m_flags = 0;
    u32 m_valueCount = 0;
    const u8* m_values = nullptr;
    u32 m_globalId = 0xFFFFFFFFu;
    u32 m_startNodeGlobalId = 0xFFFFFFFFu;
    u32 m_valueA = 0xFFFFFFFFu;
    u32 m_valueB = 0;
    u16 m_startNode = 0xFFFF;
    u32 m_extraCount = 0;
    const u8* m_extras = nullptr;
};

class CNetworkCell
{
public:
    CNetworkCell() = default;
    virtual ~CNetworkCell() = default;
    CNetworkCell(const CNetworkCell&) = delete;
    CNetworkCell& operator=(const CNetworkCell&) = delete;

    // ---- detail part ----
    // Keeps the "NWCB" entry and parses its node table and elements.
    // 0, 1 node table refused, 2 element count or an element refused.
    virtual int ParseBase(CByteReader& reader);
    // Keeps a "NWC" entry as level k % 4's values. 0, 1 without a node table,
    // 2 when the values do not cover every list entry.
    virtual int ParseLevel(u32 k, CByteReader& reader);
    // The same for the "NWE2" level bytes.
    virtual int ParseLevelBytes(u32 k, CByteReader& reader);
    // Takes over the detail part another cell parsed (its node table and
    // elements copied, its entries shared, which every write makes this
    // cell's own first). The source carries no element overrides.
    void CopyDetail(const CNetworkCell& from);
    // Bytes the detail part holds: its entries, elements and node table.
    u64 GetDetailBytes() const;

    // ---- link graph ----
    // Prepares the blob from the "NWCE" entry: node coordinates times 32,
    // list starts and value indices written; unless raw, a copy of the link
    // value blocks appended. 0, or 1 when the entry is refused (nothing kept).
    int loeadext(CByteReader& entry, bool raw);
    // Takes over the link graph another cell prepared (sharing its blob,
    // which every write makes this cell's own first); the detail part and
    // the ids stay as they are.
    void CopyLinkGraph(const CNetworkCell& from);

    const u8* GetData() const { return m_blob.GetBytes(); }
    u32 GetDataLength() const { return m_blob.GetLength(); }
    bool HasBlob() const { return m_blob.GetLength() != 0; }
    // A number that names this link graph's tables (counts, lists,
    // restriction records): each loeadext gives a new one, CopyLinkGraph takes
    // the source's, value and flag writes keep it. A reader may keep what it
    // derived from those tables under it, across the cells a graph is copied to.
    u64 GetGraphStamp() const { return m_graphStamp; }
    // Like the graph stamp, but also renewed by every value and flag write
    // (and by handing out a writable value block): what was derived from the
    // links' costs and flags holds while it is unchanged.
    u64 GetCostStamp() const { return m_costStamp; }
    u32 GetNodeCount() const { return m_nodeCount; }
    u32 GetLinkCount() const { return m_linkCount; }
    u32 GetSequenceCount() const { return m_sequenceCount; }

    // Records; null beyond the counts.
    const u8* GetNodeRecord(u32 n) const;
    const u8* GetLinkRecord(u32 n) const;
    const u8* GetSequenceRecord(u32 n) const;
    // The index of a link record of this cell, or -1.
    i32 GetLinkIndex(const u8* link) const;

    // Shape ids of link n: its run from its shape reference to the next
    // link's (the last link's run ends at the link value blocks). 0 for a
    // link without a reference.
    u16 GetLinkShapeCount(u32 n) const;
    u32 GetLinkShapeId(u32 n, u32 j) const;
    // The same run at once: its first id's word in the value area (count
    // little-endian words, CellU32), null with count 0 without ids.
    const u8* GetLinkShapeIdWords(u32 n, u16& count) const;
    // List table entry (node's list start + k); null beyond the node's lists.
    const u8* GetLinkWordAddress(const u8* node, u32 k) const;
    // List table entry (record's list start + k); 0xFFFF beyond its list.
    u16 GetLinkWord(const u8* sequence, u32 k) const;
    // Link k of a sequence of kind 5 (links in more than one cell): its
    // global id. The record holds LinkCountAcross links (0 for any other kind).
    static u32 LinkCountAcross(const u8* sequence);
    u32 GetGlobalLinkAcross(const u8* sequence, u32 k) const;
    // Where overrides of the link's values go: its block in the appended copy,
    // or its own block in a blob loaded raw. Null for a foreign record.
    u8* GetLinkValueBlock(const u8* link);
    // Value k % 4 of the link, from the value block above or its own block.
    u32 GetLinkValue(const u8* link, u32 k, bool fromCopy) const;
    // The cost of travelling link in route mode 0..7: forward value mode % 4
    // of its own block, backward the same entry of the block GetLinkValueBlock
    // gives. The missing value means the link cannot be travelled.
    u32 GetLinkCost(const u8* link, u32 mode, bool backward) const { return GetLinkValue(link, mode, backward); }
    // For readers that index the checked blob directly: the value words, at
    // which a link's own block starts 4 x LinkValueIndex bytes on, and how
    // much further the block GetLinkValueBlock gives lies (0 in a raw blob).
    const u8* GetValueWords() const { return m_blob.GetLength() != 0 ? ValueArea() : nullptr; }
    u32 GetCopiedBlockOffset() const { return m_hasCopy ? kLinkValueBlockSize * m_linkCount : 0; }

    // ---- detail part, read ----
    CCellNodeTable* GetNodeTable() const { return m_nodeTable.get(); }
    std::vector<CNetworkElement>& GetElements() { return m_elements; }
    const std::vector<CNetworkElement>& GetElements() const { return m_elements; }

    // Length of node r's list; 0 beyond the node count.
    static u32 GetNodeListLength(const CCellNodeTable& table, u32 r);
    // Level k % 4 value of entry i of node r's list, and its target node;
    // missing (target 0xFFFF) beyond the node or the list, missing without
    // values for the level or for a packed 65535.
    static u32 GetLinkTableValue(const CCellNodeTable& table, u32 k, u32 r, u32 i, u16& target);
    // Level byte of entry i of node r's list; 255 without bytes for the level.
    static u8 GetNodeListByte(const CCellNodeTable& table, u32 k, u32 r, u32 i);
    // Node r's list at level k % 4 read in place, for a loop over all of it:
    // what GetLinkTableValue and GetNodeListByte give entry by entry, with
    // the list found and checked once.
    struct NodeListView
    {
        u32 length = 0;
        const u8* targets = nullptr; // u16 per entry
        const u8* values = nullptr;  // packed u16 per entry; null: every value missing
        const u8* bytes = nullptr;   // null: every byte 255
        u32 offset = 0, scale = 0;   // a value is (offset + packed) * scale

        static u16 Word(const u8* p) { return static_cast<u16>(p[0] | p[1] << 8); }
        u16 Target(u32 i) const { return Word(targets + 2 * i); }
        u32 Value(u32 i) const
        {
            if (!values)
                return kMissingValue;
            const u16 packed = Word(values + 2 * i);
            if (packed == kPackedMissing)
                return kMissingValue;
            const u64 value = (static_cast<u64>(offset) + packed) * scale;
            return value < 0xFFFFFFFFull ? static_cast<u32>(value) : 0xFFFFFFFFu;
        }
        u8 Byte(u32 i) const { return bytes ? bytes[i] : kMissingLevelByte; }
    };
    // False when the list does not lie whole in the table (the entry-by-entry
    // reads then serve).
    static bool GetNodeList(const CCellNodeTable& table, u32 k, u32 r, NodeListView& view);
    // Node flag bit 11 + level for levels 0..3; 1 for any other level.
    static u32 GetNodeLevelFlag(const CCellNodeTable& table, u32 r, u32 level);
    // Node r's extra word, or 0xFFFFFFFF when it has none.
    static u32 GetNodeExtraWord(const CCellNodeTable& table, u32 r);

    u32 GetFirstGlobalId() const { return m_firstGlobalId; }
    void SetFirstGlobalId(u32 id) { m_firstGlobalId = id; }
    // Nodes below this index are inner nodes, the others border nodes shared
    // with neighbouring cells. The count is kept with the cell's entry in the
    // file's master table; without one every node is an inner node.
    u32 GetInnerNodeCount() const { return m_innerNodeCount < m_nodeCount ? m_innerNodeCount : m_nodeCount; }
    void SetInnerNodeCount(u32 count) { m_innerNodeCount = count; }

    // ---- overrides (link attribute records) ----
    // Replaces link n's flags. False beyond the link count.
    bool SetLinkFlags(u32 n, u16 flags);
    // Writes four values into link n's own value block, or (own false) into
    // the block GetLinkValueBlock gives. False beyond the link count.
    bool SetLinkValues(u32 n, const u32* values, bool own);
    // Replaces element n's flags and its four level values with copies kept
    // by the cell. False beyond the element count.
    bool OverrideElement(u32 n, u16 flags, const u32* values);
    // Stores a cost as entry i of node r's list at level k % 4: 65535 for the
    // missing value, else packed against the level's base and factor (0 below
    // base x factor, at most 65534), and the byte when the level has bytes.
    // False without a value table for the level or beyond the list.
    bool StoreLevelEntry(u32 k, u32 r, u32 i, u32 cost, u8 byte);

private:
    bool CheckBlob();
    const u8* ValueArea() const { return GetData() + kCellHeaderSize + m_valueAreaOffset; }
    const u8* ListTable() const { return GetData() + kCellHeaderSize + m_listTableOffset; }

    CStrA m_blob;
    u32 m_entryLength = 0; // length of the entry before the appended copy
    bool m_hasCopy = false;
    u32 m_valueAreaOffset = 0;
    u32 m_listTableOffset = 0;
    u32 m_nodeTableOffset = 0;
    u32 m_linkTableOffset = 0;
    u32 m_sequenceTableOffset = 0;
    u32 m_nodeCount = 0;
    u32 m_linkCount = 0;
    u32 m_sequenceCount = 0;
    u32 m_listEntries = 0;
    u32 m_firstValueIndex = 0;
    std::vector<u16> m_shapeRunEnd; // per link: the end of its shape id run

    CStrA m_base;
    CStrA m_levelValueBuffers[4];
    CStrA m_levelByteBuffers[4];
    std::unique_ptr<CCellNodeTable> m_nodeTable;
    std::vector<CNetworkElement> m_elements;
    std::vector<std::unique_ptr<u8[]>> m_elementOverrides; // values the elements point at
    u32 m_firstGlobalId = 0;
    u32 m_innerNodeCount = 0xFFFFFFFFu;
    u64 m_graphStamp = NextGraphStamp();
    u64 m_costStamp = NextGraphStamp();

    static u64 NextGraphStamp();
};

// Flags 0x08 and 0x04 both set.
bool IsLinkFlagged(const u8* link);
// Whether route mode 0..7 may enter the link at the given end: from its start
// node it needs 0x80, else 0x40; modes 1, 3, 5, 7 refuse 0x20 at the start and
// 0x10 at the end; modes 4..7 refuse 0x100; modes above 7 refuse everything.
bool CanTraverseLink(const u8* link, u32 mode, u32 fromNode);
bool CanTraverseLinkEntry(const CNetworkElement& element, u32 mode, u32 fromNode);
