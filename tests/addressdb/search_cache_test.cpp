// The search cache files: the rebuild's file answers every prefix shorter
// than its depth as the record scan does (the kit's Berlin, a generated
// country, a Cyrillic database); a cache that is truncated, corrupt or built
// from another database is not used; the older headerless form is read; the
// rebuild's edge cases, its logs and a failed write.
#include "addressdb/search_cache.h"
#include "core/text_convert.h"
#include "tests/addressdb/search_test_util.h"
#include "tests/support/default_maps.h"
#include "tools/addresswrite/synthetic_country.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>

namespace
{
using Search = std::function<SearchAnswer(const CStr& typed)>;

// Every prefix the cache holds a node for (from the root down the next
// characters, shorter than depth) answers with the cache as without it.
// Returns the number of prefixes checked.
u32 ExpectCacheAgreesWithScan(CGeocoder& g, const Search& search, u32 depth, const std::string& what)
{
    std::vector<CStr> prefixes{CStr()};
    for (size_t i = 0; i < prefixes.size(); i++)
    {
        const CStr prefix = prefixes[i];
        g.AllowSearchCache(false);
        const SearchAnswer scan = search(prefix);
        g.AllowSearchCache(true);
        const SearchAnswer cached = search(prefix);
        EXPECT_EQ(cached, scan) << what << " \"" << Utf8(prefix) << "\"";
        if (prefix.GetLength() + 1 >= depth)
            continue;
        const CStr next = Utf8ToWide(CStrA(scan.chars.c_str()));
        for (u32 k = 0; k < next.GetLength(); k++)
            prefixes.push_back(prefix + next.GetAt(k));
    }
    return static_cast<u32>(prefixes.size());
}

// The cache beside the selected database, checked for its stamp.
bool CacheServes(SearchFolder& f, const std::string& code, CSearchCache& cache)
{
    return cache.Open(f.DatabasePath(code)) && cache.IsFor(SearchCacheStamp(f.DatabasePath(code)));
}

// Every level of the selected database agrees; municipalities whose index
// is not a multiple of streetStep are left out of the street level.
void ExpectAllLevelsAgree(SearchFolder& f, const std::string& code, u32 streetStep)
{
    CGeocoder& g = f.geocoder;
    CSearchCache cache;
    ASSERT_TRUE(CacheServes(f, code, cache));
    const u32 checked = ExpectCacheAgreesWithScan(
        g, [&](const CStr& t) { return Municipalities(g, t, /*countAll=*/true, 1); },
        cache.GetDepth(kCacheMunicipalities), "municipalities");
    EXPECT_GT(checked, 1u);
    for (u32 m = 0; m < g.GetMunicipalityCount(); m += streetStep)
    {
        ExpectCacheAgreesWithScan(
            g, [&](const CStr& t) { return Streets(g, m, t); }, cache.GetDepth(kCacheStreets),
            "streets of " + std::to_string(m));
    }
    for (u32 c = 7000; c < 7000 + g.GetPoiCategoryCount(); c++)
    {
        const u16 category = static_cast<u16>(c);
        ExpectCacheAgreesWithScan(
            g, [&](const CStr& t) { return PoiMunicipalities(g, category, t, 1000); },
            cache.GetDepth(kCachePoiMunicipalities), "POI municipalities of " + std::to_string(c));
        for (u32 group = 0; group < g.GetPoiCategoryGroupCount(category); group++)
        {
            g.AllowSearchCache(false);
            const SearchAnswer scan = Pois(g, category, group, u"", 0);
            g.AllowSearchCache(true);
            EXPECT_EQ(Pois(g, category, group, u"", 0), scan) << "POIs of " << c << "/" << group;
        }
    }
}

bool Rebuild(SearchFolder& f, const char16_t* country = u"")
{
    u32 written = 0;
    return f.geocoder.RebuildSearchCache(country, nullptr, &written) && written > 0;
}

std::vector<uint8_t> ReadBytes(SearchFolder& f, const std::string& name)
{
    const std::string s = f.folder.dir.ReadFile("maps/" + name);
    return std::vector<uint8_t>(s.begin(), s.end());
}

void WriteBytes(SearchFolder& f, const std::string& name, const std::vector<uint8_t>& bytes)
{
    ASSERT_TRUE(f.folder.dir.WriteFile("maps/" + name, std::string(bytes.begin(), bytes.end())));
}

u32 U32At(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<u32>(b[at + 3]) << 24;
}

// The same file in the older form: four words instead of the header, the
// version 3 giving the depths 4, 2, 3 and 1 that the rebuild gives "deu".
std::vector<uint8_t> OldForm(std::vector<uint8_t> bytes)
{
    const u32 root = U32At(bytes, 16);
    PatchU32(bytes, 0, root | 3u << 16);
    for (u32 k = 1; k < 4; k++)
        PatchU32(bytes, 4 * k, U32At(bytes, 16 + 4 * k));
    return bytes;
}

SyntheticCountrySpec SmallCountry()
{
    SyntheticCountrySpec spec;
    spec.municipalities = 120;
    return spec;
}

AddressDbWriter Writer(const SyntheticCountrySpec& spec)
{
    AddressDbWriter w;
    AddSyntheticCountry(spec, w);
    return w;
}
} // namespace

TEST(SearchCache, BerlinAnswersAsTheScan)
{
    const std::string missing = MissingDefaultMapSource();
    if (!missing.empty())
        GTEST_SKIP() << missing << " is missing (scripts/bootstrap installs sumo-tools, python-osmnx-doc)";
    SearchFolder f;
    MapCompileReport berlin, oakland;
    std::string error;
    ASSERT_TRUE(CompileDefaultMaps(VQ_SOURCE_DIR, f.folder.dir.Root(), berlin, oakland, error)) << error;
    f.geocoder.SetAddressFilesUnscanned();
    ASSERT_EQ(f.geocoder.SelectCountryByName(u"deu"), 1);
    ASSERT_TRUE(Rebuild(f));
    for (const char* code : {"deu", "usa"})
    {
        SCOPED_TRACE(code);
        ASSERT_EQ(f.geocoder.SelectCountryByName(Utf8ToWide(CStrA(code))), 1);
        ExpectAllLevelsAgree(f, code, 1);
    }
}

TEST(SearchCache, GeneratedCountryAnswersAsTheScan)
{
    SearchFolder f;
    SyntheticCountrySpec spec = SmallCountry();
    spec.cityStreets = 300;
    ASSERT_TRUE(f.Add("deu", Writer(spec)));
    ASSERT_TRUE(Rebuild(f));
    ExpectAllLevelsAgree(f, "deu", 7);
    // Typed in lower case, and a prefix of three letters: still the cache.
    CGeocoder& g = f.geocoder;
    for (const char16_t* typed : {u"b", u"mü", u"BAD", u"gro"})
    {
        g.AllowSearchCache(false);
        const SearchAnswer scan = Municipalities(g, typed, true, 1);
        g.AllowSearchCache(true);
        EXPECT_EQ(Municipalities(g, typed, true, 1), scan) << Utf8(typed);
    }
}

// In a Cyrillic database the POI municipality search walks the cache with
// the converted text: "SH" is one letter, Ш.
TEST(SearchCache, CyrillicPoiMunicipalitiesWalkTheConvertedTextMended)
{
    SearchFolder f;
    f.folder.countries.AddCountry(u"rus");
    AddressDbOptions options;
    options.codePage = 1251;
    AddressDbWriter w(options);
    u32 id = 1;
    for (const char16_t* name : {u"Москва", u"Мурманск", u"Шахты", u"Шуя"})
    {
        MunicipalityRecord m;
        m.name = name;
        SearchResultRecord p;
        p.municipality = static_cast<i32>(w.AddMunicipality(m));
        p.poiId = static_cast<i32>(id++);
        p.category = 7001;
        p.name = u"Аптека";
        w.AddPoi(p);
    }
    w.AddPoiCategory(7001, 7001);
    ASSERT_TRUE(f.Add("rus", w));
    ASSERT_TRUE(Rebuild(f));
    CSearchCache cache;
    ASSERT_TRUE(CacheServes(f, "rus", cache));
    EXPECT_EQ(cache.GetDepth(kCachePoiMunicipalities), 5u);
    for (const char16_t* typed : {u"SH", u"SHA", u"MOSK", u"M", u"MU"})
    {
        f.geocoder.AllowSearchCache(false);
        const SearchAnswer scan = PoiMunicipalities(f.geocoder, 7001, typed, 10);
        f.geocoder.AllowSearchCache(true);
        EXPECT_EQ(PoiMunicipalities(f.geocoder, 7001, typed, 10), scan) << Utf8(typed);
        EXPECT_GT(scan.count, 0u) << Utf8(typed);
    }
}

TEST(SearchCache, UsedAsReadAndInTheOlderForm)
{
    SearchFolder f;
    ASSERT_TRUE(f.Add("deu", Writer(SmallCountry())));
    ASSERT_TRUE(Rebuild(f));
    const std::vector<uint8_t> built = ReadBytes(f, "deu.gccache");
    ASSERT_GT(built.size(), 64u);
    EXPECT_EQ(std::string(built.begin(), built.begin() + 4), std::string("GCC\x03"));
    EXPECT_EQ(U32At(built, 16), 32u);
    CGeocoder& g = f.geocoder;
    const SearchAnswer scan = Municipalities(g, u"");
    // Nothing cross-checks a cache against its database: a count changed in
    // the file is what the search reports, so the file is what it read.
    std::vector<uint8_t> changed = built;
    PatchU32(changed, 32, 12345);
    WriteBytes(f, "deu.gccache", changed);
    EXPECT_EQ(Municipalities(g, u"").count, 12345u);
    WriteBytes(f, "deu.gccache", OldForm(changed));
    EXPECT_EQ(Municipalities(g, u"").count, 12345u);
    WriteBytes(f, "deu.gccache", OldForm(built));
    EXPECT_EQ(Municipalities(g, u""), scan);
    ExpectAllLevelsAgree(f, "deu", 11);

    struct Depths
    {
        u32 v;
        u8 municipalities, streets, poiMunicipalities;
    };
    for (const Depths& d : {Depths{1, 3, 2, 2}, Depths{2, 4, 3, 3}, Depths{3, 4, 2, 3}})
    {
        const SearchCacheDepths got = OldSearchCacheDepths(d.v);
        EXPECT_EQ(got.depth[kCacheMunicipalities], d.municipalities) << d.v;
        EXPECT_EQ(got.depth[kCacheStreets], d.streets) << d.v;
        EXPECT_EQ(got.depth[kCachePoiMunicipalities], d.poiMunicipalities) << d.v;
        EXPECT_EQ(got.depth[kCachePois], 1) << d.v;
    }
}

// A cache built for another database, or one cut short or damaged, gives
// way to the scan instead of wrong counts.
TEST(SearchCache, StaleTruncatedAndCorruptCachesAreIgnored)
{
    SearchFolder f;
    CGeocoder& g = f.geocoder;
    ASSERT_TRUE(f.Add("deu", Writer(SmallCountry())));
    ASSERT_TRUE(Rebuild(f));
    const std::vector<uint8_t> built = ReadBytes(f, "deu.gccache");
    const std::vector<const char16_t*> typed = {u"", u"A", u"B", u"MU", u"GRO", u"SANKT"};
    auto expectScan = [&](const std::string& what) {
        for (const char16_t* t : typed)
        {
            g.AllowSearchCache(false);
            const SearchAnswer scan = Municipalities(g, t);
            const SearchAnswer streets = Streets(g, 0, t);
            g.AllowSearchCache(true);
            EXPECT_EQ(Municipalities(g, t), scan) << what << " \"" << Utf8(t) << "\"";
            EXPECT_EQ(Streets(g, 0, t), streets) << what << " \"" << Utf8(t) << "\"";
        }
    };

    // Stale: the database changed after the rebuild (another seed).
    SyntheticCountrySpec other = SmallCountry();
    other.seed = 2;
    g.Close();
    ASSERT_TRUE(f.Add("deu", Writer(other)));
    std::vector<uint8_t> stale = built;
    PatchU32(stale, 32, 12345); // would show if it were read
    WriteBytes(f, "deu.gccache", stale);
    EXPECT_NE(Municipalities(g, u"").count, 12345u);
    expectScan("stale");
    ASSERT_TRUE(Rebuild(f));
    const std::vector<uint8_t> fresh = ReadBytes(f, "deu.gccache");
    EXPECT_NE(fresh, built);

    // Truncated anywhere.
    for (size_t length : {size_t(0), size_t(3), size_t(15), size_t(20), size_t(40), fresh.size() / 3, fresh.size() / 2,
                          fresh.size() - 1})
    {
        WriteBytes(f, "deu.gccache", std::vector<uint8_t>(fresh.begin(), fresh.begin() + length));
        expectScan("cut at " + std::to_string(length));
    }

    // Damaged fields: an unknown version, a directory past the end, the
    // root's text running past the end, child offsets out of the file or 0.
    const u32 rootChars = U32At(fresh, 32 + 4) & 0xFFFF;
    const size_t rootTable = 32 + 6 + 2 * rootChars;
    struct Damage
    {
        const char* what;
        size_t at;
        std::vector<uint8_t> bytes;
    };
    const Damage damages[] = {
        {"version 9", 3, {9}},
        {"directory offset", 4, {0xF0, 0xFF}},
        {"directory size", 6, {4, 0}},
        {"root text length", 36, {0xFF, 0xFF}},
        {"child offset past the end", rootTable, {0xF0, 0xFF, 0xFF, 0xFF}},
        {"child offset 0", rootTable + 4, {0, 0, 0, 0}},
        {"street table past the end", 20, {0xF0, 0xFF, 0xFF, 0x7F}},
    };
    for (const Damage& d : damages)
    {
        std::vector<uint8_t> bad = fresh;
        std::copy(d.bytes.begin(), d.bytes.end(), bad.begin() + static_cast<std::ptrdiff_t>(d.at));
        WriteBytes(f, "deu.gccache", bad);
        expectScan(d.what);
    }
}

// The stamp of an opened database is worked out by a job of its own: the
// same value as read at once, none for a missing file, none once cancelled,
// and a database closed or reopened while its job runs leaves nothing
// behind (the job is stopped and joined).
TEST(SearchCache, StampJobGivesTheFileStamp)
{
    SearchFolder f;
    ASSERT_TRUE(f.Add("deu", Writer(SmallCountry())));
    const CStr path = f.DatabasePath("deu");
    const u32 want = SearchCacheStamp(path);
    ASSERT_NE(want, 0u);
    {
        CDatabaseStampJob job;
        EXPECT_EQ(job.Get(), 0u); // nothing started
        job.Start(path);
        EXPECT_EQ(job.Get(), want);
        EXPECT_EQ(job.Get(), want);
        job.Start(f.DatabasePath("none"));
        EXPECT_EQ(job.Get(), 0u);
        job.Start(path);
        job.Start(path); // the first one cancelled
        EXPECT_EQ(job.Get(), want);
        job.Cancel();
        EXPECT_EQ(job.Get(), 0u);
        job.Start(path); // still running when the job goes
    }
    std::atomic<bool> cancelled{true};
    EXPECT_EQ(SearchCacheStamp(path, &cancelled), 0u);

    // With a cache beside it the geocoder starts the job on every opening;
    // searches between quick reopenings still answer as the scan does.
    ASSERT_TRUE(Rebuild(f));
    CGeocoder& g = f.geocoder;
    g.AllowSearchCache(false);
    const SearchAnswer scan = Municipalities(g, u"B");
    g.AllowSearchCache(true);
    for (int round = 0; round < 5; round++)
    {
        g.Close();
        ASSERT_EQ(g.SelectCountryByName(u"deu"), 1);
        if (round % 2 == 0)
            EXPECT_EQ(Municipalities(g, u"B"), scan);
    }
}

TEST(SearchCache, RebuildEdgeCases)
{
    SearchFolder f;
    CGeocoder& g = f.geocoder;
    // A country whose towns have no streets and whose categories have no
    // points; a second country to select.
    SyntheticCountrySpec bare;
    bare.municipalities = 30;
    bare.streetsPerMunicipality = 0;
    bare.poiCategories = 2;
    bare.poisPerMunicipality = 0;
    ASSERT_TRUE(f.Add("aut", Writer(bare)));
    ASSERT_TRUE(f.Add("deu", Writer(SmallCountry())));

    // Nothing selected: nothing written.
    g.Close();
    u32 written = 9;
    EXPECT_TRUE(g.RebuildSearchCache(u"", nullptr, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(std::filesystem::exists(f.CachePath("deu")));
    // A country without a file: nothing written, the selection kept.
    ASSERT_EQ(g.SelectCountryByName(u"deu"), 1);
    EXPECT_TRUE(g.RebuildSearchCache(u"fra", nullptr, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(g.GetCurrentCountry(), u"deu");
    // One country asked for (in any case); the other is left alone.
    EXPECT_TRUE(g.RebuildSearchCache(u"AUT", nullptr, &written));
    EXPECT_EQ(written, 1u);
    EXPECT_EQ(g.GetCurrentCountry(), u"deu");
    EXPECT_TRUE(std::filesystem::exists(f.CachePath("aut")));
    EXPECT_FALSE(std::filesystem::exists(f.CachePath("deu")));

    // No streets: a street table of zeros; no points: zero category entries.
    CSearchCache cache;
    ASSERT_TRUE(cache.Open(f.DatabasePath("aut")));
    ASSERT_NE(cache.GetDirectory(kCacheStreets), 0u);
    for (u32 m = 0; m < bare.municipalities; m++)
    {
        u32 entry = 1;
        EXPECT_TRUE(cache.ReadTableEntry(cache.GetDirectory(kCacheStreets), m, entry));
        EXPECT_EQ(entry, 0u);
    }
    for (u32 level : {kCachePoiMunicipalities, kCachePois})
    {
        for (u32 k : {0u, 1u, 2u, 2999u})
        {
            u32 entry = 1;
            EXPECT_TRUE(cache.ReadTableEntry(cache.GetDirectory(level), k, entry));
            EXPECT_EQ(entry, 0u) << level << "/" << k;
        }
    }

    // Depths: 4 for municipalities outside "rus", so a prefix of three
    // letters is answered from the file and one of four is not.
    ASSERT_TRUE(g.RebuildSearchCache(u"deu", nullptr, &written));
    ASSERT_TRUE(cache.Open(f.DatabasePath("deu")));
    EXPECT_EQ(cache.GetDepth(kCacheMunicipalities), 4u);
    SearchCacheAnswer answer;
    const u32 root = cache.GetDirectory(kCacheMunicipalities);
    EXPECT_TRUE(cache.Walk(root, CacheNodeForm::Wide, 4, u"ABC", "ABC", answer));
    EXPECT_FALSE(cache.Walk(root, CacheNodeForm::Wide, 4, u"ABCD", "ABCD", answer));
    for (const auto& [key, depths] : std::vector<std::pair<const char16_t*, std::vector<u8>>>{
             {u"rus", {5, 5, 5, 1}}, {u"deu", {4, 2, 3, 1}}, {u"", {4, 2, 3, 1}}})
    {
        const SearchCacheDepths d = SearchCacheDepthsFor(key);
        EXPECT_EQ(std::vector<u8>(d.depth, d.depth + 4), depths) << Utf8(key);
    }
}

TEST(SearchCache, RebuildLogsInUtf16)
{
    SearchFolder f;
    SyntheticCountrySpec spec = SmallCountry();
    spec.cityStreets = 40;
    ASSERT_TRUE(f.Add("deu", Writer(spec)));
    ASSERT_TRUE(Rebuild(f));
    const std::string many = f.folder.dir.ReadFile("logs/deu_muns_with_30_or_more_streets.txt");
    ASSERT_GT(many.size(), 2u);
    EXPECT_EQ(many.substr(0, 2), std::string("\xFF\xFE"));
    const CStr text(reinterpret_cast<const char16_t*>(many.data() + 2), static_cast<u32>(many.size() / 2 - 1));
    const std::string lines = Utf8(text);
    EXPECT_EQ(lines.rfind("MUNICIPALITY (STATE) - [COUNTY] - STREET COUNT\n", 0), 0u) << lines;
    // Every town of 30 streets or more, with its region, and no other.
    u32 listed = 0;
    for (u32 m = 0; m < f.geocoder.GetMunicipalityCount(); m++)
    {
        MunicipalityRecord town;
        ASSERT_EQ(f.geocoder.GetMunicipality(m, &town), 1u);
        if (town.streetCount < 30)
            continue;
        RegionRecord region;
        const std::string place =
            town.regionIndex < 0 ? "UND" : (f.geocoder.GetRegion(town.regionIndex, &region), Utf8(region.name));
        const std::string line = Utf8(town.name) + "\t[" + place + "]\t" + std::to_string(town.streetCount) + "\n";
        EXPECT_NE(lines.find(line), std::string::npos) << line;
        listed++;
    }
    EXPECT_EQ(listed, 1u);
    EXPECT_EQ(static_cast<u32>(std::count(lines.begin(), lines.end(), '\n')), listed + 1);
    const std::string few = f.folder.dir.ReadFile("logs/muns_with_0_streets.txt");
    EXPECT_NE(few.find(std::string("N\0O\0 \0M\0U\0N\0I\0C\0I\0P\0A\0L\0I\0T\0Y\0", 30)), std::string::npos);
}

// A key that is more than letters and digits does not go into a log's name.
TEST(SearchCache, OnlyAPlainCountryKeyNamesALogMended)
{
    SearchFolder f;
    f.folder.countries.AddCountry(u"x.y");
    ASSERT_TRUE(f.Add("x.y", Writer(SmallCountry())));
    ASSERT_TRUE(Rebuild(f));
    EXPECT_TRUE(std::filesystem::exists(f.folder.dir.Path("logs/muns_with_30_or_more_streets.txt")));
    EXPECT_FALSE(std::filesystem::exists(f.folder.dir.Path("logs/x.y_muns_with_30_or_more_streets.txt")));
}

// Write errors used to pass unnoticed: a cache that cannot be put in place
// is reported, and the file there stays as it was.
TEST(SearchCache, AFailedWriteIsReportedMended)
{
    SearchFolder f;
    ASSERT_TRUE(f.Add("deu", Writer(SmallCountry())));
    ASSERT_TRUE(std::filesystem::create_directory(f.CachePath("deu")));
    ASSERT_TRUE(f.folder.dir.WriteFile("maps/deu.gccache/keep", "x"));
    TempDir out;
    FILE* report = std::fopen(out.Path("report.txt").c_str(), "w+");
    ASSERT_NE(report, nullptr);
    u32 written = 9;
    EXPECT_FALSE(f.geocoder.RebuildSearchCache(u"", report, &written));
    std::fclose(report);
    EXPECT_EQ(written, 0u);
    EXPECT_NE(out.ReadFile("report.txt").find("cannot write"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(f.CachePath("deu")));
    EXPECT_FALSE(std::filesystem::exists(f.CachePath("deu") + ".tmp"));
    // The searches go on without it.
    EXPECT_EQ(Municipalities(f.geocoder, u"").result, 1u);
}

// A count word that claims more towns than the blocks hold (though no more
// than they could hold) used to be walked: a table entry and a log line for
// every missing town, and a cache that was reported written.
TEST(SearchCache, RebuildRefusesMunicipalitiesThatAreNotThereMended)
{
    SearchFolder f;
    std::vector<uint8_t> bytes;
    std::string error;
    AddressDbLayout where;
    ASSERT_TRUE(Writer(SmallCountry()).Build(bytes, error, &where)) << error;
    // 120 towns in two blocks of 64: the count may say up to 128.
    PatchU32(bytes, where.file.sectionOffset[kSectionMunicipalities], 128);
    WriteBytes(f, "deu.gc", bytes);
    ASSERT_EQ(f.geocoder.SelectCountryByName(u"deu"), 1);
    u32 written = 9;
    EXPECT_FALSE(f.geocoder.RebuildSearchCache(u"", nullptr, &written));
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(std::filesystem::exists(f.CachePath("deu")));
    // The searches go on without it.
    EXPECT_EQ(Municipalities(f.geocoder, u"").result, 1u);
}
