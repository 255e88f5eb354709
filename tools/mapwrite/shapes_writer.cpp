/*
 * Encodes map shapes into cell blobs, grouped by level, and joins them under one tree of
 * rectangles per level. AddCell encodes at once, with the settings in force at that moment, and
 * keeps an error for later; Build then numbers the cells as leaf records, grows the trees over
 * them and writes the master record, the record directory and the blobs into a container. Tree
 * records refer to a blob by its entry number, so leaves and blobs must be collected in the same
 * order.
 */
#include "tools/mapwrite/shapes_writer.h"

#include "core/byte_reader.h"
#include "core/text_convert.h"
#include "mapdata/container_format.h"
#include "mapdata/shape_format.h"

#include <algorithm>
#include <map>

namespace
{
// Passed to BuildTree when no record has been set aside for the root of the subtree.
constexpr uint32_t kNew = 0xFFFFFFFFu;

// The smallest rectangle holding both; an empty one adds nothing.
MapRect Union(const MapRect& a, const MapRect& b)
{
    if (a.IsEmpty())
        return b;
    if (b.IsEmpty())
        return a;
    MapRect r;
    r.maxX = std::max(a.maxX, b.maxX);
    r.minY = std::min(a.minY, b.minY);
    r.minX = std::min(a.minX, b.minX);
    r.maxY = std::max(a.maxY, b.maxY);
    return r;
}

// Used for the cell blobs and the directory alike, so both store a rectangle in the same field
// order.
void PutRect(ByteWriter& w, const MapRect& r)
{
    w.PutI32(r.maxX);
    w.PutI32(r.minY);
    w.PutI32(r.minX);
    w.PutI32(r.maxY);
}

void PadTo4(ByteWriter& w)
{
    while (w.Size() % 4 != 0)
        w.PutU8(0);
}

ByteVector EncodeName(const std::u16string& name, bool utf8)
{
    ByteVector out;
    if (utf8)
    {
        const CStrA bytes = WideToUtf8(CStr(name.data(), static_cast<u32>(name.size())));
        out.assign(bytes.GetBytes(), bytes.GetBytes() + bytes.GetLength());
        return out;
    }
    // UTF-16 units are split by hand, low byte first, so the result does not depend on the byte
    // order of the host.
    for (char16_t unit : name)
    {
        out.push_back(static_cast<uint8_t>(unit & 0xFF));
        out.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return out;
}
} // namespace

// Level 0 exists from the start, so Build can read m_levels[0] even when no cell was added.
ShapesWriter::ShapesWriter(uint32_t firstId, uint16_t cellCapacity)
    : m_firstId(firstId), m_cellCapacity(cellCapacity), m_magic(kShapesMagic), m_kind(kContainerKind), m_levels(1)
{
}

// The message stays: Build returns false at once while m_error is set, so a writer that has failed
// once cannot build again.
bool ShapesWriter::Fail(const std::string& message)
{
    m_error = message;
    return false;
}

// The data part is put together first and the 40-byte header goes in front of it at the end; the
// offsets in the header and the directory count from the end of that header. The directory and the
// element table come before the tables they refer to, so they are reserved as zeros and filled in
// once the positions are known.
bool ShapesWriter::BuildCellBlob(const ShapeCellDesc& cell, uint32_t level, bool utf8Names, ByteVector& out,
                                 MapRect& rect, std::string& error)
{
    const uint32_t shift = kShapePointShift + level;
    // Shifting a 32-bit value by 32 or more is undefined, so such a level is refused before any
    // point is scaled.
    if (shift >= 32)
    {
        error = "level too high for the point scaling";
        return false;
    }

    // Name list, each distinct name once.
    ByteWriter data;
    std::map<std::u16string, uint32_t> nameIndex;
    std::vector<uint32_t> elementNames;
    for (const ShapeElementDesc& e : cell.elements)
    {
        // A repeated name gets the index of its first use: the names A, B, A give 0, 1, 0, and
        // only two names are stored.
        auto [it, added] = nameIndex.emplace(e.name, static_cast<uint32_t>(nameIndex.size()));
        elementNames.push_back(it->second);
        if (!added)
            continue;
        const ByteVector bytes = EncodeName(e.name, utf8Names);
        // The length counts bytes in UTF-8 but 16-bit units otherwise: U+00E9 has length 2 in
        // UTF-8 and length 1 in UTF-16, with two bytes following in both cases.
        const size_t length = utf8Names ? bytes.size() : e.name.size();
        if (length > 0xFFFF)
        {
            error = "name too long";
            return false;
        }
        data.PutU16(static_cast<uint16_t>(length));
        data.PutBytes(bytes.data(), bytes.size());
    }
    PadTo4(data);

    // Directory, element table, points, parts, further tables.
    const uint32_t dirOffset = static_cast<uint32_t>(data.Size());
    const uint32_t dirCount = static_cast<uint32_t>(3 + cell.extraTables.size());
    for (uint32_t i = 0; i < dirCount; i++)
        data.PutU32(0);
    const uint32_t elements = static_cast<uint32_t>(data.Size());
    data.Bytes().resize(data.Size() + cell.elements.size() * kShapeElemRecordSize, 0);

    const uint32_t points = static_cast<uint32_t>(data.Size());
    std::vector<std::pair<uint32_t, uint32_t>> parts; // first point, count
    std::vector<uint32_t> firstPart;
    uint32_t pointCount = 0;
    rect = MapRect();
    for (const ShapeElementDesc& e : cell.elements)
    {
        if (e.parts.size() > 0xFFFF)
        {
            error = "too many parts in one element";
            return false;
        }
        // The parts of an element lie next to each other, so the first index and the count
        // describe them: elements with 2 and 1 parts start at 0 and 2. An element without parts
        // gets the index of the next part and a count of 0.
        firstPart.push_back(static_cast<uint32_t>(parts.size()));
        for (const std::vector<MapPoint>& part : e.parts)
        {
            // Point numbers run through the whole cell and do not restart with each element.
            parts.emplace_back(pointCount, static_cast<uint32_t>(part.size()));
            for (const MapPoint& p : part)
            {
                // The low bits are lost here. With a shift of 3, for instance, 29 is stored as 3
                // and read back as 24, so the rectangle is taken from the scaled-back values and
                // not from the input.
                const int32_t x = p.x >> shift;
                const int32_t y = p.y >> shift;
                data.PutI32(x);
                data.PutI32(y);
                // As the reader will scale it back.
                const int32_t sx = static_cast<int32_t>(static_cast<uint32_t>(x) << shift);
                // Both values are shifted as unsigned because shifting a negative signed value
                // left was undefined before C++20.
                const int32_t sy = static_cast<int32_t>(static_cast<uint32_t>(y) << shift);
                rect = Union(rect, MapRect{sx, sy, sx, sy});
                pointCount++;
            }
        }
    }
    const uint32_t partTable = static_cast<uint32_t>(data.Size());
    for (const auto& [first, count] : parts)
    {
        data.PutU32(first);
        data.PutU32(count);
    }
    // This order is the directory's order: the three fixed tables, then the further ones as given.
    std::vector<uint32_t> directory = {elements, points, partTable};
    for (const ByteVector& table : cell.extraTables)
    {
        directory.push_back(static_cast<uint32_t>(data.Size()));
        data.PutBytes(table.data(), table.size());
    }
    for (uint32_t i = 0; i < dirCount; i++)
        data.PatchU32(dirOffset + 4 * i, directory[i]);

    for (size_t n = 0; n < cell.elements.size(); n++)
    {
        const ShapeElementDesc& e = cell.elements[n];
        // Taken only after the last append, because growing the data can move it. The record built
        // below is 30 bytes long and must not be longer than kShapeElemRecordSize, or it would run
        // into the next one.
        uint8_t* r = data.Bytes().data() + elements + n * kShapeElemRecordSize;
        ByteWriter record;
        record.PutU32(e.segmentLink);
        record.PutU32(e.value);
        record.PutU32(firstPart[n]);
        record.PutU32(elementNames[n]);
        record.PutBytes("\0\0\0\0\0\0", 6);
        record.PutU16(e.attributes);
        record.PutU16(static_cast<uint16_t>(e.parts.size()));
        record.PutU16(e.flags);
        record.PutU8(e.elementClass);
        record.PutU8(e.direction);
        std::copy(record.Bytes().begin(), record.Bytes().end(), r);
    }

    ByteWriter blob;
    blob.PutU32(0); // the cell entry; the reader takes it from the directory
    PutRect(blob, rect);
    blob.PutU32(static_cast<uint32_t>(cell.elements.size()));
    blob.PutU32(dirCount);
    blob.PutU32(dirOffset);
    blob.PutU32(kShapeElemRecordSize);
    // The name count and the Latin flag share one word.
    blob.PutU32(static_cast<uint32_t>(nameIndex.size()) | (cell.nativeLatinNames ? kShapeNativeLatinFlag : 0));
    blob.PutBytes(data.Bytes().data(), data.Size());
    out = blob.Bytes();
    return true;
}

// Returns the cell's index within its level. A cell that fails to encode still takes its place, so
// the indices of later cells do not shift, and the error makes Build refuse the file.
uint32_t ShapesWriter::AddCell(uint32_t level, const ShapeCellDesc& cell)
{
    if (m_levels.size() <= level)
        m_levels.resize(level + 1);
    Cell stored;
    stored.level = level;
    if (!BuildCellBlob(cell, level, m_utf8Names, stored.blob, stored.rect, m_error))
        stored.blob.clear(); // Build reports m_error
    // Build reserves m_cellCapacity ids for each level-0 cell, so a fuller cell would outgrow its
    // share. The other levels reserve no ids and are not checked.
    if (level == 0 && cell.elements.size() > m_cellCapacity)
        m_error = "a level-0 cell holds more elements than the cell capacity";
    m_levels[level].push_back(std::move(stored));
    return static_cast<uint32_t>(m_levels[level].size() - 1);
}

// The blob and its rectangle are taken as given: the rectangle goes into the tree without being
// compared with the points, and the capacity is not checked.
uint32_t ShapesWriter::AddRawCell(uint32_t level, const ByteVector& blob, const MapRect& rect)
{
    if (m_levels.size() <= level)
        m_levels.resize(level + 1);
    m_levels[level].push_back({level, blob, rect});
    return static_cast<uint32_t>(m_levels[level].size() - 1);
}

// Record 0 is the level-0 root, and the leaves follow level by level: with 3 cells on level 0,
// cell 1 of level 1 is record 1 + 3 + 1 = 5. Adding a cell to a lower level later shifts the
// result, so ask once all cells are in.
uint32_t ShapesWriter::RecordOf(uint32_t level, uint32_t i) const
{
    uint32_t record = 1;
    for (uint32_t l = 0; l < level && l < m_levels.size(); l++)
        record += static_cast<uint32_t>(m_levels[l].size());
    return record + i;
}

// The subtree over the leaves: the leaf itself when there is one, else an
// inner record (or the given one) whose children split the leaves in two
// along the longer side of their rectangle.
uint32_t ShapesWriter::BuildTree(std::vector<uint32_t> leaves, std::vector<Record>& records, uint32_t into)
{
    if (leaves.size() == 1 && into == kNew)
        return leaves[0];
    uint32_t index = into;
    if (index == kNew)
    {
        index = static_cast<uint32_t>(records.size());
        records.emplace_back();
    }
    MapRect all;
    for (uint32_t leaf : leaves)
        all = Union(all, records[leaf].rect);
    // Reached only with a record set aside by the caller: the root then has the leaf as its one
    // child.
    if (leaves.size() == 1)
    {
        records[index].child0 = leaves[0];
    }
    else if (!leaves.empty())
    {
        // The extents are computed in 64 bits because the difference of two 32-bit coordinates may
        // not fit in 32.
        const bool alongX = int64_t(all.maxX) - all.minX >= int64_t(all.maxY) - all.minY;
        auto centre = [&](uint32_t leaf) {
            const MapRect& r = records[leaf].rect;
            // The sum of both edges is twice the centre, which sorts the same way without a
            // division.
            return alongX ? int64_t(r.minX) + r.maxX : int64_t(r.minY) + r.maxY;
        };
        // A stable sort keeps leaves with equal centres in their previous order, so equal input
        // gives an equal tree.
        std::stable_sort(leaves.begin(), leaves.end(), [&](uint32_t a, uint32_t b) { return centre(a) < centre(b); });
        // With two or more leaves neither half is empty, so the recursion ends; 5 leaves split
        // into 2 and 3.
        const size_t half = leaves.size() / 2;
        // The recursion appends to records and may move them, so the results are kept in locals
        // and the parent is reached by index, not through a reference.
        const uint32_t first = BuildTree({leaves.begin(), leaves.begin() + half}, records, kNew);
        const uint32_t second = BuildTree({leaves.begin() + half, leaves.end()}, records, kNew);
        records[index].child0 = first;
        records[index].child1 = second;
    }
    records[index].rect = all;
    return index;
}

bool ShapesWriter::Build(ByteVector& out)
{
    if (!m_error.empty())
        return false;
    if (m_cellCapacity == 0)
        return Fail("the cell capacity must not be 0");
    const uint64_t idCount = uint64_t(m_levels[0].size()) * m_cellCapacity;
    // Computed in 64 bits so that the sum itself cannot wrap before it is compared.
    if (uint64_t(m_firstId) + idCount > 0xFFFFFFFFu)
        return Fail("the id range passes 2^32");

    // Leaves first (record 0 stays the level-0 root), cell entry = record - 1.
    std::vector<Record> records(1);
    std::vector<ByteVector> blobs;
    std::vector<std::vector<uint32_t>> leaves(m_levels.size());
    MapRect whole;
    for (size_t level = 0; level < m_levels.size(); level++)
    {
        // RecordOf relies on this order: levels ascending, cells as added, and no inner record
        // before the last leaf.
        for (const Cell& cell : m_levels[level])
        {
            const uint32_t entry = static_cast<uint32_t>(blobs.size());
            Record leaf;
            leaf.cellEntry = entry;
            leaf.rect = cell.rect;
            records.push_back(leaf);
            leaves[level].push_back(static_cast<uint32_t>(records.size() - 1));
            blobs.push_back(cell.blob);
            whole = Union(whole, cell.rect);
        }
    }
    // With two cells on level 0 and one on level 1, the leaves are records 1, 2 and 3; record 0
    // gets children 1 and 2, and the root of level 1 is leaf 3 itself.
    std::vector<uint32_t> roots(m_levels.size(), 0);
    BuildTree(leaves[0], records, /*into=*/0);
    // BuildTree has set this rectangle from level 0 alone, so widening it to the cells of all
    // levels has to come afterwards.
    records[0].rect = whole;
    for (size_t level = 1; level < m_levels.size(); level++)
    {
        if (leaves[level].empty())
        {
            // An empty level gets a record of its own; a root left at 0 would point to the tree of
            // level 0.
            roots[level] = static_cast<uint32_t>(records.size());
            records.emplace_back();
        }
        else
        {
            roots[level] = BuildTree(leaves[level], records, kNew);
        }
    }

    ByteWriter master;
    master.PutU16(static_cast<uint16_t>(m_levels.size()));
    for (size_t level = 0; level < m_levels.size(); level++)
    {
        master.PutU16(m_cellCapacity);
        master.PutU32(roots[level]);
        for (uint32_t i = 0; i < kShapeLevelValueCount; i++)
            master.PutU32(0);
    }
    ByteWriter directory;
    directory.PutU32(static_cast<uint32_t>(records.size()));
    for (const Record& r : records)
    {
        directory.PutU32(r.child0);
        directory.PutU32(r.child1);
        directory.PutU32(r.cellEntry);
        PutRect(directory, r.rect);
    }

    ContainerWriter container(m_magic);
    container.SetKind(m_kind);
    container.SetIdRange(m_firstId, static_cast<uint32_t>(idCount));
    container.SetNames("shapes", "velquor");
    container.SetDataVersion(m_dataVersion);
    container.SetPackPreset(m_packPreset);
    // Omitted chunks are skipped only here, so the trees and the id range are the same with or
    // without them.
    auto wanted = [&](const char* tag) {
        return std::find(m_omitted.begin(), m_omitted.end(), tag) == m_omitted.end();
    };
    if (wanted(kShapeMasterTag))
        container.AddMasterChunk(kShapeMasterTag, master.Bytes());
    if (wanted(kShapeDirectoryTag))
        container.AddMasterChunk(kShapeDirectoryTag, directory.Bytes());
    if (wanted(kShapeCellBlobTag) && !container.AddIndexedChunk(kShapeCellBlobTag, blobs))
        return Fail(container.Error());
    // This chunk is written without entries.
    if (wanted(kShapeCellExtraTag))
        container.AddIndexedChunkRaw(kShapeCellExtraTag, {});
    if (!container.Build(out))
        return Fail(container.Error());
    return true;
}

bool ShapesWriter::Write(const std::string& osPath)
{
    ByteVector bytes;
    // A failed build returns before the file is touched, with the reason in m_error.
    if (!Build(bytes))
        return false;
    return WriteFileAtomically(osPath, bytes, m_error);
}
