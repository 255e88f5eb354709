// The sectioned-file writer: its LZMA blocks checked with xz and with our
// decoder, streams from other encoders decoded, and the file layout.
#include "core/byte_reader.h"
#include "core/data_file.h"
#include "tests/support/temp_dir.h"
#include "tools/datafile/data_file_writer.h"

#include <gtest/gtest.h>

#include <lzma.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

// Makes test data by name. A name without a branch, such as "empty", gives no bytes, so a misspelt
// kind would quietly test empty input.
std::vector<uint8_t> Sample(const std::string& kind)
{
    std::vector<uint8_t> v;
    if (kind == "text")
    {
        // The numbers step by 7 modulo 997, so the lines start over after 997 and the text holds
        // about three near copies of itself.
        for (int i = 0; i < 3000; i++)
            for (char c : "Hauptstrasse " + std::to_string(i * 7 % 997) + "\n")
                v.push_back(static_cast<uint8_t>(c));
    }
    else if (kind == "noise")
    {
        // A linear congruential generator with a fixed seed: the same bytes on each run. The low
        // bits of such a generator repeat after short periods, so bits 16 to 23 are taken.
        uint32_t x = 12345;
        for (int i = 0; i < 70000; i++)
        {
            x = x * 1103515245u + 12345u;
            v.push_back(static_cast<uint8_t>(x >> 16));
        }
    }
    else if (kind == "zeros")
    {
        v.assign(1u << 20, 0);
    }
    else if (kind == "one byte")
    {
        v.push_back(0xA5);
    }
    return v;
}

std::vector<uint8_t> ToBytes(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::string ToString(const std::vector<uint8_t>& v)
{
    return std::string(v.begin(), v.end());
}

// Runs a shell command over files in dir; true when it exits 0.
bool RunShell(const std::string& command)
{
    return std::system(command.c_str()) == 0;
}

// LZMA1 without an end marker, as raw encoders write it: the block's own
// size is all that ends it.
std::vector<uint8_t> PackWithoutEndMarker(const std::vector<uint8_t>& data)
{
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 6);
    // 64 KiB spans the whole text sample: 3000 lines of at most 17 bytes are 51,000.
    options.dict_size = 1u << 16;
    // Without the flag that allows an end marker, the LZMA1EXT encoder writes none; the plain
    // LZMA1 filter would add one.
    options.ext_flags = 0;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    // Twice the input plus some slack leaves room for data that doesn't shrink. Should it still
    // run out, the encoder fails and the result is empty.
    std::vector<uint8_t> out(kLzmaHeaderSize + data.size() * 2 + 1024);
    uint32_t propsSize = 0;
    // The properties are encoded under the plain LZMA1 id from the same options. Their size is
    // checked first, since the size field has to start right behind them.
    lzma_filter lzma1 = {LZMA_FILTER_LZMA1, &options};
    if (lzma_properties_size(&propsSize, &lzma1) != LZMA_OK || propsSize != kLzmaPropsSize ||
        lzma_properties_encode(&lzma1, out.data()) != LZMA_OK)
        return {};
    for (int i = 0; i < 8; i++)
        out[kLzmaPropsSize + i] = 0xEE; // not used by the reader
    // The stream goes behind the header; the encoder moves outPos past what it writes, so the
    // final resize keeps header and stream.
    size_t outPos = kLzmaHeaderSize;
    if (lzma_raw_buffer_encode(filters, nullptr, data.data(), data.size(), out.data(), &outPos, out.size()) != LZMA_OK)
        return {};
    out.resize(outPos);
    return out;
}

} // namespace

// Each sample is unpacked twice, by xz and by DecodeLzmaBlock, so a mistake that our packer and
// decoder share would still show.
TEST(PackLzmaBlock, XzAndOurDecoderAgree)
{
    TempDir dir;
    for (const char* kind : {"empty", "one byte", "text", "noise", "zeros"})
    {
        SCOPED_TRACE(kind);
        const std::vector<uint8_t> data = Sample(kind);
        std::vector<uint8_t> packed;
        ASSERT_TRUE(PackLzmaBlock(data.data(), data.size(), packed));
        // The real size is stored where the encoder put "unknown".
        ByteReader r(packed.data() + kLzmaPropsSize, 8);
        uint64_t stored = 0;
        ASSERT_TRUE(r.ReadU64(stored));
        EXPECT_EQ(stored, data.size());

        ASSERT_TRUE(dir.WriteFile("block.lzma", ToString(packed)));
        // The block is a complete .lzma file in itself (properties, 8-byte size, stream), so xz
        // reads it without any wrapping.
        ASSERT_TRUE(RunShell("xz --format=lzma -dc '" + dir.Path("block.lzma") + "' > '" + dir.Path("block.out") + "'"));
        // Comparing inside EXPECT_TRUE keeps a failure from printing up to a megabyte of data.
        EXPECT_TRUE(dir.ReadFile("block.out") == ToString(data));

        std::vector<uint8_t> decoded;
        ASSERT_TRUE(DecodeLzmaBlock(packed.data(), packed.size(), static_cast<uint32_t>(data.size()), decoded));
        EXPECT_TRUE(decoded == data);
    }
}

TEST(DecodeLzmaBlock, StreamsOfOtherEncoders)
{
    TempDir dir;
    const std::vector<uint8_t> data = Sample("text");
    ASSERT_TRUE(dir.WriteFile("plain", ToString(data)));
    // xz writes an unknown size and an end marker; the block's size governs.
    ASSERT_TRUE(RunShell("xz --format=lzma -9 -kc '" + dir.Path("plain") + "' > '" + dir.Path("xz.lzma") + "'"));
    const std::vector<uint8_t> fromXz = ToBytes(dir.ReadFile("xz.lzma"));
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(DecodeLzmaBlock(fromXz.data(), fromXz.size(), static_cast<uint32_t>(data.size()), decoded));
    EXPECT_TRUE(decoded == data);

    const std::vector<uint8_t> bare = PackWithoutEndMarker(data);
    ASSERT_FALSE(bare.empty());
    // decoded still holds the xz result, so the match below also shows that the decoder replaces
    // old contents and doesn't append.
    ASSERT_TRUE(DecodeLzmaBlock(bare.data(), bare.size(), static_cast<uint32_t>(data.size()), decoded));
    EXPECT_TRUE(decoded == data);
    // Without an end marker a size one too large runs out of data.
    EXPECT_FALSE(DecodeLzmaBlock(bare.data(), bare.size(), static_cast<uint32_t>(data.size() + 1), decoded));
    // The buffer held the full text before the failed call; a failure has to leave it empty, not
    // partly filled.
    EXPECT_TRUE(decoded.empty());
}

TEST(DecodeLzmaBlock, RefusesImpossibleSizes)
{
    const std::vector<uint8_t> data = Sample("zeros");
    std::vector<uint8_t> packed;
    ASSERT_TRUE(PackLzmaBlock(data.data(), data.size(), packed));
    std::vector<uint8_t> out;
    struct Case { const char* name; size_t packedSize; uint32_t unpacked; bool ok; };
    // The cases share one packed block whose header gives 1 MiB. That "header only" passes with 0
    // shows that the size argument decides, not the stored size. The ratio case asks for 8193
    // bytes from a single stream byte.
    const Case cases[] = {
        {"whole", packed.size(), static_cast<uint32_t>(data.size()), true},
        {"header only, nothing to unpack", kLzmaHeaderSize, 0, true},
        {"shorter than the header", kLzmaHeaderSize - 1, 0, false},
        {"past the LZMA ratio", kLzmaHeaderSize + 1, 8193, false},
        {"past the block limit", packed.size(), kDataBlockMaxUnpacked + 1, false},
        {"truncated stream", packed.size() / 2, static_cast<uint32_t>(data.size()), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeLzmaBlock(packed.data(), c.packedSize, c.unpacked, out), c.ok);
        // out is shared by the cases: the second must shrink the 1 MiB left by the first to
        // nothing.
        EXPECT_EQ(out.size(), c.ok ? c.unpacked : 0u);
    }
}

// Builds one small file and reads it back field by field: header, raw chunks, section, key record.
// Section 1 gets one block with a key and one without, so both forms of an entry are seen.
TEST(DataFileWriter, Layout)
{
    DataFileWriter w(kSpeedRestrictionMagic, 0x01000002);
    w.SetHeaderWord(19, 0xAABBCCDD);
    // 0x04E2 is 1250; it has to turn up in header word 21.
    w.SetCodePage(0x04E2);
    // The return value is the chunk's file offset. Chunks are packed without alignment, so the
    // next one starts three bytes on.
    const uint32_t raw = w.AddRawChunk({1, 2, 3});
    EXPECT_EQ(raw, kDataFileHeaderSize);
    EXPECT_EQ(w.AddRawChunk({4}), kDataFileHeaderSize + 3);
    ASSERT_TRUE(w.AddSection(1, 2));
    // The index 16 is what gets refused: the same second argument passed with index 1.
    EXPECT_FALSE(w.AddSection(16, 2));
    EXPECT_FALSE(w.AddBlock(0, {1}, 1)); // section 0 not declared
    // 70,000 characters are more than a u16 length can express, so the second string has to be
    // cut.
    ASSERT_TRUE(w.AddBlock(1, {9, 9}, 2, DataFileKey{7, 8, "ab", std::string(70000, 'x')}));
    // An empty block still takes an entry of its own, which makes the block count 2.
    ASSERT_TRUE(w.AddBlock(1, {}, 0));
    w.SetRecordCount(1, 5);

    DataFileWriter::Layout layout;
    const std::vector<uint8_t> bytes = w.Build(&layout);
    ByteReader r(bytes.data(), bytes.size());
    uint32_t words[kDataFileHeaderWords];
    for (uint32_t& word : words)
        ASSERT_TRUE(r.ReadU32(word));
    EXPECT_EQ(words[0], kSpeedRestrictionMagic);
    // Checked as single bytes too, so the order in the file is proved apart from how ReadU32 puts
    // a word together.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "SRDB");
    EXPECT_EQ(words[1], 0x01000002u);
    EXPECT_EQ(words[2], 2u); // highest section index + 1
    EXPECT_EQ(words[3], 0u);
    EXPECT_EQ(words[4], kDataFileHeaderSize + 4); // after the raw chunks
    EXPECT_EQ(words[19], 0xAABBCCDDu);
    EXPECT_EQ(words[21], 0x04E2u);
    EXPECT_EQ(bytes[raw], 1);
    EXPECT_EQ(bytes[raw + 3], 4);

    // Section header, then entries pointing at the blocks and the key.
    ASSERT_TRUE(r.Seek(words[4]));
    uint32_t records = 0, blocks = 0, entry = 0;
    uint16_t perBlock = 0;
    // The section header is 4 + 4 + 2 = 10 bytes, and the entries follow without padding. Each
    // entry is two u32: the block's offset, then its key's offset or kDataBlockNoKey.
    ASSERT_TRUE(r.ReadU32(records) && r.ReadU32(blocks) && r.ReadU16(perBlock));
    EXPECT_EQ(records, 5u);
    EXPECT_EQ(blocks, 2u);
    EXPECT_EQ(perBlock, 2);
    ASSERT_TRUE(r.ReadU32(entry));
    EXPECT_EQ(entry, layout.blockOffsets[1][0]);
    ASSERT_TRUE(r.ReadU32(entry));
    EXPECT_EQ(entry, layout.keyOffsets[1][0]);
    ASSERT_TRUE(r.ReadU32(entry));
    EXPECT_EQ(entry, layout.blockOffsets[1][1]);
    ASSERT_TRUE(r.ReadU32(entry));
    EXPECT_EQ(entry, kDataBlockNoKey);

    // The key record: length, keys, and strings cut at 65,535 bytes.
    ASSERT_TRUE(r.Seek(layout.keyOffsets[1][0]));
    uint32_t length = 0, k1 = 0, k2 = 0;
    uint16_t n1 = 0, n2 = 0;
    std::string s1;
    // && evaluates left to right, which keeps the reads in file order; each string's length must
    // be read before its bytes.
    ASSERT_TRUE(r.ReadU32(length) && r.ReadU32(k1) && r.ReadU32(k2) && r.ReadU16(n1) && r.ReadString(s1, n1) &&
                r.ReadU16(n2) && r.Skip(n2));
    EXPECT_EQ(k1, 7u);
    EXPECT_EQ(k2, 8u);
    EXPECT_EQ(s1, "ab");
    EXPECT_EQ(n2, 0xFFFF);
    // The length leaves out its own four bytes: 8 for the two keys, 2 + 2 for "ab", 2 + 65,535 for
    // the cut string, 65,549 in all.
    EXPECT_EQ(length, 4u + 4 + 2 + 2 + 2 + 0xFFFF);

    // Kept header words are written as set.
    w.KeepHeaderWords();
    // The first Build put the section count 2 in this word; now the 40 must survive.
    w.SetHeaderWord(2, 40);
    const std::vector<uint8_t> kept = w.Build();
    // Word 2 starts at byte 2 * 4 = 8, and little-endian order puts its low byte first.
    EXPECT_EQ(kept[8], 40);
}
