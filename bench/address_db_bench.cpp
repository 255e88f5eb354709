// Address database: streets read one after the other (one block decoded per
// 128 streets) against streets read in random order (a block per street), the
// block summary searches, and the writer. A country-sized file: 2,000
// municipalities with 50 streets each.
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
    Database()
    {
        std::string error;
        if (!MakeWriter().Write(dir.Path("deu.gc"), error))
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
    static Database db;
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
} // namespace
