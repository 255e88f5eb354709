/*
 * Assembles a data file in memory from header words, raw chunks and sections of LZMA-compressed
 * blocks. Sections must be declared with AddSection before blocks are added; each block is packed
 * at once and kept until Build. Build lays out header, raw bytes and sections in index order,
 * filling in offsets once they are known. It leaves the writer unchanged, so it can be called
 * again, and Write stores its result on disk.
 */
#include "tools/datafile/data_file_writer.h"

#include "core/byte_reader.h"

#include <lzma.h>

#include <algorithm>
#include <fstream>

// Packs one block in the .lzma format: properties, the 8-byte unpacked size, then the stream.
// Presets above 9 are taken as 9. On failure the contents of packed are not to be used.
bool PackLzmaBlock(const uint8_t* data, size_t size, std::vector<uint8_t>& packed, uint32_t preset)
{
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, std::min<uint32_t>(preset, 9)))
        return false;
    // Small blocks need no large dictionary; keep the reader's memory small.
    uint32_t dict = LZMA_DICT_SIZE_MIN;
    // Doubles from liblzma's minimum of 4096 until the block fits: 10000 bytes need 16384. The
    // preset's own size remains the upper limit.
    while (dict < size && dict < options.dict_size)
        dict <<= 1;
    options.dict_size = std::min(dict, options.dict_size);

    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_alone_encoder(&stream, &options) != LZMA_OK)
        return false;
    packed.assign(kLzmaHeaderSize + size + size / 2 + 1024, 0);
    stream.next_in = data;
    stream.avail_in = size;
    lzma_ret ret = LZMA_OK;
    for (;;)
    {
        // Set afresh each round, because growing the vector may move its storage; total_out says
        // how much is already filled.
        stream.next_out = packed.data() + stream.total_out;
        stream.avail_out = packed.size() - stream.total_out;
        ret = lzma_code(&stream, LZMA_FINISH);
        if (ret != LZMA_OK)
            break;
        if (stream.avail_out == 0)
            packed.resize(packed.size() * 2);
    }
    packed.resize(stream.total_out);
    // Frees the encoder before the result is checked, so the failure return below does not leak
    // it.
    lzma_end(&stream);
    if (ret != LZMA_STREAM_END || packed.size() < kLzmaHeaderSize)
        return false;
    // The encoder leaves the size unknown (all ones); store the real one.
    for (uint32_t i = 0; i < 8; i++)
        packed[kLzmaPropsSize + i] = static_cast<uint8_t>(static_cast<uint64_t>(size) >> (8 * i));
    return true;
}

DataFileWriter::DataFileWriter(uint32_t magic, uint32_t version)
{
    m_header[kDataFileWordMagic] = magic;
    m_header[kDataFileWordVersion] = version;
}

void DataFileWriter::SetHeaderWord(uint32_t index, uint32_t value)
{
    // An index outside the header is silently ignored.
    if (index < kDataFileHeaderWords)
        m_header[index] = value;
}

uint32_t DataFileWriter::AddRawChunk(const std::vector<uint8_t>& bytes)
{
    // This is already the final file offset: Build puts the raw bytes right after the header, and
    // later chunks only append.
    const uint32_t offset = kDataFileHeaderSize + static_cast<uint32_t>(m_raw.size());
    m_raw.insert(m_raw.end(), bytes.begin(), bytes.end());
    return offset;
}

bool DataFileWriter::AddSection(uint32_t k, uint16_t recordsPerBlock)
{
    if (k >= kDataFileMaxSections)
        return false;
    // Declaring a section twice keeps its blocks and replaces only the records per block.
    m_sections[k].present = true;
    m_sections[k].recordsPerBlock = recordsPerBlock;
    return true;
}

// Splits the records into blocks that start with a 16-bit count: five records at two per block
// give blocks of 2, 2 and 1. An empty list adds no block and succeeds. If packing fails part way,
// the blocks already added stay.
bool DataFileWriter::AddRecordBlocks(uint32_t k, const std::vector<std::vector<uint8_t>>& records)
{
    // Zero records per block must be refused, since the loop below would never advance.
    if (k >= kDataFileMaxSections || !m_sections[k].present || m_sections[k].recordsPerBlock == 0)
        return false;
    const size_t perBlock = m_sections[k].recordsPerBlock;
    for (size_t at = 0; at < records.size(); at += perBlock)
    {
        const size_t end = std::min(records.size(), at + perBlock);
        ByteWriter block;
        block.PutU16(static_cast<uint16_t>(end - at));
        for (size_t i = at; i < end; i++)
            block.PutBytes(records[i].data(), records[i].size());
        if (!AddBlock(k, block.Bytes(), static_cast<uint32_t>(end - at)))
            return false;
    }
    return true;
}

bool DataFileWriter::AddBlock(uint32_t k, const std::vector<uint8_t>& unpacked, uint32_t records,
                              const std::optional<DataFileKey>& key)
{
    if (k >= kDataFileMaxSections || !m_sections[k].present)
        return false;
    std::vector<uint8_t> packed;
    if (!PackLzmaBlock(unpacked.data(), unpacked.size(), packed))
        return false;
    Block block;
    ByteWriter body;
    body.PutU32(static_cast<uint32_t>(unpacked.size()));
    body.PutU32(static_cast<uint32_t>(packed.size()));
    body.PutBytes(packed.data(), packed.size());
    block.body = std::move(body.Bytes());
    block.records = records;
    if (key)
    {
        ByteWriter inner;
        inner.PutU32(key->firstKey);
        inner.PutU32(key->secondKey);
        for (const std::string* text : {&key->firstText, &key->secondText})
        {
            // The length field has 16 bits, so longer text is cut to 65535 bytes to keep length
            // and content in step.
            const size_t n = std::min<size_t>(text->size(), 0xFFFF);
            inner.PutU16(static_cast<uint16_t>(n));
            inner.PutBytes(text->data(), n);
        }
        // The key record is led by its own length, not counting that field. Texts "A" and "BC"
        // give 8 + 3 + 4 = 15 bytes inside, 19 in all.
        ByteWriter record;
        record.PutU32(static_cast<uint32_t>(inner.Size()));
        record.PutBytes(inner.Bytes().data(), inner.Size());
        block.key = std::move(record.Bytes());
    }
    m_sections[k].blocks.push_back(std::move(block));
    return true;
}

void DataFileWriter::SetRecordCount(uint32_t k, uint32_t count)
{
    if (k < kDataFileMaxSections)
        m_sections[k].recordCount = count;
}

std::vector<uint8_t> DataFileWriter::Build(Layout* layout) const
{
    Layout local;
    Layout& where = layout ? *layout : local;
    where = Layout();
    uint32_t header[kDataFileHeaderWords];
    std::copy(std::begin(m_header), std::end(m_header), header);
    // Unless the header is to be kept as set, the section words are cleared here and filled in
    // below, which overrides values given through SetHeaderWord. A section that is not present
    // keeps offset 0.
    if (!m_keepHeader)
        std::fill(header + kDataFileWordFirstSection, header + kDataFileWordFirstSection + kDataFileMaxSections, 0u);

    ByteWriter out;
    // Reserves room for the header, which is patched in last, when the section offsets are known.
    out.Bytes().resize(kDataFileHeaderSize);
    out.PutBytes(m_raw.data(), m_raw.size());
    uint32_t sectionCount = 0;
    for (uint32_t k = 0; k < kDataFileMaxSections; k++)
    {
        const Section& s = m_sections[k];
        if (!s.present)
            continue;
        // This is the highest section index in use plus one, not the number present: sections 0
        // and 3 give 4.
        sectionCount = k + 1;
        const uint32_t at = static_cast<uint32_t>(out.Size());
        where.sectionOffset[k] = at;
        uint32_t records = 0;
        for (const Block& b : s.blocks)
            records += b.records;
        // A count given through SetRecordCount wins over the sum from the blocks.
        out.PutU32(s.recordCount.value_or(records));
        out.PutU32(static_cast<uint32_t>(s.blocks.size()));
        out.PutU16(s.recordsPerBlock);
        // The entry table comes before the blocks it points to, so its space is reserved now and
        // patched by position; a pointer into the buffer would not survive its growth.
        const size_t entries = out.Size();
        out.Bytes().resize(entries + s.blocks.size() * kDataBlockEntrySize);
        for (size_t i = 0; i < s.blocks.size(); i++)
        {
            const Block& b = s.blocks[i];
            const uint32_t blockAt = static_cast<uint32_t>(out.Size());
            out.PutBytes(b.body.data(), b.body.size());
            uint32_t keyAt = kDataBlockNoKey;
            if (b.key)
            {
                // A key record directly follows its block's body; a block without one has the
                // no-key marker in its entry.
                keyAt = static_cast<uint32_t>(out.Size());
                out.PutBytes(b.key->data(), b.key->size());
            }
            out.PatchU32(entries + i * kDataBlockEntrySize, blockAt);
            out.PatchU32(entries + i * kDataBlockEntrySize + 4, keyAt);
            where.blockOffsets[k].push_back(blockAt);
            where.keyOffsets[k].push_back(keyAt);
        }
        if (!m_keepHeader)
            header[kDataFileWordFirstSection + k] = at;
    }
    if (!m_keepHeader)
        header[kDataFileWordSectionCount] = sectionCount;
    for (uint32_t i = 0; i < kDataFileHeaderWords; i++)
        out.PatchU32(i * 4, header[i]);
    return std::move(out.Bytes());
}

bool DataFileWriter::Write(const std::string& path, Layout* layout) const
{
    const std::vector<uint8_t> bytes = Build(layout);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open or write leaves the stream in a failed state, so this one test after flushing
    // covers them all.
    return static_cast<bool>(file.flush());
}
