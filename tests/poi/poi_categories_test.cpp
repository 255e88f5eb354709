// The category switches over text tables written here: the first start's
// defaults, what a rebuild carries over a re-sorted language, the id rules,
// the reset per mode and the mode switch.
#include "poi/poi_categories.h"

#include "core/text_convert.h"
#include "poi/alert_sounds.h"
#include "tests/gui/loc_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
using Entries = std::vector<std::pair<std::string, std::string>>;

constexpr u32 kCat = kPoiFlagCategory;
constexpr u32 kShown = kPoiFlagShown;
constexpr u32 kAudible = kPoiFlagAudible;

class PoiCategoriesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ResetLocalization();
        ClearLists();
    }
    void TearDown() override
    {
        ClearLists();
        ResetLocalization();
    }
    static void ClearLists()
    {
        for (CIntListCVar* list : {&g_poiFlags, &g_poiFlagsTourism, &g_poiAudibleRanges, &g_poiAudibleRangesTourism,
                                   &g_poiVoices, &g_poiVoicesTourism})
            list->Clear();
        g_poiNames.Clear();
        g_poiVoicesNames.Clear();
    }
    // Loads a text table as the language of that code ("eng", "rus", …).
    static void LoadTexts(const char* language, const Entries& entries)
    {
        MountLocFiles({{std::string(language) + "/strings.xml", EntriesXml(entries)}});
        SetLanguage(FindLanguageByCode(CStr(Utf8ToWide(CStrA(language)))));
    }
    static std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const CStr& name : g_poiNames.Get())
            names.push_back(Utf8(name));
        return names;
    }
    static std::vector<u32> Words(const CIntListCVar& list)
    {
        std::vector<u32> words;
        for (i32 v : list.Get())
            words.push_back(static_cast<u32>(v));
        return words;
    }
    // Code to (range, sound) through the current names and flags.
    static std::map<u32, std::pair<i32, i32>> RangeAndSoundByCode(const CPoiCategories& categories)
    {
        std::map<u32, std::pair<i32, i32>> out;
        const std::vector<i32>& flags = categories.Flags().Get();
        for (size_t i = 0; i < flags.size(); ++i)
            out[static_cast<u32>(flags[i]) & kPoiFlagCodeMask] = {categories.Ranges().GetAt(static_cast<u32>(i)),
                                                                   categories.Voices().GetAt(static_cast<u32>(i))};
        return out;
    }
    static std::string Utf8(const CStr& text)
    {
        const CStrA utf8 = WideToUtf8(text);
        return std::string(utf8.GetData(), utf8.GetLength());
    }

    CPoiCategories m_categories;
};

const Entries kFirstStartTexts = {
    {"$poi_7311", "Fuel"},    {"$poi_7313", "Bank"},     {"$poi_7314", "Hotel"},   {"$poi_7326", "Museum"},
    {"$poi_7337", "Cinema"},  {"$poi_7366", "Airport"},  {"$poi_7369", "Parking"}, {"$poi_7376", "Sight"},
    {"$poi_7383", "Harbour"}, {"$poi_7385", "Station"},  {"$poi_7395", "Theatre"}, {"$poi_7397", "Zoo"},
    {"$poi_7381", "Hospital"}, {"$poi_7400", "Pharmacy"}, {"btn_ok", "OK"},
};
} // namespace

TEST_F(PoiCategoriesTest, FirstStartShowsTheTwelveDefaultsAllSilent)
{
    LoadTexts("eng", kFirstStartTexts);
    m_categories.InitCategories(0);
    ASSERT_EQ(g_poiNames.GetSize(), 14u);
    ASSERT_EQ(g_poiFlags.GetSize(), 14u);
    EXPECT_EQ(Names().front(), "Airport");
    EXPECT_EQ(Names().back(), "Zoo");
    std::vector<u32> shown;
    m_categories.GetVisibleCategories(shown);
    std::sort(shown.begin(), shown.end());
    EXPECT_EQ(shown, (std::vector<u32>{7311, 7313, 7314, 7326, 7337, 7366, 7369, 7376, 7383, 7385, 7395, 7397}));
    for (u32 word : Words(g_poiFlags))
        EXPECT_EQ(word & kAudible, 0u) << word;
    // The other mode was not built; every list of ranges and sounds has a
    // default entry per name; the 37 sound names are there.
    EXPECT_EQ(g_poiFlagsTourism.GetSize(), 0u);
    EXPECT_EQ(g_poiAudibleRanges.Get(), std::vector<i32>(14, 200));
    EXPECT_EQ(g_poiAudibleRangesTourism.Get(), std::vector<i32>(14, 200));
    EXPECT_EQ(g_poiVoices.Get(), std::vector<i32>(14, 0));
    EXPECT_EQ(g_poiVoicesTourism.Get(), std::vector<i32>(14, 0));
    EXPECT_EQ(g_poiVoicesNames.GetSize(), kAlertSoundCount);

    // A later start with names keeps the switches as they are.
    CPoiCategories next;
    g_poiFlags.SetAt(0, static_cast<i32>(g_poiFlags.GetAt(0) | kAudible));
    const std::vector<i32> before = g_poiFlags.Get();
    next.InitCategories(0);
    EXPECT_EQ(g_poiFlags.Get(), before);
}

TEST_F(PoiCategoriesTest, LanguageChangeKeepsEachCategorysSwitchesRangeAndSound)
{
    LoadTexts("eng", {{"$poi_7001", "Fuel"}, {"$poi_7002", "Parking"}, {"$poi_7003", "Restaurant"}});
    m_categories.InitCategories(0);
    ASSERT_EQ(Names(), (std::vector<std::string>{"Fuel", "Parking", "Restaurant"}));
    // Fuel shown and audible, Restaurant shown; ranges and sounds per code.
    g_poiFlags.Set({static_cast<i32>(kCat | kShown | kAudible | 7001), static_cast<i32>(kCat | 7002),
                    static_cast<i32>(kCat | kShown | 7003)});
    g_poiAudibleRanges.Set({300, 400, 500});
    g_poiVoices.Set({3, 4, 5});
    g_poiAudibleRangesTourism.Set({310, 410, 510});
    g_poiVoicesTourism.Set({6, 7, 8});

    // The new language sorts them the other way round and adds a category.
    LoadTexts("rus", {{"$poi_7001", "Zapravka"}, {"$poi_7002", "Stoyanka"}, {"$poi_7003", "Restoran"},
                      {"$poi_7004", "Kafe"}});
    m_categories.RebuildCategories();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Kafe", "Restoran", "Stoyanka", "Zapravka"}));
    EXPECT_EQ(Words(g_poiFlags),
              (std::vector<u32>{kCat | 7004, kCat | kShown | 7003, kCat | 7002, kCat | kShown | kAudible | 7001}));
    const std::map<u32, std::pair<i32, i32>> expected = {
        {7001, {300, 3}}, {7002, {400, 4}}, {7003, {500, 5}}, {7004, {200, 0}}};
    EXPECT_EQ(RangeAndSoundByCode(m_categories), expected);
    EXPECT_EQ(g_poiAudibleRangesTourism.Get(), (std::vector<i32>{200, 510, 410, 310}));
    EXPECT_EQ(g_poiVoicesTourism.Get(), (std::vector<i32>{0, 8, 7, 6}));
}

TEST_F(PoiCategoriesTest, TextIdRulesAndOrderOfEqualNames)
{
    // "$poi_12345" is past the codes; letters give code 0; a sign and
    // leading blanks are read, a negative number is no code; equal names go
    // by their flag words as signed numbers (audible last, then shown).
    LoadTexts("eng", {{"$poi_12345", "Ignored"},
                      {"$poi_abc", "Letters"},
                      {"$poi_-5", "Negative"},
                      {"$poi_ 42x", "Blank"},
                      {"$poi_10", "Same"},
                      {"$poi_11", "Same"},
                      {"$poi_12", "Same"},
                      {"$poi_13", "Same"}});
    m_categories.RebuildCategories();
    g_poiFlags.Set({static_cast<i32>(kCat | 42), static_cast<i32>(kCat | 0), static_cast<i32>(kCat | kAudible | 10),
                    static_cast<i32>(kCat | kShown | 11), static_cast<i32>(kCat | 12),
                    static_cast<i32>(kCat | kShown | kAudible | 13)});
    m_categories.RebuildCategories();
    EXPECT_EQ(Names(), (std::vector<std::string>{"Blank", "Letters", "Same", "Same", "Same", "Same"}));
    EXPECT_EQ(Words(g_poiFlags), (std::vector<u32>{kCat | 42, kCat | 0, kCat | 12, kCat | kShown | 11,
                                                   kCat | kAudible | 10, kCat | kShown | kAudible | 13}));
}

TEST_F(PoiCategoriesTest, ResetShowsTheDefaultsOfTheModeAndSilencesAll)
{
    LoadTexts("eng", kFirstStartTexts);
    m_categories.InitCategories(0);
    for (u32 i = 0; i < g_poiFlags.GetSize(); ++i)
        g_poiFlags.SetAt(i, static_cast<i32>(static_cast<u32>(g_poiFlags.GetAt(i)) | kAudible | kShown));
    g_poiAudibleRanges.SetAt(0, 900);

    const struct
    {
        i32 mode;
        std::vector<u32> shown;
    } cases[] = {{-1, {7311, 7381}}, {1, {7381}}, {0, {7311, 7381}}};
    for (const auto& c : cases)
    {
        m_categories.ResetToDefaults(c.mode);
        std::vector<u32> shown;
        m_categories.GetVisibleCategories(shown);
        std::sort(shown.begin(), shown.end());
        EXPECT_EQ(shown, c.shown) << c.mode;
        for (u32 word : Words(m_categories.Flags()))
            EXPECT_EQ(word & kAudible, 0u);
        EXPECT_EQ(m_categories.Flags().GetSize(), 14u);
    }
    EXPECT_EQ(g_poiAudibleRanges.GetAt(0), 900);
}

TEST_F(PoiCategoriesTest, ModeSwitchAndVisibility)
{
    LoadTexts("eng", kFirstStartTexts);
    m_categories.InitCategories(0);
    const std::vector<i32> normal = g_poiFlags.Get();
    const std::vector<CStr> names = g_poiNames.Get();

    // The same mode does not rebuild: a hand-made entry stays.
    g_poiFlags.Append(static_cast<i32>(kShown | 7000));
    EXPECT_FALSE(m_categories.SetTourismMode(0));
    EXPECT_EQ(g_poiFlags.GetSize(), 15u);
    // Bit 29 without bit 31 is no category.
    std::vector<u32> shown;
    m_categories.GetVisibleCategories(shown);
    EXPECT_EQ(shown.size(), 12u);

    // A never-used mode starts all hidden, with the same names in order.
    EXPECT_TRUE(m_categories.SetTourismMode(1));
    EXPECT_EQ(GetPoiCategoryMode(), 1u);
    EXPECT_EQ(g_poiNames.Get(), names);
    EXPECT_EQ(g_poiFlagsTourism.GetSize(), 14u);
    m_categories.GetVisibleCategories(shown);
    EXPECT_TRUE(shown.empty());
    // Back in the normal mode its switches are those it had.
    EXPECT_TRUE(m_categories.SetTourismMode(0));
    EXPECT_EQ(g_poiFlags.Get(), normal);
    EXPECT_FALSE(m_categories.SetTourismMode(7));
}

TEST_F(PoiCategoriesTest, EmptyTableLeavesRangesAndSoundsAlone)
{
    g_poiAudibleRanges.Set({300, 400});
    g_poiVoices.Set({1, 2});
    LoadTexts("eng", {{"btn_ok", "OK"}});
    m_categories.InitCategories(0);
    EXPECT_EQ(g_poiNames.GetSize(), 0u);
    EXPECT_EQ(g_poiFlags.GetSize(), 0u);
    EXPECT_EQ(g_poiAudibleRanges.Get(), (std::vector<i32>{300, 400}));
    EXPECT_EQ(g_poiVoices.Get(), (std::vector<i32>{1, 2}));
    EXPECT_EQ(g_poiVoicesNames.GetSize(), kAlertSoundCount);
}
