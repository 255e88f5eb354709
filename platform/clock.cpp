/*
 * Time is read through two private functions, TickOf for the tick and SystemUtcNowMs for the wall
 * clock. Both look at g_fake first, so one flag swaps real time for the fake values. UtcNowMs adds
 * the program's offset on top, and the public UTC and local times build on that sum. Plain numbers
 * are atomics read without a lock, while the zone holds strings and is guarded by g_zoneLock, with
 * g_zoneSet telling whether it applies.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <mutex>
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

std::atomic<uint32_t> g_systemTimeSets{0};
std::atomic<int64_t> g_offsetSeconds{0};
std::atomic<bool> g_zoneSet{false};
std::mutex g_zoneLock;
ClockZone g_zone;

int64_t SystemUtcNowMs()
{
    if (g_fake.load())
        return g_fakeUtcMs.load();
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t UtcNowMs()
{
    return SystemUtcNowMs() + g_offsetSeconds.load() * 1000;
}

// Rounds down where plain division would round towards zero: -1 ms gives -((1 + 999) / 1000) = -1,
// -1000 ms stays -1 and -1001 ms gives -2. A time before 1970 thus falls into the second that
// contains it.
int64_t FloorSeconds(int64_t ms)
{
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

// Day of the month of the last Sunday of a month with 31 days.
int LastSunday(int year, int month)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = 31;
    t.tm_hour = 12;
    const time_t s = timegm(&t);
    std::tm back{};
    gmtime_r(&s, &back);
    // tm_wday counts the days since Sunday, so going back that many from the 31st lands on one: 31
    // October 2024 is a Thursday (4), which gives 27.
    return 31 - back.tm_wday;
}

int64_t UtcSecondOf(int year, int month, int day, int hour)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    return static_cast<int64_t>(timegm(&t));
}

uint32_t TickOf(clockid_t clock)
{
    if (g_fake.load())
        return g_fakeMs.load();
    timespec ts{};
    clock_gettime(clock, &ts);
    // Worked out in 64 bits; the cast below keeps the low 32, so the tick goes from 4294967295 to
    // 0. Unsigned subtraction of two ticks stays right across one wrap.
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
    return FloorSeconds(UtcNowMs());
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
    if (g_zoneSet.load())
    {
        // The sum is already local time, so gmtime_r breaks it down; localtime_r would add the
        // system's zone on top. LocalOffsetMinutes takes g_zoneLock itself, so the lock must not
        // be held here.
        const int64_t local = FloorSeconds(ms) + static_cast<int64_t>(LocalOffsetMinutes(FloorSeconds(ms))) * 60;
        const time_t s = static_cast<time_t>(local);
        std::tm t{};
        gmtime_r(&s, &t);
        return FromTm(t, static_cast<int>(ms % 1000));
    }
    time_t s = static_cast<time_t>(ms / 1000);
    std::tm t{};
    localtime_r(&s, &t);
    return FromTm(t, static_cast<int>(ms % 1000));
}

int LocalOffsetMinutes(int64_t utcSeconds)
{
    if (g_zoneSet.load())
    {
        std::lock_guard<std::mutex> lock(g_zoneLock);
        const int summer = g_zone.summerRule && InCentralEuropeanSummerTime(utcSeconds) ? 60 : 0;
        // The bias runs from local time to UTC, hence the minus: -60 gives 60 minutes, and 120 in
        // summer.
        return -g_zone.biasMinutes + summer;
    }
    time_t s = static_cast<time_t>(utcSeconds);
    std::tm t{};
    localtime_r(&s, &t);
    return static_cast<int>(t.tm_gmtoff / 60);
}

uint32_t SystemTimeSetCount()
{
    return g_systemTimeSets.load();
}

void SetProgramClockOffset(int64_t offsetSeconds)
{
    g_offsetSeconds = offsetSeconds;
}

void SetProgramClockZone(const ClockZone& zone)
{
    std::lock_guard<std::mutex> lock(g_zoneLock);
    g_zone = zone;
    g_zoneSet = true;
}

void ResetProgramClock()
{
    std::lock_guard<std::mutex> lock(g_zoneLock);
    g_offsetSeconds = 0;
    g_zoneSet = false;
    g_zone = ClockZone();
}

int64_t ProgramClockOffset()
{
    return g_offsetSeconds.load();
}

bool ProgramClockZone(ClockZone& out)
{
    std::lock_guard<std::mutex> lock(g_zoneLock);
    // Checked under the lock so that a set or reset on another thread cannot come between the flag
    // and the copy. When false, out is left as it was.
    if (!g_zoneSet.load())
        return false;
    out = g_zone;
    return true;
}

int64_t SystemUtcNowSeconds()
{
    return FloorSeconds(SystemUtcNowMs());
}

bool InCentralEuropeanSummerTime(int64_t utcSeconds)
{
    const time_t s = static_cast<time_t>(utcSeconds);
    std::tm t{};
    gmtime_r(&s, &t);
    const int year = t.tm_year + 1900;
    const int64_t start = UtcSecondOf(year, 3, LastSunday(year, 3), 1);
    const int64_t end = UtcSecondOf(year, 10, LastSunday(year, 10), 1);
    // The start second is summer and the end second is not: in 2024, from 31 March 01:00 UTC up to
    // 27 October 01:00 UTC.
    return utcSeconds >= start && utcSeconds < end;
}

bool SetSystemTimeUtc(const DateTime& utc)
{
    // Counted before anything can fail, so refused attempts and those under a fake clock count
    // too.
    g_systemTimeSets++;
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
        // Only the fake wall clock jumps; the tick keeps its value, so running time-outs are not
        // disturbed.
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
    // Set last, so a thread that sees the flag also finds the start values in place.
    g_fake = true;
}

ScopedFakeClock::~ScopedFakeClock()
{
    // Ends the fake for the whole process, so scopes must not overlap: an inner one would end the
    // outer one's fake too.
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
