#include "core/ini_file.h"

#include "core/text_convert.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace
{
IniFile Parsed(const std::string& text)
{
    IniFile ini;
    ini.Parse(CStrA(text.data(), static_cast<u32>(text.size())));
    return ini;
}

std::string Value(const IniFile& ini, const char* section, const char* key)
{
    return WideToUtf8String(ini.GetValue(Utf8ToWide(CStrA(section)), Utf8ToWide(CStrA(key))));
}
}

TEST(IniFile, ReadsPairsOfTheFirstSectionOfAName)
{
    const IniFile ini = Parsed(
        "checkinit = 1 ; single instance\r\n"    // before any header: joins the first section
        "\r\n"
        "; a comment line\n"
        "[ app lication ]\n"                     // blanks inside the brackets go
        "logger=0\n"
        "title = Big Town Map\n"                 // inner blanks go too
        "url=a=b\n"
        "logger=1\n"                             // a repeated key: the first one counts
        "[application]\n"
        "late=yes\n"
        "[other]tail\n"                          // text after "]" stays in the name
        "k=v\n"
        "[nobracket\n"
        "x=1\n");
    struct Case { const char* section; const char* key; const char* value; };
    const Case cases[] = {
        {"application", "checkinit", "1"},
        {"application", "logger", "0"},
        {"application", "title", "BigTownMap"},
        {"application", "url", "a=b"},
        {"application", "late", ""},             // only in the second [application]
        {"Application", "logger", ""},           // names match exactly
        {"application", "Logger", ""},
        {"othertail", "k", "v"},
        {"other", "k", ""},
        {"nobracket", "x", "1"},
        {"missing", "k", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Value(ini, c.section, c.key), c.value) << c.section << "/" << c.key;
    EXPECT_EQ(ini.GetSections().size(), 4u);
}

TEST(IniFile, LinesThatAreNoPairsChangeNothing)
{
    const IniFile ini = Parsed("[s]\nno equals sign\n=orphan value\n;k=commented\nk=v\n");
    ASSERT_EQ(ini.GetSections().size(), 1u);
    ASSERT_EQ(ini.GetSections()[0].pairs.size(), 1u);
    EXPECT_EQ(Value(ini, "s", "k"), "v");
    EXPECT_EQ(Value(ini, "s", ""), "");
}

TEST(IniFile, WithoutAHeaderThereAreNoSections)
{
    EXPECT_TRUE(Parsed("a=1\nb=2\n").GetSections().empty());
    EXPECT_TRUE(Parsed("").GetSections().empty());
}

TEST(IniFile, LongLineIsReadWholeAndInventsNoKeys)
{
    // A value longer than any line buffer: its tail must not come back as a
    // line of its own (here it would read as the pair "evil=1").
    std::string value(2000, 'v');
    const IniFile ini = Parsed("[application]\nlong=" + value + "evil=1\n");
    ASSERT_EQ(ini.GetSections()[0].pairs.size(), 1u);
    EXPECT_EQ(Value(ini, "application", "long"), value + "evil=1");
    EXPECT_EQ(Value(ini, "application", "evil"), "");
}

TEST(IniFile, TextEncodings)
{
    // UTF-8 with a byte order mark.
    EXPECT_EQ(Value(Parsed("\xEF\xBB\xBF[s]\nname=Stra\xC3\x9F" "e\n"), "s", "name"),
              "Stra\xC3\x9F" "e");
    // A Windows-1252 line.
    EXPECT_EQ(Value(Parsed("[s]\nname=Stra\xDF" "e\n"), "s", "name"), "Stra\xC3\x9F" "e");
    // UTF-16LE with its byte order mark.
    std::string utf16("\xFF\xFE", 2);
    for (char c : std::string("[s]\r\nk=\x01\r\n"))
    {
        utf16 += c == '\x01' ? '\xAC' : c;
        utf16 += c == '\x01' ? '\x20' : '\0';
    }
    EXPECT_EQ(Value(Parsed(utf16), "s", "k"), "\xE2\x82\xAC");
}

TEST(IniFile, LoadsFromItsPath)
{
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("settings.ini", "[application]\ncheckinit=1\n"));
    IniFile ini(Utf8ToWide(CStrA(dir.Path("settings.ini").c_str())));
    ASSERT_TRUE(LoadIniFile(ini));
    EXPECT_EQ(Value(ini, "application", "checkinit"), "1");

    // A missing file leaves what was read before.
    ini.SetPath(Utf8ToWide(CStrA(dir.Path("missing.ini").c_str())));
    EXPECT_FALSE(LoadIniFile(ini));
    EXPECT_EQ(Value(ini, "application", "checkinit"), "1");

    // An empty file empties it.
    ASSERT_TRUE(dir.WriteFile("empty.ini", ""));
    ini.SetPath(Utf8ToWide(CStrA(dir.Path("empty.ini").c_str())));
    EXPECT_TRUE(LoadIniFile(ini));
    EXPECT_TRUE(ini.GetSections().empty());
}
