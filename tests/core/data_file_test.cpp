// Sectioned data files written by the writer in tools/datafile read back
// record by record, and corrupt files refused cleanly.
#include "core/byte_reader.h"
#include "core/data_file.h"
#include "core/text_convert.h"
#include "tests/support/temp_dir.h"
#include "tools/datafile/data_file_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

namespace
{

// A block of the test format: u16 record count, then that many u32 values.
std::vector<uint8_t> RecordBlock(const std::vector<uint32_t>& values)
{
    ByteWriter w;
    w.PutU16(static_cast<uint16_t>(values.size()));
    for (uint32_t v : values)
        w.PutU32(v);
    return w.Bytes();
}

// Reads RecordBlock's format; fails on a short block.
class RecordParser : public CDataBlockParser
{
public:
    // Records the code page from the argument and from the block, so that a test can check that
    // both ways of passing it agree. The counter goes up even when the block turns out to be
    // short.
    bool Parse(CDataBlock& block, u32 codePage) override
    {
        calls++;
        seenCodePage = codePage;
        blockCodePage = block.GetCodePage();
        // One parser serves many blocks, and without clearing, the values of the previous block
        // would stay in front.
        values.clear();
        u16 count = 0;
        if (!block.ReadU16(count))
            return false;
        for (u16 i = 0; i < count; i++)
        {
            u32 v = 0;
            if (!block.ReadU32(v))
                return false;
            values.push_back(v);
        }
        return true;
    }

    // Shows whether a failed ReadBlock stopped before the parser or inside it: 0 calls mean that
    // the block itself was refused.
    int calls = 0;
    // Starts at a value that no test expects, so that a reported code page of 0 proves that Parse
    // really ran.
    u32 seenCodePage = 0xDEAD;
    u32 blockCodePage = 0xDEAD;
    std::vector<u32> values;
};

constexpr uint16_t kPerBlock = 4;
constexpr uint32_t kRecords = 10; // blocks of 4, 4 and 2

uint32_t RecordValue(uint32_t n)
{
    // The values lie far apart and soon exceed 16 bits: record 0 is 17 and record 1 is 1000020. A
    // wrong index or a cut number therefore shows at once.
    return 1000003u * n + 17;
}

// Section 0: ten records in three keyed blocks. Section 1 absent. Section 2:
// no blocks. Section 3: one block without a key.
DataFileWriter SampleWriter()
{
    DataFileWriter w(kAddressDbMagic);
    w.SetCodePage(1250);
    w.AddSection(0, kPerBlock);
    // Blocks start at records 0, 4 and 8. The upper bound for the last is min(10, 12), which
    // leaves it two records.
    for (uint32_t first = 0; first < kRecords; first += kPerBlock)
    {
        std::vector<uint32_t> values;
        for (uint32_t n = first; n < std::min(kRecords, first + kPerBlock); n++)
            values.push_back(RecordValue(n));
        // The key holds the numbers of the block's first and last record and two texts, so the
        // middle block has 4, 7, from4 and to. The first block leaves its second text empty to
        // cover that case.
        DataFileKey key{first, first + static_cast<uint32_t>(values.size()) - 1, "from" + std::to_string(first),
                        first == 0 ? "" : "to"};
        w.AddBlock(0, RecordBlock(values), static_cast<uint32_t>(values.size()), key);
    }
    w.AddSection(2, 8);
    w.AddSection(3, 1);
    w.AddBlock(3, RecordBlock({42}), 1);
    return w;
}

// SampleWriter's file, built once.
const std::vector<uint8_t>& SampleBytes(DataFileWriter::Layout* layout = nullptr)
{
    static DataFileWriter::Layout sampleLayout;
    // Build fills sampleLayout while this variable is initialised, which happens once, so the
    // layout has to be declared first. Callers get the bytes by reference and copy them before
    // making changes.
    static const std::vector<uint8_t> bytes = SampleWriter().Build(&sampleLayout);
    if (layout)
        *layout = sampleLayout;
    return bytes;
}

// A CDataFile over bytes in memory.
struct MemoryFile
{
    explicit MemoryFile(std::vector<uint8_t> data) : bytes(std::move(data))
    {
        // An empty vector may return a null pointer, for which fmemopen would allocate a buffer of
        // its own. Reserving one byte gives it a real address while the size stays 0.
        if (bytes.empty())
            bytes.reserve(1);
        file = std::make_unique<CDataFile>(fmemopen(bytes.data(), bytes.size(), "rb"));
    }
    // The stream reads straight from this buffer. The vector must not be resized while the file is
    // open, and it is declared before the file so that it is destroyed after it.
    std::vector<uint8_t> bytes;
    std::unique_ptr<CDataFile> file;
};

// Writes the low byte first, as the file format does. There is no bounds check, so four bytes must
// exist from the given offset on.
void PatchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

} // namespace

TEST(CDataFile, ReadsBackRecordByRecord)
{
    TempDir dir;
    ASSERT_TRUE(SampleWriter().Write(dir.Path("de.gcdb")));
    CDataFile file(Utf8ToWide(CStrA(dir.Path("de.gcdb").c_str())));
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(file.ReadHeader(kAddressDbMagic));
    // The header counts slots up to the highest section number, so sections 0, 2 and 3 make four,
    // with the unused slot 1 included.
    EXPECT_EQ(file.GetHeaderWord(kDataFileWordSectionCount), 4u);

    DataSectionTable table;
    ASSERT_TRUE(file.LoadSectionTable(0, table));
    EXPECT_EQ(table.recordCount, kRecords);
    EXPECT_EQ(table.blockCount, 3u);
    EXPECT_EQ(table.recordsPerBlock, kPerBlock);
    ASSERT_EQ(table.entries.size(), 3u);

    RecordParser parser;
    for (uint32_t n = 0; n < kRecords; n++)
    {
        SCOPED_TRACE(n);
        // Each record is fetched on its own, as a lookup would do it: the quotient picks the block
        // and the remainder the place in it. Record 9 is in block 2 at place 1.
        ASSERT_TRUE(file.SeekToBlock(n / table.recordsPerBlock, table));
        ASSERT_TRUE(file.ReadBlock(parser));
        // The last block holds two records instead of four, so the place is checked before it is
        // used as an index.
        ASSERT_LT(n % table.recordsPerBlock, parser.values.size());
        EXPECT_EQ(parser.values[n % table.recordsPerBlock], RecordValue(n));
        EXPECT_EQ(parser.seenCodePage, 1250u);
        EXPECT_EQ(parser.blockCodePage, 1250u);
    }

    for (uint32_t b = 0; b < table.blockCount; b++)
    {
        SCOPED_TRACE(b);
        DataBlockEntry entry;
        ASSERT_TRUE(file.ReadSectionEntry(0, b, table, entry));
        EXPECT_EQ(entry.blockOffset, table.entries[b].blockOffset);
        ASSERT_TRUE(entry.HasKey());
        DataBlockSummary key;
        // The key's offset counts from the start of the file, and ReadBlockKey reads from the
        // current position, so the seek has to come first.
        ASSERT_TRUE(file.Seek(entry.keyOffset));
        ASSERT_TRUE(file.ReadBlockKey(key));
        EXPECT_EQ(key.firstKey, b * kPerBlock);
        // For the last block this is min(10, 12) - 1 = 9, the last record that exists and not the
        // last one that would fit.
        EXPECT_EQ(key.secondKey, std::min(kRecords, (b + 1) * kPerBlock) - 1);
        EXPECT_EQ(key.firstText, CStrA(("from" + std::to_string(b * kPerBlock)).c_str()));
        EXPECT_EQ(key.secondText, CStrA(b == 0 ? "" : "to"));
    }

    // Header-only reading, entries one at a time, as the speed-restriction lookup does.
    DataSectionTable lazy;
    ASSERT_TRUE(file.ReadSectionHeader(3, lazy));
    EXPECT_TRUE(lazy.entries.empty());
    DataBlockEntry entry;
    ASSERT_TRUE(file.ReadSectionEntry(3, 0, lazy, entry));
    EXPECT_FALSE(entry.HasKey());
    ASSERT_TRUE(file.Seek(entry.blockOffset));
    ASSERT_TRUE(file.ReadBlock(parser));
    EXPECT_EQ(parser.values, std::vector<u32>{42});
}

TEST(CDataFile, SectionsAndEntryBounds)
{
    MemoryFile m(SampleBytes());
    CDataFile& file = *m.file;
    ASSERT_TRUE(file.ReadHeader(kAddressDbMagic));

    DataSectionTable table;
    table.recordCount = 99;
    EXPECT_FALSE(file.LoadSectionTable(1, table)); // offset 0: absent
    EXPECT_FALSE(file.ReadSectionHeader(1, table));
    // The header has room for sixteen sections, so 15 is the highest index and 16 must be refused
    // before an offset is looked up.
    EXPECT_FALSE(file.LoadSectionTable(16, table));
    EXPECT_EQ(table.recordCount, 99u); // untouched by failures

    ASSERT_TRUE(file.LoadSectionTable(2, table)); // no blocks
    EXPECT_EQ(table.blockCount, 0u);
    EXPECT_TRUE(table.entries.empty());
    // The record count per block is part of the section header and is filled in even when no
    // blocks follow.
    EXPECT_EQ(table.recordsPerBlock, 8);

    ASSERT_TRUE(file.LoadSectionTable(0, table));
    DataBlockEntry entry;
    EXPECT_TRUE(file.ReadSectionEntry(0, 2, table, entry));
    EXPECT_FALSE(file.ReadSectionEntry(0, 3, table, entry)); // index == block count
    EXPECT_TRUE(file.SeekToBlock(2, table));
    EXPECT_FALSE(file.SeekToBlock(3, table));
    EXPECT_FALSE(file.ReadSectionEntry(1, 0, table, entry)); // absent section

    // A table read header-only has a block count but no entries to seek by.
    ASSERT_TRUE(file.ReadSectionHeader(0, table));
    // SeekToBlock goes by the loaded entries, not by the block count. After a header-only read the
    // count is 3 but the list is empty, so index 0 is out of range too.
    EXPECT_FALSE(file.SeekToBlock(0, table));
}

TEST(CDataFile, HeaderChecks)
{
    struct Case { const char* name; std::function<void(std::vector<uint8_t>&)> corrupt; uint32_t magic; bool ok; };
    // The patched words are the magic at byte 0, the version at 4 and the section count at 8. The
    // rows come in pairs on both sides of a limit: version 0x00FFFFFF fails and 0x01000000 passes,
    // 16 sections pass and 17 fail.
    const Case cases[] = {
        {"good", [](std::vector<uint8_t>&) {}, kAddressDbMagic, true},
        {"other database's magic", [](std::vector<uint8_t>&) {}, kSpeedRestrictionMagic, false},
        {"bad magic", [](std::vector<uint8_t>& b) { b[0] = 'X'; }, kAddressDbMagic, false},
        {"version too old", [](std::vector<uint8_t>& b) { PatchU32(b, 4, 0x00FFFFFF); }, kAddressDbMagic, false},
        {"lowest version", [](std::vector<uint8_t>& b) { PatchU32(b, 4, 0x01000000); }, kAddressDbMagic, true},
        {"16 sections", [](std::vector<uint8_t>& b) { PatchU32(b, 8, 16); }, kAddressDbMagic, true},
        {"17 sections", [](std::vector<uint8_t>& b) { PatchU32(b, 8, 17); }, kAddressDbMagic, false},
        {"truncated header", [](std::vector<uint8_t>& b) { b.resize(87); }, kAddressDbMagic, false},
        {"empty file", [](std::vector<uint8_t>& b) { b.clear(); }, kAddressDbMagic, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // SampleBytes returns a reference to data shared by several tests, so the damage is done
        // to a copy.
        std::vector<uint8_t> bytes = SampleBytes();
        c.corrupt(bytes);
        MemoryFile m(bytes);
        EXPECT_EQ(m.file->ReadHeader(c.magic), c.ok);
        // A refused header stays zero, so no section can be found.
        DataSectionTable table;
        EXPECT_EQ(m.file->LoadSectionTable(0, table), c.ok);
    }
    // A file without sections still has a complete header, and the second magic is accepted when
    // it is the one asked for.
    DataFileWriter sr(kSpeedRestrictionMagic);
    MemoryFile m(sr.Build());
    EXPECT_TRUE(m.file->ReadHeader(kSpeedRestrictionMagic));
}

TEST(CDataFile, CodePageWordReachesParser)
{
    struct Case { uint32_t word; uint32_t seen; };
    // In these rows a word with only one 16-bit half in use reaches the parser unchanged, even if
    // it is the upper half. With both halves in use, as in 0x04E204E2, the parser gets 0.
    const Case cases[] = {{1250, 1250}, {0x04E20000, 0x04E20000}, {0x04E204E2, 0}, {0x00010001, 0}, {0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.word);
        std::vector<uint8_t> bytes = SampleBytes();
        // The header is an array of 32-bit words, so the word's index times four is its byte
        // offset.
        PatchU32(bytes, kDataFileWordCodePage * 4, c.word);
        MemoryFile m(bytes);
        DataSectionTable table;
        RecordParser parser;
        ASSERT_TRUE(m.file->ReadHeader(kAddressDbMagic));
        ASSERT_TRUE(m.file->LoadSectionTable(0, table));
        ASSERT_TRUE(m.file->SeekToBlock(0, table));
        ASSERT_TRUE(m.file->ReadBlock(parser));
        EXPECT_EQ(parser.seenCodePage, c.seen);
        // The raw word stays readable as stored, even where the parser was given 0 instead.
        EXPECT_EQ(m.file->GetHeaderWord(kDataFileWordCodePage), c.word);
    }
}

TEST(CDataFile, RefusesCorruptBlocks)
{
    DataFileWriter::Layout layout;
    const std::vector<uint8_t> good = SampleBytes(&layout);
    // The damage goes into the second block, whose offset comes from the writer's layout, so the
    // header and the section table in front of it still load.
    const uint32_t block = layout.blockOffsets[0][1];
    // A block begins with two words, the unpacked size at 0 and the packed size at 4, and its LZMA
    // stream starts at byte 8.
    const uint32_t packedSize = good[block + 4] | good[block + 5] << 8 | good[block + 6] << 16 | good[block + 7] << 24;

    struct Case { const char* name; std::function<void(std::vector<uint8_t>&)> corrupt; };
    // An LZMA stream opens with 13 bytes, one of properties, four of dictionary size and eight of
    // length, so 12 is just too small. The properties byte is (pb * 5 + lp) * 9 + lc with a
    // maximum of 224, which makes 225 the first bad value. The value 13 gives lc 4 and lp 1, a sum
    // of 5. The real block unpacks to 2 + 4 * 4 = 18 bytes, far below the 4000 claimed.
    const Case cases[] = {
        {"packed size 12", [&](std::vector<uint8_t>& b) { PatchU32(b, block + 4, 12); }},
        {"packed size past the file", [&](std::vector<uint8_t>& b) { PatchU32(b, block + 4, 0x7FFFFFFF); }},
        {"truncated block", [&](std::vector<uint8_t>& b) { b.resize(block + 8 + packedSize / 2); }},
        {"file ends in block header", [&](std::vector<uint8_t>& b) { b.resize(block + 5); }},
        {"unpacked size 4 GiB", [&](std::vector<uint8_t>& b) { PatchU32(b, block, 0xFFFFFFFF); }},
        {"unpacked size beyond LZMA's ratio", [&](std::vector<uint8_t>& b) { PatchU32(b, block, packedSize * 8192); }},
        {"unpacked size larger than the stream", [&](std::vector<uint8_t>& b) { PatchU32(b, block, 4000); }},
        {"bad LZMA properties", [&](std::vector<uint8_t>& b) { b[block + 8] = 225; }},
        {"lc + lp above 4", [&](std::vector<uint8_t>& b) { b[block + 8] = 13; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.corrupt(bytes);
        MemoryFile m(bytes);
        DataSectionTable table;
        RecordParser parser;
        ASSERT_TRUE(m.file->ReadHeader(kAddressDbMagic));
        ASSERT_TRUE(m.file->LoadSectionTable(0, table));
        ASSERT_TRUE(m.file->SeekToBlock(1, table));
        EXPECT_FALSE(m.file->ReadBlock(parser));
        // The parser must not be handed a block that failed to unpack, not even with the part that
        // did come out.
        EXPECT_EQ(parser.calls, 0);
    }
}

TEST(CDataFile, PackedSizeThirteenPassesSizeTest)
{
    // 8 bytes of sizes, then 13 bytes of LZMA header and no data: an empty block.
    DataFileWriter::Layout layout;
    std::vector<uint8_t> bytes = SampleBytes(&layout);
    const uint32_t block = layout.blockOffsets[0][0];
    PatchU32(bytes, block, 0);
    // The smallest packed size that is accepted, one above the refused 12 in the test before.
    PatchU32(bytes, block + 4, 13);
    MemoryFile m(bytes);
    DataSectionTable table;
    RecordParser parser;
    ASSERT_TRUE(m.file->ReadHeader(kAddressDbMagic));
    ASSERT_TRUE(m.file->LoadSectionTable(0, table));
    ASSERT_TRUE(m.file->SeekToBlock(0, table));
    // The parser sees the empty block; its failure to read a count is the result.
    EXPECT_FALSE(m.file->ReadBlock(parser));
    EXPECT_EQ(parser.calls, 1);
}

TEST(CDataFile, FailingParserIsReported)
{
    // The block itself is intact here, so a false result from ReadBlock can only be the parser's
    // own answer passed on.
    class Refuser : public CDataBlockParser
    {
    public:
        bool Parse(CDataBlock&, u32) override { return false; }
    } refuser;
    MemoryFile m(SampleBytes());
    DataSectionTable table;
    ASSERT_TRUE(m.file->ReadHeader(kAddressDbMagic));
    ASSERT_TRUE(m.file->LoadSectionTable(0, table));
    ASSERT_TRUE(m.file->SeekToBlock(0, table));
    EXPECT_FALSE(m.file->ReadBlock(refuser));
}

TEST(CDataFile, RefusesCorruptSectionTables)
{
    DataFileWriter::Layout layout;
    const std::vector<uint8_t> good = SampleBytes(&layout);
    const uint32_t section = layout.sectionOffset[0];
    struct Case { const char* name; std::function<void(std::vector<uint8_t>&)> corrupt; };
    // A section starts with 10 bytes, with the block count at offset 4, followed by entries of 8
    // bytes each. Section 0 has its offset in the header word at byte 12.
    const Case cases[] = {
        {"block count past the file", [&](std::vector<uint8_t>& b) { PatchU32(b, section + 4, 0xFFFFFFFF); }},
        {"block count one too many", [&](std::vector<uint8_t>& b) {
             // One more entry than the rest of the file can hold: with 100 bytes left after the
             // section header, 12 entries fit and the count becomes 13.
             PatchU32(b, section + 4, static_cast<uint32_t>((b.size() - section - 10) / 8 + 1));
         }},
        {"short read of the entries", [&](std::vector<uint8_t>& b) { b.resize(section + 10 + 8 * 2 + 3); }},
        {"file ends in section header", [&](std::vector<uint8_t>& b) { b.resize(section + 9); }},
        {"section offset past the file", [&](std::vector<uint8_t>& b) { PatchU32(b, 12, 0xFFFFFF00); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.corrupt(bytes);
        MemoryFile m(bytes);
        DataSectionTable table;
        ASSERT_TRUE(m.file->ReadHeader(kAddressDbMagic));
        EXPECT_FALSE(m.file->LoadSectionTable(0, table));
        EXPECT_EQ(table.blockCount, 0u);
        EXPECT_TRUE(table.entries.empty());
    }
}

TEST(CDataFile, KeyRecords)
{
    struct Case { const char* name; std::vector<uint8_t> record; bool ok; };
    // Builds a record with its 32-bit length in front. The delta makes that length differ from the
    // real size, so a 4-byte body with a delta of 1000 claims 1004 bytes.
    auto record = [](const std::function<void(ByteWriter&)>& body, int lengthDelta = 0) {
        ByteWriter inner;
        body(inner);
        ByteWriter w;
        w.PutU32(static_cast<uint32_t>(inner.Size() + lengthDelta));
        w.PutBytes(inner.Bytes().data(), inner.Size());
        return w.Bytes();
    };
    // A full record has two 32-bit keys and then two strings, each with a 16-bit length. The
    // second row stops before the strings, and the third announces 50 bytes where only 2 remain.
    const Case cases[] = {
        {"length 0", {0, 0, 0, 0}, true},
        {"keys only", record([](ByteWriter& w) { w.PutU32(1); w.PutU32(2); }), false},
        {"string past the record", record([](ByteWriter& w) { w.PutU32(1); w.PutU32(2); w.PutU16(50); w.PutU16(0); }), false},
        {"length past the file", record([](ByteWriter& w) { w.PutU32(1); }, 1000), false},
        {"length 4 GiB", {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}, false},
        {"length cut short", {1, 0}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MemoryFile m(c.record);
        DataBlockSummary key;
        // Preset values tell the two outcomes apart: a record of length 0 succeeds and clears the
        // summary, while a refused one must leave it as it was.
        key.firstKey = 77;
        key.firstText = "kept";
        EXPECT_EQ(m.file->ReadBlockKey(key), c.ok);
        if (c.ok)
        {
            EXPECT_EQ(key.firstKey, 0u);
            EXPECT_EQ(key.secondKey, 0u);
            EXPECT_TRUE(key.firstText.IsEmpty());
            EXPECT_TRUE(key.secondText.IsEmpty());
        }
        else
        {
            EXPECT_EQ(key.firstKey, 77u);
            EXPECT_EQ(key.firstText, CStrA("kept"));
        }
    }
}

TEST(CDataFile, OpeningAndRawReads)
{
    TempDir dir;
    ASSERT_TRUE(SampleWriter().Write(dir.Path("DE.gcdb")));

    // An empty path gives an object without a file. The reading calls on it have to return false
    // without touching a stream.
    CDataFile none(CStr(u""));
    EXPECT_FALSE(none.IsOpen());
    u8 buf[4];
    DataSectionTable table;
    DataBlockSummary key;
    RecordParser parser;
    EXPECT_FALSE(none.Read(buf, 4));
    EXPECT_FALSE(none.ReadHeader(kAddressDbMagic));
    EXPECT_FALSE(none.LoadSectionTable(0, table));
    EXPECT_FALSE(none.ReadBlock(parser));
    EXPECT_FALSE(none.ReadBlockKey(key));

    EXPECT_FALSE(CDataFile(dir.Path("missing.gcdb")).IsOpen());

    // Device file names were case-insensitive.
    CDataFile file(dir.Path("de.GCDB"));
    ASSERT_TRUE(file.IsOpen());
    // The path is reported as it was asked for, not in the spelling found on disk.
    EXPECT_EQ(file.GetPath(), Utf8ToWide(CStrA(dir.Path("de.GCDB").c_str())));
    // Refusing the null buffer must not move the position, since the next read still expects the
    // first four bytes of the file.
    EXPECT_FALSE(file.Read(nullptr, 4));
    ASSERT_TRUE(file.Read(buf, 4));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 4), "GCDB");
    // Two bytes before the end, so a read of four gets only half of what it needs and counts as a
    // failure.
    ASSERT_TRUE(file.Seek(static_cast<u32>(file.GetFileSize() - 2)));
    EXPECT_FALSE(file.Read(buf, 4)); // short
}

TEST(CDataBlock, BoundedReaders)
{
    // In order: the number 0x12345678 low byte first, a string of length 3, a string of length 0,
    // and a length of 5 with only two bytes behind it.
    const uint8_t bytes[] = {0x78, 0x56, 0x34, 0x12, 0x03, 0x00, 'a', 'b', 'c', 0x00, 0x00, 0x05, 0x00, 0xC3, 0xA4};
    CDataBlock block;
    EXPECT_EQ(block.GetSize(), 0u);
    EXPECT_EQ(block.GetCodePage(), 0u);
    u32 v = 0;
    EXPECT_FALSE(block.ReadU32(v));

    block.Assign(bytes, sizeof bytes);
    ASSERT_TRUE(block.ReadU32(v));
    EXPECT_EQ(v, 0x12345678u);
    CStrA s;
    ASSERT_TRUE(block.ReadStringA(s));
    EXPECT_EQ(s, CStrA("abc"));
    ASSERT_TRUE(block.ReadStringA(s)); // length 0
    EXPECT_TRUE(s.IsEmpty());
    // Length 5 with 2 bytes left: refused, position kept.
    const u32 at = block.GetPosition();
    CStr text;
    EXPECT_FALSE(block.ReadText(text));
    EXPECT_EQ(block.GetPosition(), at);
    ASSERT_TRUE(block.SetPosition(at + 1)); // now u16 length 0x..05? read from the odd byte
    // From position 12 only three of the 15 bytes are left, one too few for a 32-bit number, and
    // the position must stay put again.
    EXPECT_FALSE(block.ReadU32(v));
    EXPECT_EQ(block.GetPosition(), at + 1);
    // One past the size is refused; the size itself is where a fully read block stands, as the
    // last check shows with nothing remaining.
    EXPECT_FALSE(block.SetPosition(block.GetSize() + 1));

    const uint8_t utf8[] = {0x02, 0x00, 0xC3, 0xA4};
    block.Assign(utf8, sizeof utf8);
    // The length counts bytes and not characters: the two UTF-8 bytes C3 A4 become the single unit
    // U+00E4.
    ASSERT_TRUE(block.ReadText(text));
    EXPECT_EQ(text, CStr(u"\u00e4"));
    EXPECT_EQ(block.Remaining(), 0u);
}
