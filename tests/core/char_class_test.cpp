#include "core/char_class.h"

#include <gtest/gtest.h>

#include <string>

TEST(CharClass, CLocaleSpaceAndDigitValues)
{
    for (char16_t c : std::u16string(u" \t\n\v\f\r"))
        EXPECT_TRUE(IsAsciiSpace(c)) << static_cast<int>(c);
    // The wide white space of other scripts is not the C locale's.
    for (char16_t c : std::u16string(u"a0\u00A0\u3000\u0085\u001F"))
        EXPECT_FALSE(IsAsciiSpace(c)) << static_cast<int>(c);

    EXPECT_EQ(DigitValue(u'0'), 0);
    EXPECT_EQ(DigitValue(u'9'), 9);
    EXPECT_EQ(DigitValue(u'a'), 10);
    EXPECT_EQ(DigitValue(u'F'), 15);
    EXPECT_EQ(DigitValue(u'z'), 35);
    EXPECT_EQ(DigitValue(u'/'), kNoDigit);
    EXPECT_EQ(DigitValue(0x0661), kNoDigit); // an Arabic-Indic one is no C digit
}

TEST(CharClass, ScansCIntegersInBaseZero)
{
    struct Case
    {
        const char16_t* text;
        bool ok;
        i32 value;
        u32 end; // position after the number
    };
    const Case cases[] = {
        {u"42", true, 42, 2},
        {u"  -17v", true, -17, 5},
        {u"+0x1F,", true, 31, 5},
        {u"0x", true, 0, 1},         // "0" then no hexadecimal digit: octal 0
        {u"017", true, 15, 3},
        {u"019", true, 1, 2},        // octal stops at 9
        {u"99999999999", true, 2147483647, 11},
        {u"-99999999999", true, -2147483647 - 1, 12},
        {u"-2147483648", true, -2147483647 - 1, 11},
        {u"@5", false, 0, 0},
        {u"", false, 0, 0},
        {u"- 5", false, 0, 0},
    };
    for (const Case& c : cases)
    {
        const std::u16string text(c.text);
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        u32 pos = 0;
        i32 value = 0;
        EXPECT_EQ(ScanCInt32(text.data(), static_cast<u32>(text.size()), pos, value), c.ok);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(pos, c.end);
    }
    // The length bounds the scan, not a terminator.
    const char16_t digits[] = {u'1', u'2', u'3'};
    u32 pos = 0;
    i32 value = 0;
    EXPECT_TRUE(ScanCInt32(digits, 2, pos, value));
    EXPECT_EQ(value, 12);
}
