// Track files: loading and summarising a file of 1,000,000 points (reported
// as MB/s of file), and the cost of one recorded point as the recorder pays
// it (the record handed to the kernel at once, a sync once a minute).
#include "bench/temp_dir.h"
#include "core/text_convert.h"
#include "tracks/track.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr u32 kPoints = 1000000;

TrackPoint PointAt(u32 i)
{
    TrackPoint p;
    p.x = static_cast<i64>(6378137) << 32;
    p.z = static_cast<i64>(i) * 14 << 32;
    p.altitude = static_cast<i16>(40 + i % 17);
    p.speed = 14;
    p.segment = static_cast<u16>(i / 100000);
    const u32 s = i * 5;
    p.time = TrackTime{10, 3, static_cast<u8>(5 + s / 86400 % 20), static_cast<u8>(s / 3600 % 24),
                       static_cast<u8>(s / 60 % 60), static_cast<u8>(s % 60), 1, 0};
    return p;
}

// A track folder with "big.vqt" of kPoints points, made once.
const BenchTempDir& BigTrack()
{
    static BenchTempDir dir;
    static const bool made = [] {
        std::string bytes("b02");
        bytes.reserve(3 + static_cast<size_t>(kPoints) * kTrackPointSize);
        u8 record[kTrackPointSize];
        for (u32 i = 0; i < kPoints; ++i)
        {
            EncodeTrackPoint(PointAt(i), record);
            bytes.append(reinterpret_cast<const char*>(record), kTrackPointSize);
        }
        std::filesystem::create_directories(dir.Path("VQT"));
        std::FILE* f = std::fopen(dir.Path("VQT/big.vqt").c_str(), "wb");
        const bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        if (f)
            std::fclose(f);
        return ok;
    }();
    (void)made;
    return dir;
}

CStr Folder(const BenchTempDir& dir)
{
    const std::string root = dir.Root() + "/";
    return Utf8ToWide(root.data(), root.size());
}

void BM_LoadMillionPoints(benchmark::State& state)
{
    CTrack track;
    track.SetFolder(Folder(BigTrack()));
    for (auto _ : state)
    {
        if (track.Load(CStr(u"big.vqt")) != 0 || track.GetPointCount() != kPoints)
            state.SkipWithError("load failed");
    }
    state.SetBytesProcessed(state.iterations() * (3 + static_cast<i64>(kPoints) * kTrackPointSize));
}
BENCHMARK(BM_LoadMillionPoints)->Unit(benchmark::kMillisecond);

void BM_StatisticsOfMillionPoints(benchmark::State& state)
{
    CTrack track;
    track.SetFolder(Folder(BigTrack()));
    TrackStatistics s;
    for (auto _ : state)
    {
        if (track.GetStatistics(CStr(u"big.vqt"), &s) != 0 || s.points != kPoints)
            state.SkipWithError("statistics failed");
        benchmark::DoNotOptimize(s.distance);
    }
    state.SetBytesProcessed(state.iterations() * (3 + static_cast<i64>(kPoints) * kTrackPointSize));
}
BENCHMARK(BM_StatisticsOfMillionPoints)->Unit(benchmark::kMillisecond);

// Records a point per round into a new file; with sync, the pause's work
// follows each point (the file's data put on the storage).
void RecordRounds(benchmark::State& state, bool sync)
{
    BenchTempDir dir;
    CTrack track;
    track.SetFolder(Folder(dir));
    if (track.OpenForAppend(CStr(u"rec.vqt"), 0) != 0)
    {
        state.SkipWithError("cannot open");
        return;
    }
    u32 i = 0;
    for (auto _ : state)
    {
        track.AddPoint(PointAt(i++));
        if (sync)
            track.SyncWriter();
    }
    state.SetItemsProcessed(state.iterations());
}

// One recorded point: stamped, kept, encoded and written to the file.
void BM_RecordPoint(benchmark::State& state)
{
    RecordRounds(state, /*sync=*/false);
}
BENCHMARK(BM_RecordPoint);

void BM_SyncAtPause(benchmark::State& state)
{
    RecordRounds(state, /*sync=*/true);
}
BENCHMARK(BM_SyncAtPause)->Unit(benchmark::kMicrosecond);
} // namespace
