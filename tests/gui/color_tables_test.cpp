/*
 * Checks the integer lookup tables used for RGB565 and 8-bit colour arithmetic, and the display
 * gamma table built from a float. Edge values pin how divisions round, while loops prove
 * identities over whole index ranges. The tables, the current dither row and the gamma settings
 * are shared state, so fixtures fill or restore them around each test, and a test selects its row
 * or gamma before reading results.
 */
#include "gui/color_tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
class ColorTables : public testing::Test
{
protected:
    // Runs again before each test of the fixture, so InitColorTables has to tolerate repeated
    // calls.
    void SetUp() override { InitColorTables(); }
};

// Restores gamma 1 so that no other test sees a changed table.
class DisplayGammaTest : public testing::Test
{
protected:
    void TearDown() override { SetDisplayGamma(1.0f); }
};
} // namespace

TEST_F(ColorTables, ExpansionAndProductEdges)
{
    struct Case { const char* what; int value; int expected; };
    // The values fix truncating division. expand5[16] is 16 * 255 / 31 = 131.6, giving 131, where
    // repeating the high bits would give 132. Multiply(254, 254) is 64516 / 255 = 253, where a
    // shift by 8 would give 252. The first index of bias is half the offset, so bias[3] adds 6 and
    // clamps 256 to 255.
    const Case cases[] = {
        {"expand1[1]", SglColorTables::expand1[1], 255},
        {"expand4[15]", SglColorTables::expand4[15], 255},
        {"expand4[1]", SglColorTables::expand4[1], 17},
        {"expand5[31]", SglColorTables::expand5[31], 255},
        {"expand5[1]", SglColorTables::expand5[1], 8},
        {"expand5[16]", SglColorTables::expand5[16], 131},
        {"expand6[63]", SglColorTables::expand6[63], 255},
        {"expand6[1]", SglColorTables::expand6[1], 4},
        {"multiply[128][128]", SglColorTables::Multiply(128, 128), 64},
        {"multiply[0][255]", SglColorTables::Multiply(0, 255), 0},
        {"multiply[254][254]", SglColorTables::Multiply(254, 254), 253},
        {"saturate[254]", SglColorTables::saturate[254], 254},
        {"saturate[1023]", SglColorTables::saturate[1023], 255},
        {"bias d=6 of 250", SglColorTables::bias[3][250], 255},
        {"bias d=4 of 100", SglColorTables::bias[2][100], 104},
        {"lerp4[7][15][0]", SglColorTables::Lerp4(7, 15, 0), 7},
        {"lerp4[7][0][15]", SglColorTables::Lerp4(7, 0, 15), 8},   // 15 + 7 * -15 / 15
        {"lerp4[1][0][14]", SglColorTables::Lerp4(1, 0, 14), 14},  // -14 / 15 truncates to 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.value, c.expected);
    }
}

TEST_F(ColorTables, MultiplyByFullIsIdentityAndLerpEndsAreExact)
{
    // Dividing by 255 makes this exact; with a shift by 8, 255 * b would come out as b - 1 for
    // every nonzero b.
    for (int b = 0; b < 256; ++b)
    {
        ASSERT_EQ(SglColorTables::Multiply(255, b), b);
        ASSERT_EQ(SglColorTables::Multiply(b, 255), b);
    }
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c)
        {
            ASSERT_EQ(SglColorTables::Lerp4(15, r, c), r);
            ASSERT_EQ(SglColorTables::Lerp4(0, r, c), c);
        }
}

TEST_F(ColorTables, DitherRowFollowsTwoByTwoMatrix)
{
    struct Case { int x, y, offset; };
    // Only the parity of x and y matters: (10, 6) behaves like (0, 0) and (7, 9) like (1, 1).
    const Case cases[] = {{0, 0, 0}, {1, 0, 6}, {0, 1, 4}, {1, 1, 2}, {10, 6, 0}, {7, 9, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // The row must be selected before ditherRow is read, because ditherRow reflects the last y
        // set. The base value 100 stays far below 255, so clamping cannot hide an offset.
        SglColorTables::SetDitherRow(c.y);
        EXPECT_EQ(SglColorTables::ditherRow[c.x & 1][100] - 100, c.offset);
        EXPECT_EQ(SglColorTables::DitherOffset(c.x, c.y), c.offset);
    }
}

TEST(Rgb565, PackTruncates)
{
    // The low bits are dropped, not rounded: red 0xFF gives 31 << 11 = 0xF800, green 0x80 gives 32
    // << 5 = 0x0400, and blue 0x07 >> 3 is 0.
    EXPECT_EQ(PackRgb565(0xFF, 0x80, 0x07), 0xFC00);
    EXPECT_EQ(PackRgb565(0xFF, 0xFF, 0xFF), 0xFFFF);
    EXPECT_EQ(PackRgb565(0x07, 0x03, 0xFF), 0x001F);
}

TEST_F(DisplayGammaTest, GammaTwoGivesStaircaseValues)
{
    SetDisplayGamma(2.0f);
    const DisplayGamma& g = GetDisplayGamma();
    EXPECT_TRUE(g.gammaActive);
    EXPECT_EQ(g.gammaValue, 2.0f);
    struct Case { int first; int value; };
    // Four neighbouring entries share one value, and the lowest step is 15, so black is lifted at
    // this gamma.
    const Case cases[] = {{0, 15}, {128, 180}, {252, 253}};
    for (const Case& c : cases)
        for (int i = c.first; i < c.first + 4; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(g.gammaTable[i], c.value);
        }
}

TEST_F(DisplayGammaTest, GammaOneIsIdentityAndInactive)
{
    // Setting 2 first proves that going back to 1 rebuilds the table and clears the flag.
    SetDisplayGamma(2.0f);
    SetDisplayGamma(1.0f);
    const DisplayGamma& g = GetDisplayGamma();
    EXPECT_FALSE(g.gammaActive);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(g.gammaTable[i], i);
}

TEST_F(DisplayGammaTest, NonPositiveOrNanGammaBuildsTableForOneHundredth)
{
    SetDisplayGamma(0.01f);
    // Needs a copy, since the next SetDisplayGamma call rewrites the table that GetDisplayGamma
    // refers to.
    uint8_t expected[256];
    std::copy(std::begin(GetDisplayGamma().gammaTable), std::end(GetDisplayGamma().gammaTable), expected);
    // NaN fails every ordered comparison, so a plain test for g <= 0 would let it through.
    for (float g : {0.0f, -3.0f, std::nanf("")})
    {
        SCOPED_TRACE(g);
        SetDisplayGamma(g);
        EXPECT_TRUE(GetDisplayGamma().gammaActive);
        EXPECT_TRUE(std::equal(std::begin(expected), std::end(expected), GetDisplayGamma().gammaTable));
    }
    // Gamma 0.01 darkens everything but the top step.
    EXPECT_EQ(expected[0], 0);
    EXPECT_EQ(expected[200], 0);
}

TEST_F(DisplayGammaTest, HugeGammaSaturatesAtWhite)
{
    // Even entry 0 must reach 255 here, so infinity has to give a defined table.
    SetDisplayGamma(INFINITY);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(GetDisplayGamma().gammaTable[i], 255);
}

TEST_F(DisplayGammaTest, CorrectPixelExpandsLooksUpAndTruncates)
{
    SetDisplayGamma(2.0f);
    const uint8_t* table = GetDisplayGamma().gammaTable;
    struct Case { uint16_t in, out; };
    const Case cases[] = {
        {0xFFFF, 0xFFFF},   // 253 keeps every field at its top
        {0x0000, 0x0861},   // 15 >> 3 = 1 red and blue, 15 >> 2 = 3 green
        {0x8000, 0xB061},   // red 16 -> 131 -> 180 -> 22
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.in);
        EXPECT_EQ(GammaCorrectPixel(c.in, table), c.out);
    }
}
