// Fuzz target for the sectioned data file reader: the input is a whole file,
// read through an in-memory stream the way the address database and the
// speed-restriction lookup walk it (header, section tables, entries, blocks,
// key records).
#include "core/data_file.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace
{

class RecordParser : public CDataBlockParser
{
public:
    bool Parse(CDataBlock& block, u32) override
    {
        u16 count = 0;
        if (!block.ReadU16(count))
            return false;
        for (u16 i = 0; i < count; i++)
        {
            u32 value = 0;
            CStrA text;
            if (!block.ReadU32(value) || !block.ReadStringA(text))
                return false;
        }
        return true;
    }
};

void WalkBlock(CDataFile& file, const DataBlockEntry& entry)
{
    RecordParser parser;
    if (file.Seek(entry.blockOffset))
        file.ReadBlock(parser);
    DataBlockSummary key;
    if (entry.HasKey() && file.Seek(entry.keyOffset))
        file.ReadBlockKey(key);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20))
        return 0;
    std::vector<uint8_t> bytes(data, data + size);
    FILE* stream = fmemopen(bytes.data(), bytes.size(), "rb");
    if (!stream)
        return 0;
    CDataFile file(stream);
    if (!file.ReadHeader(kAddressDbMagic) && !file.ReadHeader(kSpeedRestrictionMagic))
    {
        // Still let the block and key readers meet the bytes after the header.
        RecordParser parser;
        DataBlockSummary key;
        if (file.Seek(kDataFileHeaderSize))
            file.ReadBlock(parser);
        if (file.Seek(0))
            file.ReadBlockKey(key);
        return 0;
    }
    for (u32 k = 0; k < kDataFileMaxSections; k++)
    {
        DataSectionTable table;
        if (file.LoadSectionTable(k, table))
        {
            for (u32 i = 0; i < table.entries.size() && i < 8; i++)
            {
                RecordParser parser;
                if (file.SeekToBlock(i, table))
                    file.ReadBlock(parser);
                WalkBlock(file, table.entries[i]);
            }
        }
        if (file.ReadSectionHeader(k, table))
        {
            for (u32 i = 0; i < table.blockCount && i < 4; i++)
            {
                DataBlockEntry entry;
                if (file.ReadSectionEntry(k, i, table, entry))
                    WalkBlock(file, entry);
            }
        }
    }
    return 0;
}
