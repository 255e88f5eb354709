// Address searches per keystroke, as the address dialog runs them: for
// every typed beginning of 0 to 6 letters of a name, the count and the
// next-character set (municipalities counting all with one result, streets
// of the city without results). A city-sized database: a country of 2,000
// towns with a city of 10,000 streets. Each keystroke is timed on its own;
// the goal is a 99th percentile of at most 5 ms with the search cache file
// (devices of its kind took 100 to 200 ms a search criterion). The same
// keystrokes without the cache, and the rebuild's time and file size, for
// comparison.
#include "addressdb/geocoder.h"
#include "bench/temp_dir.h"
#include "core/text_convert.h"
#include "tools/addresswrite/synthetic_country.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <vector>

namespace
{
constexpr u32 kTowns = 2000;
constexpr u32 kCityStreets = 10000;
constexpr u32 kLongestPrefix = 6;

struct City
{
    City()
    {
        SyntheticCountrySpec spec;
        spec.municipalities = kTowns;
        spec.cityStreets = kCityStreets;
        spec.poiCategories = 5;
        spec.poisPerMunicipality = 3;
        AddressDbWriter writer;
        AddSyntheticCountry(spec, writer);
        std::string error;
        std::filesystem::create_directories(dir.Path("maps"));
        if (!writer.Write(dir.Path("maps/deu.gc"), error))
            std::fprintf(stderr, "address database: %s\n", error.c_str());
        countries.AddKnownCountries();
        countries.AddDataPath(Utf8ToWide(CStrA(dir.Path("maps").c_str())));
        if (geocoder.SelectCountryByName(u"deu") != 1)
            std::fprintf(stderr, "the address database did not open\n");
        // The city is the town with the most streets.
        for (u32 m = 0; m < geocoder.GetMunicipalityCount(); m++)
        {
            MunicipalityRecord r;
            if (geocoder.GetMunicipality(m, &r) && r.streetCount > cityStreets)
            {
                cityStreets = r.streetCount;
                city = m;
            }
            if (m % 7 == 0)
                towns.push_back(r.name);
        }
        for (u32 k = 0; k < cityStreets; k += 31)
        {
            StreetRecord s;
            if (geocoder.GetMunicipalityStreet(city, k, &s) && s.name.IsNotEmpty())
                streets.push_back(s.name);
        }
    }

    // Rebuilds the cache once; later calls find it built.
    void EnsureCache()
    {
        if (rebuildMs > 0)
            return;
        const auto start = std::chrono::steady_clock::now();
        u32 written = 0;
        geocoder.RebuildSearchCache(u"deu", nullptr, &written);
        rebuildMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        cacheBytes = std::filesystem::file_size(dir.Path("maps/deu.gccache"));
    }

    BenchTempDir dir;
    CCountryList countries;
    CGeocoder geocoder{&countries, nullptr};
    u32 city = 0;
    u32 cityStreets = 0;
    std::vector<CStr> towns;   // every 7th town name
    std::vector<CStr> streets; // every 31st street of the city
    double rebuildMs = 0;
    u64 cacheBytes = 0;
};

City& Shared()
{
    static City city;
    return city;
}

// Times every keystroke of every name (its beginnings of 0 to 6 letters)
// and reports the percentiles in milliseconds.
template <class Search>
void TimeKeystrokes(benchmark::State& state, const std::vector<CStr>& names, Search search)
{
    std::vector<double> ms;
    for (auto _ : state)
    {
        for (const CStr& name : names)
        {
            for (u32 n = 0; n <= kLongestPrefix && n <= name.GetLength(); n++)
            {
                const CStr typed = name.Left(n);
                const auto start = std::chrono::steady_clock::now();
                search(typed);
                ms.push_back(
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            }
        }
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))]; };
    state.counters["keystrokes"] = static_cast<double>(ms.size());
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = ms.empty() ? 0.0 : ms.back();
}

void BM_MunicipalityKeystrokes(benchmark::State& state)
{
    City& c = Shared();
    c.EnsureCache();
    c.geocoder.AllowSearchCache(state.range(0) != 0);
    TimeKeystrokes(state, c.towns, [&](const CStr& typed) {
        std::vector<MunicipalityRecord> results;
        NextCharSet chars;
        u32 count = 0;
        c.geocoder.SearchMunicipalities(typed, results, chars, &count, /*countAll=*/true, 0, /*limit=*/1);
        benchmark::DoNotOptimize(count);
    });
    c.geocoder.AllowSearchCache(true);
}
BENCHMARK(BM_MunicipalityKeystrokes)->ArgName("cache")->Arg(1)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_CityStreetKeystrokes(benchmark::State& state)
{
    City& c = Shared();
    c.EnsureCache();
    c.geocoder.AllowSearchCache(state.range(0) != 0);
    TimeKeystrokes(state, c.streets, [&](const CStr& typed) {
        std::vector<StreetRecord> results;
        NextCharSet chars;
        u32 count = 0;
        c.geocoder.SearchStreets(c.city, typed, results, chars, &count, 0, /*limit=*/0);
        benchmark::DoNotOptimize(count);
    });
    c.geocoder.AllowSearchCache(true);
    state.counters["city_streets"] = c.cityStreets;
}
BENCHMARK(BM_CityStreetKeystrokes)->ArgName("cache")->Arg(1)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_RebuildCache(benchmark::State& state)
{
    City& c = Shared();
    for (auto _ : state)
    {
        c.rebuildMs = 0;
        c.EnsureCache();
    }
    state.counters["rebuild_ms"] = c.rebuildMs;
    state.counters["cache_bytes"] = static_cast<double>(c.cacheBytes);
    state.counters["database_bytes"] = static_cast<double>(std::filesystem::file_size(c.dir.Path("maps/deu.gc")));
}
BENCHMARK(BM_RebuildCache)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
