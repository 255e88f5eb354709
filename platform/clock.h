// Time for the whole program: a monotonic millisecond counter (the tick of the
// main loop, timers, time-outs) and the wall clock in UTC and local time. Tests
// replace both with a fake clock they advance by hand.
//
// Here: TickMs (and CoarseTickMs: the same tick from the kernel's coarse
// clock, for progress checks), UTC/local time, setting the clock (counted; the
// program never does), the program's own clock (an offset from the system's
// UTC and a zone with or without Central European summer time, 01:00 UTC at
// both ends, applied by UtcNow, LocalNow and LocalOffsetMinutes once set),
// SleepMs; ScopedFakeClock for tests (under it sleeps move the clock instead
// of waiting).
#pragma once

#include <cstdint>
#include <string>

namespace plat
{
// Milliseconds since an arbitrary start; wraps after 49 days like a 32-bit tick.
uint32_t TickMs();
// The same counter from the kernel's coarse clock: up to a scheduler tick
// (a few milliseconds) behind TickMs and several times cheaper to read, for
// progress checks made once a search step. Under a fake clock it reads the
// fake tick.
uint32_t CoarseTickMs();

// Seconds since 1970-01-01 00:00:00 UTC.
int64_t UtcNowSeconds();

struct DateTime
{
    int year = 1970;
    int month = 1;      // 1..12
    int day = 1;        // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    int dayOfWeek = 4;  // 0 = Sunday
};

// The current time broken down in UTC and in the system's local time zone.
DateTime UtcNow();
DateTime LocalNow();
// Offset of local time from UTC in minutes, summer time included, at the given UTC second.
int LocalOffsetMinutes(int64_t utcSeconds);

// Sleeps ms milliseconds. Under a fake clock nothing waits: the fake clock
// moves on by ms at once, so code that paces itself with sleeps runs at full
// speed in tests and its pacing shows in TickMs.
void SleepMs(uint32_t ms);

// Sets the system clock; false without the right to do so. Counted.
bool SetSystemTimeUtc(const DateTime& utc);
uint32_t SystemTimeSetCount();

// The program's own clock. A program may not set the system's clock, so a
// time taken from elsewhere (the GPS) becomes an offset from the system's
// UTC and a time zone of the program's own. Once set, UtcNowSeconds,
// UtcNow, LocalNow and LocalOffsetMinutes apply them; until then they
// follow the system. Any thread.
struct ClockZone
{
    int biasMinutes = 0;      // UTC minus standard local time (-60 for UTC+1)
    bool summerRule = false;  // Central European summer time applies
    std::string standardName; // "GPS CET"
    std::string summerName;   // "GPS CEST"
};
void SetProgramClockOffset(int64_t offsetSeconds);
void SetProgramClockZone(const ClockZone& zone);
// Back to the system's time and zone.
void ResetProgramClock();
int64_t ProgramClockOffset();
// False while the system's zone applies.
bool ProgramClockZone(ClockZone& out);
// Seconds since 1970 of the system's clock, without the program's offset.
int64_t SystemUtcNowSeconds();
// Central European summer time at a UTC second: from 01:00 UTC of the last
// Sunday of March to 01:00 UTC of the last Sunday of October, worked out
// for the second's own year.
bool InCentralEuropeanSummerTime(int64_t utcSeconds);

// While alive, TickMs and the wall clock read fixed values that the test moves.
class ScopedFakeClock
{
public:
    explicit ScopedFakeClock(uint32_t startMs = 1000, int64_t utcSeconds = 1700000000);
    ~ScopedFakeClock();
    ScopedFakeClock(const ScopedFakeClock&) = delete;
    ScopedFakeClock& operator=(const ScopedFakeClock&) = delete;

    void Advance(uint32_t ms);
    void SetUtc(int64_t utcSeconds);
};

bool FakeClockActive();
}
