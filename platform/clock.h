// Time for the whole program: a monotonic millisecond counter (the tick of the
// main loop, timers, time-outs) and the wall clock in UTC and local time. Tests
// replace both with a fake clock they advance by hand.
#pragma once

#include <cstdint>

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

// Sets the system clock; false without the right to do so.
bool SetSystemTimeUtc(const DateTime& utc);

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
