// Speed restriction lookups as the speed sign runs them when the current
// link changes: the chain of a link in a country-sized file (20,000 chains,
// blocks of 512 conditions), found at its first condition (one condition
// block and one text block decoded) and at its plain limit after it (two
// condition blocks and a text block); and the time-domain evaluation alone.
#include "addressdb/geocoder.h"
#include "addressdb/time_domain.h"
#include "bench/temp_dir.h"
#include "core/text_convert.h"
#include "tools/speedwrite/speed_restriction_writer.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace
{
constexpr u32 kChains = 20000;

struct SpeedFile
{
    SpeedFile()
    {
        countries.AddKnownCountries();
        countries.AddDataPath(Utf8ToWide(CStrA(dir.Path("").c_str())));
        const auto table = TimeDomainTable();
        SpeedRestrictionWriter w;
        for (u32 i = 0; i < kChains; i++)
        {
            // The measured chain: its first condition is the last of a block,
            // so the plain limit after it lies in the next block.
            if (!placed && i >= kChains / 2 && w.GetConditionCount() % 512 == 511)
            {
                first = *w.AddChain({{"[[(h7m0){h10m0}]*[(t2){d5}]]", 30}, {"", 50}, {"", 70, kSpeedEndToStart}});
                placed = true;
            }
            const std::string text = table[i % table.size()].text;
            // Plain limits numbered apart, so no two chains are equal.
            w.AddChain({{text, static_cast<u16>(30 + i % 20)}, {"", static_cast<u16>(1000 + i)},
                        {"", 70, kSpeedEndToStart}});
        }
        if (!placed)
            std::fprintf(stderr, "speed restrictions: the measured chain was not placed\n");
        std::string error;
        if (!w.Write(dir.Path("deu.sr"), error))
            std::fprintf(stderr, "speed restrictions: %s\n", error.c_str());
        const CountryEntry* deu = countries.FindCountry(u"deu");
        link = deu && !deu->regions.empty() ? deu->regions[0].firstId : 0;
    }
    BenchTempDir dir;
    CCountryList countries;
    CGeocoder geocoder{&countries, nullptr};
    bool placed = false;
    u32 first = 0;
    u32 link = 0;
};

SpeedFile& File()
{
    static SpeedFile file;
    return file;
}

// Wednesday 14 April 2010 at the hour given: 10 finds the conditional limit,
// 20 walks on to the plain one.
void BM_Lookup(benchmark::State& state)
{
    SpeedFile& f = File();
    const i32 hour = static_cast<i32>(state.range(0));
    u32 speed = 0;
    for (auto _ : state)
    {
        f.geocoder.LookupSpeedRestriction(f.link, 2, f.first, 2010, 4, 14, hour, 0, 0, &speed);
        benchmark::DoNotOptimize(speed);
    }
    if (speed != (hour == 10 ? 30u : 50u))
        state.SkipWithError("wrong speed");
}
BENCHMARK(BM_Lookup)->Arg(10)->Arg(20);

void BM_EvaluateTimeDomain(benchmark::State& state)
{
    const auto table = TimeDomainTable();
    size_t i = 0;
    for (auto _ : state)
    {
        const bool holds = EvaluateTimeDomain(table[i].text, 2010, 4, 12, 10, 0, 0);
        benchmark::DoNotOptimize(holds);
        i = i + 1 == table.size() ? 0 : i + 1;
    }
}
BENCHMARK(BM_EvaluateTimeDomain);
} // namespace
