// Guidance on the simulated drive of tests/support/guidance_drive.h (West
// Oakland, the kit's English voice): the 1.7 km route driven with its fixes
// through the parser, the smoother, the routing thread and the controller.
//
// BM_DriveLatency: a route job for every position; the time from a fix to
// the first position emitted after it (the 350 ms tick, on the drive's fake
// clock), and per job the routing thread's wake-up after the post, the job
// (the pass to ResultReady, which holds the controller lock for all but its
// traffic check) and ResultReady to publication (here at once; the
// application publishes on its next tick); p50 and p99 in milliseconds, and
// the end-to-end sum from the fix (goal:
// p99 at most 500 ms with the 350 ms tick; a following job at most 5 ms, so
// its lock hold at most that; a re-plan is bounded by its search).
// BM_DriveLatencyPolled: the same with the thread's own 100 ms poll, as the
// application runs it (the wake-up then takes up to the poll).
// BM_AnnouncementLeads: at 10 m/s, the lead distance and time of every far
// and short announcement, printed beside a published prompt rule of another
// navigator (Organic Maps' turn-sound tests: the first prompt below speed x
// 20 s plus its speaking time, 700 m at 30 m/s; the second below 100 m).
#include "tests/support/guidance_drive.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace guidance_drive;

namespace
{
double Percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

const DriveKit* Kit(benchmark::State& state)
{
    const DriveKit& kit = DriveKit::Get(VQ_SOURCE_DIR, VQ_BINARY_DIR);
    if (!kit.missing.empty() || !kit.ready)
    {
        state.SkipWithError((kit.missing.empty() ? kit.error : kit.missing + " is missing").c_str());
        return nullptr;
    }
    return &kit;
}

void RunDrive(benchmark::State& state, bool wakeOnPost)
{
    const DriveKit* kit = Kit(state);
    if (!kit)
        return;
    std::vector<JobTiming> all;
    for (auto _ : state)
    {
        DriveOptions options;
        options.wakeOnPost = wakeOnPost;
        GuidanceDrive drive(*kit, options);
        if (!drive.PlanRoute(kWestOaklandStart.Geo(), kWestOaklandDestination.Geo()))
        {
            state.SkipWithError("no route");
            return;
        }
        for (const TrackPoint& p : MakeTrack(drive.plannedPath, TrackOptions{}))
            drive.DriveEpoch(NmeaEpoch(p, kDriveUtc + static_cast<long long>(p.seconds)), 1000);
        all.insert(all.end(), drive.timings.begin(), drive.timings.end());
    }
    std::vector<double> age, wake, job, publish, total, following, replans;
    for (const JobTiming& t : all)
    {
        wake.push_back(t.postToJob / 1000);
        job.push_back(t.job / 1000);
        publish.push_back(t.toPublish / 1000);
        (t.replanned ? replans : following).push_back(t.job / 1000);
        // A fix reaches guidance with the first position emitted after it.
        if (t.firstAfterFix)
        {
            age.push_back(t.fixAgeMs);
            total.push_back(t.fixAgeMs + (t.postToJob + t.job + t.toPublish) / 1000);
        }
    }
    state.counters["jobs"] = static_cast<double>(all.size());
    state.counters["fix_age_p50_ms"] = Percentile(age, 0.5);
    state.counters["fix_age_p99_ms"] = Percentile(age, 0.99);
    state.counters["wake_p50_ms"] = Percentile(wake, 0.5);
    state.counters["wake_p99_ms"] = Percentile(wake, 0.99);
    state.counters["job_p50_ms"] = Percentile(job, 0.5);
    state.counters["job_p99_ms"] = Percentile(job, 0.99);
    state.counters["following_p99_ms"] = Percentile(following, 0.99);
    state.counters["replan_max_ms"] = replans.empty() ? 0 : *std::max_element(replans.begin(), replans.end());
    state.counters["publish_p99_ms"] = Percentile(publish, 0.99);
    state.counters["total_p50_ms"] = Percentile(total, 0.5);
    state.counters["total_p99_ms"] = Percentile(total, 0.99);
}

void BM_DriveLatency(benchmark::State& state)
{
    RunDrive(state, true);
}
BENCHMARK(BM_DriveLatency)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DriveLatencyPolled(benchmark::State& state)
{
    RunDrive(state, false);
}
BENCHMARK(BM_DriveLatencyPolled)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_AnnouncementLeads(benchmark::State& state)
{
    const DriveKit* kit = Kit(state);
    if (!kit)
        return;
    constexpr double kSpeed = 10.0;
    std::vector<Announcement> said;
    for (auto _ : state)
    {
        GuidanceDrive drive(*kit);
        if (!drive.PlanRoute(kWestOaklandStart.Geo(), kWestOaklandDestination.Geo()))
        {
            state.SkipWithError("no route");
            return;
        }
        TrackOptions options;
        options.fixedSpeed = kSpeed;
        options.noiseMetres = 0.5;
        for (const TrackPoint& p : MakeTrack(drive.plannedPath, options))
            drive.DriveEpoch(NmeaEpoch(p, kDriveUtc + static_cast<long long>(p.seconds)), 1000);
        said = drive.announcements;
    }
    double farMax = 0, shortMax = 0;
    std::printf("announcement leads at %.0f m/s (peer rule: first below %.0f m plus speaking time, second below "
                "100 m):\n",
                kSpeed, kSpeed * 20);
    for (const Announcement& a : said)
    {
        if (!a.NamesJunction())
            continue;
        const bool full = a.Text().find("cmd=full") != std::string::npos;
        const double lead = a.JunctionAlong() - a.along;
        (full ? farMax : shortMax) = std::max(full ? farMax : shortMax, lead);
        std::printf("  %-5s %6.0f m %5.1f s  %s\n", full ? "far" : "short", lead, lead / kSpeed, a.Text().c_str());
    }
    state.counters["far_max_m"] = farMax;
    state.counters["short_max_m"] = shortMax;
    state.counters["announcements"] = static_cast<double>(said.size());
}
BENCHMARK(BM_AnnouncementLeads)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
