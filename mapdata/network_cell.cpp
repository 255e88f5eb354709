/*
 * Turns the stored entries of one road network cell into something that can be queried in place,
 * mostly by pointer arithmetic on the original bytes. The detail part starts with ParseBase, which
 * makes the node table that ParseLevel and ParseLevelBytes then attach their level pointers to, so
 * those two must follow it. The link graph is independent of that: loeadext copies the entry,
 * writes the derived fields into the copy and lets CheckBlob prove the indices that the accessors
 * later rely on. Since buffers can be shared between cells, the writing methods call MakeUnique
 * before changing a buffer's bytes.
 */
#include "mapdata/network_cell.h"

#include "core/log.h"

#include <atomic>
#include <cstring>
#include <limits>

namespace
{
u16 Get16(const u8* p)
{
    // The low byte comes first and bytes are read singly, so p needs no alignment: bytes 34 12
    // (hex) give 0x1234 on any host.
    return static_cast<u16>(p[0] | p[1] << 8);
}

u32 Get32(const u8* p)
{
    return CellU32(p);
}

void Put16(u8* p, u16 v)
{
    p[0] = static_cast<u8>(v);
    p[1] = static_cast<u8>(v >> 8);
}

void Put32(u8* p, u32 v)
{
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<u8>(v >> (8 * i));
}

// A table of count records of size bytes at offset (from byte 32) fits in n bytes.
bool TableFits(u32 offset, u32 count, u32 size, u32 n)
{
    // The sum is done in 64 bits because an offset near 2^32 would wrap in 32 bits and seem to
    // fit.
    return static_cast<u64>(kCellHeaderSize) + offset + static_cast<u64>(count) * size <= n;
}

bool CanEnter(u16 flags, bool atStart, u32 mode)
{
    // Each end has its own entry bit, so a one-way link has one of them set and a two-way link
    // both.
    if (!(flags & (atStart ? kLinkEnterAtStart : kLinkEnterAtEnd)))
        return false;
    if (mode > 7)
        return false;
    if ((mode == 4 || mode == 5 || mode == 6 || mode == 7) && (flags & kLinkNoHighModes))
        return false;
    // Only odd modes look at the per-end refusal bits; an even mode that got this far is allowed.
    if (mode & 1)
        return !(flags & (atStart ? kLinkNoStartInOddModes : kLinkNoEndInOddModes));
    return true;
}
}

// ---- record fields -------------------------------------------------------------

i32 NodeX(const u8* node) { return static_cast<i32>(Get32(node)); }
i32 NodeY(const u8* node) { return static_cast<i32>(Get32(node + 4)); }
u16 NodeListStart(const u8* node) { return Get16(node + 8); }
u8 NodeFirstListLength(const u8* node) { return node[10]; }
u8 NodeSecondListLength(const u8* node) { return node[11]; }
u16 LinkFlags(const u8* link) { return Get16(link); }
u16 LinkShapeReference(const u8* link) { return Get16(link + 2); }
u16 LinkStartNode(const u8* link) { return Get16(link + 4); }
u16 LinkEndNode(const u8* link) { return Get16(link + 6); }
u16 LinkValueIndex(const u8* link) { return Get16(link + 8); }
u16 SequenceListStart(const u8* sequence) { return Get16(sequence); }
u8 SequenceKind(const u8* sequence) { return sequence[2]; }
u8 SequenceLength(const u8* sequence) { return sequence[3]; }

bool IsLinkFlagged(const u8* link)
{
    return link && (LinkFlags(link) & kLinkMarked) == kLinkMarked;
}

bool CanTraverseLink(const u8* link, u32 mode, u32 fromNode)
{
    // A fromNode that is not the start node is taken for the end node without a check, so the
    // caller must pass one of the link's two ends. A link that starts and ends at the same node is
    // judged by its start bits.
    return link && CanEnter(LinkFlags(link), fromNode == LinkStartNode(link), mode);
}

bool CanTraverseLinkEntry(const CNetworkElement& element, u32 mode, u32 fromNode)
{
    return CanEnter(element.GetFlags(), fromNode == element.GetStartNode(), mode);
}

// ---- CCellNodeTable -------------------------------------------------------------

u16 CCellNodeTable::Word(u64 index) const
{
    // The index is 64-bit so that callers can add offsets without wrapping; past the table the
    // answer is 0, which reads as an empty list.
    return index < m_tableWords ? Get16(m_table + 2 * index) : 0;
}

u32 CCellNodeTable::ListPosition(u32 r) const
{
    // List indices count units of 2^shift words from the list area's start in word 0. With word 0
    // = 10, list index 3 and shift 2 the list is at word 52. Parse has done the same sum in 64
    // bits and refused results outside the table, so 32 bits are enough here.
    return (static_cast<u32>(Word(0)) + GetListIndex(r)) << m_shift;
}

u32 CCellNodeTable::EntryIndex(u32 r, u32 i) const
{
    const u32 base = static_cast<u32>(GetListIndex(r)) << m_shift;
    // Each list begins with a length word that has no entry in the level tables. With shift 0 the
    // lists are packed, so the r length words before this list are taken off: lists of 2 and 3
    // targets have indices 0 and 3, and node 1's first entry is 3 - 1 = 2. With a larger shift the
    // level tables follow the list indices unreduced.
    return base + i - (m_shift == 0 ? r : 0);
}

i32 CCellNodeTable::GetNodeX(u32 r) const
{
    // The positions start at byte 4, behind the table's two leading words.
    return r < m_count ? static_cast<i32>(Get32(m_table + 4 + kDetailPositionSize * r)) : 0;
}

i32 CCellNodeTable::GetNodeY(u32 r) const
{
    return r < m_count ? static_cast<i32>(Get32(m_table + 8 + kDetailPositionSize * r)) : 0;
}

u16 CCellNodeTable::GetNodeFlags(u32 r) const
{
    // Node records follow the positions of all nodes, so their place depends on m_count; the flags
    // are at byte 2 of a record and the list index at byte 4.
    return r < m_count ? Get16(m_table + 4 + kDetailPositionSize * m_count + kDetailNodeRecordSize * r + 2) : 0;
}

u16 CCellNodeTable::GetListIndex(u32 r) const
{
    return r < m_count ? Get16(m_table + 4 + kDetailPositionSize * m_count + kDetailNodeRecordSize * r + 4) : 0;
}

int CCellNodeTable::Parse(CByteReader& reader)
{
    u16 word = 0;
    if (!reader.ReadU16(word))
        return 1;
    // One word carries both the node count in its low bits and the shift above them.
    m_count = word & kDetailNodeCountMask;
    m_shift = word >> kDetailShiftBits;
    m_table = nullptr;
    m_tableWords = 0;
    m_entryEnd = 0;
    m_extraRank.clear();
    // An empty table is valid and has no length word, so the reader is left right behind the node
    // word.
    if (m_count == 0)
        return 0;

    u16 length = 0;
    if (!reader.ReadU16(length))
        return 1;
    // The stored length is in units of 2^shift words as well: length 100 with shift 2 means 400
    // words, or 800 bytes.
    const u64 words = static_cast<u64>(length) << m_shift;
    if (words * 2 > reader.Remaining())
        return 1;
    // The table is not copied, so this pointer holds only as long as the entry's buffer, which
    // ParseBase keeps in m_base.
    m_table = reader.Current();
    m_tableWords = static_cast<u32>(words);
    reader.Skip(static_cast<u32>(words * 2));

    // T[0], T[1], the positions and the node records.
    if (2 + static_cast<u64>(m_count) * (kDetailPositionSize + kDetailNodeRecordSize) / 2 > m_tableWords)
        return 1;
    // Every list with its targets, and the level-table index of every entry.
    u32 extraNodes = 0;
    m_extraRank.assign(m_count, 0);
    for (u32 r = 0; r < m_count; r++)
    {
        // Computed in 64 bits here, since nothing has yet shown that the position is small enough
        // for ListPosition.
        const u64 at = (static_cast<u64>(Word(0)) + GetListIndex(r)) << m_shift;
        // This must be tested before Word, whose 0 for a position outside the table would pass as
        // an empty list.
        if (at >= m_tableWords)
            return 1;
        const u32 n = Word(at);
        if (at + 1 + n > m_tableWords)
            return 1;
        // The list lies in the table: its targets are read straight.
        const u8* targets = m_table + 2 * (at + 1);
        // With all targets below the node count, readers can use a target as a node index without
        // testing it again.
        for (u32 i = 0; i < n; i++)
            if (Get16(targets + 2 * i) >= m_count)
                return 1;
        if (n > 0)
        {
            // The same sum as EntryIndex, but tested for going below zero, which would wrap there
            // to a huge index. Empty lists skip this, as they use no level entries.
            const u64 first = static_cast<u64>(GetListIndex(r)) << m_shift;
            const u64 dropped = m_shift == 0 ? r : 0;
            if (first < dropped)
                return 1;
            // ParseLevel and ParseLevelBytes compare this end with the size of their data once,
            // which then covers each entry of all lists. Lists of 2 and 3 packed targets give 5.
            m_entryEnd = std::max<u64>(m_entryEnd, first - dropped + n);
        }
        // The extra words are stored only for flagged nodes, in node order: if nodes 1 and 4 are
        // flagged, their ranks are 0 and 1. Unflagged nodes keep rank 0 too, so the flag has to be
        // tested before a rank is used.
        if (GetNodeFlags(r) & kDetailNodeHasExtra)
            m_extraRank[r] = static_cast<u16>(extraNodes++);
    }
    if ((static_cast<u64>(Word(1)) << m_shift) + 2ull * extraNodes > m_tableWords)
        return 1;
    return 0;
}

// ---- CNetworkElement --------------------------------------------------------------

int CNetworkElement::Parse(CByteReader& reader)
{
    u16 flags = 0;
    if (!reader.ReadU16(flags) || !reader.Align(4))
        return 1;
    // The pointer is taken before the values are skipped; the Skip below then shows that they lie
    // within the entry.
    const u8* values = reader.Current();
    u16 startNode = 0;
    u16 extraCount = 0;
    if (!reader.Skip(4 * kElementValueCount) || !reader.ReadU16(startNode) || !reader.ReadU16(extraCount))
        return 1;
    // Without extras there is neither a pointer nor the alignment step that comes before them.
    const u8* extras = nullptr;
    if (extraCount != 0)
    {
        if (!reader.Align(4))
            return 1;
        extras = reader.Current();
        if (!reader.Skip(4u * extraCount))
            return 1;
    }
    u32 valueA = 0;
    u32 valueB = 0;
    if (!reader.ReadU32(valueA) || !reader.ReadU32(valueB))
        return 1;
    // The members are set only after all reads have succeeded, so a failed parse leaves the
    // element as it was.
    m_flags = flags;
    m_values = values;
    m_valueCount = kElementValueCount;
    m_startNode = startNode;
    m_extraCount = extraCount;
    m_extras = extras;
    m_valueA = valueA;
    m_valueB = valueB;
    return 0;
}

u32 CNetworkElement::GetValue(u32 k) const
{
    // Values 4 to 7 fall back on the four stored ones, so 5 reads slot 1, unless the flag tested
    // below closes the high modes.
    const u32 slot = k % kElementValueCount;
    if (slot >= m_valueCount || !m_values)
        return kMissingValue;
    if (k >= kElementValueCount && (m_flags & kLinkNoHighModes))
        return kMissingValue;
    return Get32(m_values + 4 * slot);
}

u32 CNetworkElement::GetExtra(u32 i) const
{
    return i < m_extraCount ? Get32(m_extras + 4 * i) : 0;
}

void CNetworkElement::SetValues(const u8* values, u32 count)
{
    m_values = values;
    // The bytes stay the caller's and must outlive their use here. Null sets the count to 0, which
    // makes GetValue answer missing.
    m_valueCount = values ? std::min(count, kElementValueCount) : 0;
}

// ---- CNetworkCell: detail part ------------------------------------------------------

int CNetworkCell::ParseBase(CByteReader& reader)
{
    // The node table and the elements point into this entry, so the cell has to hold it for as
    // long as they live.
    m_base = reader.GetBuffer();
    m_elements.clear();
    for (u32 k = 0; k < 4; k++)
    {
        m_levelValueBuffers[k].Clear();
        m_levelByteBuffers[k].Clear();
    }
    // A new table starts with null level pointers, so levels of an earlier base cannot be read
    // through it and have to be parsed again.
    m_nodeTable = std::make_unique<CCellNodeTable>();
    if (m_nodeTable->Parse(reader) != 0)
    {
        m_nodeTable.reset();
        return 1;
    }
    u16 count = 0;
    if (!reader.ReadU16(count))
        return 2;
    // Each element takes at least 30 bytes: refuse a count the entry cannot hold.
    if (count > reader.Remaining() / 30)
        return 2;
    // The 30 bytes are 2 for the flags, 16 for the values, 2 + 2 for start node and extra count
    // and 4 + 4 for the closing words, without padding or extras. The bound keeps a wrong count
    // from causing a huge allocation here.
    m_elements.resize(count);
    for (CNetworkElement& element : m_elements)
    {
        // One bad element drops them all, while the node table stays usable. With an empty node
        // table no start node is valid, so then any element is refused.
        if (element.Parse(reader) != 0 || element.GetStartNode() >= m_nodeTable->GetNodeCount())
        {
            m_elements.clear();
            return 2;
        }
    }
    return 0;
}

void CNetworkCell::CopyDetail(const CNetworkCell& from)
{
    m_base = from.m_base;
    for (u32 k = 0; k < 4; k++)
    {
        m_levelValueBuffers[k] = from.m_levelValueBuffers[k];
        m_levelByteBuffers[k] = from.m_levelByteBuffers[k];
    }
    // The table's and the elements' pointers lead into the shared entries.
    m_nodeTable = from.m_nodeTable ? std::make_unique<CCellNodeTable>(*from.m_nodeTable) : nullptr;
    // An overridden element would bring along a pointer into the source's m_elementOverrides and
    // dangle once the source is gone, hence the rule that the source has none.
    m_elements = from.m_elements;
    // Released only after m_elements was replaced, so no element of this cell still points at
    // these arrays.
    m_elementOverrides.clear();
}

u64 CNetworkCell::GetDetailBytes() const
{
    // Buffers shared with other cells are counted in full, so sums over several cells can exceed
    // the memory in use. The override arrays are not included.
    u64 bytes = m_base.GetLength() + m_elements.size() * sizeof(CNetworkElement);
    for (u32 k = 0; k < 4; k++)
        bytes += m_levelValueBuffers[k].GetLength() + m_levelByteBuffers[k].GetLength();
    if (m_nodeTable)
        bytes += sizeof(CCellNodeTable) + m_nodeTable->m_extraRank.size() * sizeof(u16);
    return bytes;
}

int CNetworkCell::ParseLevel(u32 k, CByteReader& reader)
{
    const u32 level = k % 4;
    m_levelValueBuffers[level] = reader.GetBuffer();
    if (!m_nodeTable)
        return 1;
    // Cleared before the size test, so that a refused entry leaves the level without values and
    // not with a pointer into the previous buffer.
    m_nodeTable->m_levelValues[level] = nullptr;
    // Base and factor, then a value for every list entry.
    if (2 + m_nodeTable->m_entryEnd > reader.Remaining() / 2)
        return 2;
    // The pointer is built from the cell's own buffer because StoreLevelEntry later subtracts that
    // buffer's start to get the offset back.
    m_nodeTable->m_levelValues[level] = m_levelValueBuffers[level].GetBytes() + reader.GetPosition();
    return 0;
}

int CNetworkCell::ParseLevelBytes(u32 k, CByteReader& reader)
{
    const u32 level = k % 4;
    m_levelByteBuffers[level] = reader.GetBuffer();
    if (!m_nodeTable)
        return 1;
    m_nodeTable->m_levelBytes[level] = nullptr;
    // One byte per entry and no leading words, unlike the value tables.
    if (m_nodeTable->m_entryEnd > reader.Remaining())
        return 2;
    m_nodeTable->m_levelBytes[level] = m_levelByteBuffers[level].GetBytes() + reader.GetPosition();
    return 0;
}

u32 CNetworkCell::GetNodeListLength(const CCellNodeTable& table, u32 r)
{
    return r < table.m_count ? table.Word(table.ListPosition(r)) : 0;
}

u32 CNetworkCell::GetLinkTableValue(const CCellNodeTable& table, u32 k, u32 r, u32 i, u16& target)
{
    // Set first so that the early return below hands back a defined target; once the entry exists,
    // its target is given even if its value is missing.
    target = 0xFFFF;
    if (i >= GetNodeListLength(table, r))
        return kMissingValue;
    target = table.Word(static_cast<u64>(table.ListPosition(r)) + 1 + i);
    const u8* values = table.m_levelValues[k % 4];
    if (!values)
        return kMissingValue;
    const u16 packed = Get16(values + 2 * (2 + static_cast<u64>(table.EntryIndex(r, i))));
    if (packed == kPackedMissing)
        return kMissingValue;
    // Base 100, factor 3 and packed 20 give (100 + 20) * 3 = 360. The largest inputs give about
    // 8.6 billion, so the product is formed in 64 bits and capped at the 32-bit maximum.
    const u64 value = (static_cast<u64>(Get16(values)) + packed) * Get16(values + 2);
    return static_cast<u32>(std::min<u64>(value, std::numeric_limits<u32>::max()));
}

u8 CNetworkCell::GetNodeListByte(const CCellNodeTable& table, u32 k, u32 r, u32 i)
{
    const u8* bytes = table.m_levelBytes[k % 4];
    if (!bytes || i >= GetNodeListLength(table, r))
        return kMissingLevelByte;
    return bytes[table.EntryIndex(r, i)];
}

bool CNetworkCell::GetNodeList(const CCellNodeTable& table, u32 k, u32 r, NodeListView& view)
{
    view = NodeListView();
    // A node beyond the count succeeds with an empty view, matching the length 0 of the
    // entry-by-entry reads.
    if (r >= table.m_count)
        return true;
    const u64 position = table.ListPosition(r);
    if (position >= table.m_tableWords)
        return false;
    const u32 length = table.Word(position);
    // For an empty packed list this can wrap, as Parse lets such lists pass: list index 0 at node
    // 1 gives 0xFFFFFFFF. The test against m_entryEnd then refuses the view, and the caller's
    // single reads find length 0.
    const u64 first = table.EntryIndex(r, 0);
    if (position + 1 + length > table.m_tableWords || first + length > table.m_entryEnd ||
        first + length > 0xFFFFFFFFull)
        return false;
    view.length = length;
    view.targets = table.m_table + 2 * (position + 1);
    if (const u8* values = table.m_levelValues[k % 4])
    {
        // The view's pointers start at the list's own first entry, two words past base and factor.
        // StoreLevelEntry may move the buffers, so a view should not be kept across it.
        view.values = values + 2 * (2 + first);
        view.offset = Get16(values);
        view.scale = Get16(values + 2);
    }
    if (const u8* bytes = table.m_levelBytes[k % 4])
        view.bytes = bytes + first;
    return true;
}

u32 CNetworkCell::GetNodeLevelFlag(const CCellNodeTable& table, u32 r, u32 level)
{
    if (level > 3)
        return 1;
    // A node beyond the count has flags 0 and so answers 0 for levels 0 to 3.
    return (table.GetNodeFlags(r) >> (kDetailNodeLevelBit + level)) & 1;
}

u32 CNetworkCell::GetNodeExtraWord(const CCellNodeTable& table, u32 r)
{
    if (!(table.GetNodeFlags(r) & kDetailNodeHasExtra))
        return 0xFFFFFFFFu;
    // Two words per flagged node: with word 1 = 50, shift 1 and rank 3 the value is in words 106
    // and 107, low half first.
    const u64 at = (static_cast<u64>(table.Word(1)) << table.m_shift) + 2ull * table.m_extraRank[r];
    return static_cast<u32>(table.Word(at)) | static_cast<u32>(table.Word(at + 1)) << 16;
}

// ---- CNetworkCell: link graph ---------------------------------------------------------

u64 CNetworkCell::NextGraphStamp()
{
    static std::atomic<u64> next{1};
    // Relaxed order is enough, since only the number's uniqueness matters and no other data is
    // published with it. Graph and cost stamps draw on the same counter.
    return next.fetch_add(1, std::memory_order_relaxed);
}

int CNetworkCell::loeadext(CByteReader& entry, bool raw)
{
    // Renewed before anything can fail, so that what readers derived from the previous graph no
    // longer matches even after a refused load.
    m_graphStamp = NextGraphStamp();
    m_costStamp = NextGraphStamp();
    m_blob.Clear();
    m_nodeCount = m_linkCount = m_sequenceCount = m_listEntries = 0;
    m_hasCopy = false;
    m_shapeRunEnd.clear();

    // The whole buffer is used from its first byte, whatever the reader's position is.
    const CStrA& source = entry.GetBuffer();
    const u32 n = source.GetLength();
    if (n < kCellHeaderSize)
        return 1;
    const u8* in = source.GetBytes();
    const u32 valueAreaOffset = Get32(in + kCellValueAreaAt);
    const u32 listTableOffset = Get32(in + kCellListTableAt);
    const u32 nodeTableOffset = Get32(in + kCellNodeTableAt);
    const u32 linkTableOffset = Get32(in + kCellLinkTableAt);
    const u32 sequenceTableOffset = Get32(in + kCellSequenceTableAt);
    const u32 nodeCount = Get32(in + kCellNodeCountAt);
    const u32 linkCount = Get32(in + kCellLinkCountAt);
    const u32 sequenceCount = Get32(in + kCellSequenceCountAt);

    // Local indices are 16-bit; every table lies inside the entry.
    if (nodeCount > 0xFFFF || linkCount > 0xFFFF || sequenceCount > 0xFFFF)
        return 1;
    if (!TableFits(nodeTableOffset, nodeCount, kNodeRecordSize, n) ||
        !TableFits(linkTableOffset, linkCount, kLinkRecordSize, n) ||
        !TableFits(sequenceTableOffset, sequenceCount, kSequenceRecordSize, n) ||
        !TableFits(valueAreaOffset, 0, 0, n))
        return 1;
    // The link value blocks are the last words of the value area, and every
    // value index must fit 16 bits.
    const u32 valueWords = (n - kCellHeaderSize - valueAreaOffset) / 4;
    if (valueWords < 4ull * linkCount)
        return 1;
    // In a 1032-byte entry with the value area at offset 200, (1032 - 32 - 200) / 4 = 200 words
    // remain; 10 links take the last 40, so the first block is at index 160.
    const u32 firstValueIndex = valueWords - 4 * linkCount;
    // The last link has the highest index, so testing it covers the others. Without links,
    // linkCount - 1 would wrap, hence the first condition.
    if (linkCount > 0 && firstValueIndex + 4 * (linkCount - 1) > 0xFFFF)
        return 1;
    const u64 copySize = raw ? 0 : static_cast<u64>(kLinkValueBlockSize) * linkCount;
    if (n + copySize > CStrBase::kMaxLength)
        return 1;

    // The list starts: nodes first, then sequences, each a 16-bit position.
    u32 listEntries = 0;
    for (u32 r = 0; r < nodeCount; r++)
    {
        const u8* node = in + kCellHeaderSize + nodeTableOffset + kNodeRecordSize * r;
        // Tested before adding, because only a list's start has to fit 16 bits: a last list may
        // begin at 65535 and run past it.
        if (listEntries > 0xFFFF)
            return 1;
        listEntries += NodeFirstListLength(node) + NodeSecondListLength(node);
        // The coordinates are multiplied by 32 and must stay 32-bit.
        const i64 x = static_cast<i64>(NodeX(node)) * kNodeCoordinateScale;
        // With a scale of 32, 67108863 still fits as 2147483616, while 67108864 would overflow.
        const i64 y = static_cast<i64>(NodeY(node)) * kNodeCoordinateScale;
        if (x != static_cast<i32>(x) || y != static_cast<i32>(y))
            return 1;
    }
    for (u32 q = 0; q < sequenceCount; q++)
    {
        if (listEntries > 0xFFFF)
            return 1;
        listEntries += SequenceLength(in + kCellHeaderSize + sequenceTableOffset + kSequenceRecordSize * q);
    }
    if (!TableFits(listTableOffset, listEntries, 2, n))
        return 1;

    if (!raw && (n % 4) != 0)
        LogPrintf("loeadext() alignment warning: cell entry of %u bytes", n);

    // Copy the entry (with room for the copy of the value blocks) and write
    // what the load step adds.
    const u32 total = n + static_cast<u32>(copySize);
    u8* blob = reinterpret_cast<u8*>(m_blob.GetBuffer(total));
    std::memcpy(blob, in, n);
    // Runs through the lists in the same order as the checking pass. Nodes with 2 + 1 and 0 + 4
    // entries start at 0 and 3, and the first sequence at 7.
    u32 counter = 0;
    for (u32 r = 0; r < nodeCount; r++)
    {
        u8* node = blob + kCellHeaderSize + nodeTableOffset + kNodeRecordSize * r;
        const u8 first = NodeFirstListLength(node);
        const u8 second = NodeSecondListLength(node);
        Put32(node, static_cast<u32>(static_cast<i64>(NodeX(node)) * kNodeCoordinateScale));
        Put32(node + 4, static_cast<u32>(static_cast<i64>(NodeY(node)) * kNodeCoordinateScale));
        Put16(node + 8, static_cast<u16>(counter));
        counter += first + second;
    }
    // Four words per link: with a first index of 160, link 3 gets 172.
    for (u32 k = 0; k < linkCount; k++)
        Put16(blob + kCellHeaderSize + linkTableOffset + kLinkRecordSize * k + 8,
              static_cast<u16>(firstValueIndex + 4 * k));
    for (u32 q = 0; q < sequenceCount; q++)
    {
        u8* sequence = blob + kCellHeaderSize + sequenceTableOffset + kSequenceRecordSize * q;
        const u8 length = SequenceLength(sequence);
        Put16(sequence, static_cast<u16>(counter));
        counter += length;
    }
    if (!raw)
        std::memcpy(blob + n, blob + n - copySize, copySize);
    m_blob.ReleaseBuffer(total);

    // The members are filled in before CheckBlob, which reads the blob through the same accessors
    // as later callers.
    m_entryLength = n;
    m_hasCopy = !raw;
    m_valueAreaOffset = valueAreaOffset;
    m_listTableOffset = listTableOffset;
    m_nodeTableOffset = nodeTableOffset;
    m_linkTableOffset = linkTableOffset;
    m_sequenceTableOffset = sequenceTableOffset;
    m_nodeCount = nodeCount;
    m_linkCount = linkCount;
    m_sequenceCount = sequenceCount;
    m_listEntries = listEntries;
    m_firstValueIndex = firstValueIndex;
    // Tables may overlap in a hostile entry, so the indices are checked on
    // the blob as written.
    if (!CheckBlob())
    {
        // With the counts at 0 the record accessors answer null, so a refused cell looks like one
        // that was never loaded.
        m_blob.Clear();
        m_nodeCount = m_linkCount = m_sequenceCount = m_listEntries = 0;
        m_hasCopy = false;
        m_shapeRunEnd.clear();
        return 1;
    }
    return 0;
}

void CNetworkCell::CopyLinkGraph(const CNetworkCell& from)
{
    // Equal stamps let readers reuse what they derived from the source. The first value or flag
    // write to either cell gives that cell a new cost stamp and leaves the graph stamp shared.
    m_graphStamp = from.m_graphStamp;
    m_costStamp = from.m_costStamp;
    m_blob = from.m_blob;
    m_entryLength = from.m_entryLength;
    m_hasCopy = from.m_hasCopy;
    m_valueAreaOffset = from.m_valueAreaOffset;
    m_listTableOffset = from.m_listTableOffset;
    m_nodeTableOffset = from.m_nodeTableOffset;
    m_linkTableOffset = from.m_linkTableOffset;
    m_sequenceTableOffset = from.m_sequenceTableOffset;
    m_nodeCount = from.m_nodeCount;
    m_linkCount = from.m_linkCount;
    m_sequenceCount = from.m_sequenceCount;
    m_listEntries = from.m_listEntries;
    m_firstValueIndex = from.m_firstValueIndex;
    m_shapeRunEnd = from.m_shapeRunEnd;
}

bool CNetworkCell::CheckBlob()
{
    // The link value blocks are written after loading (overrides); they must
    // not share bytes with the tables checked below.
    const u64 blocksBegin = static_cast<u64>(kCellHeaderSize) + m_valueAreaOffset + 4ull * m_firstValueIndex;
    const u64 blocksEnd = blocksBegin + static_cast<u64>(kLinkValueBlockSize) * m_linkCount;
    const u64 tables[4][2] = {
        {m_nodeTableOffset, static_cast<u64>(kNodeRecordSize) * m_nodeCount},
        {m_linkTableOffset, static_cast<u64>(kLinkRecordSize) * m_linkCount},
        {m_sequenceTableOffset, static_cast<u64>(kSequenceRecordSize) * m_sequenceCount},
        {m_listTableOffset, 2ull * m_listEntries},
    };
    for (const auto& table : tables)
    {
        // Two ranges overlap when each begins before the other ends, so ranges that only touch
        // pass: with blocks from byte 872 to 1032, a table ending at 872 is fine.
        const u64 begin = kCellHeaderSize + table[0];
        if (table[1] != 0 && begin < blocksEnd && blocksBegin < begin + table[1])
            return false;
    }
    for (u32 r = 0; r < m_nodeCount; r++)
    {
        const u8* node = GetNodeRecord(r);
        const u32 count = NodeFirstListLength(node) + NodeSecondListLength(node);
        for (u32 k = 0; k < count; k++)
        {
            // Null means that the list start or a length no longer agrees with the counted
            // entries.
            const u8* word = GetLinkWordAddress(node, k);
            if (!word || Get16(word) >= m_linkCount)
                return false;
        }
    }
    for (u32 q = 0; q < m_sequenceCount; q++)
    {
        const u8* sequence = GetSequenceRecord(q);
        // Kind 5 holds global ids, two words each, of two links or more.
        if (SequenceKind(sequence) == kSequenceAcrossCells)
        {
            if (SequenceLength(sequence) % 2 != 0 || SequenceLength(sequence) < 4)
                return false;
            // These words are halves of global ids, so comparing them with this cell's link count
            // would be meaningless.
            continue;
        }
        // The count is at most 65535, so the 0xFFFF that GetLinkWord answers for a word outside
        // the table is refused by the same comparison.
        for (u32 k = 0; k < SequenceLength(sequence); k++)
            if (GetLinkWord(sequence, k) >= m_linkCount)
                return false;
    }
    // Each link's shape ids run from its reference to the next link's (links
    // without one are skipped); the last run ends at the value blocks.
    m_shapeRunEnd.assign(m_linkCount, 0);
    u32 runEnd = m_firstValueIndex;
    // Going backwards, each link finds the start of the next run in runEnd. With references 10,
    // none and 25 and blocks at 40, the ends are 25, 25 and 40, so link 0 has 15 ids.
    for (u32 k = m_linkCount; k-- > 0;)
    {
        const u8* link = GetLinkRecord(k);
        if (LinkStartNode(link) >= m_nodeCount || LinkEndNode(link) >= m_nodeCount)
            return false;
        // The index was written by loeadext; a different value means that a later write landed on
        // this record.
        if (LinkValueIndex(link) != m_firstValueIndex + 4 * k)
            return false;
        m_shapeRunEnd[k] = static_cast<u16>(runEnd);
        const u16 ref = LinkShapeReference(link);
        if (ref == kNoShapeReference)
            continue;
        // References may not fall from one link to the next, which keeps run lengths from going
        // negative; equal ones give an empty run.
        if (ref > runEnd)
            return false;
        runEnd = ref;
    }
    return true;
}

const u8* CNetworkCell::GetNodeRecord(u32 n) const
{
    // The pointer leads into m_blob and can go stale when a write makes the buffer unique or a new
    // graph is loaded.
    return n < m_nodeCount ? GetData() + kCellHeaderSize + m_nodeTableOffset + kNodeRecordSize * n : nullptr;
}

const u8* CNetworkCell::GetLinkRecord(u32 n) const
{
    return n < m_linkCount ? GetData() + kCellHeaderSize + m_linkTableOffset + kLinkRecordSize * n : nullptr;
}

const u8* CNetworkCell::GetSequenceRecord(u32 n) const
{
    return n < m_sequenceCount ? GetData() + kCellHeaderSize + m_sequenceTableOffset + kSequenceRecordSize * n
                               : nullptr;
}

i32 CNetworkCell::GetLinkIndex(const u8* link) const
{
    if (!link || m_linkCount == 0)
        return -1;
    const u8* table = GetLinkRecord(0);
    if (link < table || link >= table + static_cast<size_t>(kLinkRecordSize) * m_linkCount)
        return -1;
    const size_t offset = static_cast<size_t>(link - table);
    // A pointer into the middle of a record is refused too, so a result of 0 or more means a real
    // record start.
    return offset % kLinkRecordSize == 0 ? static_cast<i32>(offset / kLinkRecordSize) : -1;
}

u16 CNetworkCell::GetLinkShapeCount(u32 n) const
{
    const u8* link = GetLinkRecord(n);
    if (!link || LinkShapeReference(link) == kNoShapeReference)
        return 0;
    // Cannot go below zero, because CheckBlob refused references beyond their run's end.
    return static_cast<u16>(m_shapeRunEnd[n] - LinkShapeReference(link));
}

const u8* CNetworkCell::GetLinkShapeIdWords(u32 n, u16& count) const
{
    count = GetLinkShapeCount(n);
    return count != 0 ? ValueArea() + 4 * static_cast<u32>(LinkShapeReference(GetLinkRecord(n))) : nullptr;
}

u32 CNetworkCell::GetLinkShapeId(u32 n, u32 j) const
{
    if (j >= GetLinkShapeCount(n))
        return 0;
    return Get32(ValueArea() + 4 * (static_cast<u32>(LinkShapeReference(GetLinkRecord(n))) + j));
}

const u8* CNetworkCell::GetLinkWordAddress(const u8* node, u32 k) const
{
    // A node's two lists lie back to back and k counts through both: with lengths 2 and 3, k = 2
    // is the first entry of the second list.
    if (!node || k >= static_cast<u32>(NodeFirstListLength(node) + NodeSecondListLength(node)))
        return nullptr;
    const u32 at = NodeListStart(node) + k;
    return at < m_listEntries ? ListTable() + 2 * at : nullptr;
}

u16 CNetworkCell::GetLinkWord(const u8* sequence, u32 k) const
{
    // For local links 0xFFFF is unambiguous, since the highest possible index is 65534.
    if (!sequence || k >= SequenceLength(sequence))
        return 0xFFFF;
    const u32 at = SequenceListStart(sequence) + k;
    return at < m_listEntries ? Get16(ListTable() + 2 * at) : 0xFFFF;
}

u32 CNetworkCell::LinkCountAcross(const u8* sequence)
{
    return sequence && SequenceKind(sequence) == kSequenceAcrossCells ? SequenceLength(sequence) / 2u : 0u;
}

u32 CNetworkCell::GetGlobalLinkAcross(const u8* sequence, u32 k) const
{
    if (k >= LinkCountAcross(sequence))
        return 0xFFFFFFFFu;
    // The low half comes first: a record of length 6 holds 3 links, and link 2 is in words 4 and
    // 5.
    return static_cast<u32>(GetLinkWord(sequence, 2 * k)) | static_cast<u32>(GetLinkWord(sequence, 2 * k + 1)) << 16;
}

u8* CNetworkCell::GetLinkValueBlock(const u8* link)
{
    if (GetLinkIndex(link) < 0)
        return nullptr;
    // Renewed when the pointer is handed out, as writes through it cannot be noticed here. A
    // caller should finish writing before costs are derived under the new stamp, and ask again for
    // later writes.
    m_costStamp = NextGraphStamp();
    m_blob.MakeUnique();
    const u32 offset = kCellHeaderSize + m_valueAreaOffset + 4 * LinkValueIndex(link) +
                       (m_hasCopy ? kLinkValueBlockSize * m_linkCount : 0);
    return reinterpret_cast<u8*>(const_cast<char*>(m_blob.GetData())) + offset;
}

u32 CNetworkCell::GetLinkValue(const u8* link, u32 k, bool fromCopy) const
{
    if (GetLinkIndex(link) < 0)
        return kMissingValue;
    u32 offset = kCellHeaderSize + m_valueAreaOffset + 4 * LinkValueIndex(link);
    // A raw blob has no copy, so both directions then read the link's own block.
    if (fromCopy && m_hasCopy)
        offset += kLinkValueBlockSize * m_linkCount;
    return Get32(GetData() + offset + 4 * (k % kLinkValueCount));
}

bool CNetworkCell::SetLinkFlags(u32 n, u16 flags)
{
    if (n >= m_linkCount)
        return false;
    m_costStamp = NextGraphStamp();
    m_blob.MakeUnique();
    u8* blob = reinterpret_cast<u8*>(const_cast<char*>(m_blob.GetData()));
    // The flags are the record's first two bytes. Tables and lists do not change, so the graph
    // stamp stays.
    Put16(blob + kCellHeaderSize + m_linkTableOffset + static_cast<u64>(kLinkRecordSize) * n, flags);
    return true;
}

bool CNetworkCell::SetLinkValues(u32 n, const u32* values, bool own)
{
    const u8* link = GetLinkRecord(n);
    if (!link)
        return false;
    // Worked out before MakeUnique, after which link may point into a buffer that this cell no
    // longer holds.
    const u32 offset = kCellHeaderSize + m_valueAreaOffset + 4 * LinkValueIndex(link) +
                       (!own && m_hasCopy ? kLinkValueBlockSize * m_linkCount : 0);
    m_costStamp = NextGraphStamp();
    m_blob.MakeUnique();
    u8* blob = reinterpret_cast<u8*>(const_cast<char*>(m_blob.GetData()));
    for (u32 k = 0; k < kLinkValueCount; ++k)
        Put32(blob + offset + 4 * k, values[k]);
    return true;
}

bool CNetworkCell::OverrideElement(u32 n, u16 flags, const u32* values)
{
    if (n >= m_elements.size())
        return false;
    auto bytes = std::make_unique<u8[]>(kLinkValueBlockSize);
    for (u32 k = 0; k < kLinkValueCount; ++k)
        Put32(bytes.get() + 4 * k, values[k]);
    m_elements[n].SetFlags(flags);
    m_elements[n].SetValues(bytes.get(), kLinkValueCount);
    // Moving the owner leaves the array where it is, so the element's pointer stays good even when
    // this vector grows. A repeated override keeps the earlier array as well.
    m_elementOverrides.push_back(std::move(bytes));
    return true;
}

bool CNetworkCell::StoreLevelEntry(u32 k, u32 r, u32 i, u32 cost, u8 byte)
{
    const u32 level = k % 4;
    if (!m_nodeTable || !m_nodeTable->m_levelValues[level] || i >= GetNodeListLength(*m_nodeTable, r))
        return false;
    const u64 entry = m_nodeTable->EntryIndex(r, i);

    // Buffers may be shared with other cells: copy before writing.
    const size_t valueOffset = m_nodeTable->m_levelValues[level] - m_levelValueBuffers[level].GetBytes();
    m_levelValueBuffers[level].MakeUnique();
    u8* values = reinterpret_cast<u8*>(const_cast<char*>(m_levelValueBuffers[level].GetData())) + valueOffset;
    m_nodeTable->m_levelValues[level] = values;

    u16 packed = kPackedMissing;
    if (cost != kMissingValue)
    {
        const u64 factor = Get16(values + 2);
        const u64 floor = static_cast<u64>(Get16(values)) * factor;
        // Costs below the floor, or any cost with factor 0, store 0; testing the factor here also
        // avoids dividing by zero.
        if (factor == 0 || cost < floor)
            packed = 0;
        else
            packed = static_cast<u16>(std::min<u64>((cost - floor) / factor, kPackedMissing - 1));
    }
    Put16(values + 2 * (2 + entry), packed);

    if (m_nodeTable->m_levelBytes[level])
    {
        const size_t byteOffset = m_nodeTable->m_levelBytes[level] - m_levelByteBuffers[level].GetBytes();
        m_levelByteBuffers[level].MakeUnique();
        u8* bytes = reinterpret_cast<u8*>(const_cast<char*>(m_levelByteBuffers[level].GetData())) + byteOffset;
        m_nodeTable->m_levelBytes[level] = bytes;
        // A missing cost overrules the caller's byte, so that value and byte agree on the entry
        // being missing.
        bytes[entry] = cost == kMissingValue ? kMissingLevelByte : byte;
    }
    return true;
}
