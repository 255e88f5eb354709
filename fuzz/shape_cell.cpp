// Decodes arbitrary bytes as a shape cell blob, whole or through a class
// filter, and reads every element through the accessors. The first byte picks
// the level, the name encoding and form, and the filter; the rest is the blob.
#include "mapdata/shape_cell.h"
#include "mapdata/shape_format.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    // Bits 0-1 give the level, bit 2 picks 2064 over 2063, bits 3-4 the name form and bits 5-6 the
    // filter; bit 7 has no effect. So 0x2D (0010 1101) means level 1, 2064, form 1 and filter case
    // 1.
    const uint8_t options = data[0];
    const CStrA blob(data + 1, static_cast<u32>(size - 1));
    const u32 level = options & 3;
    const ShapeNameOptions names{(options & 4) ? 2064u : 2063u, (options >> 3) & 3u};

    std::unique_ptr<CShapeCell> cell;
    switch (options >> 5 & 3)
    {
    case 0:
        cell = std::make_unique<CShapeCell>(blob);
        cell->Decode(level, names);
        break;
    case 1:
        cell = CShapeCell::CreateFiltered(blob, {{kShapeRoadClass, {0, 0}}}, level, names);
        break;
    case 2:
        cell = CShapeCell::CreateFiltered(blob, {{2, {0, 0}}}, level, names);
        break;
    default:
        cell = CShapeCell::CreateFiltered(blob, {{1, {0, 0}}, {2, {0, 0}}}, level, names);
        break;
    }

    // Taken from the cell after decoding, because the pointers checked below are compared with the
    // cell's own blob and not with the fuzzer's buffer.
    const u8* begin = cell->GetBlob().GetBytes();
    const u8* end = begin + cell->GetBlob().GetLength();
    if (!cell->IsValid())
    {
        // A cell that did not decode must look empty, and even index 0 must give null rather than
        // a stale record.
        Check(cell->GetElementCount() == 0 && cell->GetElementRecord(0) == nullptr);
        return 0;
    }
    // This cap and the one of 64 parts bound the time per input; elements and parts past them go
    // unread.
    for (u32 n = 0; n < cell->GetElementCount() && n < 256; n++)
    {
        const u8* record = cell->GetElementRecord(n);
        Check(record >= begin && record + cell->GetElementRecordSize() <= end);
        // Only the filter with the road class alone pins down a single class, so the other cases
        // have no such check.
        if ((options >> 5 & 3) == 1)
            Check(cell->GetElementClass(n) == kShapeRoadClass);
        cell->GetElementName(n);
        cell->GetElementShortName(n);
        cell->GetElementBounds(n);
        const u32 parts = cell->GetElementPartCount(n);
        for (u32 k = 0; k < parts && k < 64; k++)
        {
            const MapPoint* points = cell->GetPartPoints(n, k);
            const u32 count = cell->GetPartPointCount(n, k);
            const u8* first = reinterpret_cast<const u8*>(points);
            // The order matters: first <= end keeps the difference from going negative before it
            // becomes a size. Dividing the bytes left, instead of multiplying count, means a huge
            // count cannot wrap round and pass. A part without points may sit exactly at end.
            Check(first >= begin && first <= end && count <= static_cast<size_t>(end - first) / sizeof(MapPoint));
        }
    }
    cell->GetMemorySize();
    return 0;
}
