// Arithmetic behind the binary receiver messages: an earth-centred,
// earth-fixed (ECEF) position and velocity to latitude, longitude, height,
// speed and course on the WGS 84 ellipsoid; the geoid separation from a
// 10-degree grid; a GPS week and time of week to the calendar's second count.
#pragma once

#include <cstdint>

class CGpsFix;

// Converts metres and metres per second in the ECEF frame (Bowring's method,
// one step). Fills latitude, longitude, altitude (above the ellipsoid),
// geoidSeparation, speed and course and adds FIX_POSITION, FIX_ALTITUDE and
// FIX_SPEED. A receiver without a solution reports the Earth's centre
// (0, 0, 0), which is no place on Earth: such a position, or one that is not
// finite, leaves the fix untouched and returns false.
bool EcefToGeodetic(CGpsFix& fix, double x, double y, double z, double vx, double vy, double vz);

// Height of the geoid above the ellipsoid in metres, interpolated in the
// 10-degree grid. Latitudes beyond the poles are clamped and longitudes
// wrapped into -180..180, so every input reads inside the grid.
double GeoidSeparation(double latitude, double longitude);

// z11 lies at (x1, y1), z12 at (x2, y1), z21 at (x1, y2), z22 at (x2, y2).
double BilinearInterpolate(double x1, double y1, double x2, double y2, double x, double y, double z11, double z12,
                           double z21, double z22);

// The full GPS week of a receiver's week number. Receivers count weeks in
// 10 bits, so a week below 1024 is ambiguous by multiples of 1024 weeks: it
// is taken as the one nearest to the week of `nowUnixSeconds`. A clock that
// reads earlier than mid-2009 is not trusted and counts as week 1536, which
// maps such weeks to 1024..2047. Weeks from 1024 on are full already.
int ResolveGpsWeek(int week, int64_t nowUnixSeconds);

// Stores in `time` the DateToSeconds count of the UTC instant given as a GPS
// week and seconds into it. The week is resolved against the system clock
// (ResolveGpsWeek); GPS time runs ahead of UTC by the leap seconds since
// 1980, which are taken out here. A negative week, or seconds outside one
// week, leave `time` unchanged and return false.
bool GpsWeekToSeconds(int week, int secondsOfWeek, uint64_t& time);
