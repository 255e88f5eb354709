// Writes sectioned data files (the container of the address databases and
// the speed-restriction files): the 88-byte header, up to 16 sections of
// blocks, each block LZMA-packed with an optional key record, and raw chunks
// that the databases read uncompressed. Used by tests and the map compiler.
//
// Layout written: header, raw chunks in the order added, then each section
// in index order: its header and entry table, then its blocks, each followed
// by its key record.
#pragma once

#include "core/data_file_format.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A block's key record: two keys and two byte strings (each at most 65,535
// bytes; longer ones are cut).
struct DataFileKey
{
    uint32_t firstKey = 0;
    uint32_t secondKey = 0;
    std::string firstText;
    std::string secondText;
};

// Packs bytes as a block body: 5 LZMA property bytes, the unpacked size as
// 8 little-endian bytes, then the LZMA data (ending with an end marker).
// preset is an xz preset level, 0 to 9. False when the encoder fails.
bool PackLzmaBlock(const uint8_t* data, size_t size, std::vector<uint8_t>& packed, uint32_t preset = 6);

class DataFileWriter
{
public:
    explicit DataFileWriter(uint32_t magic = kAddressDbMagic, uint32_t version = 0x01000001);

    // Any header word (words 19 to 21 belong to the databases). Words 0 to 18
    // set here are overwritten by Build unless KeepHeaderWords is called.
    void SetHeaderWord(uint32_t index, uint32_t value);
    void SetCodePage(uint32_t word) { SetHeaderWord(kDataFileWordCodePage, word); }
    // Build leaves magic, version, section count and offsets as set.
    void KeepHeaderWords() { m_keepHeader = true; }

    // Appends uncompressed bytes after the header; returns their file offset.
    uint32_t AddRawChunk(const std::vector<uint8_t>& bytes);

    // Declares section k (0 to 15) with its records per block. A section may
    // have no blocks. The section count written is the highest index + 1.
    bool AddSection(uint32_t k, uint16_t recordsPerBlock);
    // Packs and appends a block of `records` records to section k.
    bool AddBlock(uint32_t k, const std::vector<uint8_t>& unpacked, uint32_t records,
                  const std::optional<DataFileKey>& key = std::nullopt);
    // Appends records (each its stored bytes) to section k as blocks of the
    // section's records per block: each block a u16 record count and the
    // records, without key records. False for an absent section, one with
    // no records per block, or a block that cannot be packed.
    bool AddRecordBlocks(uint32_t k, const std::vector<std::vector<uint8_t>>& records);
    // Overrides the record count written for section k (else the sum of its blocks').
    void SetRecordCount(uint32_t k, uint32_t count);

    // Where Build put things, for tests that patch a file.
    struct Layout
    {
        uint32_t sectionOffset[kDataFileMaxSections] = {};
        std::vector<uint32_t> blockOffsets[kDataFileMaxSections];
        std::vector<uint32_t> keyOffsets[kDataFileMaxSections]; // kDataBlockNoKey when none
    };
    std::vector<uint8_t> Build(Layout* layout = nullptr) const;
    bool Write(const std::string& path, Layout* layout = nullptr) const;

private:
    struct Block
    {
        std::vector<uint8_t> body; // unpacked size, packed size, packed bytes
        std::optional<std::vector<uint8_t>> key;
        uint32_t records = 0;
    };
    struct Section
    {
        bool present = false;
        uint16_t recordsPerBlock = 0;
        std::optional<uint32_t> recordCount;
        std::vector<Block> blocks;
    };

    uint32_t m_header[kDataFileHeaderWords] = {};
    bool m_keepHeader = false;
    std::vector<uint8_t> m_raw;
    Section m_sections[kDataFileMaxSections];
};
