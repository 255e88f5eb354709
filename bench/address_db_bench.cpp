// Address database: streets read one after the other (one block decoded per
// 128 streets) against streets read in random order (a block per street), the
// block summary searches, and the writer. A country-sized file: 2,000
// municipalities with 50 streets each. Then the house numbers of a long
// street (2,000 numbers on 20 links, listed in order and placed), and
// rectangle lookups in a dense category of the spatial index (50,000 filling
// stations over 20 km, a 1 km square around a random point).
#include "addressdb/geocoder.h"
#include "bench/temp_dir.h"
#include "core/text_convert.h"
#include "core/translit.h"
#include "tools/addresswrite/address_db_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>

namespace
{
constexpr u32 kMunicipalities = 2000;
constexpr u32 kStreetsEach = 50;

CStr Name(const char16_t* stem, u32 n)
{
    CStr s(stem);
    for (u32 v = n;; v /= 26)
    {
        s.AppendChar(static_cast<char16_t>(u'a' + v % 26));
        if (v < 26)
            break;
    }
    return s;
}

AddressDbWriter MakeWriter()
{
    AddressDbWriter w;
    for (u32 m = 0; m < kMunicipalities; m++)
    {
        MunicipalityRecord r;
        r.name = Name(u"Ort ", m * 7919 % kMunicipalities);
        const u32 handle = w.AddMunicipality(r);
        for (u32 k = 0; k < kStreetsEach; k++)
        {
            StreetRecord s;
            s.municipality = static_cast<i32>(handle);
            s.name = Name(u"Straße ", k * 31 % kStreetsEach);
            w.AddStreet(s);
        }
    }
    return w;
}

struct Database
{
    explicit Database(const AddressDbWriter& writer)
    {
        std::string error;
        if (!writer.Write(dir.Path("deu.gc"), error))
            std::fprintf(stderr, "address database: %s\n", error.c_str());
        if (!geocoder.Open(Utf8ToWide(CStrA(dir.Path("deu.gc").c_str()))))
            std::fprintf(stderr, "the address database did not open\n");
    }
    BenchTempDir dir;
    CCountryList countries;
    CGeocoder geocoder{&countries, nullptr};
};

Database& Shared()
{
    static Database db(MakeWriter());
    return db;
}

void BM_StreetsInOrder(benchmark::State& state)
{
    CGeocoder& g = Shared().geocoder;
    const u32 count = g.GetStreetCount();
    u32 n = 0;
    for (auto _ : state)
    {
        StreetRecord s;
        benchmark::DoNotOptimize(g.GetStreet(n, &s));
        n = (n + 1) % count;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StreetsInOrder);

void BM_StreetsAtRandom(benchmark::State& state)
{
    CGeocoder& g = Shared().geocoder;
    std::mt19937 rng(7);
    std::uniform_int_distribution<u32> pick(0, g.GetStreetCount() - 1);
    for (auto _ : state)
    {
        StreetRecord s;
        benchmark::DoNotOptimize(g.GetStreet(pick(rng), &s));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StreetsAtRandom);

// The candidate blocks of a municipality's streets for a typed beginning:
// summaries only, no block decoded.
void BM_KeyedBlockRange(benchmark::State& state)
{
    Database& db = Shared();
    DataSectionTable table;
    db.geocoder.GetSectionTable(kSectionStreets, table);
    CDataFile file(Utf8ToWide(CStrA(db.dir.Path("deu.gc").c_str())));
    file.ReadHeader(kAddressDbMagic);
    const CStrA prefix = TransliterateByCodePage(u"Straße c", 1250, true);
    u32 m = 0;
    for (auto _ : state)
    {
        u32 first = 0, stop = 0;
        benchmark::DoNotOptimize(CGeocoder::FindKeyedBlockRange(&file, table, m, prefix, &first, &stop));
        m = (m + 37) % kMunicipalities;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyedBlockRange);

void BM_WriteDatabase(benchmark::State& state)
{
    const AddressDbWriter w = MakeWriter();
    size_t bytes = 0;
    for (auto _ : state)
    {
        std::vector<uint8_t> out;
        std::string error;
        w.Build(out, error);
        bytes = out.size();
    }
    state.counters["file_bytes"] = static_cast<double>(bytes);
    state.SetItemsProcessed(state.iterations() * kMunicipalities * kStreetsEach);
}
BENCHMARK(BM_WriteDatabase)->Unit(benchmark::kMillisecond);

// 20 links of 100 m, each with the odd numbers on one side and the even on
// the other (50 each), the last link with a few explicit numbers besides.
HouseNumberSet LongStreet()
{
    HouseNumberSet set;
    const i32 lat = 52 * 3600000, lon = 13 * 3600000, step = 3240; // about 100 m of latitude
    for (i32 k = 0; k < 20; k++)
    {
        HouseNumberRange r;
        r.linkId = static_cast<u32>(k);
        r.polyline = {CGeoPoint(lat + k * step, lon), CGeoPoint(lat + k * step + step / 2, lon + 100),
                      CGeoPoint(lat + (k + 1) * step, lon)};
        r.side1.first = 100 * k + 1;
        r.side1.last = 100 * k + 99;
        r.side1.scheme = 2;
        r.side2.first = 100 * k + 2;
        r.side2.last = 100 * k + 100;
        r.side2.scheme = 3;
        set.ranges.push_back(r);
    }
    for (const char16_t* text : {u"1995a", u"1995b", u"1997-1999"})
    {
        HouseNumber h;
        h.text = text;
        set.ranges.back().numbers.push_back(h);
    }
    return set;
}

void BM_ListHouseNumbers(benchmark::State& state)
{
    const HouseNumberSet set = LongStreet();
    size_t listed = 0;
    for (auto _ : state)
    {
        std::vector<HouseNumber> list;
        set.ListNumbers(&list, false);
        listed = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["numbers"] = static_cast<double>(listed);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(listed));
}
BENCHMARK(BM_ListHouseNumbers)->Unit(benchmark::kMicrosecond);

constexpr i32 kDenseLat = 52 * 3600000, kDenseLon = 13 * 3600000;
constexpr i32 kDenseSpan = 20 * 32400; // about 20 km of latitude

AddressDbWriter DenseCategory()
{
    AddressDbWriter w;
    MunicipalityRecord m;
    m.name = u"Ort";
    const u32 town = w.AddMunicipality(m);
    std::mt19937 rng(5);
    std::uniform_int_distribution<i32> offset(0, kDenseSpan);
    for (u32 i = 0; i < 50000; i++)
    {
        SearchResultRecord p;
        p.poiId = static_cast<i32>(i + 1);
        p.municipality = static_cast<i32>(town);
        p.category = 7001;
        p.name = u"Tankstelle";
        p.latitude = kDenseLat + offset(rng);
        p.longitude = kDenseLon + offset(rng);
        w.AddPoi(p);
    }
    return w;
}

void BM_PoiRectangleLookup(benchmark::State& state)
{
    static Database db(DenseCategory());
    std::mt19937 rng(9);
    std::uniform_int_distribution<i32> offset(0, kDenseSpan);
    const i32 half = 16200; // 500 m
    size_t found = 0, lookups = 0;
    for (auto _ : state)
    {
        const i32 lat = kDenseLat + offset(rng), lon = kDenseLon + offset(rng);
        const i32 rect[4] = {lat + half, lon - half, lat - half, lon + half};
        std::vector<u32> out;
        benchmark::DoNotOptimize(db.geocoder.FindPoisInRect(7001, rect, out));
        found += out.size();
        lookups++;
    }
    state.counters["points_per_lookup"] = lookups ? static_cast<double>(found) / lookups : 0;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoiRectangleLookup)->Unit(benchmark::kMicrosecond);
} // namespace
