// Point-of-interest searches on a generated country of 100,000 points of
// one category spread over 6 x 6 degrees (five of them of a second, sparse
// category):
// - the spiral search near a point up to its eight hits, with the
//   rectangle lookups (FindPoisInRect calls) per search;
// - near a point where the category is sparse: the spiral runs until the
//   clock stops it (3,000 ms, 1,500 ms once something was found), the worst
//   block of the main thread near a point;
// - along a straight 50 km route, both categories (capped at 9,000 ms);
// - one typed-filter keystroke over 300 results, the filtering alone and,
//   with the application in-process on the headless display and the kit's
//   maps, from the on-screen key's tap to the repainted frame (the list of
//   300 results near the vehicle; goal p99 at most 16 ms).
#include "addressdb/geocoder.h"
#include "bench/bench_app.h"
#include "bench/callgrind_count.h"
#include "bench/key_typing.h"
#include "bench/temp_dir.h"
#include "core/text_convert.h"
#include "core/translit.h"
#include "dialogs/destination/address_dialog.h"
#include "dialogs/destination/address_vars.h"
#include "dialogs/destination/final_select_dialog.h"
#include "dialogs/destination/lookup_dialog.h"
#include "dialogs/destination/poi_search_dialog.h"
#include "gui/dialog_manager.h"
#include "platform/clock.h"
#include "shell/command.h"
#include "tests/scene/kit_maps.h"
#include "routing/routing_state.h"
#include "tools/addresswrite/address_db_writer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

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
            // Five points of the sparse category.
            p.category = i % 20000 == 0 ? kSparse : kDense;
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
        dialog.m_onAreaSearched = [this] { cells++; };
    }
    BenchTempDir dir;
    CCountryList countries;
    CGeocoder geocoder{&countries, nullptr};
    CPoiSearchDialog dialog;
    u64 cells = 0; // cells of the spiral, pieces of the corridor
};

Country& Shared()
{
    static Country c;
    return c;
}

// Per search: the rectangle lookups (FindPoisInRect calls), the node
// tables read and unpacked for them, the results.
void Report(benchmark::State& state, const Country& c, u64 results, u32 lookupsBefore, u32 tablesBefore)
{
    const double searches = static_cast<double>(state.iterations());
    state.counters["cells/search"] = static_cast<double>(c.cells) / searches;
    state.counters["lookups/search"] = static_cast<double>(c.geocoder.GetPoiLookupsRun() - lookupsBefore) / searches;
    state.counters["tables/search"] = static_cast<double>(c.geocoder.GetPoiNodeTablesRead() - tablesBefore) / searches;
    state.counters["results/search"] = static_cast<double>(results) / searches;
}

void NearPoint(benchmark::State& state, u16 category)
{
    Country& c = Shared();
    std::mt19937 rng(3);
    std::uniform_int_distribution<i32> spot(kDeg, 5 * kDeg);
    c.cells = 0;
    const u32 lookupsBefore = c.geocoder.GetPoiLookupsRun();
    const u32 tablesBefore = c.geocoder.GetPoiNodeTablesRead();
    u64 results = 0;
    for (auto _ : state)
    {
        const CGeoPoint at(48 * kDeg + spot(rng), 8 * kDeg + spot(rng));
        c.dialog.SearchNearPoint(category, &at);
        results += c.dialog.m_results.size();
    }
    Report(state, c, results, lookupsBefore, tablesBefore);
}

void BM_NearPointDense(benchmark::State& state)
{
    NearPoint(state, kDense);
}
BENCHMARK(BM_NearPointDense)->Unit(benchmark::kMillisecond);

// The worst block of the main thread: a sparse category, fewer points than
// the eight wanted, so the spiral runs its 20 rings unless the clock stops
// it at 3,000 ms (1,500 ms once something was found).
void BM_NearPointSparse(benchmark::State& state)
{
    NearPoint(state, kSparse);
}
BENCHMARK(BM_NearPointSparse)->Unit(benchmark::kMillisecond)->Iterations(3);

// A route of one leg running 50 km east from 51 N 9 E, a point every
// 100 m, stored in reverse travel order as the route search leaves it; its
// one link lies in the generated country, so that country is searched.
void BM_AlongRoute50Km(benchmark::State& state)
{
    Country& c = Shared();
    navcon::CRoutingState routing(nullptr, nullptr, nullptr);
    {
        navcon::RouteLeg leg;
        const double metresPerDegreeLon = 111319.49 * 0.6293; // cos 51 degrees
        const i32 step = static_cast<i32>(100.0 / metresPerDegreeLon * kDeg);
        for (i32 k = 500; k >= 0; k--)
            leg.polyline.emplace_back(51 * kDeg, 9 * kDeg + k * step);
        navcon::RouteSegment segment;
        segment.secondLinkId = c.countries.FindCountry(u"deu")->firstId;
        leg.segments.push_back(segment);
        plat::CountedCsLock lock(routing.GetRouteLock());
        routing.m_legs.push_back(std::move(leg));
    }
    c.dialog.m_routingState = &routing;
    const u16 category = static_cast<u16>(state.range(0));
    c.cells = 0;
    const u32 lookupsBefore = c.geocoder.GetPoiLookupsRun();
    const u32 tablesBefore = c.geocoder.GetPoiNodeTablesRead();
    u64 results = 0;
    for (auto _ : state)
    {
        c.dialog.SearchAlongRoute(category);
        results += c.dialog.m_results.size();
    }
    c.dialog.m_routingState = nullptr;
    Report(state, c, results, lookupsBefore, tablesBefore);
}
BENCHMARK(BM_AlongRoute50Km)->Arg(kDense)->Arg(kSparse)->Unit(benchmark::kMillisecond);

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

// From the tap to the repainted frame, in the application on the kit's West
// Oakland map: the search near the vehicle lists the sights, whose results
// are then replaced by 300 of a dozen brands and streets; the typed texts
// ("ar", "shell", "west", "j") are typed ten times each, one key per frame,
// and a list that opens by itself is left for the typing again.
KitMaps& Maps()
{
    static KitMaps maps;
    return maps;
}

std::vector<PoiHit> ThreeHundredHits(const CGeoPoint& near)
{
    const char16_t* brands[] = {u"Aral",  u"Agip", u"Avia",      u"Shell", u"Esso",  u"Total",
                                u"Jet",   u"Star", u"Westfalen", u"Orlen", u"Hoyer", u"Raiffeisen"};
    const char16_t* streets[] = {u"Hauptstraße", u"Bahnhofstraße", u"Ringstraße", u"Westendstraße", u"Am Markt"};
    std::vector<PoiHit> hits;
    for (u32 i = 0; i < 300; i++)
    {
        PoiHit hit;
        hit.id = 1000000 + i;
        hit.label = CStr(brands[i % 12]) + u" " + streets[(i / 12) % 5] + u" " + Utf8ToWide(CStrA(std::to_string(i).c_str()));
        hit.labelKey = TransliterateByCodePage(hit.label, 1252, true);
        hit.position = CGeoPoint(near.lat + static_cast<i32>(i) * 100, near.lon);
        hit.position2 = hit.position;
        hit.distance = CFixed::FromInt(static_cast<i32>(i) * 3);
        hits.push_back(std::move(hit));
    }
    return hits;
}

// The compiled maps for a callgrind pass, passed by the parent.
constexpr const char* kMapsVariable = "VQ_BENCH_POI_MAPS";
constexpr const char* kCallgrindPassFlag = "--callgrind-keys";

// Types the texts `repeats` times; with collect, callgrind collects from
// each tap to its frame only.
std::vector<double> TypeFilterKeys(const std::string& maps, int repeats, bool collect, std::string& error)
{
    auto app = NewBenchApp(ShippedAppRoot(), /*idleWaitMs=*/0, /*maxFrames=*/100000000, maps);
    // 7th Street 1612 in West Oakland, the vehicle's position.
    const CGeoPoint vehicle(136102560, -440274464);
    BenchKeyTyping typed(*app, {u"ar", u"shell", u"west", u"j"}, repeats, collect);
    int step = 0;
    const auto fail = [&](const char* what) {
        error = what;
        app->PostQuit(0);
    };
    app->script = [&](int frame) {
        if (frame < 5 || typed.Waiting())
            return;
        CPoiSearchDialog& poi = app->GetPoiSearchDialog();
        CFinalSelectDialog& list = app->GetFinalSelectDialog();
        CLookupDialog& lookup = app->GetLookupDialog();
        CAddressDialog& address = app->GetAddressDialog();
        if (step == 0)
        {
            if (app->GetGeocoder().SelectCountryByName(u"usa") != 1)
                return fail("the kit has no address database for West Oakland");
            g_addrCountry.Set(app->GetGeocoder().GetSelectedCountryIndex());
            ExecuteCommand(u"PointsOfInterest 7376");
            address.m_lastGpsPosition = vehicle;
            address.m_lastGpsPositionValid = 1;
            address.m_lastGpsPositionTick = plat::TickMs();
            step = 1;
            return;
        }
        if (step == 1)
        {
            if (GetTopDialog() != &poi || !poi.m_nearButton.IsEnabled())
                return frame > 200 ? fail("the search near the vehicle cannot start") : void();
            CSignal::EmitNoArgs(poi.m_nearButton.m_onClicked);
            step = 2;
            return;
        }
        if (step == 2)
        {
            if (GetTopDialog() != &list || poi.m_listKind != 2)
                return frame > 300 ? fail("no list near the vehicle") : void();
            poi.m_results = ThreeHundredHits(vehicle);
            poi.PublishRows(static_cast<i32>(poi.m_results.size()), 0);
            CSignal::EmitNoArgs(list.GetTypeButton().m_onClicked);
            step = 3;
            return;
        }
        // A list that opened by itself: back to the typing.
        if (GetTopDialog() == &list)
        {
            CSignal::EmitNoArgs(list.GetTypeButton().m_onClicked);
            return;
        }
        if (GetTopDialog() != &lookup)
            return fail("the typing screen is not on top");
        typed.Step(lookup);
    };
    app->RunApp();
    if (error.empty() && app->GetRefusedTestKeys() != 0)
        error = "a key was disabled";
    return typed.times;
}

// The typed keys of one round ("ar", "shell", "west", "j").
constexpr double kKeysPerRound = 12;

// The child's side of BM_FilterKeyToFrameInstructions: one round.
int RunCallgrindPass()
{
    const char* maps = std::getenv(kMapsVariable);
    std::string error;
    const std::vector<double> times = TypeFilterKeys(maps ? maps : Maps().folder, 1, true, error);
    return error.empty() && times.size() == static_cast<size_t>(kKeysPerRound) ? 0 : 1;
}

void BM_FilterKeyToFrame(benchmark::State& state)
{
    if (ShippedAppRoot().empty() || Maps().folder.empty())
    {
        state.SkipWithError("the shipped packs or the kit's maps could not be made");
        return;
    }
    std::vector<double> all;
    for (auto _ : state)
    {
        std::string error;
        std::vector<double> times = TypeFilterKeys(Maps().folder, 10, false, error);
        if (!error.empty() || times.empty())
        {
            state.SkipWithError(error.empty() ? "no key was typed" : error.c_str());
            return;
        }
        all.insert(all.end(), times.begin(), times.end());
    }
    ReportKeyTimes(state, all);
}
BENCHMARK(BM_FilterKeyToFrame)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same keys under callgrind: the instructions from a tap to its frame
// (all threads), per key, as a figure the machine's load does not move.
void BM_FilterKeyToFrameInstructions(benchmark::State& state)
{
    if (ShippedAppRoot().empty() || Maps().folder.empty())
    {
        state.SkipWithError("the shipped packs or the kit's maps could not be made");
        return;
    }
    setenv(kMapsVariable, Maps().folder.c_str(), 1);
    const uint64_t instructions = MeasureInstructions(state, kCallgrindPassFlag);
    state.counters["instructions_per_key"] = static_cast<double>(instructions) / kKeysPerRound;
}
BENCHMARK(BM_FilterKeyToFrameInstructions)->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace

int main(int argc, char** argv)
{
    return RunBenchmarksOrPass(argc, argv, kCallgrindPassFlag, RunCallgrindPass);
}
