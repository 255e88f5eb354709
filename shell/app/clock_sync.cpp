// The program's clock set from the GPS time. The program may not set the
// system's clock, so the GPS time becomes the program's own clock
// (platform/clock.h): an offset from the system's UTC and a zone of
// "gpssyncdlg.gmtShift" hours with or without Central European summer time.
// A clock that already shows the GPS date and hour within a minute is left
// alone, so the offset does not jitter with the fix's timing.
//
// Here: SyncClockFromGps: the program's own clock, never the system's.
#include "shell/app/my_app.h"

#include "core/calendar.h"
#include "platform/clock.h"
#include "shell/shell_services.h"

#include <cstdlib>
#include <ctime>

namespace
{
// Seconds since 1970 of a broken-down UTC date.
int64_t UnixSeconds(int year, int month, int day, int hour, int minute, int second)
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

// Same date and hour, under 60 seconds apart.
bool WithinAMinute(const plat::DateTime& a, int year, int month, int day, int hour, int minute, int second)
{
    if (a.year != year || a.month != month || a.day != day || a.hour != hour)
        return false;
    return std::abs((a.minute * 60 + a.second) - (minute * 60 + second)) < 60;
}
} // namespace

void CMyApp::SyncClockFromGps(u64 gpsTime, i32 offsetHours, bool summerTime)
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    SecondsToDate(static_cast<int64_t>(gpsTime), year, month, day, hour, minute, second);
    // A leap second reads as the next second.
    const int64_t gps = UnixSeconds(year, month, day, hour, minute, second);
    if (!WithinAMinute(plat::UtcNow(), year, month, day, hour, minute, second))
        plat::SetProgramClockOffset(gps - plat::SystemUtcNowSeconds());

    const bool inside = plat::InCentralEuropeanSummerTime(gps);
    const int summerHour = summerTime && inside ? 1 : 0;
    const time_t local = static_cast<time_t>(gps + (static_cast<int64_t>(offsetHours) + summerHour) * 3600);
    std::tm l{};
    gmtime_r(&local, &l);
    if (WithinAMinute(plat::LocalNow(), l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min,
                                 l.tm_sec))
        return;
    plat::ClockZone zone;
    zone.biasMinutes = -60 * offsetHours;
    zone.summerRule = summerTime;
    zone.standardName = "GPS CET";
    zone.summerName = "GPS CEST";
    plat::SetProgramClockZone(zone);
    CStr trace;
    trace.Format(u"SetDaylightTime(%i)\n", inside ? 1 : 0);
    TraceCheckpoint("system", trace);
}
