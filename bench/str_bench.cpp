// Strings on their hot paths: copying (sharing), appending, comparing map
// keys, formatting and UTF-8 decoding.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "core/str.h"
#include "core/text_convert.h"

namespace
{

// The source is built once outside the loop, so a round covers one copy construction and the
// destruction of that copy at the end of the loop body.
void StrCopy(benchmark::State& state)
{
    const CStr source(u"navdlg.zoomPos and some longer text behind it");
    for (auto _ : state)
    {
        CStr copy = source;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(StrCopy);

void StrAppendChar(benchmark::State& state)
{
    // Each round starts from an empty string, so the growth from nothing to n characters is part
    // of the time. An item is one appended character.
    const int n = int(state.range(0));
    for (auto _ : state)
    {
        CStr s;
        for (int i = 0; i < n; ++i)
        {
            // The remainder keeps the letters within a to z: i = 25 gives z, i = 26 starts again
            // at a.
            s.AppendChar(char16_t(u'a' + i % 26));
        }
        benchmark::DoNotOptimize(s.GetString());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(StrAppendChar)->Arg(16)->Arg(4096);

void StrAppendText(benchmark::State& state)
{
    const CStr piece(u"segment/");
    for (auto _ : state)
    {
        CStr s;
        for (int i = 0; i < 64; ++i)
        {
            s += piece;
        }
        benchmark::DoNotOptimize(s.GetString());
    }
    // Counts UTF-16 bytes: 64 pieces of 8 characters at 2 bytes each make 1024 bytes a round.
    state.SetBytesProcessed(state.iterations() * 64 * piece.GetLength() * 2);
}
BENCHMARK(StrAppendText);

// Both names have 22 characters and first differ at index 17, so neither the length nor an early
// character decides the comparison.
void StrCompare(benchmark::State& state)
{
    const CStr a(u"skin/dlg/confirm_n.sdf");
    const CStr b(u"skin/dlg/confirm_l.sdf");
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(a.Compare(b));
    }
}
BENCHMARK(StrCompare);

void StrMapLookup(benchmark::State& state)
{
    std::map<CStr, int> map;
    std::vector<CStr> keys;
    for (int i = 0; i < 1000; ++i)
    {
        CStr key;
        // The zero padding gives all keys the same length and the same first 13 characters,
        // "settings.key0", so a comparison must read into the last three digits.
        key.Format(u"settings.key%04d", i);
        map[key] = i;
        keys.push_back(key);
    }
    size_t i = 0;
    for (auto _ : state)
    {
        // A fresh body each time, so lookups compare text, not pointers.
        const CStr key(keys[i++ % keys.size()].GetString());
        benchmark::DoNotOptimize(map.find(key));
    }
}
BENCHMARK(StrMapLookup);

void StrFormat(benchmark::State& state)
{
    const CStr name(u"shot");
    CStr s;
    for (auto _ : state)
    {
        // By printf rules this yields "\Screens\shot_0017.bmp [12.3 km]".
        s.Format(u"%s%s_%04i.%s [%0.1lf km]", u"\\Screens\\", name, 17, u"bmp", 12.345);
        benchmark::DoNotOptimize(s.GetString());
    }
}
BENCHMARK(StrFormat);

// Adds whole pieces only, so no multi-byte sequence is cut and the result may be shorter than
// size: the piece has 28 bytes, so 64 gives 56. A size below 28 gives an empty string.
std::string MixedUtf8(size_t size)
{
    // The literal is split after \x9F because the following e is a hex digit and would otherwise
    // join the escape.
    const std::string piece = "Stra\xC3\x9F" "e \xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 \xE2\x82\xAC 12 ";
    std::string s;
    while (s.size() + piece.size() <= size)
    {
        s += piece;
    }
    return s;
}

void Utf8ToWideThroughput(benchmark::State& state)
{
    const std::string text = MixedUtf8(size_t(state.range(0)));
    const CStrA bytes(text.data(), u32(text.size()));
    for (auto _ : state)
    {
        const CStr wide = Utf8ToWide(bytes);
        benchmark::DoNotOptimize(wide.GetString());
    }
    // Uses the real text length, not the requested size, which MixedUtf8 rounds down.
    state.SetBytesProcessed(state.iterations() * i64(text.size()));
}
BENCHMARK(Utf8ToWideThroughput)->Arg(64)->Arg(64 << 10);

void WideToUtf8Throughput(benchmark::State& state)
{
    const std::string text = MixedUtf8(size_t(state.range(0)));
    const CStr wide = Utf8ToWide(CStrA(text.data(), u32(text.size())));
    for (auto _ : state)
    {
        const CStrA bytes = WideToUtf8(wide);
        benchmark::DoNotOptimize(bytes.GetData());
    }
    // The rate is over the UTF-16 input: a piece of 28 UTF-8 bytes is 19 units, or 38 bytes, so
    // this figure and that of Utf8ToWideThroughput count different bytes.
    state.SetBytesProcessed(state.iterations() * i64(wide.GetLength()) * 2);
}
BENCHMARK(WideToUtf8Throughput)->Arg(64 << 10);

} // namespace
