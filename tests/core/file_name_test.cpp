/*
 * Pins which names IsPlainFileName takes as a single path component: a table sets ordinary names
 * against empty, dot-only, separator, colon and control-character ones, and a second test grows
 * names past the 255-byte limit.
 */
#include "core/file_name.h"
#include "core/text_convert.h"

#include <gtest/gtest.h>

TEST(PlainFileName, RefusesPathsAndControlCharacters)
{
    struct Case
    {
        CStr name;
        bool plain;
    };
    const Case cases[] = {
        {CStr(u"trip.vqt"), true},
        {CStr(u"2010-03-05_track"), true},
        {CStr(u"Fahrt über Land"), true},
        {CStr(u".hidden"), true},
        {CStr(u"..."), true},
        {CStr(), false},
        {CStr(u"."), false},
        {CStr(u".."), false},
        {CStr(u"../x"), false},
        {CStr(u"a/b"), false},
        {CStr(u"a\\b"), false},
        {CStr(u"c:x"), false},
        {CStr(u"tab\there"), false},
        {CStr(u"line\nbreak"), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(WideToUtf8String(c.name));
        EXPECT_EQ(IsPlainFileName(c.name), c.plain);
    }
}

TEST(PlainFileName, CountsUtf8BytesNotCharacters)
{
    CStr ascii;
    for (int i = 0; i < 255; ++i)
        ascii += u'a';
    EXPECT_TRUE(IsPlainFileName(ascii));
    EXPECT_FALSE(IsPlainFileName(ascii + u"a"));
    // 128 two-byte characters are 256 bytes.
    CStr umlauts;
    // 127 of these make 254 bytes, still under the limit of 255; the next one jumps to 256, though
    // the name has far fewer than 255 characters.
    for (int i = 0; i < 127; ++i)
        umlauts += u'ü';
    EXPECT_TRUE(IsPlainFileName(umlauts));
    EXPECT_FALSE(IsPlainFileName(umlauts + u"ü"));
}
