// Shared by the address database's fuzz targets, one per section parser:
// arbitrary bytes as a decoded block of that section. The first byte picks
// the code-page word the parser gets (Latin, mixed scripts, Cyrillic, 1250
// in the high half) and, for points of interest, the file version; the rest
// is the block. A block either parses whole (as many records as its count
// says) or gives no records.
#pragma once

#include "addressdb/record_blocks.h"

#include <cstddef>
#include <cstdint>

inline void AddressFuzzCheck(bool condition)
{
    if (!condition)
        __builtin_trap();
}

template <class Block> int FuzzAddressBlock(const uint8_t* data, size_t size, Block& block)
{
    static const u32 kCodePages[] = {1250, 0, 1251, 1250u << 16};
    CDataBlock bytes;
    bytes.Assign(data + 1, size - 1);
    const u32 codePage = kCodePages[data[0] & 3];
    bytes.SetCodePage(codePage);
    const bool parsed = block.Parse(bytes, codePage);
    if (parsed)
    {
        CDataBlock again;
        again.Assign(data + 1, size - 1);
        u16 count = 0;
        AddressFuzzCheck(again.ReadU16(count) && block.GetRecordCount() == count);
    }
    else
    {
        AddressFuzzCheck(block.GetRecordCount() == 0);
    }
    return 0;
}

// The version a POI block is read for: the current one or the one before.
inline u32 AddressFuzzVersion(const uint8_t* data)
{
    return (data[0] & 4) ? kAddressDbOldVersion : kAddressDbVersion;
}
