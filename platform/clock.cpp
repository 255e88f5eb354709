#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <sys/time.h>

namespace plat
{
namespace
{
std::atomic<bool> g_fake{false};
std::atomic<uint32_t> g_fakeMs{0};
std::atomic<int64_t> g_fakeUtcMs{0};

DateTime FromTm(const std::tm& t, int ms)
{
    DateTime d;
    d.year = t.tm_year + 1900;
    d.month = t.tm_mon + 1;
    d.day = t.tm_mday;
    d.hour = t.tm_hour;
    d.minute = t.tm_min;
    d.second = t.tm_sec;
    d.millisecond = ms;
    d.dayOfWeek = t.tm_wday;
    return d;
}

int64_t UtcNowMs()
{
    if (g_fake.load())
        return g_fakeUtcMs.load();
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

uint32_t TickOf(clockid_t clock)
{
    if (g_fake.load())
        return g_fakeMs.load();
    timespec ts{};
    clock_gettime(clock, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}
}

uint32_t TickMs()
{
    return TickOf(CLOCK_MONOTONIC);
}

uint32_t CoarseTickMs()
{
    return TickOf(CLOCK_MONOTONIC_COARSE);
}

int64_t UtcNowSeconds()
{
    int64_t ms = UtcNowMs();
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

DateTime UtcNow()
{
    int64_t ms = UtcNowMs();
    time_t s = static_cast<time_t>(ms / 1000);
    std::tm t{};
    gmtime_r(&s, &t);
    return FromTm(t, static_cast<int>(ms % 1000));
}

DateTime LocalNow()
{
    int64_t ms = UtcNowMs();
    time_t s = static_cast<time_t>(ms / 1000);
    std::tm t{};
    localtime_r(&s, &t);
    return FromTm(t, static_cast<int>(ms % 1000));
}

int LocalOffsetMinutes(int64_t utcSeconds)
{
    time_t s = static_cast<time_t>(utcSeconds);
    std::tm t{};
    localtime_r(&s, &t);
    return static_cast<int>(t.tm_gmtoff / 60);
}

bool SetSystemTimeUtc(const DateTime& utc)
{
    std::tm t{};
    t.tm_year = utc.year - 1900;
    t.tm_mon = utc.month - 1;
    t.tm_mday = utc.day;
    t.tm_hour = utc.hour;
    t.tm_min = utc.minute;
    t.tm_sec = utc.second;
    time_t s = timegm(&t);
    if (s == static_cast<time_t>(-1))
        return false;
    if (g_fake.load())
    {
        g_fakeUtcMs = static_cast<int64_t>(s) * 1000 + utc.millisecond;
        return true;
    }
    timespec ts{};
    ts.tv_sec = s;
    ts.tv_nsec = static_cast<long>(utc.millisecond) * 1000000L;
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

ScopedFakeClock::ScopedFakeClock(uint32_t startMs, int64_t utcSeconds)
{
    g_fakeMs = startMs;
    g_fakeUtcMs = utcSeconds * 1000;
    g_fake = true;
}

ScopedFakeClock::~ScopedFakeClock()
{
    g_fake = false;
}

void ScopedFakeClock::Advance(uint32_t ms)
{
    g_fakeMs += ms;
    g_fakeUtcMs += ms;
}

void ScopedFakeClock::SetUtc(int64_t utcSeconds)
{
    g_fakeUtcMs = utcSeconds * 1000;
}

bool FakeClockActive()
{
    return g_fake.load();
}

void SleepMs(uint32_t ms)
{
    if (g_fake.load())
    {
        g_fakeMs += ms;
        g_fakeUtcMs += ms;
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
}
