// The case tables: counts of changed code points and the named examples.
#include "core/case_table.h"
#include "core/str.h"

#include <gtest/gtest.h>

// Pins the one-to-one mappings of UnicodeToLower and UnicodeToUpper, first by how many code points
// each one changes and then by chosen pairs, and finally runs whole strings through CStr's
// MakeUpper and MakeLower to show that they follow the same mappings.
TEST(CaseTable, CountsOfChangedCodePoints)
{
    u32 lowerChanges = 0;
    u32 upperChanges = 0;
    // The scan ends at U+10FFF, so it covers the Basic Multilingual Plane and the first 0x1000
    // code points above it.
    for (u32 c = 0; c < 0x11000; ++c)
    {
        // The comparison adds 0 or 1, so a code point that maps to itself is not counted.
        lowerChanges += UnicodeToLower(c) != c;
        upperChanges += UnicodeToUpper(c) != c;
    }
    EXPECT_EQ(lowerChanges, 894u);
    EXPECT_EQ(upperChanges, 873u);
}

TEST(CaseTable, NamedCodePoints)
{
    struct Case
    {
        u32 c;
        u32 lower;
        u32 upper;
    };
    // Both columns are needed because the mappings are not inverses: U+017F lowers to U+0073, but
    // U+0073 uppers to U+0053.
    const Case cases[] = {
        {0x0041, 0x0061, 0x0041},
        {0x0069, 0x0069, 0x0049},
        {0x00B5, 0x03BC, 0x00B5},
        {0x017F, 0x0073, 0x017F},
        {0x0073, 0x0073, 0x0053},
        {0x03C2, 0x03C3, 0x03C2},
        {0x03C3, 0x03C3, 0x03A3},
        {0x03A3, 0x03C3, 0x03A3},
        {0x03B9, 0x03B9, 0x0345}, // smallest code point folding to it
        {0x03BC, 0x03BC, 0x00B5},
        {0x1E9B, 0x1E61, 0x1E9B},
        {0x212A, 0x006B, 0x212A},
        {0x006B, 0x006B, 0x004B},
        {0x00FF, 0x00FF, 0x0178},
        {0x0130, 0x0130, 0x0130}, // no simple folding
        {0x00DF, 0x00DF, 0x00DF},
        {0x0131, 0x0131, 0x0131},
        {0x0370, 0x0370, 0x0370}, // added after Unicode 5.0.0
        {0x1E9E, 0x1E9E, 0x1E9E},
        {0x2C72, 0x2C72, 0x2C72},
        {0x0410, 0x0430, 0x0410}, // Cyrillic
        {0x10A0, 0x2D00, 0x10A0}, // Georgian, across two pages
        {0x2D00, 0x2D00, 0x10A0},
        {0xFF21, 0xFF41, 0xFF21}, // full-width
        {0x24B6, 0x24D0, 0x24B6}, // circled letters
        {0x10400, 0x10400, 0x10400}, // identity page
        {0x0600, 0x0600, 0x0600},    // block without a page
        {0x11000, 0x11000, 0x11000},
        {0x1D400, 0x1D400, 0x1D400},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << "U+" << c.c);
        EXPECT_EQ(UnicodeToLower(c.c), c.lower);
        EXPECT_EQ(UnicodeToUpper(c.c), c.upper);
    }
}

TEST(CaseTable, StringCasing)
{
    CStr s(u"straße");
    s.MakeUpper();
    // The sharp s maps to itself, so the length stays 6 and lowering restores the original text.
    EXPECT_EQ(s, u"STRAßE");
    s.MakeLower();
    EXPECT_EQ(s, u"straße");
    for (const char16_t* sigma : {u"\u03A3", u"\u03C2"})
    {
        CStr t(sigma);
        t.MakeLower();
        EXPECT_EQ(t, u"\u03C3");
    }
    CStr iota(u"\u03B9");
    iota.MakeUpper();
    EXPECT_EQ(iota, u"\u0345");
    CStr withZero(u"ab\0cd", 5);
    withZero.MakeUpper(); // the length ends at the first 0 unit
    EXPECT_EQ(withZero.GetLength(), 2u);
    EXPECT_EQ(withZero, u"AB");
}
