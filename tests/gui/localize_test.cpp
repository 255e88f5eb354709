/*
 * Checks how text ids turn into texts and how a change of language reloads them, using small XML
 * files built in memory. A fixture resets the process-wide text state around each of its tests and
 * counts the load signal, which tells a real load from a call that did nothing. Files are mounted
 * before a language is picked, because the load happens inside the language change and ids are
 * looked up afterwards. Parsing on its own needs no files and runs without the fixture.
 */
#include "gui/localize.h"

#include "tests/gui/loc_test_util.h"

#include <gtest/gtest.h>

namespace
{
class Texts : public testing::Test
{
protected:
    void SetUp() override
    {
        // The reset comes before the signal is connected and the count is zeroed last, so nothing
        // done during set-up is counted. The counter is static and would otherwise keep its value
        // from the test before.
        ResetLocalization();
        m_loads = CSignal::Connect(OnTextsLoaded(), MakeFunctionDelegate(&CountLoad));
        s_loadCount = 0;
    }
    void TearDown() override
    {
        // Disconnecting first keeps whatever the reset or later tests do from reaching CountLoad.
        m_loads.Disconnect();
        ResetLocalization();
    }
    static void CountLoad() { s_loadCount++; }

    static inline int s_loadCount = 0;
    CConnectionPtr m_loads;
};

CStr Translated(const char16_t* id)
{
    // TranslateText changes its argument in place, so the id is copied first. An id without a text
    // comes back as an id, where TranslatedText gives an empty string.
    CStr text(id);
    TranslateText(text);
    return text;
}
} // namespace

TEST_F(Texts, MarksAndMissingIds)
{
    MountLocFiles({{"eng/strings.xml", EntriesXml({{"title", "Title"},
                                                   {"dlg.name", "Dialog name"},
                                                   {"~", "Tilde"},
                                                   {"@", "At"},
                                                   {"~~x", "Doubled tilde"},
                                                   {"@@x", "Doubled at"}})}});
    SetLanguage(9);
    // The prefix takes the place of a leading "@": "@name" becomes "dlg.name" before the lookup.
    SetDialogTextPrefix(u"dlg.");
    struct Case
    {
        const char16_t* id;
        const char16_t* translated;      // TranslateText
        const char16_t* text;            // TranslatedText
    };
    // A doubled mark does not count as a mark: "~~x" and "@@x" are looked up whole, and "~~y",
    // which has no entry, keeps both tildes. For "@missing" TranslateText leaves the id with its
    // prefix, not the id as it was passed in.
    const Case cases[] = {
        {u"title", u"Title", u"Title"},
        {u"missing", u"missing", u""},
        {u"~title", u"title", u"title"},     // literal, not looked up
        {u"~", u"Tilde", u"Tilde"},          // one character is always looked up
        {u"@", u"At", u"At"},
        {u"~~x", u"Doubled tilde", u"Doubled tilde"},
        {u"~~y", u"~~y", u""},
        {u"@@x", u"Doubled at", u"Doubled at"},
        {u"@name", u"Dialog name", u"Dialog name"},
        {u"@missing", u"dlg.missing", u""},
        {u"", u"", u""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CStr(c.id));
        EXPECT_EQ(Translated(c.id), c.translated);
        EXPECT_EQ(TranslatedText(c.id), c.text);
    }
    SetDialogTextPrefix(u"");
    // With an empty prefix the "@" is just dropped. "title" has an entry, but "name" has none,
    // since the file holds "dlg.name", so the bare id remains.
    EXPECT_EQ(Translated(u"@title"), u"Title");
    EXPECT_EQ(Translated(u"@name"), u"name");
}

TEST(TextEntries, ReadsEntryElementsAnywhere)
{
    struct Case
    {
        const char* name;
        const char* xml;
        std::vector<std::pair<const char16_t*, const char16_t*>> expected;
    };
    const Case cases[] = {
        {"later entry wins", R"(<s><entry id="a" text="1"/><entry id="a" text="2"/></s>)", {{u"a", u"2"}}},
        {"missing attributes are empty", R"(<s><entry text="no id"/><entry id="b"/></s>)",
         {{u"", u"no id"}, {u"b", u""}}},
        {"any depth, other elements and text ignored",
         R"(<s><g><entry id="a" text="1" x="y">chars</entry></g><item id="i" text="no"/></s>)", {{u"a", u"1"}}},
        {"entry as the root", R"(<entry id="r" text="root"/>)", {{u"r", u"root"}}},
        {"a fault keeps what came before", R"(<s><entry id="a" text="1"/><entry id="b" text="2"/><broken</s>)",
         {{u"a", u"1"}, {u"b", u"2"}}},
        {"escapes and non-ASCII", R"(<s><entry id="q" text="&lt;&#x416;&quot;&#xE9;"/></s>)",
         {{u"q", u"<\u0416\"\u00E9"}}},
        {"not XML at all", "plain text", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The stale row must be gone in every case, even for input that is not XML: parsing
        // replaces the table's content and does not add to it.
        CTextTable table{{u"stale", u"x"}};
        ParseTextEntries(c.xml, strlen(c.xml), table);
        CTextTable expected;
        for (const auto& [id, text] : c.expected)
            expected[id] = text;
        EXPECT_EQ(table, expected);
    }
}

TEST_F(Texts, FindTextIdsContainingMatchesPrefixesOnly)
{
    // "x$poi_late" holds the searched text but not at its start, and "$po" is shorter than it, so
    // neither may match. "$poi_" equals it and does.
    MountLocFiles({{"eng/strings.xml",
                    EntriesXml({{"$poi_fuel", "Fuel"}, {"$poi_", "Bare"}, {"x$poi_late", "Late"}, {"$po", "Short"},
                                {"$keyMapEntry_1", "Key"}})}});
    SetLanguage(9);
    CTextTable found{{u"old", u"gone"}};
    FindTextIdsContaining(u"$poi_", found);
    EXPECT_EQ(found, (CTextTable{{u"$poi_", u"Bare"}, {u"$poi_fuel", u"Fuel"}}));
    FindTextIdsContaining(u"", found);
    EXPECT_EQ(found.size(), 5u);
    FindTextIdsContaining(u"none", found);
    EXPECT_TRUE(found.empty());
}

TEST_F(Texts, LanguageSwitchesReloadTexts)
{
    MountLocFiles({{"eng/strings.xml", EntriesXml({{"yes", "Yes"}, {"only_eng", "English only"}})},
                   {"deu/strings.xml", EntriesXml({{"yes", "Ja"}})},
                   {"rus/strings.xml", ""}});
    SetLanguage(9);
    EXPECT_EQ(s_loadCount, 1);
    EXPECT_EQ(Translated(u"yes"), u"Yes");

    // The same language again, or a number no table holds: nothing happens.
    SetLanguage(9);
    SetLanguage(99);
    // A direct call with the language unchanged does not load again either, so the count stays at
    // 1.
    LoadStringsXml();
    EXPECT_EQ(s_loadCount, 1);
    EXPECT_EQ(g_langID.Get(), 9);

    // A new language replaces the whole table.
    SetLanguage(7);
    EXPECT_EQ(s_loadCount, 2);
    EXPECT_EQ(Translated(u"yes"), u"Ja");
    EXPECT_EQ(Translated(u"only_eng"), u"only_eng");

    // An empty or missing file keeps the texts in force and still announces
    // the load; it is not read again until another language was asked for.
    SetLanguage(25);
    EXPECT_EQ(s_loadCount, 3);
    EXPECT_EQ(Translated(u"yes"), u"Ja");
    SetLanguage(5);
    EXPECT_EQ(s_loadCount, 4);
    EXPECT_EQ(Translated(u"yes"), u"Ja");

    // Back to English, and to no language at all ("loc//strings.xml").
    SetLanguage(9);
    EXPECT_EQ(Translated(u"yes"), u"Yes");
    SetLanguage(0);
    EXPECT_EQ(g_langID.Get(), 0);
    // Six loads in all: languages 9, 7, 25, 5, 9 and 0. Unlike 99, the number 0 is accepted.
    EXPECT_EQ(s_loadCount, 6);
    EXPECT_EQ(Translated(u"yes"), u"Yes");
}

TEST_F(Texts, FirstLoadWithoutFileShowsIds)
{
    // The reset left no files mounted, so the load is announced although the table stays empty.
    SetLanguage(9);
    EXPECT_EQ(s_loadCount, 1);
    EXPECT_EQ(Translated(u"yes"), u"yes");
    EXPECT_EQ(TranslatedText(u"yes"), u"");
}

TEST_F(Texts, LanguageCodes)
{
    struct Case
    {
        const char16_t* code;
        int number;
    };
    const Case cases[] = {
        {u"eng", 9}, {u"cze", 5}, {u"are", 1}, {u"isr", 13}, {u"tha", 30}, {u"lta", 38},
        {u"ENG", 0}, {u"", 0},    {u"en", 0},  {u"engl", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(CStr(c.code));
        EXPECT_EQ(FindLanguageByCode(c.code), c.number);
        // 0 means no match, as for the upper-case "ENG" or the too short "en", so the way back
        // from number to code is checked only for codes that were found.
        if (c.number)
        {
            EXPECT_EQ(GetLanguageCode(c.number), c.code);
        }
    }
    EXPECT_EQ(GetLanguageCode(0), u"");
    EXPECT_EQ(GetLanguageCode(99), u"");
    EXPECT_EQ(GetLanguageCode(-1), u"");
    int count = 0;
    // A negative number ends the list, and the end row is not part of the 21.
    for (const LanguageListRow* row = kLanguageList; row->number >= 0; row++)
        count++;
    EXPECT_EQ(count, 21);
}
