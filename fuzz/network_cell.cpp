// Parses arbitrary bytes as the entries of a road network cell and reads
// back everything the accessors reach; on an accepted blob it also runs every
// graph search (routing mode and inner-node count from byte 0). Byte 0
// chooses: bit 0 loads the blob raw, bit 1 parses a detail part instead of a
// blob. A detail input is a u16 length, that many bytes of "NWCB", and the
// rest used as both the level values and the level bytes.
#include "mapdata/network_cell.h"
#include "routing/graph_search.h"
#include "routing/point_search.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace
{
// Volatile, so the compiler must keep the reads summed into it. The total is never checked, and
// unsigned wrap-around does no harm.
volatile u32 g_sink;

void WalkBlob(CNetworkCell& cell)
{
    for (u32 r = 0; r < cell.GetNodeCount(); r++)
    {
        const u8* node = cell.GetNodeRecord(r);
        const u32 n = NodeFirstListLength(node) + NodeSecondListLength(node);
        // k also takes the value n, one past both lists. There the accessor must return null,
        // while each smaller k must give an address.
        for (u32 k = 0; k <= n; k++)
        {
            const u8* word = cell.GetLinkWordAddress(node, k);
            if ((k < n) != (word != nullptr))
                __builtin_trap();
            if (word && static_cast<u32>(word[0] | word[1] << 8) >= cell.GetLinkCount())
                __builtin_trap();
        }
    }
    for (u32 l = 0; l < cell.GetLinkCount(); l++)
    {
        const u8* link = cell.GetLinkRecord(l);
        if (LinkStartNode(link) >= cell.GetNodeCount() || LinkEndNode(link) >= cell.GetNodeCount())
            __builtin_trap();
        for (u32 j = 0; j < cell.GetLinkShapeCount(l); j++)
            g_sink = g_sink + cell.GetLinkShapeId(l, j);
        for (u32 k = 0; k < 4; k++)
            g_sink = g_sink + cell.GetLinkValue(link, k, true) + cell.GetLinkValue(link, k, false);
        // Touches both ends of the 16-byte value block, byte 15 with a write, so a block that
        // overhangs its memory shows up under a memory checker.
        u8* block = cell.GetLinkValueBlock(link);
        block[15] = block[0];
        g_sink = g_sink + CanTraverseLink(link, l % 9, LinkStartNode(link)) + IsLinkFlagged(link);
    }
    for (u32 q = 0; q < cell.GetSequenceCount(); q++)
    {
        const u8* sequence = cell.GetSequenceRecord(q);
        const u32 across = CNetworkCell::LinkCountAcross(sequence);
        if (across != 0)
        {
            // Global ids, two words a link: an even list of two links or more.
            if (2 * across != SequenceLength(sequence) || across < 2)
                __builtin_trap();
            // Runs one index past the end on purpose, so the accessor has to cope with k ==
            // across.
            for (u32 k = 0; k <= across; k++)
                g_sink = g_sink + cell.GetGlobalLinkAcross(sequence, k);
            // These words are global ids, so the range check against this cell's link count below
            // must not see them.
            continue;
        }
        for (u32 k = 0; k < SequenceLength(sequence); k++)
            if (cell.GetLinkWord(sequence, k) >= cell.GetLinkCount())
                __builtin_trap();
    }
}

// Every search from a few starts; results must stay inside the cell.
void Search(CNetworkCell& cell, u8 mode)
{
    // Static, so it keeps its contents between kinds and between inputs: each search starts with
    // what an earlier one, perhaps over a larger cell, left behind.
    static PointSearchWorkspace workspace;
    const RouteSearchParams params;
    const u32 nodes = cell.GetNodeCount(), links = cell.GetLinkCount();
    cell.SetInnerNodeCount(mode < 128 ? nodes / 2 : nodes);
    std::vector<SearchNodeState> states;
    NodeIndexSet excluded;
    // First node, last node and one past the end. The last start is out of range, and a search
    // that still reports done must have one state per node.
    for (u32 start : {0u, nodes - 1, nodes})
    {
        if (ShortestPathSearch(&excluded, &cell, mode % 9, start, states, nullptr, params) == kSearchDone &&
            states.size() != nodes)
            __builtin_trap();
    }
    LinkIndexSet area;
    for (u32 link : {0u, links - 1})
    {
        for (bool backward : {false, true})
            if (LinkStateSearch(&cell, mode % 8, link, backward, states, backward, params) == kSearchDone &&
                states.size() != nodes)
                __builtin_trap();
        if (CollectEndZoneArea(&cell, link, area) == kSearchDone)
            for (u16 l : area)
                if (l >= links)
                    __builtin_trap();
    }
    std::vector<u16> path;
    for (u32 kind = 0; kind <= 5; kind++)
    {
        // Kinds 2 and 3 start from a link, kinds 1, 3 and 4 end at one, and the rest use nodes.
        // With 10 links, kind 4 goes from node 0 to link 9 and kind 3 from link 5 to link 9.
        const bool linkSource = kind == 2 || kind == 3;
        const bool linkTarget = kind == 1 || kind == 3 || kind == 4;
        const u32 source = linkSource ? links / 2 : 0;
        const u32 target = linkTarget ? links - 1 : nodes - 1;
        u32 cost = 0, expanded = 0;
        i32 reached = 0;
        const LinkIndexSet zones{0};
        // Bit 1 of mode is clear whenever a blob is searched, so mode & 3 is only ever 0 or 1
        // here.
        PointToPointSearch(workspace, params, kind, mode & 3, &cell, mode, source, target, path, cost, reached,
                           (mode & 4) != 0, kind % 4, nullptr, &expanded, &zones, (mode & 8) != 0);
        // The top bit of a path entry is not part of the link index: 0x8003 refers to link 3.
        for (u16 ref : path)
            if ((ref & 0x7FFF) >= links)
                __builtin_trap();
        if (path.size() > links + 1u)
            __builtin_trap();
    }
}

void WalkDetail(CNetworkCell& cell)
{
    const CCellNodeTable& t = *cell.GetNodeTable();
    // Both r and i run one past their last valid index, so the table accessors must accept that.
    // The target is checked only for real entries, i < n.
    for (u32 r = 0; r <= t.GetNodeCount(); r++)
    {
        const u32 n = CNetworkCell::GetNodeListLength(t, r);
        for (u32 i = 0; i <= n; i++)
            for (u32 k = 0; k < 4; k++)
            {
                u16 target = 0;
                g_sink = g_sink + CNetworkCell::GetLinkTableValue(t, k, r, i, target) +
                         CNetworkCell::GetNodeListByte(t, k, r, i);
                if (i < n && target >= t.GetNodeCount())
                    __builtin_trap();
            }
        g_sink = g_sink + CNetworkCell::GetNodeExtraWord(t, r) + CNetworkCell::GetNodeLevelFlag(t, r, r % 5) +
                 static_cast<u32>(t.GetNodeX(r));
    }
    for (const CNetworkElement& e : cell.GetElements())
    {
        for (u32 k = 0; k < 8; k++)
            g_sink = g_sink + e.GetValue(k);
        for (u32 i = 0; i < e.GetExtraCount(); i++)
            g_sink = g_sink + e.GetExtra(i);
        g_sink = g_sink + CanTraverseLinkEntry(e, 5, e.GetStartNode());
    }
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    const u8 mode = data[0];
    CNetworkCell cell;
    if (!(mode & 2))
    {
        CByteReader entry(CStrA(data + 1, static_cast<u32>(size - 1)));
        // Zero means accepted. The walk and the searches rely on this, as they index the cell
        // without further checks.
        if (cell.loeadext(entry, mode & 1) == 0)
        {
            WalkBlob(cell);
            Search(cell, mode);
        }
        return 0;
    }
    if (size < 3)
        return 0;
    // The stated length is cut to what is there: 500 in an input of 103 bytes gives 100, and the
    // rest is then empty.
    const u32 baseSize = std::min<u32>(data[1] | data[2] << 8, static_cast<u32>(size - 3));
    CByteReader base(CStrA(data + 3, baseSize));
    if (cell.ParseBase(base) != 0)
        return 0;
    const CStrA rest(data + 3 + baseSize, static_cast<u32>(size - 3 - baseSize));
    for (u32 k = 0; k < 4; k++)
    {
        CByteReader values(rest);
        // Each level starts k bytes later, so the four levels read different values from the same
        // bytes.
        values.Skip(k);
        cell.ParseLevel(k, values);
    }
    CByteReader bytes(rest);
    // Results of the level parsers are ignored: the walk must hold even after a level that failed
    // to load. The shift drops the two bits already used, leaving 0 to 63.
    cell.ParseLevelBytes(mode >> 2, bytes);
    WalkDetail(cell);
    return 0;
}
