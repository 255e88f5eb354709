// CStr::Format and CStrA::Format: every conversion, flags, widths and the
// result limits.
#include "core/str.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace
{

// Runs format strings through Format and compares the text that comes back with a written
// expectation. F and FA start from a string holding "old", so a call that leaves its target alone
// can't be mistaken for one with an empty result. The tables call F in each row, so formatting is
// done while the array is built and Check only compares. The limit and self-argument tests call
// Format on strings of their own, because there the earlier content matters.
template<class... Args>
CStr F(const char16_t* format, const Args&... args)
{
    CStr s(u"old");
    s.Format(format, args...);
    return s;
}

// Starts from the same text as F but returns bytes: FA(nullptr) and FA("%10000d", 1) both give
// "old", since Format leaves its target untouched in those cases.
template<class... Args>
CStrA FA(const char* format, const Args&... args)
{
    CStrA s("old");
    s.Format(format, args...);
    return s;
}

struct Case
{
    CStr actual;
    const char16_t* expected;
};

void Check(const Case* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE(testing::Message() << "case " << i);
        EXPECT_EQ(cases[i].actual, CStr(cases[i].expected));
    }
}

} // namespace

TEST(CStrFormat, Integers)
{
    // With no length modifier the argument's own type sets the width: -1 under %u gives 2^32 - 1
    // for an int and 2^64 - 1 for an i64. With h or hh the value is cut to 16 or 8 bits, so 70000
    // - 65536 = 4464 and 257 - 256 = 1.
    const Case cases[] = {
        {F(u"%d", 42), u"42"},
        {F(u"%d", -42), u"-42"},
        {F(u"%i;", 7), u"7;"},
        {F(u"%5d|", 42), u"   42|"},
        {F(u"%-5d|", 42), u"42   |"},
        {F(u"%05d", -42), u"-0042"},
        {F(u"%+d % d", 42, 42), u"+42  42"},
        {F(u"%.3d", 7), u"007"},
        {F(u"%.0d|", 0), u"|"},
        {F(u"%08.3d", 7), u"     007"}, // zero flag ignored with a precision
        {F(u"%d", i64(INT64_MIN)), u"-9223372036854775808"},
        {F(u"%d", u32(0xFFFFFFFFu)), u"-1"},          // 32-bit argument read signed
        {F(u"%u", -1), u"4294967295"},                // int read unsigned
        {F(u"%u", i64(-1)), u"18446744073709551615"}, // at the argument's width
        {F(u"%lu %llu %I64d %zu", 5ul, 6ull, i64(7), size_t(8)), u"5 6 7 8"},
        {F(u"%hd %hu %hhu", 70000, 70000, 257), u"4464 4464 1"},
        {F(u"%x %X %#x %#X %#x", 255, 255, 255, 255, 0), u"ff FF 0xff 0XFF 0"},
        {F(u"%o %#o %#o", 8, 8, 0), u"10 010 0"},
        {F(u"%08X", 0xBEEF), u"0000BEEF"},
        {F(u"%02d:%02d", 5, 7), u"05:07"},
        {F(u"%d [%02X]", 3, 10), u"3 [0A]"},
        {F(u"%d", true), u"1"},
        {F(u"%d", 3.9), u"3"},          // a floating argument for an integer
        {F(u"%d", u'A'), u"65"},
        {F(u"KEY_%3d", 5), u"KEY_  5"},
    };
    Check(cases, std::size(cases));
}

TEST(CStrFormat, Floating)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Exact ties go to the even digit, so 2.5 prints as 2 and 3.5 as 4. The sign counts in the
    // width: %08.2f of -3.14159 gives "-0003.14", eight units.
    const Case cases[] = {
        {F(u"%f", 3.14159), u"3.141590"},
        {F(u"%0.1lf km", 12.34), u"12.3 km"},
        {F(u"%0.0lf", 2.5), u"2"},
        {F(u"%0.0lf", 3.5), u"4"},
        {F(u"%.2lf", 2.675), u"2.67"}, // nearest double lies below
        {F(u"%0.4lf", -0.00005), u"-0.0001"},
        {F(u"%.4f", 1.0f), u"1.0000"},
        {F(u"%08.2f", -3.14159), u"-0003.14"},
        {F(u"%+.1f", 2.0), u"+2.0"},
        {F(u"%#.0f", 3.0), u"3."},
        {F(u"%-6.1f|", 1.5), u"1.5   |"},
        {F(u"%e", 12345.678), u"1.234568e+04"},
        {F(u"%E", 0.00012), u"1.200000E-04"},
        {F(u"%g %g %g %g", 0.0001, 1e-5, 100000.0, 1e6), u"0.0001 1e-05 100000 1e+06"},
        {F(u"%G", 1e-5), u"1E-05"},
        {F(u"%a", 1.0), u"0x1p+0"},
        {F(u"%A", 3.0), u"0X1.8P+1"},
        {F(u"%f %F %5f", inf, -inf, inf), u"inf -INF   inf"},
        {F(u"%f", nan), u"nan"},
        {F(u"%05f", inf), u"  inf"}, // no zero padding for infinities
        {F(u"%f", 3), u"3.000000"},  // an integer argument for a floating conversion
        {F(u"%lf %lf %lf", 1.5, 2.0, -0.25), u"1.500000 2.000000 -0.250000"},
        {F(u"[%0.3lf;%0.3lf]", 48.1234, 11.5), u"[48.123;11.500]"},
    };
    Check(cases, std::size(cases));
}

TEST(CStrFormat, TextsAndCharacters)
{
    // Typed null pointers, because a bare nullptr does not say whether wide or byte text is meant.
    const char16_t* nullWide = nullptr;
    const char* nullBytes = nullptr;
    const Case cases[] = {
        {F(u"%s\\%s", CStr(u"dir"), CStr(u"file")), u"dir\\file"},
        {F(u"%s", u"literal"), u"literal"},
        {F(u"%S", u"wide too"), u"wide too"},
        {F(u"%s", CStrA("bytes")), u"bytes"},
        {F(u"%s", "caf\xC3\xA9"), u"café"}, // byte text is read as UTF-8
        {F(u"%hs", "x"), u"x"},
        {F(u"%s", nullWide), u"(null)"},
        {F(u"%s", nullBytes), u"(null)"},
        {F(u"%.2s|", u"abcdef"), u"ab|"},
        {F(u"%5s|%-5s|", u"ab", u"cd"), u"   ab|cd   |"},
        {F(u"%s", 5), u""}, // a number given for a text prints nothing
        {F(u"%c%c%c", u'A', 'b', 0x20AC), u"Ab\u20AC"},
        {F(u"%c", static_cast<char>(0xE9)), u"\u00E9"}, // a negative char is a byte
        {F(u"%3c|%-3c|", u'x', u'y'), u"  x|y  |"},
        {F(u"%C", u'\u0416'), u"\u0416"},
        {F(u"%s%s_%04i.%s", u"\\Screens\\", u"shot", 7, u"bmp"), u"\\Screens\\shot_0007.bmp"},
    };
    Check(cases, std::size(cases));
}

TEST(CStrFormat, DirectivesAndArguments)
{
    int dummy = 0;
    // A star takes its number from the arguments ahead of the value: 4, 7, 3, 8 reads as width 4
    // for 7 and width 3 for 8. A negative width means left alignment, so -4 pads 7 on the right,
    // and a negative precision counts as none, which gives the usual six decimals.
    const Case cases[] = {
        {F(u"100%%"), u"100%"},
        {F(u"%y%d", 5), u"%y5"},      // unknown conversion written as is
        {F(u"abc%"), u"abc%"},        // cut directive at the end
        {F(u"abc%-5"), u"abc%-5"},
        {F(u"%d %d", 1), u"1 0"},     // a missing argument prints as 0
        {F(u"[%s]"), u"[]"},
        {F(u"%d", 1, 2, 3), u"1"},    // extra arguments are ignored
        {F(u"%*d|%-*d|", 4, 7, 3, 8), u"   7|8  |"},
        {F(u"%*d|", -4, 7), u"7   |"},
        {F(u"%.*f", 2, 3.14159), u"3.14"},
        {F(u"%.*f", -1, 1.0), u"1.000000"},
        {F(u"a%nb", &dummy), u"ab"}, // %n writes nothing
        {F(u"%p", nullptr), u"(nil)"},
        {F(u"%p", reinterpret_cast<const void*>(0x1234)), u"0x1234"},
        {F(u"\u00FC%d\u20AC", 1), u"\u00FC1\u20AC"}, // non-ASCII format text
    };
    Check(cases, std::size(cases));
}

TEST(CStrFormat, ResultLimits)
{
    CStr s(u"old");
    s.Format(nullptr);
    EXPECT_EQ(s, u"old"); // a null format leaves the string

    s.Format(u"%s", u"");
    EXPECT_EQ(s.GetLength(), 0u); // an empty result gives the empty string

    // 9215 units is the longest result accepted here; with one more the call is refused as a whole
    // and no shortened text is stored.
    const std::u16string longest(9215, u'x');
    s.Format(u"%s", longest.c_str());
    EXPECT_EQ(s.GetLength(), 9215u);

    s = u"old";
    const std::u16string tooLong(9216, u'x');
    s.Format(u"%s", tooLong.c_str());
    EXPECT_EQ(s, u"old");
    // Padding counts towards the limit too: one digit in a field of 9216 is already too long.
    s.Format(u"%9216d", 1);
    EXPECT_EQ(s, u"old");
    s.Format(u"%.99999f", 1.0);
    EXPECT_EQ(s, u"old");
    s.Format(u"%1023d", 1);
    EXPECT_EQ(s.GetLength(), 1023u);
    s.Format(u"%1024d", 1);
    EXPECT_EQ(s.GetLength(), 1024u);
}

TEST(CStrFormat, ArgumentsMayBeTheStringItself)
{
    // The arguments read the same buffer that receives the result, so the whole text has to be
    // built before the old content is replaced. In the second part even the format lives in the
    // target.
    CStr s(u"abc");
    s.Format(u"%s-%s", s, s);
    EXPECT_EQ(s, u"abc-abc");
    CStr t(u"%d!");
    t.Format(t, 5);
    EXPECT_EQ(t, u"5!");
}

TEST(CStrAFormat, ByteTwin)
{
    EXPECT_EQ(FA("select text from advanced_info where id=%d", 12), "select text from advanced_info where id=12");
    EXPECT_EQ(FA("%s/%s", "a", CStrA("b")), "a/b");
    EXPECT_EQ(FA("%s", CStr(u"caf\u00E9")), "caf\xC3\xA9"); // wide text written as UTF-8
    EXPECT_EQ(FA("%c%C", 'x', u'\u20AC'), "x\xE2\x82\xAC");
    // 1.25 is stored exactly, so it is a true tie and rounds to the even 1.2.
    EXPECT_EQ(FA("%0.1lf|%5.2f", 1.25, 3.14159), "1.2| 3.14");
    EXPECT_EQ(FA("%s", ""), "");
    EXPECT_EQ(FA(nullptr), "old");
    EXPECT_EQ(FA("%10000d", 1), "old");
}
