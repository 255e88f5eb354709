// The favourites screens on their hot paths over a set of 100,000 (the
// list) or 10,000 (the searches) favourites: a page of list rows at row 0
// and at row 90,000, the reload after typing, the search near a point and
// the search along a 20 km route (queries and wall time to the stop).
#include <benchmark/benchmark.h>

#include "bench/temp_dir.h"
#include "core/text_convert.h"
#include "dialogs/destination/favorites_dialogs.h"
#include "poi/favorites_store.h"

#include <map>
#include <memory>
#include <random>

namespace
{
constexpr i32 kLat = 52 * 3600000 + 1800000;
constexpr i32 kLon = 13 * 3600000 + 1440000;
// About 20 km north to south, in 1/3,600,000 degree.
constexpr i32 kRouteUnits = 20000 * 32;

struct Fixture
{
    explicit Fixture(int favourites)
    {
        store = std::make_unique<CFavoritesStore>(Utf8ToWide(CStrA(dir.Path("favorites").c_str())));
        set = store->GetDb(u"bench");
        std::mt19937 random(11);
        std::uniform_int_distribution<i32> offset(-kRouteUnits, kRouteUnits);
        set->Exec("begin transaction");
        for (int i = 0; i < favourites; i++)
        {
            FavoriteRecord record;
            record.name.Format(u"place %06d", i);
            record.lat = kLat + offset(random);
            record.lon = kLon + offset(random) / 4;
            set->AddFavorite(record);
        }
        set->Exec("commit transaction");
    }
    BenchTempDir dir;
    std::unique_ptr<CFavoritesStore> store;
    CFavoritesDb* set = nullptr;
};

Fixture& Favourites(int count)
{
    static std::map<int, std::unique_ptr<Fixture>> made;
    auto& slot = made[count];
    if (!slot)
        slot = std::make_unique<Fixture>(count);
    return *slot;
}

void BM_ListPage(benchmark::State& state)
{
    Fixture& f = Favourites(100000);
    CFavListDialog list;
    list.m_store = f.store.get();
    list.SetCurrentSet(f.set);
    const i32 row = static_cast<i32>(state.range(0));
    for (auto _ : state)
    {
        // A reload empties the page; the first row asked fetches it, the
        // other 14 come from it.
        list.Reload();
        CStr text;
        for (i32 r = row; r < row + CFavListDialog::kPageSize; ++r)
            list.GetRowText(text, r);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_ListPage)->Arg(0)->Arg(90000)->Unit(benchmark::kMillisecond);

void BM_SearchReload(benchmark::State& state)
{
    Fixture& f = Favourites(100000);
    CFavListDialog list;
    list.m_store = f.store.get();
    list.SetCurrentSet(f.set);
    // Two texts in turn: the same text again would find nothing to reload.
    bool other = false;
    for (auto _ : state)
    {
        list.m_editLookup.SetText(CStr(other ? u"PLACE 0124" : u"PLACE 0123"));
        other = !other;
        list.OnTick(CFavListDialog::kSearchDelayMs);
        CStr text;
        list.GetRowText(text, 0);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_SearchReload)->Unit(benchmark::kMillisecond);

void BM_SearchNear(benchmark::State& state)
{
    Fixture& f = Favourites(10000);
    CFavTypeDialog dialog;
    dialog.m_store = f.store.get();
    dialog.m_db = f.set;
    int queries = 0;
    dialog.m_onQuery = [&queries] { ++queries; };
    for (auto _ : state)
    {
        queries = 0;
        benchmark::DoNotOptimize(dialog.SearchNear(kLat, kLon));
    }
    state.counters["queries"] = queries;
}
BENCHMARK(BM_SearchNear)->Unit(benchmark::kMillisecond);

void BM_SearchAlongRoute(benchmark::State& state)
{
    Fixture& f = Favourites(10000);
    // A straight 20 km route with a point every 100 m.
    std::vector<CGeoPoint> points;
    for (i32 k = 0; k <= 200; ++k)
        points.push_back(CGeoPoint{kLat - kRouteUnits / 2 + k * 3200, kLon});
    int queries = 0;
    size_t found = 0;
    for (auto _ : state)
    {
        queries = 0;
        const std::vector<i32> ids = SearchAlongPoints(*f.set, points, [&queries] { ++queries; });
        found = ids.size();
    }
    state.counters["queries"] = queries;
    state.counters["found"] = static_cast<double>(found);
}
BENCHMARK(BM_SearchAlongRoute)->Unit(benchmark::kMillisecond);
} // namespace
