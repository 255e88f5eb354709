// The incremental name searches over records (no cache file): the kit's
// Berlin district as tables of typed texts with counts, results and next
// characters; a generated country for umlauts and streets stored twice; a
// Cyrillic database typed in Latin letters; the limits and the list shown
// when nothing fits.
#include "addressdb/next_chars.h"
#include "core/text_convert.h"
#include "core/translit.h"
#include "tests/addressdb/search_test_util.h"
#include "tests/support/default_maps.h"
#include "tools/addresswrite/synthetic_country.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace
{
using Names = std::vector<std::string>;

// The kit's maps, compiled once for the suite.
class BerlinSearches : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!MissingDefaultMapSource().empty())
            return;
        s_dir = std::make_unique<TempDir>();
        MapCompileReport berlin, oakland;
        std::string error;
        if (!CompileDefaultMaps(VQ_SOURCE_DIR, s_dir->Root(), berlin, oakland, error))
            ADD_FAILURE() << error;
    }
    static void TearDownTestSuite() { s_dir.reset(); }

    void SetUp() override
    {
        const std::string missing = MissingDefaultMapSource();
        if (!missing.empty())
            GTEST_SKIP() << missing << " is missing (scripts/bootstrap installs sumo-tools, python-osmnx-doc)";
        countries.AddKnownCountries();
        countries.AddDataPath(Utf8ToWide(CStrA(s_dir->Path("maps").c_str())));
        ASSERT_EQ(geocoder.SelectCountryByName(u"deu"), 1);
    }

    static std::unique_ptr<TempDir> s_dir;
    CCountryList countries;
    CGeocoder geocoder{&countries, nullptr};
};
std::unique_ptr<TempDir> BerlinSearches::s_dir;
} // namespace

TEST_F(BerlinSearches, Streets)
{
    struct Case
    {
        const char16_t* typed;
        u32 count;
        const char* chars;
        Names first; // the first results
    };
    const Case cases[] = {
        // 64 streets and the centre; the first letters of all their words.
        {u"", 65, "ABCDEFGHIJKLMNPRSTVWZ", {"", "Abram-Joffe-Straße", "Abtstraße"}},
        {u"A", 8, "BDLMN", {"Abram-Joffe-Straße", "Abtstraße", "Adlergestell"}},
        // Sharp s is typed as SS, so the text may have more letters than
        // the name; the whole name leaves nothing to follow.
        {u"ABTSTRAS", 1, "S", {"Abtstraße"}},
        {u"ABTSTRASSE", 1, "", {"Abtstraße"}},
        {u"ABTSTRAßE", 1, "", {"Abtstraße"}},
        // Umlauts and accents typed plain or as they are.
        {u"DORP", 1, "F", {"Dörpfeldstraße"}},
        {u"DÖRP", 1, "F", {"Dörpfeldstraße"}},
        {u"KEKULES", 1, "T", {"Kekuléstraße"}},
        {u"WAGNER-REG", 1, "E", {"Wagner-Régeny-Straße"}},
        // Words in any order, the last one a prefix.
        {u"DAMM GROSS", 1, "-", {"Groß-Berliner Damm"}},
        {u"WINDKANAL ZUM G", 1, "R", {"Zum Großen Windkanal"}},
        {u"BEFREIUNG PLATZ", 1, " ", {"Platz der Befreiung"}},
        {u"ZU", 3, "MR", {"Zum Großen Windkanal", "Zum Trudelturm", "Zur Rothen Laake"}},
        {u"ZUM", 2, " ", {"Zum Großen Windkanal", "Zum Trudelturm"}},
        {u"ZUM ", 2, "GTW", {"Zum Großen Windkanal", "Zum Trudelturm"}},
        {u"MAX-", 2, "BP", {"Max-Born-Straße", "Max-Planck-Straße"}},
        // A hyphen joins: "Straße" at the end of a word is no word of its own.
        {u"STRASSE", 0, "", {}},
        {u"XYZ", 0, "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Utf8(c.typed));
        const SearchAnswer a = Streets(geocoder, 0, c.typed);
        EXPECT_EQ(a.result, 1u);
        EXPECT_EQ(a.count, c.count);
        EXPECT_EQ(a.chars, c.chars);
        EXPECT_EQ(a.names.size(), c.count);
        for (size_t i = 0; i < c.first.size() && i < a.names.size(); i++)
            EXPECT_EQ(a.names[i], c.first[i]);
    }
}

TEST_F(BerlinSearches, MunicipalitiesAndLimits)
{
    EXPECT_EQ(Municipalities(geocoder, u""), (SearchAnswer{1, 1, "B", {"Berlin"}}));
    EXPECT_EQ(Municipalities(geocoder, u"BERL"), (SearchAnswer{1, 1, "I", {"Berlin"}}));
    EXPECT_EQ(Municipalities(geocoder, u"berlin"), (SearchAnswer{1, 1, "", {"Berlin"}}));
    // Nothing fits: the list still shows the closest names.
    EXPECT_EQ(Municipalities(geocoder, u"BERN"), (SearchAnswer{1, 0, "", {"Berlin"}}));
    // A limit of 2 lists 2 of 65.
    std::vector<StreetRecord> streets;
    EXPECT_EQ(geocoder.FindStreets(0, u"", streets), 1u);
    EXPECT_EQ(streets.size(), 65u);
    const SearchAnswer two = Streets(geocoder, 0, u"", 2);
    EXPECT_EQ(two.count, 65u);
    EXPECT_EQ(two.names.size(), 2u);
    // An unknown municipality has no streets; no database, no search.
    EXPECT_EQ(Streets(geocoder, 7, u"A"), (SearchAnswer{1, 0, "", {}}));
    geocoder.Close();
    EXPECT_EQ(Streets(geocoder, 0, u"A").result, 0u);
    EXPECT_EQ(Municipalities(geocoder, u"").result, 0u);
}

namespace
{
// A generated country of 300 towns, written once for the suite.
class GeneratedCountry : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = std::make_unique<SearchFolder>();
        SyntheticCountrySpec spec;
        spec.municipalities = 300;
        AddressDbWriter writer;
        AddSyntheticCountry(spec, writer);
        if (!s_folder->Add("deu", writer))
            ADD_FAILURE() << "the generated country did not open";
    }
    static void TearDownTestSuite() { s_folder.reset(); }

    static std::unique_ptr<SearchFolder> s_folder;
    CGeocoder& g = s_folder->geocoder;
};
std::unique_ptr<SearchFolder> GeneratedCountry::s_folder;
} // namespace

TEST_F(GeneratedCountry, UmlautsFitTheirPlainLetters)
{
    // Every town that begins with "Mü" fits "MU" and "MÜ" alike, and after
    // "M" the keyboard offers both Ü and U.
    u32 withUmlaut = 0;
    for (u32 m = 0; m < g.GetMunicipalityCount(); m++)
    {
        MunicipalityRecord r;
        ASSERT_EQ(g.GetMunicipality(m, &r), 1u);
        if (Utf8(r.name).rfind("Mü", 0) == 0)
            withUmlaut++;
    }
    ASSERT_GT(withUmlaut, 0u);
    const SearchAnswer plain = Municipalities(g, u"MU");
    const SearchAnswer umlaut = Municipalities(g, u"MÜ");
    EXPECT_EQ(plain.count, umlaut.count);
    EXPECT_GE(plain.count, withUmlaut);
    EXPECT_EQ(plain.names, umlaut.names);
    const std::string after = Municipalities(g, u"M").chars;
    EXPECT_NE(after.find("U"), std::string::npos);
    EXPECT_NE(after.find("Ü"), std::string::npos);
    // The next characters are upper case only.
    for (const std::string& text : {after, Streets(g, 0, u"").chars, Municipalities(g, u"").chars})
        EXPECT_EQ(Utf8(Utf8ToWide(CStrA(text.c_str()))), text) << text;
}

TEST_F(GeneratedCountry, StreetsStoredTwiceAppearOncePerHouseNumberSet)
{
    // Find a municipality with a street stored under two names.
    for (u32 m = 0; m < g.GetMunicipalityCount(); m++)
    {
        const u32 streets = g.GetMunicipalityStreetCount(m);
        std::map<i32, std::vector<std::string>> bySet;
        u32 withoutSet = 0;
        for (u32 k = 0; k < streets; k++)
        {
            StreetRecord s;
            ASSERT_EQ(g.GetMunicipalityStreet(m, k, &s), 1u);
            if (s.houseNumberSet < 0)
                withoutSet++;
            else
                bySet[s.houseNumberSet].push_back(Utf8(s.name));
        }
        const auto twin = std::find_if(bySet.begin(), bySet.end(), [](const auto& e) { return e.second.size() == 2; });
        if (twin == bySet.end())
            continue;
        // Each set once; streets without a set are streets of their own.
        const SearchAnswer all = Streets(g, m, u"");
        EXPECT_EQ(all.count, bySet.size() + withoutSet);
        // Typing the short form finds that record; both names fit a common
        // beginning once.
        const std::string& a = twin->second[0];
        const std::string& b = twin->second[1];
        size_t common = 0;
        while (common < a.size() && common < b.size() && a[common] == b[common])
            common++;
        const CStr prefix = Utf8ToWide(CStrA(a.substr(0, std::min<size_t>(common, 4)).c_str()));
        const SearchAnswer found = Streets(g, m, prefix);
        EXPECT_EQ(std::count(found.names.begin(), found.names.end(), a) +
                      std::count(found.names.begin(), found.names.end(), b),
                  1);
        return;
    }
    FAIL() << "the generated country has no street stored twice";
}

TEST_F(GeneratedCountry, PointsOfInterestByMunicipalityAndWord)
{
    const u16 category = 7001;
    PoiCategoryRecord record;
    ASSERT_EQ(g.GetPoiCategory(category, &record), 1u);
    ASSERT_GT(record.groups.size(), 3u);
    // Every group fits the empty text, in order; the first group comes back.
    std::vector<u32> groups;
    NextCharSet set;
    u32 count = 0, first = 99;
    EXPECT_EQ(g.SearchPoiMunicipalities(category, u"", groups, set, &count, 0, 1000, &first), 1u);
    EXPECT_EQ(count, record.groups.size());
    ASSERT_EQ(groups.size(), record.groups.size());
    for (u32 i = 0; i < groups.size(); i++)
        EXPECT_EQ(groups[i], i);
    EXPECT_EQ(first, 0u);
    // A town's own name finds its group first.
    MunicipalityRecord town;
    const u32 pick = static_cast<u32>(record.groups.size() / 2);
    ASSERT_EQ(g.GetMunicipality(static_cast<u32>(record.groups[pick].municipality), &town), 1u);
    EXPECT_EQ(g.SearchPoiMunicipalities(category, town.name, groups, set, &count, 0, 1000, &first), 1u);
    EXPECT_EQ(record.groups[first].municipality, record.groups[pick].municipality);

    // The points of that group: every word start of every name.
    const u32 size = static_cast<u32>(record.groups[pick].count);
    const SearchAnswer all = Pois(g, category, pick, u"");
    EXPECT_EQ(all.count, size);
    EXPECT_FALSE(all.chars.empty());
    // A word inside the name, typed in lower case, and a bracketed brand.
    SearchResultRecord poi;
    ASSERT_EQ(g.GetPoiInGroup(0, category, pick, &poi), 1u);
    const std::string name = Utf8(poi.name);
    const std::string second = name.substr(name.find(' ') + 1, 3);
    const SearchAnswer byWord = Pois(g, category, pick, Utf8ToWide(CStrA(second.c_str())));
    EXPECT_NE(std::find(byWord.names.begin(), byWord.names.end(), name), byWord.names.end()) << second;
    EXPECT_EQ(Pois(g, category, pick, u"ZZZ").count, 0u);
    EXPECT_EQ(Pois(g, category, static_cast<u32>(record.groups.size()), u"").result, 0u);
}

namespace
{
// The words of a name, split where the searches split them: at a blank or
// the character 7 (a hyphen belongs to its word).
template <class Text> std::vector<std::u32string> NameWords(const Text& name, u32 length)
{
    std::vector<std::u32string> words(1);
    for (u32 i = 0; i < length; i++)
    {
        const u32 c = static_cast<u32>(name.GetAt(i)) & (sizeof(name.GetAt(i)) == 1 ? 0xFF : 0xFFFF);
        if (IsSearchSeparator(c))
        {
            if (!words.back().empty())
                words.emplace_back();
        }
        else
        {
            words.back().push_back(static_cast<char32_t>(FoldSearchChar(c)));
        }
    }
    return words;
}

bool SomeWordBegins(const std::vector<std::u32string>& words, const std::u32string& typed)
{
    return std::any_of(words.begin(), words.end(), [&](const std::u32string& w) { return w.rfind(typed, 0) == 0; });
}

// The street a record stands for in a list: its house-number set, or the
// record itself when it has none.
i64 StreetKey(const StreetRecord& r)
{
    return r.houseNumberSet >= 0 ? r.houseNumberSet : -1 - static_cast<i64>(r.index);
}
} // namespace

// A town of 10,931 street records in 86 blocks: a street is found by any of
// its words, typed alone or with its other words in any order, wherever its
// name sorts, and the count is the number of streets listed. Expected lists
// come from the words of every record, in both of its forms.
TEST(GeneratedTown, EveryStreetIsFoundByEachOfItsWords)
{
    SearchFolder folder;
    SyntheticCountrySpec spec;
    spec.municipalities = 20;
    spec.cityStreets = 10000;
    AddressDbWriter writer;
    AddSyntheticCountry(spec, writer);
    ASSERT_TRUE(folder.Add("deu", writer));
    CGeocoder& g = folder.geocoder;
    // The town: the municipality with the most streets.
    u32 town = 0;
    MunicipalityRecord m;
    for (u32 k = 0; k < g.GetMunicipalityCount(); k++)
    {
        MunicipalityRecord r;
        ASSERT_EQ(g.GetMunicipality(k, &r), 1u);
        if (r.streetCount > m.streetCount)
        {
            m = r;
            town = k;
        }
    }

    struct Street
    {
        StreetRecord record;
        std::vector<std::u32string> words;  // of the name
        std::vector<std::u32string> words8; // of the 8-bit search form
    };
    std::vector<Street> streets;
    std::map<std::u32string, CStr> typedWords; // folded -> as typed (upper case)
    for (u32 k = 0; k < m.streetCount; k++)
    {
        Street s;
        ASSERT_EQ(g.GetMunicipalityStreet(town, k, &s.record), 1u);
        s.record.index = static_cast<i32>(m.firstStreet + k);
        s.words = NameWords(s.record.name, s.record.name.GetLength());
        s.words8 = NameWords(s.record.searchName, s.record.searchName.GetLength());
        // Every word with a letter; house numbers in names are words too,
        // but one in fifty is enough of them.
        CStr upper = s.record.name;
        upper.MakeUpper();
        u32 start = 0;
        for (u32 i = 0; i <= upper.GetLength(); i++)
        {
            if (i < upper.GetLength() && !IsSearchSeparator(upper.GetAt(i)))
                continue;
            const CStr word = upper.Mid(start, i - start);
            start = i + 1;
            if (word.IsEmpty())
                continue;
            const bool number = word.GetAt(0) >= u'0' && word.GetAt(0) <= u'9';
            if (!number || k % 50 == 0)
                typedWords.emplace(NameWords(word, word.GetLength())[0], word);
        }
        streets.push_back(std::move(s));
    }
    ASSERT_GT(streets.size(), 10000u);
    DataSectionTable table;
    ASSERT_TRUE(g.GetSectionTable(kSectionStreets, table));
    ASSERT_GT(table.blockCount, 80u);

    auto search = [&](const CStr& typed, u32 limit, u32& count) {
        std::vector<StreetRecord> results;
        NextCharSet chars;
        EXPECT_EQ(g.SearchStreets(town, typed, results, chars, &count, 0, limit), 1u);
        return results;
    };
    u32 checked = 0;
    for (const auto& [folded, typed] : typedWords)
    {
        SCOPED_TRACE(Utf8(typed));
        const CStrA typed8 = TransliterateByCodePage(typed, kCodePageLatin, /*upper=*/true);
        const std::u32string folded8 = NameWords(typed8, typed8.GetLength())[0];
        std::set<i64> want;
        for (const Street& s : streets)
        {
            if (SomeWordBegins(s.words, folded) || SomeWordBegins(s.words8, folded8))
                want.insert(StreetKey(s.record));
        }
        u32 count = 0;
        const std::vector<StreetRecord> results = search(typed, 100000, count);
        std::set<i64> got;
        for (const StreetRecord& r : results)
            got.insert(StreetKey(r));
        EXPECT_EQ(count, results.size());
        EXPECT_EQ(got.size(), results.size());
        EXPECT_EQ(got, want);
        checked++;
    }
    EXPECT_GT(checked, 100u);

    // "Am Ahornhof …": all of them by the second word, and a list cut to 20
    // still counts them all.
    u32 all = 0, cut = 0;
    const size_t ahornhof = search(u"AHORNHOF", 100000, all).size();
    EXPECT_GT(ahornhof, 50u);
    EXPECT_EQ(all, ahornhof);
    EXPECT_EQ(search(u"AHORNHOF", 20, cut).size(), 20u);
    EXPECT_EQ(cut, all);

    // Several words in any order: every 97th street with more than one word,
    // its words typed last to first, the last one cut to two letters.
    for (size_t i = 0; i < streets.size(); i += 97)
    {
        const StreetRecord& r = streets[i].record;
        CStr upper = r.name;
        upper.MakeUpper();
        std::vector<CStr> words;
        u32 start = 0;
        for (u32 k = 0; k <= upper.GetLength(); k++)
        {
            if (k == upper.GetLength() || upper.GetAt(k) == u' ')
            {
                if (k > start)
                    words.push_back(upper.Mid(start, k - start));
                start = k + 1;
            }
        }
        if (words.size() < 2 || words.size() > CSearchWords::kMaxWords)
            continue;
        CStr typed;
        for (size_t w = words.size(); w-- > 0;)
            typed += w == 0 ? words[w].Left(2) : words[w] + CStr(u" ");
        SCOPED_TRACE(Utf8(typed));
        u32 count = 0;
        const std::vector<StreetRecord> results = search(typed, 100000, count);
        EXPECT_EQ(count, results.size());
        EXPECT_TRUE(std::any_of(results.begin(), results.end(),
                                [&](const StreetRecord& f) { return StreetKey(f) == StreetKey(r); }));
    }
}

// In a Cyrillic database the user types Latin letters: the POI municipality
// search converts them (the dialogs do so for the municipality search).
TEST(CyrillicDatabase, TypedLatinLettersFindCyrillicNames)
{
    SearchFolder folder;
    folder.folder.countries.AddCountry(u"rus");
    AddressDbOptions options;
    options.codePage = kCodePageCyrillic;
    AddressDbWriter writer(options);
    const char16_t* const towns[] = {u"Москва", u"Мурманск", u"Шахты", u"Санкт-Петербург"};
    u32 id = 1;
    for (const char16_t* name : towns)
    {
        MunicipalityRecord m;
        m.name = name;
        const u32 handle = writer.AddMunicipality(m);
        SearchResultRecord poi;
        poi.poiId = static_cast<i32>(id++);
        poi.municipality = static_cast<i32>(handle);
        poi.category = 7001;
        poi.name = u"Гостиница";
        writer.AddPoi(poi);
    }
    writer.AddPoiCategory(7001, 7001);
    ASSERT_TRUE(folder.Add("rus", writer));
    CGeocoder& g = folder.geocoder;
    EXPECT_EQ(g.GetCodePage(0), static_cast<i32>(kCodePageCyrillic));

    EXPECT_EQ(Municipalities(g, LatinToCyrillic(u"mosk")), (SearchAnswer{1, 1, "VВ", {"Москва"}}));
    EXPECT_EQ(Municipalities(g, u"MOSK").count, 0u); // unconverted Latin fits no Cyrillic name
    EXPECT_EQ(Municipalities(g, u"М"), (SearchAnswer{1, 2, "OUОУ", {"Москва", "Мурманск"}}));

    struct Case
    {
        const char16_t* typed;
        u32 count;
        Names towns;
    };
    const Case cases[] = {
        {u"MOSK", 1, {"Москва"}},
        {u"mosk", 1, {"Москва"}},
        {u"SH", 1, {"Шахты"}}, // two Latin letters, one Cyrillic
        {u"SANKT-P", 1, {"Санкт-Петербург"}},
        {u"M", 2, {"Москва", "Мурманск"}},
        {u"X", 0, {}},
    };
    PoiCategoryRecord category;
    ASSERT_EQ(g.GetPoiCategory(7001, &category), 1u);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Utf8(c.typed));
        const SearchAnswer a = PoiMunicipalities(g, 7001, c.typed);
        EXPECT_EQ(a.count, c.count);
        Names found;
        for (const std::string& group : a.names)
        {
            CStr place;
            found.push_back(Utf8(*g.GetPoiGroupPlaceText(&place, 7001, static_cast<u32>(std::stoul(group)))));
        }
        EXPECT_EQ(found, c.towns);
    }
}

TEST(SearchLimits, CountsAndTheClosestList)
{
    SearchFolder folder;
    AddressDbWriter writer = MakeTestWriter(MakeTestAddressData());
    ASSERT_TRUE(folder.Add("deu", writer));
    CGeocoder& g = folder.geocoder;
    // Ährenfeld, Berlin, Potsdam, Zossen in blocks of two.
    EXPECT_EQ(Municipalities(g, u""), (SearchAnswer{1, 4, "ABPZÄ", {"Ährenfeld", "Berlin", "Potsdam", "Zossen"}}));
    EXPECT_EQ(Municipalities(g, u"A"), (SearchAnswer{1, 1, "H", {"Ährenfeld"}}));
    EXPECT_EQ(Municipalities(g, u"Ä"), (SearchAnswer{1, 1, "H", {"Ährenfeld"}}));
    // Without countAll the scan stops at the limit, and so does the count.
    EXPECT_EQ(Municipalities(g, u"", /*countAll=*/false, 2), (SearchAnswer{1, 2, "ABÄ", {"Ährenfeld", "Berlin"}}));
    EXPECT_EQ(Municipalities(g, u"", /*countAll=*/true, 2).count, 4u);
    // Nothing fits: the last candidate block from the closest name on.
    EXPECT_EQ(Municipalities(g, u"POTX"), (SearchAnswer{1, 0, "", {"Potsdam", "Zossen"}}));
    EXPECT_EQ(Municipalities(g, u"ZZ"), (SearchAnswer{1, 0, "", {"Zossen"}}));
    std::vector<MunicipalityRecord> found;
    EXPECT_EQ(g.FindMunicipalities(u"BER", found), 1u);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, u"Berlin");
    // Point-of-interest municipalities: with limit 0 and a short text there
    // is nothing to scan; a group is found only when one fits.
    EXPECT_EQ(PoiMunicipalities(g, 7001, u"BE", 0), (SearchAnswer{0, 0, "", {}}));
    EXPECT_EQ(PoiMunicipalities(g, 7001, u"BER", 0), (SearchAnswer{0, 1, "L", {}}));
    EXPECT_EQ(PoiMunicipalities(g, 7001, u"B"), (SearchAnswer{1, 1, "E", {"1"}}));
    EXPECT_EQ(PoiMunicipalities(g, 7001, u"X"), (SearchAnswer{0, 0, "", {}}));
    EXPECT_EQ(PoiMunicipalities(g, 6999, u"").result, 0u);
}
