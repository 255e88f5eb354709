/*
 * Reads a binary file divided into sections of LZMA-packed blocks and decodes little-endian fields
 * from the unpacked bytes. ReadHeader must accept the file first, since it fills the header words
 * used later, such as the code page. A caller then loads a section table, seeks to a block and
 * calls ReadBlock, which unpacks it into a CDataBlock and hands that to the parser. The reads
 * share one stream position, so another read between SeekToBlock and ReadBlock would make the
 * latter start at the wrong place.
 */
#include "core/data_file.h"

#include "core/byte_reader.h"
#include "core/text_convert.h"
#include "platform/paths.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>

// ---- CDataBlock -----------------------------------------------------------

void CDataBlock::Assign(const u8* data, size_t size)
{
    m_bytes.assign(data, data + size);
    // An old position could lie past the end of the new data.
    m_position = 0;
}

bool CDataBlock::SetPosition(u32 position)
{
    // A position equal to the size is accepted: it is the end of the block, with nothing left to
    // read.
    if (position > GetSize())
        return false;
    m_position = position;
    return true;
}

bool CDataBlock::ReadBytes(void* out, u32 count)
{
    // All or nothing: a read that does not fit copies no bytes and leaves the position alone.
    if (count > Remaining())
        return false;
    // With a count of 0 the pointers may be null, so the copy is skipped.
    if (count)
        std::copy_n(m_bytes.data() + m_position, count, static_cast<u8*>(out));
    m_position += count;
    return true;
}

bool CDataBlock::ReadU8(u8& out)
{
    return ReadBytes(&out, 1);
}

bool CDataBlock::ReadU16(u16& out)
{
    u8 b[2];
    if (!ReadBytes(b, 2))
        return false;
    out = static_cast<u16>(b[0] | b[1] << 8);
    return true;
}

bool CDataBlock::ReadU32(u32& out)
{
    u8 b[4];
    if (!ReadBytes(b, 4))
        return false;
    // Each byte is widened to u32 before its shift, because a byte of 0x80 or more moved up 24
    // places would not fit a signed int. The bytes 78 56 34 12 give 0x12345678.
    out = static_cast<u32>(b[0]) | static_cast<u32>(b[1]) << 8 | static_cast<u32>(b[2]) << 16 |
          static_cast<u32>(b[3]) << 24;
    return true;
}

bool CDataBlock::ReadI32(i32& out)
{
    u32 v = 0;
    if (!ReadU32(v))
        return false;
    out = static_cast<i32>(v);
    return true;
}

bool CDataBlock::ReadStringA(CStrA& out)
{
    // Kept so that a string cut short gives its two length bytes back as well, and a failed call
    // has no effect on the position.
    const u32 start = m_position;
    u16 length = 0;
    if (!ReadU16(length))
        return false;
    if (length > Remaining())
    {
        m_position = start;
        return false;
    }
    out = length ? CStrA(m_bytes.data() + m_position, length) : CStrA();
    m_position += length;
    return true;
}

bool CDataBlock::ReadText(CStr& out)
{
    CStrA bytes;
    if (!ReadStringA(bytes))
        return false;
    // The bytes are always taken as UTF-8 here; the block's code page plays no part.
    out = Utf8ToWide(bytes);
    return true;
}

// ---- LZMA -----------------------------------------------------------------

bool DecodeLzmaBlock(const u8* packed, size_t packedSize, u32 unpackedSize, std::vector<u8>& out)
{
    // Cleared first, so that each early failure leaves the output empty.
    out.clear();
    if (!packed || packedSize < kLzmaHeaderSize)
        return false;
    if (unpackedSize == 0)
        return true;
    const u64 dataSize = packedSize - kLzmaHeaderSize;
    // The product is formed in 64 bits. A claimed size beyond what this many packed bytes may
    // yield is refused before the decoder is set up.
    if (unpackedSize > kDataBlockMaxUnpacked || unpackedSize > dataSize * kLzmaMaxRatio)
        return false;

    lzma_filter filters[2] = {};
    filters[0].id = LZMA_FILTER_LZMA1;
    // Marks the end of the filter chain, which liblzma requires.
    filters[1].id = LZMA_VLI_UNKNOWN;
    // Allocates the options structure, which this function then owns and has to free.
    if (lzma_properties_decode(&filters[0], nullptr, packed, kLzmaPropsSize) != LZMA_OK)
        return false;
    lzma_options_lzma* options = static_cast<lzma_options_lzma*>(filters[0].options);
    // The stream's own size field is ignored: the block's size governs, with
    // or without an end marker. A dictionary larger than the output is never
    // reached, so a hostile dictionary size cannot make the decoder allocate.
    filters[0].id = LZMA_FILTER_LZMA1EXT;
    options->ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
    lzma_set_ext_size(*options, unpackedSize);
    // The inner max keeps the upper bound from falling below the lower one, as std::clamp
    // requires. With LZMA_DICT_SIZE_MIN at 4096, an output of 1000 bytes gets a dictionary of
    // 4096, and one of 100000 bytes lowers an 8 MiB dictionary to 100000.
    options->dict_size = std::clamp<u32>(options->dict_size, LZMA_DICT_SIZE_MIN,
                                         std::max<u32>(unpackedSize, LZMA_DICT_SIZE_MIN));

    lzma_stream stream = LZMA_STREAM_INIT;
    lzma_ret ret = lzma_raw_decoder(&stream, filters);
    free(options); // lzma_properties_decode allocated it with the default allocator
    if (ret != LZMA_OK)
    {
        lzma_end(&stream);
        return false;
    }

    stream.next_in = packed + kLzmaHeaderSize;
    stream.avail_in = dataSize;
    size_t produced = 0;
    // The output starts at 64 KiB at most and doubles as data arrives, so a large claimed size
    // costs memory only once the stream delivers. For 200000 bytes the steps are 65536, 131072 and
    // 200000.
    out.resize(std::min<u32>(unpackedSize, 64u << 10));
    for (;;)
    {
        if (produced == out.size())
            out.resize(std::min<size_t>(unpackedSize, out.size() * 2));
        // Taken anew in each round, because the resize may have moved the storage.
        stream.next_out = out.data() + produced;
        stream.avail_out = out.size() - produced;
        ret = lzma_code(&stream, LZMA_FINISH);
        produced = out.size() - stream.avail_out;
        // A stream that ends early stops with LZMA_BUF_ERROR once no progress
        // is possible.
        if (ret != LZMA_OK)
            break;
    }
    lzma_end(&stream);
    // Both tests are needed: the stream must end properly and also give exactly the promised
    // number of bytes.
    if (ret != LZMA_STREAM_END || produced != unpackedSize)
    {
        out.clear();
        return false;
    }
    return true;
}

// ---- CDataFile ------------------------------------------------------------

CDataFile::CDataFile(const CStr& path) : m_path(path)
{
    OpenPath(WideToUtf8String(path));
}

CDataFile::CDataFile(const std::string& utf8Path) : m_path(Utf8ToWide(utf8Path.data(), utf8Path.size()))
{
    OpenPath(utf8Path);
}

// Takes over the stream, which the destructor closes; the caller must not close it as well.
CDataFile::CDataFile(FILE* stream) : m_file(stream)
{
    MeasureFile();
}

CDataFile::~CDataFile()
{
    if (m_file)
        fclose(m_file);
}

void CDataFile::OpenPath(const std::string& utf8Path)
{
    if (utf8Path.empty())
        return;
    // A failed open leaves m_file null, which the reading methods test and answer with false.
    m_file = fopen(plat::ResolvePath(utf8Path).c_str(), "rb");
    MeasureFile();
}

void CDataFile::MeasureFile()
{
    if (!m_file)
        return;
    if (fseeko(m_file, 0, SEEK_END) == 0)
    {
        const off_t end = ftello(m_file);
        m_fileSize = end > 0 ? static_cast<u64>(end) : 0;
    }
    // Measuring moved the stream to its end, so it goes back to the start for the first read.
    fseeko(m_file, 0, SEEK_SET);
}

u64 CDataFile::Tell() const
{
    // A missing file and a failed ftello both give -1, which is returned as 0.
    const off_t pos = m_file ? ftello(m_file) : -1;
    return pos > 0 ? static_cast<u64>(pos) : 0;
}

bool CDataFile::Read(void* buffer, u32 n)
{
    if (!m_file || !buffer)
        return false;
    // A short read is a failure, although the stream may have moved and the buffer may be partly
    // filled.
    return fread(buffer, 1, n, m_file) == n;
}

bool CDataFile::Seek(u32 offset)
{
    return m_file && fseeko(m_file, static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool CDataFile::ReadHeader(u32 magic)
{
    u8 bytes[kDataFileHeaderSize];
    if (!Seek(0) || !Read(bytes, sizeof bytes))
        return false;
    u32 words[kDataFileHeaderWords];
    ByteReader r(bytes, sizeof bytes);
    for (u32& w : words)
        r.ReadU32(w);
    // Tested on the local copy, so a refused header leaves m_header as it was.
    if (words[kDataFileWordMagic] != magic || words[kDataFileWordVersion] < kDataFileMinVersion ||
        words[kDataFileWordSectionCount] > kDataFileMaxSections)
        return false;
    std::copy(std::begin(words), std::end(words), m_header);
    return true;
}

u32 CDataFile::GetParserCodePage() const
{
    return DataFileParserCodePage(m_header[kDataFileWordCodePage]);
}

bool CDataFile::ReadSectionFields(u32 k, DataSectionTable& table, u64& entriesAt)
{
    // An offset of 0 marks a section that is not there.
    const u32 offset = GetSectionOffset(k);
    if (!m_file || offset == 0)
        return false;
    u8 bytes[kDataSectionHeaderSize];
    if (!Seek(offset) || !Read(bytes, sizeof bytes))
        return false;
    ByteReader r(bytes, sizeof bytes);
    r.ReadU32(table.recordCount);
    r.ReadU32(table.blockCount);
    r.ReadU16(table.recordsPerBlock);
    // Widened first, so an offset near 4 GiB does not wrap. The test that follows compares it with
    // the file size before subtracting, which keeps the difference from going below zero.
    entriesAt = static_cast<u64>(offset) + kDataSectionHeaderSize;
    // A table whose entries cannot fit in the file is corrupt.
    return entriesAt <= m_fileSize &&
           static_cast<u64>(table.blockCount) <= (m_fileSize - entriesAt) / kDataBlockEntrySize;
}

bool CDataFile::LoadSectionTable(u32 k, DataSectionTable& table)
{
    DataSectionTable loaded;
    u64 entriesAt = 0;
    if (!ReadSectionFields(k, loaded, entriesAt))
        return false;
    // ReadSectionFields has bounded blockCount by the file's length and left the stream just
    // behind the section header, so the entries are read without another seek.
    std::vector<u8> bytes(static_cast<size_t>(loaded.blockCount) * kDataBlockEntrySize);
    if (!bytes.empty() && !Read(bytes.data(), static_cast<u32>(bytes.size())))
        return false;
    loaded.entries.resize(loaded.blockCount);
    ByteReader r(bytes.data(), bytes.size());
    for (DataBlockEntry& e : loaded.entries)
    {
        r.ReadU32(e.blockOffset);
        r.ReadU32(e.keyOffset);
    }
    table = std::move(loaded);
    return true;
}

// Leaves the entries empty. Single entries then come from ReadSectionEntry, while SeekToBlock
// refuses such a table.
bool CDataFile::ReadSectionHeader(u32 k, DataSectionTable& table)
{
    DataSectionTable loaded;
    u64 entriesAt = 0;
    if (!ReadSectionFields(k, loaded, entriesAt))
        return false;
    table = std::move(loaded);
    return true;
}

bool CDataFile::ReadSectionEntry(u32 k, u32 i, const DataSectionTable& table, DataBlockEntry& entry)
{
    const u32 offset = GetSectionOffset(k);
    if (!m_file || offset == 0 || i >= table.blockCount)
        return false;
    const u64 at = static_cast<u64>(offset) + kDataSectionHeaderSize + static_cast<u64>(i) * kDataBlockEntrySize;
    u8 bytes[kDataBlockEntrySize];
    // Seek takes a 32-bit offset, so an entry beyond that range is refused, not cut down to a
    // wrong place.
    if (at > 0xFFFFFFFFu || !Seek(static_cast<u32>(at)) || !Read(bytes, sizeof bytes))
        return false;
    ByteReader r(bytes, sizeof bytes);
    r.ReadU32(entry.blockOffset);
    r.ReadU32(entry.keyOffset);
    return true;
}

bool CDataFile::SeekToBlock(u32 i, const DataSectionTable& table)
{
    // A table read header-only has no entries to seek by.
    if (!m_file || i >= table.blockCount || i >= table.entries.size())
        return false;
    return Seek(table.entries[i].blockOffset);
}

bool CDataFile::ReadBlock(CDataBlockParser& parser)
{
    u8 head[kDataBlockHeaderSize];
    if (!m_file || !Read(head, sizeof head))
        return false;
    ByteReader r(head, sizeof head);
    u32 unpacked = 0, packed = 0;
    r.ReadU32(unpacked);
    r.ReadU32(packed);
    // Also keeps the subtraction of the header size below from wrapping.
    if (packed < kLzmaHeaderSize)
        return false;
    // Sizes are checked against the file before anything is allocated.
    const u64 at = Tell();
    if (at > m_fileSize || packed > m_fileSize - at)
        return false;
    if (unpacked > kDataBlockMaxUnpacked || static_cast<u64>(unpacked) > static_cast<u64>(packed - kLzmaHeaderSize) * kLzmaMaxRatio)
        return false;

    std::vector<u8> packedBytes(packed);
    if (!Read(packedBytes.data(), packed))
        return false;
    CDataBlock block;
    if (!DecodeLzmaBlock(packedBytes.data(), packedBytes.size(), unpacked, block.Bytes()))
        return false;
    const u32 codePage = GetParserCodePage();
    block.SetCodePage(codePage);
    return parser.Parse(block, codePage);
}

bool CDataFile::ReadBlockKey(DataBlockSummary& out)
{
    u8 head[4];
    if (!m_file || !Read(head, sizeof head))
        return false;
    ByteReader r(head, sizeof head);
    u32 length = 0;
    r.ReadU32(length);
    // A record of length 0 is valid and gives an empty summary, not a failure.
    if (length == 0)
    {
        out = DataBlockSummary();
        return true;
    }
    const u64 at = Tell();
    if (at > m_fileSize || length > m_fileSize - at)
        return false;
    CDataBlock record;
    record.Bytes().resize(length);
    if (!Read(record.Bytes().data(), length))
        return false;
    // Filled apart from out, so a record that ends too early leaves the caller's summary
    // unchanged. The fields must be read in this order, as each starts where the one before it
    // ends.
    DataBlockSummary key;
    if (!record.ReadU32(key.firstKey) || !record.ReadU32(key.secondKey) || !record.ReadStringA(key.firstText) ||
        !record.ReadStringA(key.secondText))
        return false;
    out = std::move(key);
    return true;
}
