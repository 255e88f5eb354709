// Point-of-interest searches on a generated country of 100,000 points of
// one category spread over 6 x 6 degrees: the spiral search near a point up
// to its eight hits (rectangle lookups per search reported), near a point
// where the category is sparse (the spiral runs until the clock stops it),
// and one typed-filter keystroke over 300 results.
#include "addressdb/geocoder.h"
#include "bench/temp_dir.h"
#include "core/text_convert.h"
#include "dialogs/destination/poi_search_dialog.h"
#include "tools/addresswrite/address_db_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

namespace
{
constexpr i32 kDeg = CGeoPoint::kUnitsPerDegree;
constexpr u32 kPoints = 100000;
constexpr u16 kDense = 7311;
constexpr u16 kSparse = 7376;

struct Country
{
    Country()
    {
        countries.AddKnownCountries();
        countries.AddDataPath(Utf8ToWide(CStrA((dir.Root() + "/").c_str())));
        AddressDbWriter w;
        MunicipalityRecord m;
        m.name = u"Ort";
        const u32 town = w.AddMunicipality(m);
        std::mt19937 rng(11);
        std::uniform_int_distribution<i32> spread(0, 6 * kDeg);
        const u32 firstId = countries.FindCountry(u"deu")->firstId;
        for (u32 i = 0; i < kPoints; i++)
        {
            SearchResultRecord p;
            p.poiId = static_cast<i32>(firstId + i);
            p.municipality = static_cast<i32>(town);
            // One point in 5,000 of the sparse category.
            p.category = i % 5000 == 0 ? kSparse : kDense;
            p.name = i % 2 ? u"Tankstelle Nord" : u"Aral Station";
            p.latitude = 48 * kDeg + spread(rng);
            p.longitude = 8 * kDeg + spread(rng);
            w.AddPoi(p);
        }
        std::string error;
        if (!w.Write(dir.Path("deu.gc"), error))
            std::fprintf(stderr, "address database: %s\n", error.c_str());
        geocoder.SelectCountryByName(u"deu");
        dialog.m_geocoder = &geocoder;
        dialog.m_onAreaSearched = [this] { lookups++; };
    }
    BenchTempDir dir;
    CCountryList countries;
    CGeocoder geocoder{&countries, nullptr};
    CPoiSearchDialog dialog;
    u64 lookups = 0;
};

Country& Shared()
{
    static Country c;
    return c;
}

void NearPoint(benchmark::State& state, u16 category)
{
    Country& c = Shared();
    std::mt19937 rng(3);
    std::uniform_int_distribution<i32> spot(kDeg, 5 * kDeg);
    c.lookups = 0;
    u64 results = 0;
    for (auto _ : state)
    {
        const CGeoPoint at(48 * kDeg + spot(rng), 8 * kDeg + spot(rng));
        c.dialog.SearchNearPoint(category, &at);
        results += c.dialog.m_results.size();
    }
    state.counters["lookups/search"] =
        benchmark::Counter(static_cast<double>(c.lookups) / static_cast<double>(state.iterations()));
    state.counters["results/search"] =
        benchmark::Counter(static_cast<double>(results) / static_cast<double>(state.iterations()));
}

void BM_NearPointDense(benchmark::State& state)
{
    NearPoint(state, kDense);
}
BENCHMARK(BM_NearPointDense)->Unit(benchmark::kMillisecond);

// The worst block of the main thread: a sparse category, capped by the
// clock at 3,000 ms (1,500 ms once something was found).
void BM_NearPointSparse(benchmark::State& state)
{
    NearPoint(state, kSparse);
}
BENCHMARK(BM_NearPointSparse)->Unit(benchmark::kMillisecond)->Iterations(3);

// One keystroke's filtering over 300 results (goal: well below a 16 ms frame).
void BM_FilterKeystroke(benchmark::State& state)
{
    Country& c = Shared();
    const CGeoPoint at(51 * kDeg, 11 * kDeg);
    c.dialog.SearchNearPoint(kDense, &at);
    while (c.dialog.m_results.size() < 300 && !c.dialog.m_results.empty())
        c.dialog.m_results.push_back(c.dialog.m_results[c.dialog.m_results.size() % 8]);
    c.dialog.m_results.resize(300);
    std::vector<u32> rows;
    const CStr keys[] = {u"t", u"ta", u"tan", u"a", u"ar"};
    size_t k = 0;
    for (auto _ : state)
    {
        i32 n = 0;
        benchmark::DoNotOptimize(c.dialog.FilterResults(keys[k++ % 5], &n, &rows));
    }
}
BENCHMARK(BM_FilterKeystroke)->Unit(benchmark::kMicrosecond);
} // namespace
