#include "core/translit.h"

#include "core/char_class.h"
#include "core/text_convert.h"

#include <string>

#include <gtest/gtest.h>

namespace
{
std::string Bytes(const CStrA& s)
{
    return std::string(s.GetData(), s.GetLength());
}

std::string Utf8(const CStr& s)
{
    return Bytes(WideToUtf8(s));
}

TEST(DetectCodePage, FirstCharacterAfterDigitsAndBlanksDecides)
{
    struct Case
    {
        const char16_t* text;
        u32 codePage;
    };
    const Case cases[] = {
        {u"  12 Москва", 1251},
        {u"123", 1250},
        {u"", 1250},
        {u"Berlin", 1250},
        {u"[x]", 1250},             // the signs between 'Z' and 'a' count as Latin
        {u"Ёлки", 1251},
        {u"9 Αθήνα", 1253},
        {u"ירושלים", 1255},
        {u"القاهرة", 1256},
        {u"\u00A0\u2003ﺑ", 1256},   // blanks of other kinds; a presentation form
        {u"١٢", 1256},             // only digits: the last one decides
        {u"12 €", 1250},
        {u"\t", 1250},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Utf8(c.text));
        EXPECT_EQ(DetectCodePage(c.text), c.codePage);
    }
}

TEST(LatinToCyrillic, DigraphsFirstThenLetters)
{
    struct Case
    {
        const char16_t* latin;
        const char16_t* cyrillic;
    };
    const Case cases[] = {
        {u"shchuka", u"ЩУКА"},
        {u"yanina", u"ЯНИНА"},
        {u"xw", u"КСВВ"},
        {u"Zhukov", u"ЖУКОВ"},
        {u"chehov", u"ЧЭХОВ"},
        {u"yug", u"ЮГ"},
        {u"ie io", u"Е Ё"},
        {u"ob''em", u"ОБЪЭМ"},
        {u"sol'", u"СОЛЬ"},
        {u"quest", u"КВУЭСТ"},
        {u"shc", u"ШЦ"},
        {u"abcdefghijklmnoprstuvyz", u"АБЦДЭФГХИЙКЛМНОПРСТУВЫЗ"},
        {u"москва 1", u"МОСКВА 1"},
        {u"", u""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Utf8(c.latin));
        EXPECT_EQ(Utf8(LatinToCyrillic(c.latin)), Utf8(c.cyrillic));
    }
}

TEST(LatinToGreek, OneLetterForOne)
{
    struct Case
    {
        const char16_t* latin;
        const char16_t* greek;
    };
    const Case cases[] = {
        {u"Athina", u"Ατηινα"},
        {u"xyz", u"ξψζ"},
        {u"ABCDEFGHIJKLMNOPQRSTUVWXYZ", u"ΑΒΧΔΕΦΓΗΙΟΚΛΜΝΩΠ_ΡΣΤΥΘΨΞΨΖ"},
        {u"qv", u"_θ"},
        {u"[\\]^_` 1@{", u"[\\]^_` 1@{"},
        {u"Ωμέγα", u"Ωμέγα"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Utf8(c.latin));
        EXPECT_EQ(Utf8(LatinToGreek(c.latin)), Utf8(c.greek));
    }
}

TEST(RomanizeToAscii, ScriptsBecomeAsciiKeys)
{
    struct Case
    {
        const char16_t* text;
        bool upper;
        std::string key;
    };
    const Case cases[] = {
        {u"Straße", false, "Strasse"},
        {u"Straße", true, "STRASSE"},
        {u"Щука", false, "SHCHuka"},
        {u"Щука", true, "SHCHUKA"},
        {u"Ёж ёж Ѐ", false, "IOzh iozh io"},
        {u"Съезд", false, "S''iezd"},
        {u"Łódź Ærø", false, "Lodz Aro"},
        {u"ÞÐð×÷ĸŉſƀ", false, "_D___knf_"},
        {u"Αθήνα ς", false, "Av_na s"},
        {u"ΑΘΗΝΑ", true, "AVHNA"},
        {u"باب", false, "bab"},
        {u"ﺑﺎ", false, "ba"},            // presentation forms through their base letter
        {u"ـ", false, "-"},
        {u"\u0652\u0663\u06D2", false, "_3_"},    // past the letter table: one byte each
        {u"a1-Z", true, "A1-Z"},
        {u"", true, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Utf8(c.text));
        EXPECT_EQ(Bytes(RomanizeToAscii(c.text, c.upper)), c.key);
    }
}

// Sharp s used to come out as "sh", so a typed "STRASSE" never found a
// "...straße"; it is spelt "ss" as on a keyboard without it.
TEST(RomanizeToAscii, SharpSIsSpeltSsNotSh)
{
    EXPECT_EQ(Bytes(RomanizeToAscii(u"Großstraße", true)), "GROSSSTRASSE");
    EXPECT_EQ(Bytes(TransliterateByCodePage(u"Straße", 1250, false)), "Strasse");
    // One unit's share of the key, as the searches count it.
    const std::pair<char16_t, u32> lengths[] = {{u'a', 1}, {0x00DF, 2}, {0x0429, 4}, {0x0416, 2}, {0x00FC, 1}};
    for (const auto& [unit, length] : lengths)
        EXPECT_EQ(RomanizedLength(unit), length) << static_cast<int>(unit);
}

TEST(RomanizeToAscii, OtherUnitsKeepTheirLowByte)
{
    // Hebrew, the euro sign and a Cyrillic letter outside the table: one byte
    // each, upper-casing leaves bytes from 0x80 up alone.
    const CStr text = u"א€ї";
    EXPECT_EQ(Bytes(RomanizeToAscii(text, true)), std::string("\xD0\xAC\x57", 3));
}

TEST(TransliterateByCodePage, KeysByScript)
{
    struct Case
    {
        const char16_t* text;
        u32 codePage;
        bool upper;
        const char16_t* expectedWide;    // compared as UTF-8
    };
    const Case cases[] = {
        {u"shchuka", 1251, false, u"ЩУКА"},
        {u"Москва", 0, false, u"МОСКВА"},
        {u"Athina", 1253, false, u"Ατηινα"},
        // The case tables map iota to the combining ypogegrammeni, the
        // smallest code point that folds to it.
        {u"Athina", 1253, true, u"ΑΤΗ\u0345ΝΑ"},
        {u"Αθήνα", 0, true, u"ΑΘΉΝΑ"},
        {u"القاهرة", 0, true, u"القاهرة"},
        {u"Straße", 0, true, u"STRASSE"},
        {u"Zürich", 1255, false, u"Zurich"},
        {u"Zürich", 0, false, u"Zurich"},
        {u"", 1251, true, u""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Utf8(c.text));
        EXPECT_EQ(Bytes(TransliterateByCodePage(c.text, c.codePage, c.upper)), Utf8(c.expectedWide));
    }
}

TEST(TranslitNextChars, SecondLettersOfDigraphsAndTheApostrophe)
{
    struct Case
    {
        const char16_t* typed;
        const char16_t* next;
    };
    const Case cases[] = {
        {u"S", u"H'"}, {u"C", u"H'"}, {u"Z", u"H'"},    {u"SH", u"C'"}, {u"I", u"EO'"},
        {u"Y", u"UA'"}, {u"A", u"'"},  {u"MOSKVA", u"'"}, {u"", u""},     {nullptr, u""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.typed ? Utf8(c.typed) : "(null)");
        EXPECT_EQ(Utf8(TranslitNextChars(c.typed)), Utf8(c.next));
    }
}

TEST(CharClass, SpacesAndDigits)
{
    for (u32 c : {0x20u, 0x09u, 0x0Du, 0xA0u, 0x2003u, 0x3000u})
        EXPECT_TRUE(IsWideSpace(c)) << std::hex << c;
    for (u32 c : {0x41u, 0x00u, 0x200Bu, 0xFEFFu, 0x1Fu})
        EXPECT_FALSE(IsWideSpace(c)) << std::hex << c;
    for (u32 c : {0x30u, 0x39u, 0x0660u, 0x06F9u, 0xFF15u, 0xB2u})
        EXPECT_TRUE(IsWideDigit(c)) << std::hex << c;
    for (u32 c : {0x2Fu, 0x3Au, 0x0621u, 0xBCu, 0x2460u})
        EXPECT_FALSE(IsWideDigit(c)) << std::hex << c;
}
} // namespace
