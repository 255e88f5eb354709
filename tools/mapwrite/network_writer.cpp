/*
 * Turns plain cell descriptions into the stored bytes of a road network file. The free Build
 * functions each encode one entry; NetworkWriter keeps the results by tag and cell, and its Build
 * derives the master record, the id range and the cell count from them before filling a container.
 * The three kinds of detail entry share one layout computed from the same description and its
 * shift, so the shift has to be settled with ChooseDetailShift, or by hand, before any of them is
 * encoded.
 */
#include "tools/mapwrite/network_writer.h"

#include "core/byte_reader.h"
#include "mapdata/network_cell.h"
#include "mapdata/network_format.h"

#include <algorithm>

namespace
{
// NetworkWriter::Build writes the indexed chunks in this order and looks up entries under these
// tags only.
const char* const kCellTags[] = {"NWCB", "NWC0", "NWC1", "NWC2", "NWC3", "NWE2", "NWCE"};

// Rounds a word count up to whole units of 2^shift words: 9 words at shift 2 give (9 + 3) / 4 = 3
// units.
uint32_t Units(uint32_t words, uint32_t shift)
{
    const uint32_t unit = 1u << shift;
    return (words + unit - 1) / unit;
}

// Where the node table puts things, worked out once for all three entries.
struct DetailLayout
{
    uint32_t listStart = 0;              // T[0], in units
    std::vector<uint32_t> listIndex;     // per node, units from T[0]
    uint32_t extraStart = 0;             // T[1], in units
    uint32_t tableUnits = 0;             // L
    uint32_t entryCount = 0;             // level-table entries
};

// Place of target i of node r in the level tables, which hold no count words. At shift 0 the r
// count words of the earlier lists are taken out again: lists of 3 and 2 targets start at units 0
// and 4, so node 1's entries start at 4 - 1 = 3. At higher shifts the entries keep the spacing of
// the lists, gaps included.
uint32_t EntryIndex(const NetworkCellDetail& d, const DetailLayout& layout, uint32_t r, uint32_t i)
{
    return (layout.listIndex[r] << d.shift) + i - (d.shift == 0 ? r : 0);
}

// Example at shift 1, with two nodes of 3 and 2 targets and no extras: listStart is Units(16, 1) =
// 8, the lists start at units 0 and 2 and take 2 each, extraStart is 8 + 4 = 12, and entryCount is
// (2 << 1) + 2 = 6.
DetailLayout LayOut(const NetworkCellDetail& d)
{
    DetailLayout layout;
    const uint32_t c = static_cast<uint32_t>(d.nodes.size());
    // Two offset words, then seven words per node: four for the coordinates and three for the node
    // record.
    layout.listStart = Units(2 + 7 * c, d.shift);
    uint32_t units = 0;
    uint32_t extras = 0;
    for (uint32_t r = 0; r < c; r++)
    {
        const DetailNodeDesc& node = d.nodes[r];
        units += node.gapUnits;
        layout.listIndex.push_back(units);
        units += Units(1 + static_cast<uint32_t>(node.targets.size()), d.shift);
        if (node.flags & kDetailNodeHasExtra)
            extras++;
        // One past the highest entry index in use, not the sum of the targets, so gaps and
        // rounding are covered too.
        if (!node.targets.empty())
            layout.entryCount = std::max(layout.entryCount,
                                         EntryIndex(d, layout, r, static_cast<uint32_t>(node.targets.size())));
    }
    layout.extraStart = layout.listStart + units;
    layout.tableUnits = Units((layout.extraStart << d.shift) + 2 * extras, d.shift);
    return layout;
}

void PadTo4(ByteWriter& w)
{
    while (w.Size() % 4)
        w.PutU8(0);
}
}

// The blob is eight header words and the tables they point to, with offsets counted from the end
// of the header; that is why the node table is at 0. The start of a link list is not stored: it
// follows from the counts of the lists before it, so the list table must keep the order of the
// node table and then of the sequence table.
ByteVector BuildCellBlob(const NetworkCellGraph& cell)
{
    const uint32_t nodes = static_cast<uint32_t>(cell.nodes.size());
    const uint32_t links = static_cast<uint32_t>(cell.links.size());
    const uint32_t sequences = static_cast<uint32_t>(cell.sequences.size());
    ByteWriter tables; // everything after the 32-byte header
    const uint32_t nodeTable = 0;
    for (const NetworkNodeDesc& node : cell.nodes)
    {
        tables.PutI32(node.x);
        tables.PutI32(node.y);
        tables.PutU16(0);
        tables.PutU8(static_cast<uint8_t>(node.firstList.size()));
        tables.PutU8(static_cast<uint8_t>(node.secondList.size()));
    }
    const uint32_t linkTable = static_cast<uint32_t>(tables.Size());
    // Running index of a link's first shape id in the value area: links with 2 and 3 ids get
    // references 0 and 2. It also advances for links written without a reference, because their
    // ids are stored all the same.
    uint32_t shapeWord = 0;
    for (const NetworkLinkDesc& link : cell.links)
    {
        tables.PutU16(link.flags);
        tables.PutU16(link.noShapeReference ? kNoShapeReference : static_cast<uint16_t>(shapeWord));
        tables.PutU16(link.start);
        tables.PutU16(link.end);
        tables.PutU16(0);
        shapeWord += static_cast<uint32_t>(link.shapeIds.size());
    }
    const uint32_t sequenceTable = static_cast<uint32_t>(tables.Size());
    for (const NetworkSequenceDesc& sequence : cell.sequences)
    {
        tables.PutU16(0);
        tables.PutU8(sequence.kind);
        tables.PutU8(static_cast<uint8_t>(sequence.links.size()));
    }
    const uint32_t listTable = static_cast<uint32_t>(tables.Size());
    for (const NetworkNodeDesc& node : cell.nodes)
    {
        for (uint16_t l : node.firstList)
            tables.PutU16(l);
        for (uint16_t l : node.secondList)
            tables.PutU16(l);
    }
    for (const NetworkSequenceDesc& sequence : cell.sequences)
        for (uint16_t l : sequence.links)
            tables.PutU16(l);
    PadTo4(tables); // the header is 32 bytes, so this aligns the value area
    const uint32_t valueArea = static_cast<uint32_t>(tables.Size());
    for (const NetworkLinkDesc& link : cell.links)
        for (uint32_t id : link.shapeIds)
            tables.PutU32(id);
    // The value blocks come after the shape ids of all links, four words each, so link n's block
    // starts 4 * n words past the last shape id.
    for (const NetworkLinkDesc& link : cell.links)
        for (uint32_t v : link.values)
            tables.PutU32(v);

    ByteWriter w;
    for (uint32_t v : {valueArea, listTable, nodeTable, linkTable, sequenceTable, nodes, links, sequences})
        w.PutU32(v);
    w.PutBytes(tables.Bytes().data(), tables.Size());
    return w.Bytes();
}

// Raising the shift makes the stored unit numbers smaller but pads each list to whole units. With
// 4000 nodes of 20 targets, shift 0 puts extraStart at 28002 + 84000 = 112002, which is too large;
// shift 1 gives 14001 + 44000 = 58001 and is taken. When no shift fits, the detail is left with
// shift 15.
bool ChooseDetailShift(NetworkCellDetail& detail)
{
    // The node count has 12 bits of the node word and the element count a
    // word of its own: more would be written cut.
    if (detail.nodes.size() > kDetailNodeCountMask || detail.elements.size() > 0xFFFF)
        return false;
    for (uint32_t shift = 0; shift < 16; shift++)
    {
        // LayOut reads the shift from the detail itself, so it is set before each try.
        detail.shift = static_cast<uint8_t>(shift);
        const DetailLayout layout = LayOut(detail);
        bool fits = layout.listStart <= 0xFFFF && layout.extraStart <= 0xFFFF && layout.tableUnits <= 0xFFFF;
        for (uint32_t index : layout.listIndex)
            fits = fits && index <= 0xFFFF;
        for (const DetailNodeDesc& node : detail.nodes)
            fits = fits && node.targets.size() <= 0xFFFF;
        if (fits)
            return true;
    }
    return false;
}

// The first word holds the node count in its low bits and the shift above them. Without nodes the
// table and its length word are both left out, and the element count follows at once.
ByteVector BuildDetailBase(const NetworkCellDetail& d)
{
    const uint32_t c = static_cast<uint32_t>(d.nodes.size());
    ByteWriter w;
    w.PutU16(static_cast<uint16_t>((c & kDetailNodeCountMask) | (static_cast<uint32_t>(d.shift) << kDetailShiftBits)));
    if (c != 0)
    {
        const DetailLayout layout = LayOut(d);
        // Sized in whole units and zero-filled, so gaps, rounding and unused words come out as 0.
        std::vector<uint16_t> t(static_cast<size_t>(layout.tableUnits) << d.shift, 0);
        t[0] = static_cast<uint16_t>(layout.listStart);
        t[1] = static_cast<uint16_t>(layout.extraStart);
        uint32_t extra = 0;
        for (uint32_t r = 0; r < c; r++)
        {
            const DetailNodeDesc& node = d.nodes[r];
            const uint32_t pos = 2 + 4 * r;
            t[pos] = static_cast<uint16_t>(node.x);
            t[pos + 1] = static_cast<uint16_t>(static_cast<uint32_t>(node.x) >> 16);
            t[pos + 2] = static_cast<uint16_t>(node.y);
            t[pos + 3] = static_cast<uint16_t>(static_cast<uint32_t>(node.y) >> 16);
            // The node records follow the coordinates of all nodes. With two nodes the coordinates
            // take words 2 to 9 and the records start at words 10 and 13.
            const uint32_t rec = 2 + 4 * c + 3 * r;
            t[rec] = node.word0;
            t[rec + 1] = node.flags;
            t[rec + 2] = static_cast<uint16_t>(layout.listIndex[r]);
            // Both parts are in units, so they are added before scaling to words: (8 + 2) << 1 =
            // 20 for node 1 of the example at LayOut. The count goes there and the targets after
            // it.
            const uint32_t list = (layout.listStart + layout.listIndex[r]) << d.shift;
            t[list] = static_cast<uint16_t>(node.targets.size());
            for (size_t i = 0; i < node.targets.size(); i++)
                t[list + 1 + i] = node.targets[i];
            if (node.flags & kDetailNodeHasExtra)
            {
                // Extra words are packed by order among the flagged nodes, not by node index. The
                // test has to match the one in LayOut, which reserved the space.
                const uint32_t at = (layout.extraStart << d.shift) + 2 * extra++;
                t[at] = static_cast<uint16_t>(node.extraWord);
                t[at + 1] = static_cast<uint16_t>(node.extraWord >> 16);
            }
        }
        w.PutU16(static_cast<uint16_t>(layout.tableUnits));
        for (uint16_t word : t)
            w.PutU16(word);
    }
    w.PutU16(static_cast<uint16_t>(d.elements.size()));
    for (const DetailElementDesc& e : d.elements)
    {
        w.PutU16(e.flags);
        // Padding counts from the start of the entry. The first element gets two bytes or none,
        // depending on the table length; each later one starts on a multiple of 4 and gets two.
        PadTo4(w);
        for (uint32_t v : e.values)
            w.PutU32(v);
        w.PutU16(e.startNode);
        w.PutU16(static_cast<uint16_t>(e.extras.size()));
        if (!e.extras.empty())
        {
            PadTo4(w);
            for (uint32_t x : e.extras)
                w.PutU32(x);
        }
        w.PutU32(e.endNodeId);
        w.PutU32(e.valueB);
    }
    return w.Bytes();
}

// Writes the base and the factor, then one word per entry index. Slots that no target fills,
// whether from gaps, rounding or a short packed list, keep kPackedMissing. A k above 3, an absent
// level or a detail without nodes gives an empty entry.
ByteVector BuildDetailLevel(const NetworkCellDetail& d, uint32_t k)
{
    if (k > 3 || !d.hasLevel[k] || d.nodes.empty())
        return {};
    const DetailLayout layout = LayOut(d);
    std::vector<uint16_t> values(2 + layout.entryCount, kPackedMissing);
    values[0] = d.base[k];
    values[1] = d.factor[k];
    for (uint32_t r = 0; r < d.nodes.size(); r++)
    {
        const DetailNodeDesc& node = d.nodes[r];
        for (uint32_t i = 0; i < node.targets.size() && i < node.packed[k].size(); i++)
            values[2 + EntryIndex(d, layout, r, i)] = node.packed[k][i];
    }
    ByteWriter w;
    for (uint16_t v : values)
        w.PutU16(v);
    return w.Bytes();
}

// Uses the same entry indices as the level tables but without their two leading words, so byte n
// belongs to word 2 + n of each level.
ByteVector BuildDetailLevelBytes(const NetworkCellDetail& d)
{
    if (!d.hasLevelBytes || d.nodes.empty())
        return {};
    const DetailLayout layout = LayOut(d);
    ByteVector bytes(layout.entryCount, kMissingLevelByte);
    for (uint32_t r = 0; r < d.nodes.size(); r++)
    {
        const DetailNodeDesc& node = d.nodes[r];
        for (uint32_t i = 0; i < node.targets.size() && i < node.levelBytes.size(); i++)
            bytes[EntryIndex(d, layout, r, i)] = node.levelBytes[i];
    }
    return bytes;
}

NetworkWriter::NetworkWriter() : m_container(kNetworkMagic)
{
}

// The order of the calls matters: the ranges, and then the inner-node counts, are written in it.
void NetworkWriter::AddRange(uint16_t stride, uint32_t firstCell, uint32_t cellCount)
{
    m_ranges.push_back({stride, firstCell, cellCount});
}

bool LoadCellGraph(const NetworkCellGraph& graph, CNetworkCell& cell, bool raw)
{
    const ByteVector blob = BuildCellBlob(graph);
    CByteReader reader(CStrA(blob.data(), static_cast<u32>(blob.size())));
    if (cell.loeadext(reader, raw) != 0)
        return false;
    // The blob does not carry the inner-node count, so it is handed over separately.
    cell.SetInnerNodeCount(graph.innerNodes);
    return true;
}

void NetworkWriter::SetCellGraph(uint32_t relativeCell, const NetworkCellGraph& graph)
{
    m_entries["NWCE"][relativeCell] = BuildCellBlob(graph);
    const size_t nodes = std::min<size_t>(graph.nodes.size(), 0xFFFF);
    // Limits the count to the nodes present: kAllInner on a graph of 12 nodes is stored as 12.
    m_innerNodes[relativeCell] = static_cast<uint16_t>(std::min<size_t>(graph.innerNodes, nodes));
}

// Sets all six detail entries, empty ones included, so a second call for the same cell leaves
// nothing of the first.
void NetworkWriter::SetCellDetail(uint32_t relativeCell, const NetworkCellDetail& detail)
{
    m_entries["NWCB"][relativeCell] = BuildDetailBase(detail);
    for (uint32_t k = 0; k < 4; k++)
        m_entries["NWC" + std::to_string(k)][relativeCell] = BuildDetailLevel(detail, k);
    m_entries["NWE2"][relativeCell] = BuildDetailLevelBytes(detail);
}

// The last call for a tag and cell wins, so a deliberately broken entry has to be set after
// SetCellGraph or SetCellDetail.
void NetworkWriter::SetCellEntry(const std::string& tag, uint32_t relativeCell, const ByteVector& entry)
{
    m_entries[tag][relativeCell] = entry;
}

bool NetworkWriter::Build(ByteVector& out)
{
    // Works on a copy, so building twice does not add the chunks twice, while settings made
    // through Container() still carry over.
    ContainerWriter container = m_container;
    uint64_t lowerHalf = 0;
    uint64_t cells = 0;
    ByteWriter master;
    master.PutU16(static_cast<uint16_t>(m_ranges.size()));
    for (const Range& r : m_ranges)
    {
        master.PutU16(r.stride);
        master.PutU32(r.firstCell);
        master.PutU32(r.cellCount);
        // A stride of 100 over 10 cells reserves 1000 lower ids, and the default id count becomes
        // 2000.
        lowerHalf += static_cast<uint64_t>(r.stride) * r.cellCount;
        cells = std::max<uint64_t>(cells, static_cast<uint64_t>(r.firstCell) + r.cellCount);
    }
    // Each cell's inner-node count, range by range (0 for cells not written).
    uint64_t rangeCells = 0;
    for (const Range& r : m_ranges)
        rangeCells += r.cellCount;
    // Leaves out the counts above 0x100000 cells, which bounds the loop below; a single range that
    // large is refused by the cell limit further down.
    for (const Range& r : rangeCells <= 0x100000 ? m_ranges : std::vector<Range>())
    {
        for (uint64_t c = r.firstCell; c < static_cast<uint64_t>(r.firstCell) + r.cellCount; c++)
        {
            const auto found = m_innerNodes.find(static_cast<uint32_t>(c));
            master.PutU16(found != m_innerNodes.end() ? found->second : 0);
        }
    }
    // Entries outside the ranges extend the cell count: one at cell 12 makes it at least 13. The
    // map is sorted, so its last key is the highest.
    for (const auto& [tag, entries] : m_entries)
        if (!entries.empty())
            cells = std::max<uint64_t>(cells, static_cast<uint64_t>(entries.rbegin()->first) + 1);
    if (cells > 0x100000)
    {
        m_error = "too many cells";
        return false;
    }
    container.SetIdRange(m_firstId, m_idCountSet ? m_idCount : static_cast<uint32_t>(2 * lowerHalf));
    auto omitted = [this](const std::string& tag) {
        return std::find(m_omitted.begin(), m_omitted.end(), tag) != m_omitted.end();
    };
    // A given master record replaces the ranges and the inner-node counts together, but the ranges
    // still decide the default id count and the number of cells.
    if (!omitted("NWMA"))
        container.AddMasterChunk("NWMA", m_masterSet ? m_master : master.Bytes());
    for (const char* tag : kCellTags)
    {
        if (omitted(tag))
            continue;
        // Each indexed chunk gets the same number of entries, so a cell has the same index in all
        // of them; cells without data stay empty.
        std::vector<ByteVector> entries(cells);
        auto found = m_entries.find(tag);
        if (found != m_entries.end())
            for (const auto& [cell, bytes] : found->second)
                entries[cell] = bytes;
        if (!container.AddIndexedChunk(tag, entries))
        {
            m_error = container.Error();
            return false;
        }
    }
    if (!container.Build(out))
    {
        m_error = container.Error();
        return false;
    }
    return true;
}

// When Build fails, no file is touched.
bool NetworkWriter::Write(const std::string& osPath)
{
    ByteVector bytes;
    return Build(bytes) && WriteFileAtomically(osPath, bytes, m_error);
}
