// Favourites on their hot paths: the proximity boxes of the position tick
// (20 alerting sets), beside the same boxes asked of an SQLite R*Tree table
// as the peer; the map's rectangle query; the search count and list pages.
#include <benchmark/benchmark.h>

#include "bench/temp_dir.h"
#include "core/text_convert.h"
#include "poi/favorites_store.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <random>

namespace
{
// The centre of all the test places, 37.5 degrees north and 122 west, at 3600000 units to the
// degree. Even 180 degrees, 648000000, fits an i32.
constexpr i32 kLat = 37 * 3600000 + 1800000;
constexpr i32 kLon = -122 * 3600000;
constexpr i32 kSpread = 36000; // 0.01 degree: about a kilometre

// A folder of `sets` alerting sets of `favourites` random favourites each,
// made once per size and kept for the run.
struct Fixture
{
    Fixture(int sets, int favourites)
    {
        // The store's files lie in dir, which is declared first so that the store is destroyed
        // before it.
        store = std::make_unique<CFavoritesStore>(Utf8ToWide(CStrA(dir.Path("favorites").c_str())));
        // The fixed seed gives the same places in every run, so timings stay comparable. One
        // generator serves all sets, so each set gets different places.
        std::mt19937 random(7);
        // Up to 180000 units, 0.05 degree, to either side of the centre.
        std::uniform_int_distribution<i32> offset(-kSpread * 5, kSpread * 5);
        for (int s = 0; s < sets; s++)
        {
            CStr name;
            name.Format(u"set %d", s);
            CFavoritesDb* db = store->GetDb(name);
            db->SetAudible(true);
            // One transaction for the whole set; otherwise SQLite would commit after every single
            // insert, and filling 100000 places would take far longer.
            db->Exec("begin transaction");
            for (int i = 0; i < favourites; i++)
            {
                FavoriteRecord record;
                record.name.Format(u"place %d", i);
                record.lat = kLat + offset(random);
                record.lon = kLon + offset(random);
                db->AddFavorite(record);
            }
            db->Exec("commit transaction");
        }
    }
    BenchTempDir dir;
    std::unique_ptr<CFavoritesStore> store;
};

Fixture& Sets(int sets, int favourites)
{
    // Benchmarks that ask for the same size share one fixture, so they must leave its favourites
    // unchanged. ProximityAlerts and its peer thus search the same places.
    static std::map<std::pair<int, int>, std::unique_ptr<Fixture>> made;
    auto& slot = made[{sets, favourites}];
    if (!slot)
        slot = std::make_unique<Fixture>(sets, favourites);
    return *slot;
}

void ProximityAlerts(benchmark::State& state)
{
    Fixture& fixture = Sets(20, static_cast<int>(state.range(0)));
    std::vector<FavoriteHit> hits;
    i32 step = 0;
    for (auto _ : state)
    {
        // Moves the position on each pass so that no box is asked twice in a row. 97 and 36000
        // have no common factor, so all 36000 offsets occur before one repeats; after 371 passes
        // step is 35987, then 84.
        step = (step + 97) % kSpread;
        fixture.store->CheckProximityAlerts(kLat + step, kLon - step, 2, hits, 45, 100);
        benchmark::DoNotOptimize(hits.data());
    }
}
BENCHMARK(ProximityAlerts)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The peer: the same 20 boxes asked of one R*Tree table per set.
void ProximityAlertsRtree(benchmark::State& state)
{
    Fixture& fixture = Sets(20, static_cast<int>(state.range(0)));
    std::vector<sqlite3*> dbs;
    for (i32 i = 0; i < fixture.store->GetCount(); i++)
    {
        sqlite3* db = fixture.store->GetDbAt(i)->Handle();
        // The peer table goes into the set's own database, before the timed loop. A repeated call
        // finds the table and ignores the ids already copied. The handle still belongs to the
        // store and is not closed here.
        sqlite3_exec(db, "create virtual table if not exists favbox using rtree(id, minLat, maxLat, minLon, maxLon);"
                         "insert or ignore into favbox select id, lat, lat, lon, lon from fav;",
                     nullptr, nullptr, nullptr);
        dbs.push_back(db);
    }
    const i32 k = LongitudeUnitsPerMetre(kLat).HighWord();
    i32 step = 0;
    std::vector<sqlite3_int64> ids;
    for (auto _ : state)
    {
        step = (step + 97) % kSpread;
        ids.clear();
        const i32 lat = kLat + step, lon = kLon - step;
        for (sqlite3* db : dbs)
        {
            // Preparing and finalizing the statement for every box is part of the measured time.
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, "select id from favbox where minLat>=? and maxLat<=? and minLon>=? and maxLon<=?",
                               -1, &stmt, nullptr);
            // At about 32 units to the metre of latitude, the box reaches some 100 metres south
            // and 200 north. k scales the same distances for longitude, whose degrees are shorter
            // at this latitude.
            sqlite3_bind_int(stmt, 1, lat - 3200);
            sqlite3_bind_int(stmt, 2, lat + 6400);
            sqlite3_bind_int(stmt, 3, lon - 100 * k);
            sqlite3_bind_int(stmt, 4, lon + 200 * k);
            while (sqlite3_step(stmt) == SQLITE_ROW)
                ids.push_back(sqlite3_column_int64(stmt, 0));
            sqlite3_finalize(stmt);
        }
        benchmark::DoNotOptimize(ids.data());
    }
}
BENCHMARK(ProximityAlertsRtree)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void QueryRectDense(benchmark::State& state)
{
    Fixture& fixture = Sets(20, 10000);
    std::vector<FavoriteHit> hits;
    for (auto _ : state)
    {
        hits.clear();
        // A square of 36000 units within the 360000 over which the places are spread: a hundredth
        // of the area, so about 2000 of the 200000 places lie in it.
        fixture.store->QueryRect(kLat - kSpread / 2, kLon - kSpread / 2, kLat + kSpread / 2, kLon + kSpread / 2, hits);
        benchmark::DoNotOptimize(hits.data());
    }
    state.counters["hits"] = static_cast<double>(hits.size());
}
BENCHMARK(QueryRectDense)->Unit(benchmark::kMicrosecond);

void CountFavorites(benchmark::State& state)
{
    CFavoritesDb* db = Sets(1, 100000).store->GetDbAt(0);
    // Of the names "place 0" to "place 99999", 11111 begin with "place 1": 1 + 10 + 100 + 1000 +
    // 10000.
    for (auto _ : state)
        benchmark::DoNotOptimize(db->CountFavorites(u"place 1"));
}
BENCHMARK(CountFavorites)->Unit(benchmark::kMicrosecond);

void ListFavorites(benchmark::State& state)
{
    CFavoritesDb* db = Sets(1, 100000).store->GetDbAt(0);
    std::vector<FavoriteListItem> items;
    for (auto _ : state)
    {
        items.clear();
        db->ListFavorites(u"", items, 10, static_cast<i32>(state.range(0)));
        benchmark::DoNotOptimize(items.data());
    }
}
// Compares a page at the start of the 100000 places with one far down the list.
BENCHMARK(ListFavorites)->Arg(0)->Arg(90000)->Unit(benchmark::kMicrosecond);
}
