/*
 * Checks bounded little-endian reading from a byte buffer and the writer that produces the same
 * layout. Reads advance a shared position, so the order of calls decides which bytes each one
 * sees. A request that does not fit returns false and leaves the position where it was.
 */
#include "core/byte_reader.h"

#include <gtest/gtest.h>

TEST(ByteReader, ReadsLittleEndianValues)
{
    // Each byte holds its offset plus one, so a value shows where it was read from: the 16-bit
    // read starts at offset 1 and gives 0x0302. The widths 1 + 2 + 4 + 8 use up all 15 bytes.
    const uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                             0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    ByteReader r(bytes, sizeof bytes);
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    uint64_t u64 = 0;
    ASSERT_TRUE(r.ReadU8(u8));
    ASSERT_TRUE(r.ReadU16(u16));
    ASSERT_TRUE(r.ReadU32(u32));
    ASSERT_TRUE(r.ReadU64(u64));
    EXPECT_EQ(u8, 0x01);
    EXPECT_EQ(u16, 0x0302);
    EXPECT_EQ(u32, 0x07060504u);
    EXPECT_EQ(u64, 0x0F0E0D0C0B0A0908ull);
    EXPECT_TRUE(r.AtEnd());
}

TEST(ByteReader, SignedValuesKeepTheirSign)
{
    // The first four bytes form 0xFFFFFFFE, which is -2 as a signed 32-bit value; 0x80 alone is
    // -128.
    const uint8_t bytes[] = {0xFE, 0xFF, 0xFF, 0xFF, 0x80};
    ByteReader r(bytes, sizeof bytes);
    int32_t i32 = 0;
    int8_t i8 = 0;
    ASSERT_TRUE(r.ReadI32(i32));
    ASSERT_TRUE(r.ReadI8(i8));
    EXPECT_EQ(i32, -2);
    EXPECT_EQ(i8, -128);
}

TEST(ByteReader, ShortReadFailsAndLeavesPositionAndOutput)
{
    // Each read asks for one byte more than is left.
    struct Case { size_t size; int width; };
    const Case cases[] = {{0, 1}, {1, 2}, {3, 4}, {7, 8}};
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        ByteReader r(bytes, c.size);
        // Fill patterns that differ from the buffer's bytes, so even a partly written output would
        // show.
        uint8_t u8 = 0xAA;
        uint16_t u16 = 0xAAAA;
        uint32_t u32 = 0xAAAAAAAA;
        uint64_t u64 = 0xAAAAAAAAAAAAAAAAull;
        bool ok = c.width == 1 ? r.ReadU8(u8) : c.width == 2 ? r.ReadU16(u16)
                : c.width == 4 ? r.ReadU32(u32) : r.ReadU64(u64);
        EXPECT_FALSE(ok);
        EXPECT_EQ(r.Position(), 0u);
        EXPECT_EQ(u8, 0xAA);
        EXPECT_EQ(u16, 0xAAAA);
        EXPECT_EQ(u32, 0xAAAAAAAAu);
        EXPECT_EQ(u64, 0xAAAAAAAAAAAAAAAAull);
    }
}

TEST(ByteReader, BytesSkipAndSeekAreBounded)
{
    const uint8_t bytes[] = {'a', 'b', 'c', 'd'};
    ByteReader r(bytes, sizeof bytes);
    std::string s;
    EXPECT_FALSE(r.ReadString(s, 5));
    EXPECT_TRUE(r.ReadString(s, 2));
    EXPECT_EQ(s, "ab");
    EXPECT_FALSE(r.Skip(3));
    EXPECT_TRUE(r.Skip(2));
    EXPECT_TRUE(r.AtEnd());
    // The end itself, offset 4, is a valid position; one past it is not.
    EXPECT_FALSE(r.Seek(5));
    EXPECT_TRUE(r.Seek(4));
    EXPECT_TRUE(r.Seek(1));
    uint8_t out[3] = {};
    EXPECT_TRUE(r.ReadBytes(out, 3));
    EXPECT_EQ(out[2], 'd');
    // A huge count must not wrap around the remaining-bytes test.
    // (volatile: the compiler must not see the constant and warn about the copy it guards)
    volatile size_t huge = SIZE_MAX;
    // From position 1, adding SIZE_MAX wraps to 0, which a test of position + count against the
    // size would accept.
    r.Seek(1);
    EXPECT_FALSE(r.Skip(huge));
    EXPECT_FALSE(r.ReadBytes(out, huge));
    EXPECT_EQ(r.Position(), 1u);
}

TEST(ByteReader, NullBufferReadsNothing)
{
    ByteReader r(nullptr, 100);
    uint8_t b = 0;
    EXPECT_EQ(r.Remaining(), 0u);
    EXPECT_FALSE(r.ReadU8(b));
}

TEST(ByteWriter, WritesWhatTheReaderReadsBack)
{
    ByteWriter w;
    w.PutU8(7);
    w.PutU16(0xBEEF);
    w.PutU32(0);
    w.PutI64(-5);
    w.PutFloat(1.5f);
    w.PutString("xy");
    // Offset 3 is where the 32-bit zero starts, after one 8-bit and one 16-bit value.
    EXPECT_TRUE(w.PatchU32(3, 0xCAFEF00D));
    // Only three bytes remain from this offset, so a four-byte patch is refused. They are the
    // float's last byte and "xy", which the checks below would find changed.
    EXPECT_FALSE(w.PatchU32(w.Size() - 3, 1));

    ByteReader r(w.Bytes().data(), w.Size());
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    uint32_t u32 = 0;
    int64_t i64 = 0;
    float f = 0;
    std::string s;
    ASSERT_TRUE(r.ReadU8(u8) && r.ReadU16(u16) && r.ReadU32(u32) && r.ReadI64(i64)
                && r.ReadFloat(f) && r.ReadString(s, 2));
    EXPECT_EQ(u8, 7);
    EXPECT_EQ(u16, 0xBEEF);
    EXPECT_EQ(u32, 0xCAFEF00Du);
    EXPECT_EQ(i64, -5);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(s, "xy");
    EXPECT_TRUE(r.AtEnd());
}
