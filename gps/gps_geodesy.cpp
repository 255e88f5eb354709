/*
 * Turns an earth-centred position and velocity into the geodetic values of a fix, and a GPS week
 * with its second into a UTC second count. EcefToGeodetic works in radians and doubles, stores
 * single-precision degrees and hands those degrees to GeoidSeparation, which picks a grid cell and
 * leaves the blending to BilinearInterpolate. GpsWeekToSeconds first makes the week unambiguous
 * with ResolveGpsWeek, then takes out leap seconds and goes through the calendar helpers. The
 * tables are constant and no state is kept between calls, but resolving a week reads the system
 * clock.
 */
#include "gps/gps_geodesy.h"

#include <cmath>

#include "core/calendar.h"
#include "gps/gps_fix.h"
#include "platform/clock.h"

namespace
{
// WGS 84.
constexpr double kSemiMajor = 6378137.0;
constexpr double kSemiMinor = 6356752.314245179;
constexpr double kEccentricitySq = 0.006694379990141316;
// This product and the next follow from the axes: 0.00669438 * 6378137 is about 42697.67. A change
// to either axis means recomputing the eccentricity and both products.
constexpr double kEccentricitySqTimesA = 42697.67270717996;
constexpr double kSecondEccentricitySqTimesB = 42841.31151331357;
// 180 / pi rounded to single precision, as the fix stores single-precision degrees.
constexpr double kRadToDeg = 57.295780181884766;
constexpr double kFullTurn = 6.283185307179586;

// Geoid height above the ellipsoid in whole metres. Row i is latitude
// -90 + 10 i, column j longitude -180 + 10 j; the first and the last column
// are the same meridian.
constexpr int kGeoidRows = 19;
// 360 / 10 + 1 columns: the repeated meridian lets a cell that ends at +180 read column j + 1
// without wrapping round.
constexpr int kGeoidColumns = 37;
// clang-format off
constexpr int8_t kGeoidGrid[kGeoidRows][kGeoidColumns] = {
    {-30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30,
     -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30, -30},
    {-53, -54, -55, -52, -48, -42, -38, -38, -29, -26, -26, -24, -23, -21, -19, -16, -12, -8, -4,
     -1, 1, 4, 4, 6, 5, 4, 2, -6, -15, -24, -33, -40, -48, -50, -53, -52, -53},
    {-61, -60, -61, -55, -49, -44, -38, -31, -25, -16, -6, 1, 4, 5, 4, 2, 6, 12, 16,
     16, 17, 21, 20, 26, 26, 22, 16, 10, -1, -16, -29, -36, -46, -55, -54, -59, -61},
    {-45, -43, -37, -32, -30, -26, -23, -22, -16, -10, -2, 10, 20, 20, 21, 24, 22, 17, 16,
     19, 25, 30, 35, 35, 33, 30, 27, 10, -2, -14, -23, -30, -33, -29, -35, -43, -45},
    {-15, -18, -18, -16, -17, -15, -10, -10, -8, -2, 6, 14, 13, 3, 3, 10, 20, 27, 25,
     26, 34, 39, 45, 45, 38, 39, 28, 13, -1, -15, -22, -22, -18, -15, -14, -10, -15},
    {21, 6, 1, -7, -12, -12, -12, -10, -7, -1, 8, 23, 15, -2, -6, 6, 21, 24, 18,
     26, 31, 33, 39, 41, 30, 24, 13, -2, -20, -32, -33, -27, -14, -2, 5, 20, 21},
    {46, 22, 5, -2, -8, -13, -10, -7, -4, 1, 9, 32, 16, 4, -8, 4, 12, 15, 22,
     27, 34, 29, 14, 15, 15, 7, -9, -25, -37, -39, -23, -14, 15, 33, 34, 45, 46},
    {51, 27, 10, 0, -9, -11, -5, -2, -3, -1, 9, 35, 20, -5, -6, -5, 0, 13, 17,
     23, 21, 8, -9, -10, -11, -20, -40, -47, -45, -25, 5, 23, 45, 58, 57, 63, 51},
    {36, 22, 11, 6, -1, -8, -10, -8, -11, -9, 1, 32, 4, -18, -13, -9, 4, 14, 12,
     13, -2, -14, -25, -32, -38, -60, -75, -63, -26, 0, 35, 52, 68, 76, 64, 52, 36},
    {22, 16, 17, 13, 1, -12, -23, -20, -14, -3, 14, 10, -15, -27, -18, 3, 12, 20, 18,
     12, -13, -9, -28, -49, -62, -89, -102, -63, -9, 33, 58, 73, 74, 63, 50, 32, 22},
    {13, 12, 11, 2, -11, -28, -38, -29, -10, 3, 1, -11, -41, -42, -16, 3, 17, 33, 22,
     23, 2, -3, -7, -36, -59, -90, -95, -63, -24, 12, 53, 60, 58, 46, 36, 26, 13},
    {5, 10, 7, -7, -23, -39, -47, -34, -9, -10, -20, -45, -48, -32, -9, 17, 25, 31, 31,
     26, 15, 6, 1, -29, -44, -61, -67, -59, -36, -11, 21, 39, 49, 39, 22, 10, 5},
    {-7, -5, -8, -15, -28, -40, -42, -29, -22, -26, -32, -51, -40, -17, 17, 31, 34, 44, 36,
     28, 29, 17, 12, -20, -15, -40, -33, -34, -34, -28, 7, 29, 43, 20, 4, -6, -7},
    {-12, -10, -13, -20, -31, -34, -21, -16, -26, -34, -33, -35, -26, 2, 33, 59, 52, 51, 52,
     48, 35, 40, 33, -9, -28, -39, -48, -59, -50, -28, 3, 23, 37, 18, -1, -11, -12},
    {-8, 8, 8, 1, -11, -19, -16, -18, -22, -35, -40, -26, -12, 24, 45, 63, 62, 59, 47,
     48, 42, 28, 12, -10, -19, -33, -43, -42, -43, -29, -2, 17, 23, 22, 6, 2, -8},
    {2, 9, 17, 10, 13, 1, -14, -30, -39, -46, -42, -21, 6, 29, 49, 65, 60, 57, 47,
     41, 21, 18, 14, 7, -3, -22, -29, -32, -32, -26, -15, -2, 13, 17, 19, 6, 2},
    {2, 2, 1, -1, -3, -7, -14, -24, -27, -25, -19, 3, 24, 37, 47, 60, 61, 58, 51,
     43, 29, 20, 12, 5, -2, -10, -14, -12, -10, -14, -12, -6, -2, 3, 6, 4, 2},
    {3, 1, -2, -3, -3, -3, -1, 3, 1, 5, 9, 11, 19, 27, 31, 34, 33, 34, 33,
     34, 28, 23, 17, 13, 9, 4, 4, 1, -2, -2, 0, 2, 3, 2, 1, 1, 3},
    {13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13,
     13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13},
};
// clang-format on

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kSecondsPerWeek = 604800;
constexpr int64_t kGpsEpochUnixSeconds = 315964800; // 1980-01-06 00:00:00 UTC
constexpr int kFirstUntrustedWeek = 1536;           // below this the clock is not believed

// Days from 1970-01-01 to a proleptic Gregorian date, and back.
constexpr int64_t DaysFromCivil(int64_t y, int m, int d)
{
    // The year is counted from March, so January and February belong to the year before and a leap
    // day comes last, where it shifts no other month.
    y -= m <= 2;
    // Division truncates toward zero, so negative years are moved down first to land in the right
    // 400-year era.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the March-based year. For 1980-01-06 it is 1532 / 5 + 6 - 1 = 311, and the function
    // ends at day 3657, which times 86400 gives the 315964800 above.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day)
{
    z += 719468;
    // An era is 146097 days; the subtraction floors the division for days before the shifted
    // origin.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // Takes the leap days out before dividing by 365. The last day of an era, 146096, gives
    // (146096 - 100 + 4 - 1) / 365 = 399; without the final term it would give year 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Month counted from March as 0, since five months from March on take 153 days; 10 and 11 are
    // January and February, which belong to the next civil year.
    const int64_t mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// UTC days on which GPS time moved one more second ahead of UTC (a leap
// second ended the day before). A leap second announced after this table was
// written makes binary-protocol times one second late until it is added.
struct LeapDay
{
    int year, month, day;
};
// Must stay in ascending order: the conversion stops at the first entry that lies ahead and uses
// the number of entries passed as the offset.
constexpr LeapDay kLeapDays[] = {
    {1981, 7, 1}, {1982, 7, 1}, {1983, 7, 1}, {1985, 7, 1}, {1988, 1, 1}, {1990, 1, 1},
    {1991, 1, 1}, {1992, 7, 1}, {1993, 7, 1}, {1994, 7, 1}, {1996, 1, 1}, {1997, 7, 1},
    {1999, 1, 1}, {2006, 1, 1}, {2009, 1, 1}, {2012, 7, 1}, {2015, 7, 1}, {2017, 1, 1},
};

double Cube(double v)
{
    return v * v * v;
}
} // namespace

bool EcefToGeodetic(CGpsFix& fix, double x, double y, double z, double vx, double vy, double vz)
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || (x == 0 && y == 0 && z == 0))
        return false;

    const double lon = std::atan2(y, x);
    const double p = std::sqrt(x * x + y * y);
    // Starting angle of the single Bowring step; the next line refines it into the geodetic
    // latitude without iterating.
    const double theta = std::atan2(z * kSemiMajor, p * kSemiMinor);
    const double lat = std::atan2(z + kSecondEccentricitySqTimesB * Cube(std::sin(theta)),
                                  p - kEccentricitySqTimesA * Cube(std::cos(theta)));
    const double sinLat = std::sin(lat);
    // Distance from the surface to the polar axis along the ellipsoid's normal. On the equator it
    // equals the semi-major axis, so p = 6378237 gives a height of 100 m.
    const double n = kSemiMajor / std::sqrt(1 - kEccentricitySq * sinLat * sinLat);
    const double height = p / std::cos(lat) - n;

    fix.latitude = static_cast<float>(lat * kRadToDeg);
    fix.longitude = static_cast<float>(lon * kRadToDeg);
    fix.altitude = static_cast<float>(height);
    // Takes the degrees just stored, not the radians, so both fields must be filled before this
    // call.
    fix.geoidSeparation = static_cast<float>(GeoidSeparation(fix.latitude, fix.longitude));

    // Rotates the velocity into the local north and east directions. The vertical part is left
    // out, so the speed is horizontal only.
    const double vNorth = std::cos(lat) * vz - sinLat * (std::sin(lon) * vy + std::cos(lon) * vx);
    const double vEast = std::cos(lon) * vy - std::sin(lon) * vx;
    fix.speed = static_cast<float>(std::sqrt(vNorth * vNorth + vEast * vEast));
    // With east as the first argument the angle runs clockwise from north. Pure west gives -pi/2,
    // which the full turn below makes 270 degrees. At a standstill the result is 0 and the course
    // is still flagged as present.
    double course = std::atan2(vEast, vNorth);
    if (course < 0)
        course += kFullTurn;
    fix.course = static_cast<float>(course * kRadToDeg);

    fix.mask |= FIX_POSITION | FIX_ALTITUDE | FIX_SPEED | FIX_COURSE;
    return true;
}

double GeoidSeparation(double latitude, double longitude)
{
    // Must come before the clamp: fmax and fmin drop a NaN and would turn it into a pole, and a
    // NaN longitude could not be converted to a column index.
    if (!std::isfinite(latitude) || !std::isfinite(longitude))
        return 0;
    latitude = std::fmin(90.0, std::fmax(-90.0, latitude));
    if (longitude < -180 || longitude > 180)
    {
        // 190 becomes 370 mod 360 - 180 = -170. For -190 fmod yields -10, which needs the added
        // turn to reach 170.
        longitude = std::fmod(longitude + 180, 360.0);
        if (longitude < 0)
            longitude += 360;
        longitude -= 180;
    }

    // The clamps only guard against rounding at the grid's edges.
    int i = static_cast<int>(std::floor((latitude + 90) * 0.1));
    // Floor picks the cell's south-west corner: 47.3 north, 8.5 east gives row 13 (latitude 40)
    // and column 18 (longitude 0).
    int j = static_cast<int>(std::floor((longitude + 180) * 0.1));
    i = i < 0 ? 0 : (i > kGeoidRows - 1 ? kGeoidRows - 1 : i);
    j = j < 0 ? 0 : (j > kGeoidColumns - 1 ? kGeoidColumns - 1 : j);
    // At the north pole or at +180 there is no further node, so the cell collapses to a line or a
    // point; BilinearInterpolate handles that by its equal-coordinate branches.
    const int i2 = i < kGeoidRows - 1 ? i + 1 : i;
    const int j2 = j < kGeoidColumns - 1 ? j + 1 : j;

    return BilinearInterpolate(j * 10 - 180, i * 10 - 90, j2 * 10 - 180, i2 * 10 - 90, longitude, latitude,
                               kGeoidGrid[i][j], kGeoidGrid[i][j2], kGeoidGrid[i2][j], kGeoidGrid[i2][j2]);
}

double BilinearInterpolate(double x1, double y1, double x2, double y2, double x, double y, double z11, double z12,
                           double z21, double z22)
{
    // The three special cases keep a zero width or height out of the divisor. With one dimension
    // left, z11 and z22 are the two ends of the line.
    if (y1 == y2 && x1 == x2)
        return z11;
    if (y1 == y2)
        return ((x - x1) * z22 + (x2 - x) * z11) / (x2 - x1);
    if (x1 == x2)
        return ((y - y1) * z22 + (y2 - y) * z11) / (y2 - y1);
    // Each corner is weighted by the area of the rectangle opposite to it, so the centre of a cell
    // gives the plain mean of the four values.
    return (((y2 - y) * z12 + (y - y1) * z22) * (x - x1) + ((y2 - y) * z11 + (y - y1) * z21) * (x2 - x)) /
           ((x2 - x1) * (y2 - y1));
}

int ResolveGpsWeek(int week, int64_t nowUnixSeconds)
{
    if (week < 0 || week >= 1024)
        return week;
    // Also the lower limit for the reference, so a wrong early clock cannot pull weeks below 1024.
    int64_t reference = kFirstUntrustedWeek;
    if (nowUnixSeconds > kGpsEpochUnixSeconds)
    {
        const int64_t clockWeek = (nowUnixSeconds - kGpsEpochUnixSeconds) / kSecondsPerWeek;
        if (clockWeek > reference)
            reference = clockWeek;
    }
    // The candidate week + 1024 k that lies in [reference - 512, reference + 512).
    const int64_t rollovers = (reference - 512 - week + 1023) / 1024;
    // The 1023 rounds the division up. With a reference of 2300, week 252 gives 2559 / 1024 = 2
    // rollovers and so week 2300.
    return static_cast<int>(week + 1024 * rollovers);
}

bool GpsWeekToSeconds(int week, int secondsOfWeek, uint64_t& time)
{
    // Second 604800 is refused too, as it is second 0 of the next week.
    if (week < 0 || secondsOfWeek < 0 || secondsOfWeek >= kSecondsPerWeek)
        return false;
    const int64_t fullWeek = ResolveGpsWeek(week, plat::UtcNowSeconds());
    const int64_t gpsSeconds = fullWeek * kSecondsPerWeek + secondsOfWeek;
    const int64_t epochDay = DaysFromCivil(1980, 1, 6);

    // GPS time does not stop for leap seconds: count those that lie before
    // this instant, and notice when it is one of them (UTC 23:59:60).
    int64_t offset = 0;
    bool inLeapSecond = false;
    for (const LeapDay& leap : kLeapDays)
    {
        // GPS second at which this UTC day begins: the leap seconds already passed plus the one
        // this entry adds. For 1981-07-01 it is 542 * 86400 + 1 = 46828801.
        const int64_t startsAt =
            (DaysFromCivil(leap.year, leap.month, leap.day) - epochDay) * kSecondsPerDay + (offset + 1);
        if (gpsSeconds >= startsAt)
            offset++;
        else
        {
            // The second just before the new day is the inserted one, 46828800 in the case of
            // 1981. The offset does not include it yet.
            inLeapSecond = gpsSeconds == startsAt - 1;
            break;
        }
    }

    // During the inserted second one more is taken off, so the date stays on the old day at 23:59;
    // the seconds field is then set to 60 instead of 59.
    int64_t utc = gpsSeconds - offset - (inLeapSecond ? 1 : 0);
    int year = 0, month = 0, day = 0;
    // A resolved week is at least 1024, so utc is positive here and plain division and remainder
    // split it correctly.
    CivilFromDays(epochDay + utc / kSecondsPerDay, year, month, day);
    const int64_t secondOfDay = utc % kSecondsPerDay;
    const int second = inLeapSecond ? 60 : static_cast<int>(secondOfDay % 60);
    int64_t count = 0;
    if (!DateToSeconds(count, year, month, day, static_cast<int>(secondOfDay / 3600),
                       static_cast<int>(secondOfDay / 60 % 60), second))
        return false;
    // Written only after the date conversion succeeded, so a failure leaves the caller's value as
    // it was.
    time = static_cast<uint64_t>(count);
    return true;
}
