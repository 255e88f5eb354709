// The program's clock set from the GPS time: the summer-time window against
// the system's time zone database (zdump), the one-minute rule, offsets
// across the new year and without summer time, and when the fixes set it.
// The system's clock is never set.
#include "core/calendar.h"
#include "dialogs/settings/gps_sync_dialog.h"
#include "platform/clock.h"
#include "tracks/track.h"
#include "tests/shell/app/app_test_env.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

namespace
{
using ClockSync = AppTest;

int64_t Utc(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<int64_t>(timegm(&t));
}

u64 GpsTime(int year, int month, int day, int hour, int minute, int second)
{
    int64_t count = 0;
    DateToSeconds(count, year, month, day, hour, minute, second);
    return static_cast<u64>(count);
}

// Sets the clock dialog's three variables for a test and puts them back.
class ScopedClockSettings
{
public:
    ScopedClockSettings(bool sync, i32 shift, bool daylight)
        : m_sync(g_gpsClockSync.Get()), m_shift(g_gpsSyncGmtShift.Get()), m_daylight(g_gpsClockDaylight.Get())
    {
        g_gpsClockSync.Set(sync);
        g_gpsSyncGmtShift.Set(shift);
        g_gpsClockDaylight.Set(daylight);
    }
    ~ScopedClockSettings()
    {
        g_gpsClockSync.Set(m_sync);
        g_gpsSyncGmtShift.Set(m_shift);
        g_gpsClockDaylight.Set(m_daylight);
    }

private:
    bool m_sync;
    i32 m_shift;
    bool m_daylight;
};

struct Transition
{
    int64_t utc;
    int offsetMinutes;
};

// zdump -v of Europe/Berlin: the last second before each change and the
// change, with the offset from UTC in force.
std::vector<Transition> ZdumpTransitions(int year)
{
    std::vector<Transition> out;
    char command[96];
    std::snprintf(command, sizeof(command), "zdump -v -c %d,%d Europe/Berlin 2>/dev/null", year, year + 1);
    FILE* pipe = popen(command, "r");
    if (!pipe)
        return out;
    char line[256];
    while (std::fgets(line, sizeof(line), pipe))
    {
        const char* ut = std::strstr(line, " UT = ");
        const char* offset = std::strstr(line, "gmtoff=");
        const char* start = std::strstr(line, "Berlin  ");
        if (!ut || !offset || !start)
            continue;
        std::tm t{};
        if (!strptime(start + 8, "%a %b %d %H:%M:%S %Y", &t))
            continue;
        out.push_back({static_cast<int64_t>(timegm(&t)), std::atoi(offset + 7) / 60});
    }
    pclose(pipe);
    return out;
}

TEST(ProgramClock, SummerTimeWindowAgreesWithTheZoneDatabase)
{
    const std::vector<Transition> known = {
        {Utc(2010, 3, 28, 0, 59, 59), 60},  {Utc(2010, 3, 28, 1, 0, 0), 120},
        {Utc(2010, 10, 31, 0, 59, 59), 120}, {Utc(2010, 10, 31, 1, 0, 0), 60},
        {Utc(2025, 3, 30, 0, 59, 59), 60},  {Utc(2025, 3, 30, 1, 0, 0), 120},
        {Utc(2025, 10, 26, 0, 59, 59), 120}, {Utc(2025, 10, 26, 1, 0, 0), 60},
    };
    std::vector<Transition> cases = known;
    for (int year : {2010, 2025})
    {
        const std::vector<Transition> zdump = ZdumpTransitions(year);
        if (!zdump.empty())
            EXPECT_EQ(zdump.size(), 4u) << year;
        cases.insert(cases.end(), zdump.begin(), zdump.end());
    }
    plat::ClockZone zone;
    zone.biasMinutes = -60;
    zone.summerRule = true;
    plat::SetProgramClockZone(zone);
    for (const Transition& t : cases)
        EXPECT_EQ(plat::LocalOffsetMinutes(t.utc), t.offsetMinutes) << t.utc;
    plat::ResetProgramClock();
}

TEST_F(ClockSync, OneMinuteRuleOffsetsAndZones)
{
    const u32 systemSets = plat::SystemTimeSetCount();
    // Same hour, 59 s apart: left alone; 60 s: set.
    clock.SetUtc(Utc(2025, 5, 14, 10, 0, 0));
    app->SyncClockFromGps(GpsTime(2025, 5, 14, 10, 0, 59), 1, true);
    EXPECT_EQ(plat::ProgramClockOffset(), 0);
    app->SyncClockFromGps(GpsTime(2025, 5, 14, 10, 1, 0), 1, true);
    EXPECT_EQ(plat::ProgramClockOffset(), 60);
    EXPECT_EQ(plat::LocalOffsetMinutes(plat::UtcNowSeconds()), 120); // CEST
    plat::ResetProgramClock();

    // Five hours west across the new year.
    clock.SetUtc(Utc(2025, 1, 1, 2, 0, 0));
    app->SyncClockFromGps(GpsTime(2025, 1, 1, 2, 0, 0), -5, false);
    const plat::DateTime local = plat::LocalNow();
    EXPECT_EQ(local.year, 2024);
    EXPECT_EQ(local.month, 12);
    EXPECT_EQ(local.day, 31);
    EXPECT_EQ(local.hour, 21);
    plat::ResetProgramClock();

    // Two hours east without summer time, in summer.
    clock.SetUtc(Utc(2025, 7, 1, 12, 0, 0));
    app->SyncClockFromGps(GpsTime(2025, 7, 1, 12, 0, 0), 2, false);
    EXPECT_EQ(plat::LocalOffsetMinutes(plat::UtcNowSeconds()), 120);
    EXPECT_EQ(plat::LocalNow().hour, 14);
    plat::ClockZone zone;
    ASSERT_TRUE(plat::ProgramClockZone(zone));
    EXPECT_EQ(zone.biasMinutes, -120);
    EXPECT_FALSE(zone.summerRule);
    plat::ResetProgramClock();
    EXPECT_EQ(plat::SystemTimeSetCount(), systemSets);
}

// The first fix with time and date sets the clock; the next second's does
// not; the counter at 59 (the time dialog's) lets the next one; a replayed
// fix never does.
TEST_F(ClockSync, FixesSetTheClockAboutOnceAMinute)
{
    const u32 systemSets = plat::SystemTimeSetCount();
    app->script = [&](int f) {
        if (f != 0)
            return;
        ScopedClockSettings settings(true, 1, true);
        app->RefreshThreadCopies();
        clock.SetUtc(Utc(2025, 5, 14, 10, 0, 0));
        app->m_clockSyncSeconds = 60;
        auto fixAt = [](u64 time) {
            CGpsFix fix;
            fix.mask = FIX_POSITION | FIX_TYPE | FIX_TIME | FIX_DATE;
            fix.fixType = 2;
            fix.latitude = 52.43f;
            fix.longitude = 13.52f;
            fix.time = time;
            return fix;
        };
        app->TakeGpsFix(fixAt(GpsTime(2025, 5, 14, 10, 30, 0)));
        EXPECT_EQ(plat::ProgramClockOffset(), 1800);
        EXPECT_EQ(app->m_clockSyncSeconds.load(), 0);
        app->TakeGpsFix(fixAt(GpsTime(2025, 5, 14, 12, 30, 1)));
        EXPECT_EQ(plat::ProgramClockOffset(), 1800);
        app->m_clockSyncSeconds = 59;
        app->TakeGpsFix(fixAt(GpsTime(2025, 5, 14, 12, 30, 2)));
        EXPECT_EQ(plat::ProgramClockOffset(), 2 * 3600 + 30 * 60 + 2);
        // A replayed log's time is not the present.
        app->m_clockSyncSeconds = 60;
        app->GetGps().SppReader().SetReplaySwitch(true);
        app->TakeGpsFix(fixAt(GpsTime(2025, 5, 14, 18, 0, 0)));
        app->GetGps().SppReader().SetReplaySwitch(false);
        EXPECT_EQ(plat::ProgramClockOffset(), 2 * 3600 + 30 * 60 + 2);
        // Without the switch on, nothing.
        ScopedClockSettings off(false, 1, true);
        app->RefreshThreadCopies();
        app->TakeGpsFix(fixAt(GpsTime(2025, 5, 14, 18, 0, 0)));
        EXPECT_EQ(plat::ProgramClockOffset(), 2 * 3600 + 30 * 60 + 2);
        plat::ResetProgramClock();
    };
    EXPECT_EQ(app->RunApp(), 0);
    EXPECT_EQ(plat::SystemTimeSetCount(), systemSets);
}
}
