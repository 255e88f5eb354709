/*
 * Checks the list of countries, their regions and the data files found for them. Countries take
 * their regions and id ranges from the region table, ids are looked up through those ranges, and
 * FindFiles matches file names in the added folders against region stems or country codes. The
 * tests ask the table for ids instead of writing them down, so they do not depend on its exact
 * numbers.
 */
#include "core/text_convert.h"
#include "mapdata/country_list.h"
#include "mapdata/region_table.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
CStr Wide(const std::string& s)
{
    return Utf8ToWide(CStrA(s.c_str()));
}

std::string Narrow(const CStr& s)
{
    return WideToUtf8String(s);
}

u32 FirstId(const char16_t* code, const char16_t* stem)
{
    // A pair that is not in the table fails the test and gives 0.
    u32 first = 0;
    u32 end = 0;
    EXPECT_TRUE(RegionIdRange(0, code, stem, first, end));
    return first;
}

std::vector<std::string> Paths(const std::vector<DataFileEntry>& entries, const std::string& root)
{
    std::vector<std::string> out;
    for (const DataFileEntry& e : entries)
    {
        std::string p = Narrow(e.path);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. With the root removed, an entry reads like "deu:a/D51.NW" on any machine.
        if (p.rfind(root, 0) == 0)
            p = p.substr(root.size());
        out.push_back(Narrow(e.country) + ":" + p);
    }
    return out;
}
}

TEST(RegionTable, RowsAreOrderedAndClosed)
{
    const auto rows = RegionTableFor(2064);
    ASSERT_GE(rows.size(), 2u);
    // The closing row has no names but still counts: its firstId is the end of the last real
    // region.
    EXPECT_EQ(rows.back().code, nullptr);
    EXPECT_EQ(rows.back().stem, nullptr);
    for (size_t i = 0; i + 1 < rows.size(); ++i)
    {
        ASSERT_NE(rows[i].code, nullptr) << i;
        // Strictly rising ids mean that no region is empty and none overlaps the next; the last
        // comparison is with the closing row.
        EXPECT_LT(rows[i].firstId, rows[i + 1].firstId) << i;
    }
}

TEST(CountryList, CountriesFromTheRegionTable)
{
    CCountryList list;
    EXPECT_EQ(list.AddCountry(u"deu"), 1);
    // Adding a country twice also answers 1 but stores nothing new, as the count of 2 below shows.
    // A code the table does not know is accepted too, with no regions and an id range of 0 to 0.
    EXPECT_EQ(list.AddCountry(u"deu"), 1);
    EXPECT_EQ(list.AddCountry(u""), 0);
    EXPECT_EQ(list.AddCountry(u"xyz"), 1);
    ASSERT_EQ(list.GetCountryCount(), 2u);

    const CountryEntry* deu = list.FindCountry(u"deu");
    ASSERT_NE(deu, nullptr);
    EXPECT_EQ(Narrow(deu->textId), "country_deu");
    ASSERT_EQ(deu->regions.size(), 4u);
    EXPECT_EQ(Narrow(deu->regions[0].stem), "d51");
    // Ends are exclusive: a region stops at the id where the next one starts, and the country
    // spans from its first region to its last.
    EXPECT_EQ(deu->regions[0].endId, deu->regions[1].firstId);
    EXPECT_EQ(deu->firstId, deu->regions[0].firstId);
    EXPECT_EQ(deu->endId, deu->regions[3].endId);

    const CountryEntry* none = list.FindCountry(u"xyz");
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->regions.empty());
    EXPECT_EQ(none->firstId, 0u);
    EXPECT_EQ(none->endId, 0u);
}

TEST(CountryList, IndexFollowsCodeOrderAndRemovals)
{
    CCountryList list;
    list.AddKnownCountries();
    // The old entries must be replaced, not added to.
    std::vector<CStr> codes(5, CStr(u"junk"));
    list.GetCountryCodes(codes);
    ASSERT_EQ(codes.size(), list.GetCountryCount());
    for (size_t i = 1; i < codes.size(); ++i)
        EXPECT_LT(codes[i - 1], codes[i]);
    EXPECT_EQ(Narrow(list.GetCountry(0).code), "aut");

    EXPECT_EQ(list.RemoveCountry(u"aut"), 1);
    // Removing a country that is already gone still answers 1; only the empty code gives 0.
    EXPECT_EQ(list.RemoveCountry(u"aut"), 1);
    EXPECT_EQ(list.RemoveCountry(u""), 0);
    EXPECT_EQ(Narrow(list.GetCountry(0).code), Narrow(codes[1]));
    // An index past the end gives an entry with an empty code.
    EXPECT_TRUE(list.GetCountry(1000).code.IsEmpty());
}

TEST(CountryList, FindsCountryAndRegionById)
{
    CCountryList list;
    list.AddKnownCountries();
    struct Case
    {
        u32 id;
        bool found;
        const char* country;
        const char* stem;
    };
    const u32 d52 = FirstId(u"deu", u"d52");
    const u32 aut = FirstId(u"aut", u"aut");
    // d52 - 1 still belongs to d51 because ends are exclusive. 0 and 0xFFFFFFFF lie outside the
    // table and must leave both texts empty.
    const Case cases[] = {
        {d52, true, "deu", "d52"},
        {d52 - 1, true, "deu", "d51"},
        {aut, true, "aut", "aut"},
        {0, false, "", ""},
        {0xFFFFFFFFu, false, "", ""},
    };
    for (const Case& c : cases)
    {
        CStr country, stem;
        EXPECT_EQ(list.FindById(c.id, country, stem), c.found) << c.id;
        EXPECT_EQ(Narrow(country), c.country) << c.id;
        EXPECT_EQ(Narrow(stem), c.stem) << c.id;
    }
}

TEST(CountryList, DataPathsGetOneTrailingSlash)
{
    CCountryList list;
    // "/maps" gains a slash and then equals "/maps/", so three of the inputs become one. A
    // backslash counts as a trailing slash, but "C:\data" gains a forward one and so stays apart
    // from "C:\data\". The empty path is kept as it is.
    const char* added[] = {"/maps", "/maps/", "C:\\data\\", "C:\\data", "", "/maps"};
    for (const char* p : added)
        list.AddDataPath(Wide(p));
    std::vector<std::string> stored;
    for (const CStr& p : list.GetDataPaths())
        stored.push_back(Narrow(p));
    EXPECT_EQ(stored, (std::vector<std::string>{"/maps/", "C:\\data\\", "C:\\data/", ""}));
    list.ClearDataPaths();
    EXPECT_TRUE(list.GetDataPaths().empty());
}

TEST(CountryList, ScansFoldersWithMixedCaseNames)
{
    TempDir dir;
    ASSERT_TRUE(dir.WriteFile("a/D51.NW", "x"));
    ASSERT_TRUE(dir.WriteFile("a/aut.nw", "x"));
    ASSERT_TRUE(dir.WriteFile("a/Deu.gc", "x"));
    ASSERT_TRUE(dir.WriteFile("a/d53", "x"));
    ASSERT_TRUE(dir.WriteFile("b/d51.nw", "x")); // same region, second folder
    ASSERT_TRUE(dir.WriteFile("b/d52.nw", "x"));
    ASSERT_TRUE(dir.WriteFile("b/f10.SH", "x"));
    std::filesystem::create_directories(dir.Path("b/f11.sh")); // a folder is never a data file

    CCountryList list;
    list.AddKnownCountries();
    // Starts with three entries to show that a search without folders still clears the result.
    std::vector<DataFileEntry> out(3);
    EXPECT_EQ(list.FindFiles(u"nw", out, true), 0); // no data folders
    EXPECT_TRUE(out.empty());

    list.AddDataPath(Wide(dir.Path("a")));
    list.AddDataPath(Wide(dir.Path("b") + "/"));
    const std::string root = dir.Root() + "/";

    struct Case
    {
        const char16_t* suffix;
        bool byRegion;
        std::vector<std::string> expected;
    };
    // Results are ordered by country, then region, then folder: d51 from both folders comes before
    // d52. Names match in any case, and the suffix may be given with or without its dot. With
    // byRegion false the stem is compared with the country code, so "Deu.gc" is found; the empty
    // suffix finds "d53".
    const Case cases[] = {
        {u"nw", true, {"aut:a/aut.nw", "deu:a/D51.NW", "deu:b/d51.nw", "deu:b/d52.nw"}},
        {u".nw", true, {"aut:a/aut.nw", "deu:a/D51.NW", "deu:b/d51.nw", "deu:b/d52.nw"}},
        {u"sh", true, {"fra:b/f10.SH"}},
        {u"gc", false, {"deu:a/Deu.gc"}},
        {u"", true, {"deu:a/d53"}},
        {u"lnk", true, {}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(list.FindFiles(c.suffix, out, c.byRegion), static_cast<i32>(c.expected.size()));
        EXPECT_EQ(Paths(out, root), c.expected) << Narrow(c.suffix);
    }

    list.FindFiles(u"nw", out, true);
    ASSERT_EQ(out.size(), 4u);
    // An entry found by region carries that region's id range; one found by country carries the
    // whole country's range.
    EXPECT_EQ(out[1].firstId, FirstId(u"deu", u"d51"));
    EXPECT_EQ(out[1].endId, FirstId(u"deu", u"d52"));
    list.FindFiles(u"gc", out, false);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].firstId, list.FindCountry(u"deu")->firstId);
    EXPECT_EQ(out[0].endId, list.FindCountry(u"deu")->endId);

    // The same folder under a second spelling is a second folder; its files
    // are the same paths only when the texts agree.
    list.AddDataPath(Wide(dir.Path("a") + "/"));
    // The first call stored this folder with a slash added, so the two texts agree and the count
    // stays at 2.
    EXPECT_EQ(list.GetDataPaths().size(), 2u);
}
