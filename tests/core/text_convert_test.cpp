// UTF-8 and ANSI conversions.
#include "core/text_convert.h"

#include <gtest/gtest.h>

TEST(Utf8ToWide, DecodesAndStopsAtInvalid)
{
    EXPECT_EQ(Utf8ToWide(CStrA("\xE2\x82\xAC")), u"\u20AC");
    EXPECT_EQ(Utf8ToWide(CStrA("ab\xC3\x28")), u"ab");
    EXPECT_EQ(Utf8ToWide(CStrA("\xC0\x80")).GetLength(), 0u);
}

TEST(WideToUtf8, EncodesUnitsOneByOne)
{
    EXPECT_EQ(WideToUtf8(CStr(u"\u20AC")), CStrA("\xE2\x82\xAC"));
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    EXPECT_EQ(WideToUtf8(CStr(pair)), CStrA("\xED\xA0\xBD\xED\xB8\x80"));
}
