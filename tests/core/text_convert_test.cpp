// UTF-8 and ANSI conversions.
#include "core/text_convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Compares conversions between wide text, UTF-8 and Windows-1252 bytes with results written out
// unit by unit. Units and Bytes copy a string into a standard one by its length, so zero units
// inside the text are compared too and failures print readably. The tables fix behaviour that
// differs from a strict UTF-8 codec: decoding stops at the first bad sequence and keeps what came
// before, and surrogates are converted one by one.
std::u16string Units(const CStr& s)
{
    return std::u16string(s.GetString(), s.GetLength());
}

std::string Bytes(const CStrA& s)
{
    return std::string(s.GetData(), s.GetLength());
}

} // namespace

TEST(Utf8ToWide, DecodesUntilTheFirstInvalidSequence)
{
    struct Case
    {
        std::string bytes;
        std::u16string units;
    };
    // Texts holding a zero are built with a count, as the literal would otherwise end there. ED A0
    // BD decodes like any three-byte form: D, 20 and 3D in hex join to D83D, and no pairing
    // follows.
    const Case cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"caf\xC3\xA9", u"café"},
        {"\xDF\xBF", u"\u07FF"},
        {"\xEF\xBF\xBF", u"\uFFFF"},
        {"ab\xC3\x28", u"ab"},                          // bad continuation byte
        {"\xC0\x80", u""},                              // C0 and C1 leads are invalid
        {"x\xC1\xBF", u"x"},
        {"a\x80z", u"a"},                               // continuation byte in lead position
        {"a\xF5\x80\x80\x80", u"a"},                    // leads from F5 up
        {"a\xFF", u"a"},
        {"a\xE2\x82", u"a"},                            // cut by the end
        {"a\xF0\x9F\x98", u"a"},
        {std::string("\xE0\x80\x80z", 4), std::u16string(u"\0z", 2)}, // overlong 3-byte form accepted
        {"\xED\xA0\xBD\xED\xB8\x80", u"\xD83D\xDE00"},  // encoded surrogates accepted
        {"\xF0\x9F\x98\x80" "a", u"\xF600" "a"},        // above U+FFFF: low 16 bits, all 4 bytes used
        {"\xF4\x8F\xBF\xBF", u"\xFFFF"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(c.bytes));
        EXPECT_EQ(Units(Utf8ToWide(CStrA(c.bytes.data(), u32(c.bytes.size())))), c.units);
        EXPECT_EQ(Units(Utf8ToWide(c.bytes.data(), c.bytes.size())), c.units);
    }
    EXPECT_EQ(Utf8ToWide(CStrA("\xC0\x80")).GetBody(), nullptr);
}

TEST(Utf8ToWide, ResultIsMeasuredExactly)
{
    const CStr s = Utf8ToWide(CStrA("h\xC3\xA9llo"));
    EXPECT_EQ(s.GetLength(), 5u);
    // Six bytes give five units, since the accented letter takes two bytes. The capacity matches
    // the units, not the bytes.
    EXPECT_EQ(s.GetCapacity(), 5u);
    EXPECT_EQ(s.GetBody()->count.load(), 1);
}

TEST(WideToUtf8, EncodesEveryUnitByItself)
{
    struct Case
    {
        std::u16string units;
        std::string bytes;
    };
    const Case cases[] = {
        {u"", ""},
        {u"A\u007F", "A\x7F"},
        {u"\u0080\u07FF", "\xC2\x80\xDF\xBF"},
        {u"\u0800\u20AC\uFFFF", "\xE0\xA0\x80\xE2\x82\xAC\xEF\xBF\xBF"},
        {u"\xD83D\xDE00", "\xED\xA0\xBD\xED\xB8\x80"}, // no surrogate pairing
        {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << testing::PrintToString(c.bytes));
        const CStrA out = WideToUtf8(CStr(c.units.data(), u32(c.units.size())));
        EXPECT_EQ(Bytes(out), c.bytes);
        EXPECT_EQ(out.GetCapacity(), out.GetLength());
        // The std::string form has to give the same bytes, zero included.
        EXPECT_EQ(WideToUtf8String(CStr(c.units.data(), u32(c.units.size()))), c.bytes);
    }
}

TEST(WideToUtf8, EveryUnitRoundTrips)
{
    std::u16string all;
    // The counter is wider than 16 bits, because a 16-bit one would wrap at 0xFFFF and the loop
    // would not end. Surrogate values are included, so encoder and decoder must both let them
    // through.
    for (u32 u = 1; u <= 0xFFFF; ++u)
    {
        all.push_back(char16_t(u));
    }
    const CStr wide(all.data(), u32(all.size()));
    const CStrA bytes = WideToUtf8(wide);
    EXPECT_EQ(Units(Utf8ToWide(bytes)), all);
}

TEST(WideToUtf8Upper, UpperCasesUpToTheFirstZeroUnit)
{
    // The sharp s keeps its two bytes and does not become SS. The literal is split because E is a
    // hex digit and would be read as part of the escape.
    EXPECT_EQ(Bytes(WideToUtf8Upper(CStr(u"straße"), true)), "STRA\xC3\x9F" "E");
    EXPECT_EQ(Bytes(WideToUtf8Upper(CStr(u"straße"), false)), "stra\xC3\x9F" "e");
    EXPECT_EQ(Bytes(WideToUtf8Upper(CStr(u"\u0436\u03C3"), true)), "\xD0\x96\xCE\xA3");
    const CStr withZero(u"ab\0cd", 5);
    // Upper-casing works on zero-terminated text and cuts at index 2; without it all five units
    // are encoded.
    EXPECT_EQ(Bytes(WideToUtf8Upper(withZero, true)), "AB");
    EXPECT_EQ(Bytes(WideToUtf8Upper(withZero, false)), std::string("ab\0cd", 5));
    EXPECT_EQ(WideToUtf8Upper(CStr(), true).GetLength(), 0u);
    EXPECT_EQ(withZero.GetLength(), 5u); // the input is not changed
}

TEST(EncodeUtf8, FourByteFormsAndTheUpperLimit)
{
    struct Case
    {
        u32 cp;
        std::string bytes;
    };
    const Case cases[] = {
        {0x10000, "\xF0\x90\x80\x80"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        {0x110000, ""},
    };
    for (const Case& c : cases)
    {
        u8 out[4] = {};
        // The return value is the number of bytes written: 4 for 0x1F600, and 0 for 0x110000, one
        // above the highest code point.
        const u32 n = EncodeUtf8(c.cp, out);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), n), c.bytes);
    }
}

TEST(AnsiToWide, ReadsWindows1252)
{
    const std::string bytes("A\x80\x81\x8A\x9C\x9F\xA0\xE9\xFF", 9);
    // Only the bytes 80 to 9F need a table, such as 80 for the euro sign; 81 comes back as U+0081,
    // and A0, E9 and FF keep their value.
    const std::u16string expected(u"A\u20AC\u0081\u0160\u0153\u0178\u00A0\u00E9\u00FF");
    EXPECT_EQ(Units(AnsiToWide(CStrA(bytes.data(), u32(bytes.size())))), expected);
    EXPECT_EQ(Units(AnsiToWide(CStrA("a\0b", 3))), std::u16string(u"a\0b", 3));
    EXPECT_EQ(AnsiToWide(CStrA()).GetBody(), nullptr);
}
