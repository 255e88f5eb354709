// Address searches per keystroke, as the address dialog runs them: for
// every typed beginning of 0 to 6 letters of a name, the count and the
// next-character set (municipalities counting all with one result, streets
// of the city without results, typed from their first or their second
// word). A city-sized database: a country of 2,000
// towns with a city of 10,000 streets. Each keystroke is timed on its own;
// the goal is a 99th percentile of at most 5 ms with the search cache file
// (devices of its kind took 100 to 200 ms a search criterion). The same
// keystrokes without the cache, and the rebuild's time and file size, for
// comparison. The machine may be busy: the slowest keystroke with the cache
// is also counted in instructions (callgrind, in a second run of this
// program that opens the database the first one wrote).
#include "addressdb/geocoder.h"
#include "addressdb/search_cache.h"
#include "bench/callgrind_count.h"
#include "bench/temp_dir.h"
#include "core/text_convert.h"
#include "tools/addresswrite/synthetic_country.h"

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

namespace
{
constexpr u32 kTowns = 2000;
constexpr u32 kCityStreets = 10000;
constexpr u32 kLongestPrefix = 6;
constexpr const char* kCallgrindPassFlag = "--callgrind-pass";
// What the callgrind run is to type, handed over in its environment.
constexpr const char* kEnvRoot = "VQ_ADDRESS_BENCH_ROOT";
constexpr const char* kEnvKind = "VQ_ADDRESS_BENCH_KIND"; // "m" municipalities, "s" the city's streets
constexpr const char* kEnvText = "VQ_ADDRESS_BENCH_TEXT"; // UTF-8

// The slowest keystroke of a timed run: the name and how much of it was typed.
struct Keystroke
{
    CStr name;
    u32 length = 0;
    double ms = 0;
};

// One keystroke as the address dialog runs it.
void SearchMunicipality(CGeocoder& g, const CStr& typed)
{
    std::vector<MunicipalityRecord> results;
    NextCharSet chars;
    u32 count = 0;
    g.SearchMunicipalities(typed, results, chars, &count, /*countAll=*/true, 0, /*limit=*/1);
    benchmark::DoNotOptimize(count);
}

void SearchStreet(CGeocoder& g, u32 city, const CStr& typed)
{
    std::vector<StreetRecord> results;
    NextCharSet chars;
    u32 count = 0;
    g.SearchStreets(city, typed, results, chars, &count, 0, /*limit=*/0);
    benchmark::DoNotOptimize(count);
}

// The town with the most streets.
u32 FindCity(CGeocoder& g, u32* streets = nullptr)
{
    u32 city = 0;
    u32 most = 0;
    for (u32 m = 0; m < g.GetMunicipalityCount(); m++)
    {
        MunicipalityRecord r;
        if (g.GetMunicipality(m, &r) && r.streetCount > most)
        {
            most = r.streetCount;
            city = m;
        }
    }
    if (streets)
        *streets = most;
    return city;
}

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
        city = FindCity(geocoder, &cityStreets);
        for (u32 m = 0; m < geocoder.GetMunicipalityCount(); m += 7)
        {
            MunicipalityRecord r;
            if (geocoder.GetMunicipality(m, &r))
                towns.push_back(r.name);
        }
        for (u32 k = 0; k < cityStreets; k += 31)
        {
            StreetRecord s;
            if (geocoder.GetMunicipalityStreet(city, k, &s) && s.name.IsNotEmpty())
            {
                streets.push_back(s.name);
                const u32 blank = s.name.Find(u' ');
                if (blank < s.name.GetLength())
                    laterWords.push_back(s.name.Mid(blank + 1));
            }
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
    // Their names from the second word on: typed, they find the street by a
    // word its name does not begin with.
    std::vector<CStr> laterWords;
    double rebuildMs = 0;
    u64 cacheBytes = 0;
    Keystroke slowestTown;
    Keystroke slowestStreet;
};

City& Shared()
{
    static City city;
    return city;
}

// Times every keystroke of every name (its beginnings of 0 to 6 letters),
// with the cache when the benchmark's argument is 1, and reports the
// percentiles in milliseconds; the slowest with the cache goes to slowestCached.
template <class Search>
void TimeKeystrokes(benchmark::State& state, CGeocoder& g, const std::vector<CStr>& names, Search search,
                    Keystroke& slowestCached)
{
    const bool cache = state.range(0) != 0;
    g.AllowSearchCache(cache);
    Keystroke slowest;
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
                if (ms.back() > slowest.ms)
                    slowest = Keystroke{name, n, ms.back()};
            }
        }
    }
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) {
        return ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, static_cast<size_t>(q * ms.size()))];
    };
    state.counters["keystrokes"] = static_cast<double>(ms.size());
    state.counters["p50_ms"] = at(0.50);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = ms.empty() ? 0.0 : ms.back();
    if (cache)
        slowestCached = slowest;
    g.AllowSearchCache(true);
}

void BM_MunicipalityKeystrokes(benchmark::State& state)
{
    City& c = Shared();
    c.EnsureCache();
    TimeKeystrokes(
        state, c.geocoder, c.towns, [&](const CStr& typed) { SearchMunicipality(c.geocoder, typed); }, c.slowestTown);
}
BENCHMARK(BM_MunicipalityKeystrokes)->ArgName("cache")->Arg(1)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_CityStreetKeystrokes(benchmark::State& state)
{
    City& c = Shared();
    c.EnsureCache();
    TimeKeystrokes(
        state, c.geocoder, c.streets, [&](const CStr& typed) { SearchStreet(c.geocoder, c.city, typed); },
        c.slowestStreet);
    state.counters["city_streets"] = c.cityStreets;
}
BENCHMARK(BM_CityStreetKeystrokes)->ArgName("cache")->Arg(1)->Arg(0)->Iterations(2)->Unit(benchmark::kMillisecond);

// The city's streets typed by their second word, which may sort anywhere:
// every block of the city is scanned.
void BM_CityStreetLaterWordKeystrokes(benchmark::State& state)
{
    City& c = Shared();
    c.EnsureCache();
    Keystroke slowest;
    TimeKeystrokes(
        state, c.geocoder, c.laterWords, [&](const CStr& typed) { SearchStreet(c.geocoder, c.city, typed); },
        slowest);
}
BENCHMARK(BM_CityStreetLaterWordKeystrokes)
    ->ArgName("cache")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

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

// The first keystroke after a database opens, on a database of 150 MB (the
// generated country, its file grown by bytes that no section refers to,
// which the cache's stamp still covers). The stamp is worked out from the
// opening on, off the searching thread: a user who reaches the keyboard
// half a second after choosing the country finds it ready. Reported: the
// opening, the first keystroke at once and after that pause, a later
// keystroke, and the stamp's own time; medians of the rounds.
void BM_FirstKeystrokeLargeDatabase(benchmark::State& state)
{
    constexpr u64 kDatabaseBytes = 150ull << 20;
    BenchTempDir dir;
    std::filesystem::create_directories(dir.Path("maps"));
    const std::string path = dir.Path("maps/deu.gc");
    {
        SyntheticCountrySpec spec;
        spec.municipalities = kTowns;
        AddressDbWriter writer;
        AddSyntheticCountry(spec, writer);
        std::string error;
        if (!writer.Write(path, error))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        // Bytes that do not pack, so the file is as long on any disk.
        FILE* file = std::fopen(path.c_str(), "ab");
        std::vector<u8> chunk(1u << 20);
        u32 x = 12345;
        for (u64 size = std::filesystem::file_size(path); file && size < kDatabaseBytes; size += chunk.size())
        {
            for (u8& b : chunk)
                b = static_cast<u8>((x = x * 1103515245u + 12345u) >> 24);
            std::fwrite(chunk.data(), 1, chunk.size(), file);
        }
        if (file)
            std::fclose(file);
    }
    CCountryList countries;
    countries.AddKnownCountries();
    countries.AddDataPath(Utf8ToWide(CStrA(dir.Path("maps").c_str())));
    CGeocoder g(&countries, nullptr);
    if (g.SelectCountryByName(u"deu") != 1 || !g.RebuildSearchCache(u"deu", nullptr))
    {
        state.SkipWithError("the large database did not open or get its cache");
        return;
    }
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point from) {
        return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
    };
    std::vector<double> open, atOnce, afterPause, later, stamp;
    auto keystroke = [&](const CStr& typed) {
        const auto start = Clock::now();
        SearchMunicipality(g, typed);
        return ms(start);
    };
    for (auto _ : state)
    {
        g.Close();
        auto start = Clock::now();
        g.SelectCountryByName(u"deu");
        open.push_back(ms(start));
        atOnce.push_back(keystroke(u"B"));
        later.push_back(keystroke(u"BA"));
        g.Close();
        g.SelectCountryByName(u"deu");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        afterPause.push_back(keystroke(u"B"));
        start = Clock::now();
        benchmark::DoNotOptimize(SearchCacheStamp(Utf8ToWide(CStrA(path.c_str()))));
        stamp.push_back(ms(start));
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    state.counters["database_mb"] = static_cast<double>(std::filesystem::file_size(path)) / (1 << 20);
    state.counters["open_ms"] = median(open);
    state.counters["first_at_once_ms"] = median(atOnce);
    state.counters["first_after_500ms_ms"] = median(afterPause);
    state.counters["later_ms"] = median(later);
    state.counters["stamp_ms"] = median(stamp);
}
BENCHMARK(BM_FirstKeystrokeLargeDatabase)->Iterations(5)->Unit(benchmark::kMillisecond);

// The child's side: the database the parent wrote, the name typed up to the
// slowest keystroke, only that keystroke collected.
int RunCallgrindPass()
{
    const char* root = std::getenv(kEnvRoot);
    const char* kind = std::getenv(kEnvKind);
    const char* text = std::getenv(kEnvText);
    if (!root || !kind || !text)
        return 1;
    CCountryList countries;
    countries.AddKnownCountries();
    countries.AddDataPath(Utf8ToWide(CStrA((std::string(root) + "/maps").c_str())));
    CGeocoder g(&countries, nullptr);
    if (g.SelectCountryByName(u"deu") != 1)
        return 1;
    const bool towns = kind[0] == 'm';
    const u32 city = towns ? 0 : FindCity(g);
    const CStr typed = Utf8ToWide(CStrA(text));
    auto search = [&](const CStr& t) { towns ? SearchMunicipality(g, t) : SearchStreet(g, city, t); };
    // The keystrokes before it, as the timed run typed them.
    for (u32 n = 0; n < typed.GetLength(); n++)
        search(typed.Left(n));
    CALLGRIND_TOGGLE_COLLECT;
    search(typed);
    CALLGRIND_TOGGLE_COLLECT;
    return 0;
}

void BM_SlowestKeystrokeInstructions(benchmark::State& state)
{
    City& c = Shared();
    const bool towns = state.range(0) == 0;
    const Keystroke& k = towns ? c.slowestTown : c.slowestStreet;
    setenv(kEnvRoot, c.dir.Root().c_str(), 1);
    setenv(kEnvKind, towns ? "m" : "s", 1);
    setenv(kEnvText, WideToUtf8String(k.name.Left(k.length)).c_str(), 1);
    const uint64_t instructions = MeasureInstructions(state, kCallgrindPassFlag);
    state.counters["instructions"] = static_cast<double>(instructions);
    state.counters["timed_ms"] = k.ms;
    state.SetLabel(WideToUtf8String(k.name.Left(k.length)));
}
// After the keystroke benchmarks, which find the slowest keystrokes.
BENCHMARK(BM_SlowestKeystrokeInstructions)
    ->ArgName("streets")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOrPass(argc, argv, kCallgrindPassFlag, RunCallgrindPass);
}
