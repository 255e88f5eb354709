// The track exports and the GPX import: GPX and KML exports of a 100,000-point
// track and the read of a GPX file of the largest size the import takes
// (4,121,440 bytes), each with the process's peak resident memory as a
// counter; beside them gpsbabel converting the same data (GPX to GPX, GPX to
// KML) as the peer, when it is installed.
#include "bench/temp_dir.h"
#include "core/geo.h"
#include "core/text_convert.h"
#include "tracks/track.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>

namespace
{
constexpr u32 kPoints = 100000;

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

TrackPoint PointAt(u32 i)
{
    CGeoPoint g;
    g.lat = 52 * 3600000 + static_cast<i32>(i % 50000) * 40;
    g.lon = 13 * 3600000 + static_cast<i32>(i / 50000) * 3000;
    const CVector3 v = GeoPointToVector(g);
    TrackPoint p;
    p.x = v.x.raw;
    p.y = v.y.raw;
    p.z = v.z.raw;
    p.altitude = static_cast<i16>(40 + i % 17);
    p.speed = 14;
    p.course = 90;
    p.segment = static_cast<u16>(i / 20000);
    const u32 s = i * 5;
    p.time = TrackTime{10, 3, static_cast<u8>(5 + s / 86400 % 20), static_cast<u8>(s / 3600 % 24),
                       static_cast<u8>(s / 60 % 60), static_cast<u8>(s % 60), 1, 0};
    return p;
}

// A track folder with "big.vqt" (kPoints points), its GPX export and a GPX
// file of exactly the import's limit, made once.
const BenchTempDir& Folder()
{
    static BenchTempDir dir;
    static const bool made = [] {
        std::filesystem::create_directories(dir.Path("VQT"));
        std::filesystem::create_directories(dir.Path("GPX"));
        std::string bytes("b02");
        u8 record[kTrackPointSize];
        for (u32 i = 0; i < kPoints; ++i)
        {
            EncodeTrackPoint(PointAt(i), record);
            bytes.append(reinterpret_cast<const char*>(record), kTrackPointSize);
        }
        std::FILE* f = std::fopen(dir.Path("VQT/big.vqt").c_str(), "wb");
        if (!f)
            return false;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        CTrack track;
        const std::string root = dir.Root() + "/";
        track.SetFolder(Utf8ToWide(root.data(), root.size()));
        track.ExportGpx(CStr(u"big.vqt"), CStr(u"big.gpx"));
        // The limit: the export cut to whole points, padded with blanks.
        std::FILE* in = std::fopen(dir.Path("GPX/big.gpx").c_str(), "rb");
        std::string gpx;
        char buffer[65536];
        size_t n;
        while (in && (n = std::fread(buffer, 1, sizeof buffer, in)) > 0)
            gpx.append(buffer, n);
        if (in)
            std::fclose(in);
        const std::string tail = "\t\t</trkseg>\n\t</trk>\n</gpx>\n";
        const size_t cut = gpx.rfind("\t\t\t</trkpt>\n", kGpxMaxFileSize - tail.size() - 16);
        gpx = gpx.substr(0, cut + 12);
        // Close any segment or track the cut left open, then pad.
        gpx += tail;
        gpx += std::string(kGpxMaxFileSize - gpx.size(), ' ');
        std::FILE* out = std::fopen(dir.Path("GPX/limit.gpx").c_str(), "wb");
        if (!out)
            return false;
        std::fwrite(gpx.data(), 1, gpx.size(), out);
        std::fclose(out);
        return true;
    }();
    (void)made;
    return dir;
}

CStr Root()
{
    const std::string root = Folder().Root() + "/";
    return Utf8ToWide(root.data(), root.size());
}

void BM_ExportGpx(benchmark::State& state)
{
    CTrack track;
    track.SetFolder(Root());
    for (auto _ : state)
        benchmark::DoNotOptimize(track.ExportGpx(CStr(u"big.vqt"), CStr(u"out.gpx")));
    state.counters["points"] = kPoints;
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_ExportGpx)->Unit(benchmark::kMillisecond);

void BM_ExportKml(benchmark::State& state)
{
    CTrack track;
    track.SetFolder(Root());
    for (auto _ : state)
        benchmark::DoNotOptimize(track.ExportKml(CStr(u"big.vqt"), CStr(u"out.kml")));
    state.counters["points"] = kPoints;
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_ExportKml)->Unit(benchmark::kMillisecond);

void BM_ReadGpxAtTheLimit(benchmark::State& state)
{
    CTrack track;
    track.SetFolder(Root());
    for (auto _ : state)
        benchmark::DoNotOptimize(track.ConvertGpxFile(CStr(u"limit.gpx"), CStr(u"limit.vqt")));
    state.SetBytesProcessed(static_cast<i64>(state.iterations()) * kGpxMaxFileSize);
    state.counters["peak_MB"] = PeakMegabytes();
}
BENCHMARK(BM_ReadGpxAtTheLimit)->Unit(benchmark::kMillisecond);

// The peer: gpsbabel on the same GPX file.
void Gpsbabel(benchmark::State& state, const char* format, const char* out)
{
    if (std::system("command -v gpsbabel >/dev/null 2>&1") != 0)
    {
        state.SkipWithError("gpsbabel missing");
        return;
    }
    const std::string command = "gpsbabel -t -i gpx -f '" + Folder().Path("GPX/big.gpx") + "' -o " + format +
                                " -F '" + Folder().Path(out) + "'";
    for (auto _ : state)
        benchmark::DoNotOptimize(std::system(command.c_str()));
}
void BM_GpsbabelGpxToGpx(benchmark::State& state)
{
    Gpsbabel(state, "gpx", "peer.gpx");
}
BENCHMARK(BM_GpsbabelGpxToGpx)->Unit(benchmark::kMillisecond);
void BM_GpsbabelGpxToKml(benchmark::State& state)
{
    Gpsbabel(state, "kml", "peer.kml");
}
BENCHMARK(BM_GpsbabelGpxToKml)->Unit(benchmark::kMillisecond);
} // namespace
