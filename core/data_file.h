// Reads the sectioned, LZMA-compressed data files of the address databases
// ("GCDB") and the speed-restriction files ("SRDB"). A file is a header, up to
// 16 sections of fixed-count records, and blocks that each unpack to a run of
// records (layout in core/data_file_format.h). CDataFile knows the container
// only: it finds sections, block entries and key records, and decodes a block
// into a CDataBlock that a database's parser reads the records from.
//
// The file is an OS file read through stdio, not through the virtual file
// system, and nothing is cached. Everything read from it is checked against
// the file size before it is used or allocated for; every failure returns
// false and leaves the file open, positioned wherever the failed read left it.
// One object has no lock: its owner serialises all use.
//
// Opening: an OS path through stdio, with a case-insensitive fallback for the
// name, or an adopted FILE* (tests, fuzzing). ReadHeader(magic) wants the
// magic, a version of at least 0x01000000 and fewer than 17 sections;
// LoadSectionTable, ReadSectionHeader and ReadSectionEntry fill a
// DataSectionTable; SeekToBlock and ReadBlock decode one block (liblzma, raw
// LZMA1, the 13-byte header, the unpacked size from the block) for a
// CDataBlockParser; ReadBlockKey (alias ReadBlockSummary) reads a block's
// DataBlockSummary. CDataBlock's readers: ReadU8/U16/U32/I32, ReadBytes,
// ReadStringA, ReadText. Unpacked sizes above 64 MiB or beyond LZMA's 8192:1
// are refused; a short entry table and a failing parser are failures. The
// writer is tools/datafile/.
#pragma once

#include "core/data_file_format.h"
#include "core/str.h"
#include "core/types.h"

#include <cstdio>
#include <string>
#include <vector>

// One decoded block (or key record) being parsed: its bytes, a read position
// from 0, and the code-page word handed to the parsers. Every read checks the
// position against the end first; a read that would pass it is not carried
// out and fails.
class CDataBlock
{
public:
    CDataBlock() = default;

    void Assign(const u8* data, size_t size);
    std::vector<u8>& Bytes() { return m_bytes; }
    const std::vector<u8>& Bytes() const { return m_bytes; }
    u32 GetSize() const { return static_cast<u32>(m_bytes.size()); }
    u32 GetPosition() const { return m_position; }
    u32 Remaining() const { return GetSize() - m_position; }
    // False (position unchanged) beyond the end.
    bool SetPosition(u32 position);
    u32 GetCodePage() const { return m_codePage; }
    void SetCodePage(u32 codePage) { m_codePage = codePage; }

    bool ReadU8(u8& out);
    bool ReadU16(u16& out);
    bool ReadU32(u32& out);
    bool ReadI32(i32& out);
    bool ReadBytes(void* out, u32 count);
    // A u16 byte length and that many bytes, kept unconverted; 0 gives "".
    bool ReadStringA(CStrA& out);
    // A u16 byte length and that many bytes of UTF-8, as wide text.
    bool ReadText(CStr& out);

private:
    std::vector<u8> m_bytes;
    u32 m_position = 0;
    u32 m_codePage = 0;
};

// What CDataFile::ReadBlock hands a decoded block to: a database's block of
// records. Parse reads the records from position 0; false marks the block bad.
class CDataBlockParser
{
public:
    virtual ~CDataBlockParser() = default;
    virtual bool Parse(CDataBlock& block, u32 codePage) = 0;
};

struct DataBlockEntry
{
    u32 blockOffset = 0;
    // 0 or kDataBlockNoKey: the block has no key record.
    u32 keyOffset = 0;

    bool HasKey() const { return keyOffset != 0 && keyOffset != kDataBlockNoKey; }
};

// A section's header and, when loaded, its block entries. Record n lies in
// block n / recordsPerBlock at index n % recordsPerBlock.
struct DataSectionTable
{
    u32 recordCount = 0;
    u32 blockCount = 0;
    u16 recordsPerBlock = 0;
    std::vector<DataBlockEntry> entries;

    // Record n is found in block n / recordsPerBlock: a table without records
    // per block, or counting records its blocks cannot hold, cannot be read.
    bool IsAddressable() const
    {
        return recordsPerBlock != 0 && recordCount <= static_cast<u64>(blockCount) * recordsPerBlock;
    }
};

// A block's key record: the keys and search names the databases binary-search.
struct DataBlockSummary
{
    u32 firstKey = 0;
    u32 secondKey = 0;
    CStrA firstText;
    CStrA secondText;
};

class CDataFile
{
public:
    // Opens the OS file ("rb"); an empty path opens nothing. A missing exact
    // name falls back to a case-insensitive match.
    explicit CDataFile(const CStr& path);
    explicit CDataFile(const std::string& utf8Path);
    // Adopts an open stream (a file or an fmemopen buffer); closed with the object.
    explicit CDataFile(FILE* stream);
    ~CDataFile();
    CDataFile(const CDataFile&) = delete;
    CDataFile& operator=(const CDataFile&) = delete;

    bool IsOpen() const { return m_file != nullptr; }
    const CStr& GetPath() const { return m_path; }
    u64 GetFileSize() const { return m_fileSize; }

    // Reads the 88-byte header at offset 0 in one read and keeps it when the
    // magic equals `magic`, the version is at least 0x01000000 and the section
    // count is below 17. Otherwise the header stays zero.
    bool ReadHeader(u32 magic);
    // Header word i (0 for i >= 22); zero until ReadHeader succeeded.
    u32 GetHeaderWord(u32 i) const { return i < kDataFileHeaderWords ? m_header[i] : 0; }
    u32 GetSectionOffset(u32 k) const
    {
        return k < kDataFileMaxSections ? m_header[kDataFileWordFirstSection + k] : 0;
    }
    // Header word 21 as handed to the parsers: 0 when both halves have bits.
    u32 GetParserCodePage() const;

    // Reads n bytes at the current position; true only when all n came.
    bool Read(void* buffer, u32 n);
    bool Seek(u32 offset);

    // Section k's header and all its entries. False when no file is open, the
    // section is absent (offset 0), a field or any entry cannot be read, or
    // the block count cannot fit in the file. The table changes only on success.
    bool LoadSectionTable(u32 k, DataSectionTable& table);
    // The header fields only, with an empty entry vector; same failures.
    bool ReadSectionHeader(u32 k, DataSectionTable& table);
    // Entry i read straight from the file; i must be below the block count.
    bool ReadSectionEntry(u32 k, u32 i, const DataSectionTable& table, DataBlockEntry& entry);
    // Seeks to the block of loaded entry i.
    bool SeekToBlock(u32 i, const DataSectionTable& table);
    // Reads and decodes the block at the current position and hands it to
    // the parser with the code page; the parser's result is the result.
    bool ReadBlock(CDataBlockParser& parser);
    // Reads the key record at the current position. Length 0 gives zero keys
    // and empty texts. `out` changes only on success.
    bool ReadBlockKey(DataBlockSummary& out);
    bool ReadBlockSummary(DataBlockSummary& out) { return ReadBlockKey(out); }

private:
    void OpenPath(const std::string& utf8Path);
    void MeasureFile();
    bool ReadSectionFields(u32 k, DataSectionTable& table, u64& entriesAt);
    u64 Tell() const;

    FILE* m_file = nullptr;
    CStr m_path;
    u64 m_fileSize = 0;
    u32 m_header[kDataFileHeaderWords] = {};
};

// Decodes a packed block: 5 LZMA property bytes, 8 size bytes (ignored) and
// the LZMA data, into exactly unpackedSize bytes. An end marker after the
// data is accepted. Fails on a corrupt stream, on one that ends early, on a
// size beyond kDataBlockMaxUnpacked or the LZMA ratio, and on lc + lp above 4.
// Memory grows with the output actually produced, not with the claimed size.
bool DecodeLzmaBlock(const u8* packed, size_t packedSize, u32 unpackedSize, std::vector<u8>& out);
